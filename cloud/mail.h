// Outgoing mail: invitations, requests to join and sign-in codes, sent over SMTP (STARTTLS, AUTH
// PLAIN) with the settings the environment holds at each send. Mail is sent in the background; a
// failure is written to standard error and never reaches the request that caused it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/data_root.h"

namespace vasp {

// mailText is one whole message: the headers From (display name and address), Reply-To when
// replyTo is not empty, To, Subject, MIME-Version and a UTF-8 plain-text type, a blank line and the
// body, lines ending in CR LF. Line breaks inside a header's value are taken out so that nothing a
// name or address holds can add a header. This cannot fail.
std::string mailText(std::string_view display, std::string_view from, std::string_view replyTo, std::string_view to,
                     std::string_view subject, std::string_view body);

// sendMailFrom sends one message to one recipient through SMTP_HOST:SMTP_PORT (default 587), the
// envelope sender being from. The connection is upgraded with STARTTLS when offered (and must be
// when credentials go to a server that is not local); SMTP_USER and SMTP_PASS are offered with AUTH
// PLAIN when the server asks; SMTP_CA, when set, is the PEM file of authorities trusted instead of
// the system's. The error "mail not configured" when SMTP_HOST is unset, else the exchange's
// failure; either is also written to standard error.
result<> sendMailFrom(std::string_view display, std::string_view from, std::string_view replyTo, std::string_view to,
                      std::string_view subject, std::string_view body);
// sendMail sends as "quorbel" from MAIL_FROM (or the service's sender address), without reply-to.
result<> sendMail(std::string_view to, std::string_view subject, std::string_view body);

// sendInviteEmail tells to that inviter shared loc with them: an invitation to sign in when the
// address has no account (hasAccount false), else that they were added. The result is not looked at.
void sendInviteEmail(std::string_view to, const repoLoc& loc, std::string_view inviter, bool hasAccount);
// sendAskEmails tells each doorkeeper of loc with an address that user asked to join, one after the
// other; a failed mail does not stop the rest.
void sendAskEmails(const repoLoc& loc, std::string_view user);
// sendCodeEmail mails a sign-in code to email.
void sendCodeEmail(std::string_view email, std::string_view code);

// plugMail sets the cloud's mail hooks, each mail on a background thread of its own.
void plugMail();

}  // namespace vasp
