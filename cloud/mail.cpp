// Mail over SMTP through libcurl, the process's one outgoing transport.
#include "cloud/mail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/transfer.h"
#include "cloud/accounts.h"
#include "cloud/hooks.h"
#include "cloud/members.h"
#include "cloud/service.h"

namespace vasp {

namespace {

// Unset and empty variables both give "", and each send reads them afresh.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : "";
}

// oneLine is a header value with its line breaks (and other controls) turned into spaces.
std::string oneLine(std::string_view v) {
  // Every byte below 0x20 and DEL becomes a space, so a value cannot end its header line and start
  // another; bytes of 0x80 and above are kept.
  std::string out(v);
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

bool localHost(const std::string& host) {
  // Any 127.x address counts as this machine, as do both spellings of ::1.
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

// The upload cursor: text is the whole message, and at is how much of it libcurl has already
// taken.
struct outgoing {
  std::string_view text;
  size_t at = 0;
};

size_t readOut(char* into, size_t size, size_t count, void* data) {
  auto* o = static_cast<outgoing*>(data);
  // Each call copies as much as fits: a 100-byte message read in 64-byte calls gives 64, 36, then
  // 0, which ends the upload.
  size_t n = std::min(size * count, o->text.size() - o->at);
  std::memcpy(into, o->text.data() + o->at, n);
  o->at += n;
  return n;
}

// submit hands message to the server for one recipient; the failure's text, or nothing.
result<> submit(const std::string& from, const std::string& to, const std::string& message) {
  std::string host = env("SMTP_HOST"), port = env("SMTP_PORT"), user = env("SMTP_USER"), pass = env("SMTP_PASS");
  std::string ca = env("SMTP_CA");
  if (port.empty()) port = "587";
  auto c = newTransfer();
  if (!c) return fail("libcurl did not start");
  bool v6 = host.find(':') != std::string::npos && host.front() != '[';
  std::string url = "smtp://" + (v6 ? "[" + host + "]" : host) + ":" + port;
  std::string envelopeFrom = "<" + from + ">", rcpt = "<" + to + ">";
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpts(curl_slist_append(nullptr, rcpt.c_str()), curl_slist_free_all);
  outgoing out{message};
  char why[CURL_ERROR_SIZE] = "";
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, readOut);
  curl_easy_setopt(h, CURLOPT_READDATA, &out);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // No signals, since sends run on background threads; connecting may take 30 seconds and the
  // whole send 120.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  // libcurl writes its detailed failure text into why, which is preferred below over the bare
  // code's text.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, why);
  // A password crosses the network only encrypted: to a server that is not this machine, STARTTLS is
  // then required rather than merely taken when offered.
  bool secret = !user.empty() || !pass.empty();
  curl_easy_setopt(h, CURLOPT_USE_SSL, secret && !localHost(host) ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  if (secret) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, pass.c_str());
    // Credentials are sent as AUTH=PLAIN, in the clear unless the session is encrypted.
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  }
  CURLcode done = curl_easy_perform(h);
  if (done != CURLE_OK) return fail(*why ? std::string(why) : std::string(curl_easy_strerror(done)));
  return {};
}

// An owner's own page has an empty name and shows the owner instead.
std::string shownPlace(const repoLoc& loc) { return loc.name.empty() ? loc.owner : loc.name; }
std::string placeLink(const repoLoc& loc) {
  return service().web + "/" + (loc.name.empty() ? loc.owner : loc.key());
}
std::string shownPerson(std::string_view name) {
  std::string full = fullNameOf(name);
  // Falls back to the account name when no full name is known.
  return full.empty() ? std::string(name) : full;
}

// later runs f on a thread of its own, so that no request waits for a mail server.
template <class F>
void later(F&& f) {
  // The thread is detached, so the caller never waits, and whatever f captures must be owned
  // copies.
  std::thread(std::forward<F>(f)).detach();
}

}  // namespace

