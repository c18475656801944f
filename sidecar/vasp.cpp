// The vasp command-line client: one command line becomes one or two requests against the place that
// holds the working folder, and the server's answer is printed exactly as it comes.
#include "sidecar/vasp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/ids.h"
#include "base/json.h"
#include "live/chat_files.h"
#include "sidecar/client.h"
#include "sidecar/fetch.h"
#include "sidecar/shelf.h"

namespace vasp {

namespace {

// step is one request of a command, its path relative to the place URL.
struct step {
  std::string method = "GET", path{}, base{}, body{};
};

// command is what a command line asks for: its steps, or the usage line to print instead. chat is the
// word naming the chat a message or a name is for (an id or a number), to be found before anything
// is written; made is the id of a chat the command starts.
struct command {
  std::vector<step> steps;
  bool watch = false;
  std::string usage, chat, made;
};

// usageText is what --help prints: the command's forms, and where the whole guide is.
constexpr std::string_view usageText =
    "usage: vasp [PATH]               print the place's card and rows, a folder (PATH/), a file or a node\n"
    "       vasp put PATH words...|-  write a file (- reads standard input); vasp put NAME/ makes a folder\n"
    "       vasp edit PATH BLOB -     weave standard input into PATH, read at blob BLOB\n"
    "       vasp move OLD NEW         move or rename (NEW ending in / moves into that folder)\n"
    "       vasp delete PATH          delete a file or a folder\n"
    "       vasp PATH@head|@HASH|@log  a committed version, or the history\n"
    "       vasp 'PATH?zip' > x.zip   a folder as a zip (? starts the query; names are sent as typed)\n"
    "       vasp chat words...        start a chat; prints its id and number\n"
    "       vasp say CHAT [PATH] \"text\"  answer in a chat (CHAT is its id, or its number: #12)\n"
    "       vasp name CHAT title...   name a chat\n"
    "       vasp watch                print the place's live events\n"
    "       vasp help [EXT]           the whole guide, or the rules of a format the app draws\n"
    "Method words (GET, PUT, POST, DELETE, MOVE, HEAD) work in any case; paths are from the top of the\n"
    "place that holds the working folder.\n";

// put writes all of text to a descriptor, unbuffered, so that an event stream shows as it arrives.
// false once the reader has gone.
bool put(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

// formatHelp prints formats/EXT.md from the client's files. EXT comes from the command line, so
// anything that could name another file ("/", "..") is no format.
int formatHelp(const std::string& ext) {
  if (ext.find('/') == std::string::npos && ext.find("..") == std::string::npos) {
    if (auto text = client()->read("formats/" + ext + ".md")) {
      put(STDOUT_FILENO, *text);
      return 0;
    }
  }
  put(STDERR_FILENO, "vasp knows no format " + ext + "\n");
  return 1;
}

std::string trimmed(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// words joins args[from...] with single spaces.
std::string words(const std::vector<std::string>& args, size_t from) {
  std::string out;
  for (size_t i = from; i < args.size(); i++) out.append(i > from ? " " : "").append(args[i]);
  return out;
}

bool methodWord(const std::string& w) {
  for (auto m : {"GET", "PUT", "POST", "DELETE", "MOVE", "HEAD"})
    if (w == m) return true;
  return false;
}

std::string chatFolder(const std::string& chat) { return ".vasp/chats/" + chat + "/"; }

// messageStep is the PUT of one new message file, named by its time and id so names sort in time order.
step messageStep(const std::string& chat, const std::string& role, const std::string& text, const std::string& at,
                 int64_t now) {
  chatMessage m;
  m.id = newRepoID();
  m.role = role;
  m.text = text;
  m.ts = now;
  m.at = at;
  step s{.method = "PUT"};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(now));
  s.path = chatFolder(chat) + stamp + "-" + m.id + ".json";
  jsonWriter w(s.body);
  w.value(m).finish();
  return s;
}

// plan turns the arguments (the first one never missing: "" is the place itself) into steps, every
// time in them the one clock reading now.
command plan(const std::vector<std::string>& args, int64_t now) {
  command c;
  std::string word = upper(args[0]);
  size_t n = args.size();
  auto usage = [&] {
    c.usage = "vasp " + lower(args[0]) + " ...";
    return c;
  };
  if (word == "SAY") {
    if (n < 3) return usage();
    c.chat = args[1];
    if (n == 3) c.steps.push_back(messageStep(args[1], "assistant", args[2], "", now));
    else c.steps.push_back(messageStep(args[1], "assistant", words(args, 3), args[2], now));
  } else if (word == "CHAT") {
    if (n < 2) return usage();
    std::string chat = newRepoID();
    step open{.method = "PUT", .path = chatFolder(chat) + "chat.json"};
    jsonWriter(open.body).object().field("created", now).field("state", "open").end().finish();
    c.steps.push_back(open);
    c.steps.push_back(messageStep(chat, "user", words(args, 1), "", now));
    c.made = chat;
  } else if (word == "NAME") {
    if (n < 3) return usage();
    c.chat = args[1];
    step named{.method = "PUT", .path = chatFolder(args[1]) + "chat.json"};
    jsonWriter(named.body).object().field("name", words(args, 2)).end().finish();
    c.steps.push_back(named);
  } else if (word == "WATCH") {
    c.watch = true;
    c.steps.push_back(step{.path = ""});
  } else if (word == "EDIT" && n >= 4) {
    c.steps.push_back(step{.method = "PUT", .path = args[1], .base = args[2], .body = words(args, 3)});
  } else if (methodWord(word) && n >= 2) {
    c.steps.push_back(step{.method = word, .path = args[1], .body = words(args, 2)});
  } else {
    c.steps.push_back(step{.path = args[0]});
  }
  return c;
}

// workingFolder is the folder the command runs in, as the person's shell names it when that is the
// same folder (a house links places in by symbolic links), else its resolved path.
result<std::string> workingFolder() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return fail(std::string("the working folder: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  std::string real = buf.data();
  const char* pwd = std::getenv("PWD");
  struct stat a, b;
  if (pwd && pwd[0] == '/' && ::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return std::string(pwd);
  return real;
}

// serverBase is where the local server listens: the shelf's .machine when it names one, else the
// loopback port of QUORBEL_PORT (7333 when unset).
std::string serverBase() {
  std::string dir = shelfNoteDir();
  if (!dir.empty()) {
    std::ifstream in(dir + "/.machine", std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (auto named = trimmed(text.str()); !named.empty()) return named;
  }
  const char* port = std::getenv("QUORBEL_PORT");
  return std::string("http://127.0.0.1:") + (port && *port ? port : "7333");
}

// placeURL finds the place of the working folder: VASP_AT when set, else the server's answer to
// POST /open. Its error is the message to print.
result<std::string> placeURL() {
  if (const char* at = std::getenv("VASP_AT"); at && *at) return std::string(at);
  auto folder = workingFolder();
  if (!folder) return fail(folder.error());
  outgoing o{"POST", serverBase() + "/open", {{"Content-Type", "text/plain"}}, *folder};
  std::string body;
  auto got = fetch(o, [&](int, std::string_view piece) {
    body.append(piece);
    return true;
  });
  if (!got) return fail(got.error() == unreachable() ? "vasp isn't running" : got.error().text());
  if (got->status != 200) return fail("not a vasp folder");
  // The address is a URL, which never ends in white space; a line feed after it must not reach the paths.
  return trimmed(body);
}

// clashStatus is the exit status of an edit that landed with both sides of one stretch kept: not a
// failure, but not the clean weave the writer expects either.
constexpr int clashStatus = 2;

// targetOf makes a typed path the path and query of a URL. Every byte a path segment cannot carry as
// it is, "%" included, is escaped, so that a name reaches the server exactly as typed ("a%20b.txt" is
// that name, not "a b.txt"); the first "?" starts the query ("docs?zip"), which is escaped as typed.
std::string targetOf(std::string_view typed) {
  static const char hex[] = "0123456789ABCDEF";
  size_t query = typed.find('?');
  std::string out;
  for (unsigned char c : typed.substr(0, query)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-._~!$&'()*+,;=:@/").find(char(c)) != std::string_view::npos;
    if (plain) out += char(c);
    else out.append({'%', hex[c >> 4], hex[c & 15]});
  }
  if (query != std::string_view::npos) out += "?" + escapeTarget(typed.substr(query + 1));
  return out;
}

// ask sends one request for a step and hands each piece of its answer to piece.
result<answer> ask(const std::string& place, const step& s, bool watch, const std::string& input,
                   const std::function<bool(int, std::string_view)>& piece) {
  std::string path = s.path.starts_with('/') ? s.path.substr(1) : s.path;
  outgoing o{.method = s.method, .url = place + "/" + targetOf(path)};
  o.head.push_back({"Accept", watch ? "text/event-stream" : "application/json"});
  if (!s.base.empty()) o.head.push_back({"Base", s.base});
  o.body = s.body == "-" ? input : s.body;
  return fetch(o, piece);
}

// isFolder tells whether path, asked for without its final "/", names a folder of the place.
bool isFolder(const std::string& place, const std::string& path) {
  auto got = ask(place, step{.path = path + "/"}, false, "", [](int, std::string_view) { return true; });
  return got && got->status == 200;
}

// send sends one step and copies its answer to standard output (unless it is not shown), or, for a
// status of 300 and above, the answer and then its status line to standard error; a missing path is
// named instead ("vasp: no such path: notes.md"), with a hint when it is a folder asked for without
// its final "/". It returns the exit status so far.
int send(const std::string& place, const step& s, bool watch, const std::string& input, bool shown = true) {
  auto got = ask(place, s, watch, input, [&](int status, std::string_view piece) {
    if (status == 404 || (status < 300 && !shown)) return true;
    return put(status < 300 ? STDOUT_FILENO : STDERR_FILENO, piece);
  });
  if (!got) {
    // A reader that went away (vasp watch | head) ends the command quietly.
    if (got.error() == notPassedOn()) return 1;
    put(STDERR_FILENO, (got.error() == unreachable() ? "vasp isn't running" : got.error().text()) + "\n");
    return 1;
  }
  if (got->status < 300 && got->woven == "clash") {
    put(STDERR_FILENO, "vasp: " + s.path + " was changed in the same place meanwhile: both texts were kept there, "
                       "theirs first; read the file and mend that stretch\n");
    return clashStatus;
  }
  if (got->status < 300) return 0;
  if (got->status != 404) {
    put(STDERR_FILENO, got->line + "\n");
    return 1;
  }
  std::string path = s.path.starts_with('/') ? s.path.substr(1) : s.path;
  put(STDERR_FILENO, "vasp: no such path: " + path + "\n");
  if (s.method == "GET" && !path.empty() && !path.ends_with('/') && path.find('?') == std::string::npos &&
      isFolder(place, path))
    put(STDERR_FILENO, "vasp: " + path + " is a folder: list it with vasp " + path + "/\n");
  return 1;
}

// answerOf asks for one path and gives the status and the whole answer; status 0 when nobody answered.
std::pair<int, std::string> answerOf(const std::string& place, const std::string& path) {
  std::string body;
  auto got = ask(place, step{.path = path}, false, "", [&](int, std::string_view piece) {
    body.append(piece);
    return true;
  });
  return {got ? got->status : 0, body};
}

// chatNamed finds the chat a word names: a chat of that id, else, for "#N" or a bare number N, the
// chat numbered N in this place. Its error is the message to print.
result<std::string> chatNamed(const std::string& place, const std::string& word) {
  bool hash = word.starts_with('#');
  std::string digits = hash ? word.substr(1) : word;
  if (!hash && validChatID(word) && answerOf(place, chatFolder(word) + "chat.json").first == 200) return word;
  bool number = !digits.empty() && digits.size() < 16 &&
                digits.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    auto [status, text] = answerOf(place, ".vasp/chats/");
    auto list = status == 200 ? parseJSON(text) : result<boost::json::value>(fail("no list"));
    if (list && list->is_object())
      if (auto* rows = list->as_object().if_contains("rows"); rows && rows->is_array())
        for (auto& row : rows->as_array()) {
          auto* o = row.if_object();
          auto* id = o ? o->if_contains("id") : nullptr;
          auto* n = o ? o->if_contains("number") : nullptr;
          if (id && id->is_string() && n && n->is_int64() && std::to_string(n->as_int64()) == digits)
            return std::string(id->as_string());
        }
  }
  return fail("vasp: no such chat: " + word);
}

// chatMade prints the id and number of a chat the command just started, as one JSON object.
void chatMade(const std::string& place, const std::string& id) {
  int64_t number = 0;
  auto [status, text] = answerOf(place, chatFolder(id) + "chat.json");
  if (auto meta = parseJSON(text); status == 200 && meta && meta->is_object())
    if (auto* n = meta->as_object().if_contains("number"); n && n->is_int64()) number = n->as_int64();
  std::string out;
  jsonWriter(out).object().field("id", id).field("number", number).end().finish();
  put(STDOUT_FILENO, out);
}

std::string readInput() {
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buf, size_t(n));
  }
}

}  // namespace

int vaspCommand(std::span<const std::string> given) {
  if (given.size() == 1 && (given[0] == "--help" || given[0] == "-h")) {
    put(STDOUT_FILENO, usageText);
    return 0;
  }
  if (given.size() == 1 && given[0] == "help") {
    put(STDOUT_FILENO, houseNote());
    return 0;
  }
  if (given.size() == 2 && given[0] == "help") return formatHelp(given[1]);
  // A reader that goes away must cost a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(given.begin(), given.end());
  if (args.empty()) args.push_back("");
  if (args[0] == "." || args[0] == "/") args[0] = "";
  // One reading of the clock: a new chat and its first message carry the same millisecond.
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  command c = plan(args, now);
  if (!c.usage.empty()) {
    put(STDERR_FILENO, c.usage + "\n");
    return 1;
  }

  auto place = placeURL();
  if (!place) {
    put(STDERR_FILENO, place.error().text() + "\n");
    return 1;
  }
  // A message or a name is for a chat that exists: the chat is found before anything is written.
  if (!c.chat.empty()) {
    auto id = chatNamed(*place, c.chat);
    if (!id) {
      put(STDERR_FILENO, id.error().text() + "\n");
      return 1;
    }
    std::string from = chatFolder(c.chat), to = chatFolder(*id);
    for (auto& s : c.steps)
      if (s.path.starts_with(from)) s.path = to + s.path.substr(from.size());
  }
  std::string input;
  for (auto& s : c.steps)
    if (s.body == "-") input = readInput();
  for (auto& s : c.steps)
    if (int status = send(*place, s, c.watch, input, c.made.empty()); status != 0) return status;
  if (!c.made.empty()) chatMade(*place, c.made);
  return 0;
}

}  // namespace vasp