std::string mailText(std::string_view display, std::string_view from, std::string_view replyTo, std::string_view to,
                     std::string_view subject, std::string_view body) {
  // Header lines end in CRLF and a blank line parts them from the body, which is added unchanged,
  // so callers write their own CRLF breaks.
  std::string out = "From: " + oneLine(display) + " <" + oneLine(from) + ">\r\n";
  if (!replyTo.empty()) out += "Reply-To: " + oneLine(replyTo) + "\r\n";
  out += "To: " + oneLine(to) + "\r\nSubject: " + oneLine(subject) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
  out += body;
  return out;
}

result<> sendMailFrom(std::string_view display, std::string_view from, std::string_view replyTo, std::string_view to,
                      std::string_view subject, std::string_view body) {
  std::string rcpt = oneLine(to);
  // Without SMTP_HOST the mail is dropped, noted on stderr and reported as an error.
  if (env("SMTP_HOST").empty()) {
    std::fprintf(stderr, "sendMail: SMTP_HOST unset, dropping mail to %s\n", rcpt.c_str());
    return fail("mail not configured");
  }
  // The envelope sender is the bare from address; the display name only reaches the From header.
  auto sent = submit(oneLine(from), rcpt, mailText(display, from, replyTo, to, subject, body));
  if (!sent) std::fprintf(stderr, "sendMail to %s failed: %s\n", rcpt.c_str(), sent.error().text().c_str());
  return sent;
}

result<> sendMail(std::string_view to, std::string_view subject, std::string_view body) {
  std::string from = env("MAIL_FROM");
  // MAIL_FROM, when set, overrides the service's configured sender.
  if (from.empty()) from = service().sender;
  return sendMailFrom("quorbel", from, "", to, subject, body);
}

void sendInviteEmail(std::string_view to, const repoLoc& loc, std::string_view inviter, bool hasAccount) {
  std::string who = shownPerson(inviter), place = shownPlace(loc), link = placeLink(loc);
  std::string verb = hasAccount ? "added you to" : "invited you to";
  // For inviter "ann" with no full name, place "site" and an existing account, this reads "ann
  // added you to site on quorbel." and then the link.
  std::string body = who + " " + verb + " " + place + " on quorbel.\r\n\r\n" + link + "\r\n";
  if (!hasAccount) body += "\r\nsign in with this email address.\r\n";
  (void)sendMail(to, who + " " + verb + " " + place + " on quorbel", body);
}

void sendAskEmails(const repoLoc& loc, std::string_view user) {
  std::string who = shownPerson(user), place = shownPlace(loc), link = placeLink(loc);
  std::string subject = who + " asked to join " + place + " on quorbel";
  std::string body = subject + ".\r\n\r\nopen it to let them in:\r\n" + link + "\r\n";
  for (auto& keeper : doorkeepers(loc)) {
    std::string address = emailOf(keeper);
    // Doorkeepers without a known address are skipped; each of the rest gets one mail, and
    // failures are ignored.
    if (!address.empty()) (void)sendMail(address, subject, body);
  }
}

void sendCodeEmail(std::string_view email, std::string_view code) {
  std::string c(code);
  (void)sendMail(email, "your quorbel sign-in code: " + c,
                 "your sign-in code is " + c + "\r\n\r\nit works once, for ten minutes.\r\n");
}

void plugMail() {
  auto& h = cloudHook();
  h.sendInvite = [](std::string_view inviter, const repoLoc& loc, std::string_view address, std::string_view) {
    // Whether the address has an account is decided on the request's thread, before the mail
    // thread starts; the level argument is not used.
    bool hasAccount = !userByEmail(address).empty();
    // The string_views are copied into strings because the thread may outlive the caller's
    // buffers.
    later([to = std::string(address), loc, by = std::string(inviter), hasAccount] {
      sendInviteEmail(to, loc, by, hasAccount);
    });
  };
  h.sendAsk = [](std::string_view user, const repoLoc& loc) {
    later([loc, who = std::string(user)] { sendAskEmails(loc, who); });
  };
}

}  // namespace vasp
