// Giving git the account's credentials for the cloud, and only for the cloud.
//
// git runs a helper value starting with "!" through the shell, with the helper text among the shell's
// arguments. So the helper's text is fixed: the owner, the token and the cloud's host reach it in
// variables of their own. No value can change what the shell runs, and the token never shows in a
// process's arguments.
#include "house/cloud_link.h"

namespace vasp {

namespace {

// cloudHost is the host (with its port, as git names it) of the cloud origin; "" when there is none.
std::string cloudHost(std::string_view origin) {
  size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

// The helper answers "get" for the cloud's host or one of its subdomains, and nothing else.
constexpr std::string_view helper =
    "!f() { test \"$1\" = get || exit 0; h=; "
    "while IFS= read -r l; do [ -z \"$l\" ] && break; case \"$l\" in host=*) h=\"${l#host=}\";; esac; done; "
    "[ -n \"$QUORBEL_CRED_HOST\" ] || exit 0; "
    "case \"$h\" in \"$QUORBEL_CRED_HOST\"|*.\"$QUORBEL_CRED_HOST\") "
    "printf 'username=%s\\npassword=%s\\n' \"$QUORBEL_CRED_USER\" \"$QUORBEL_CRED_TOKEN\";; esac; }; f";

// A line break would add fields of its own to what git reads from the helper.
bool oneLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

std::vector<std::string> credEnv(const std::string& owner, const std::string& token) {
  std::string host = cloudHost(cloudLink().origin ? cloudLink().origin() : "");
  if (token.empty() || host.empty() || !oneLine(owner) || !oneLine(token) || !oneLine(host)) return {};
  return {"GIT_TERMINAL_PROMPT=0",
          "GIT_CONFIG_COUNT=2",
          "GIT_CONFIG_KEY_0=credential.helper",
          "GIT_CONFIG_VALUE_0=",
          "GIT_CONFIG_KEY_1=credential.helper",
          "GIT_CONFIG_VALUE_1=" + std::string(helper),
          "QUORBEL_CRED_HOST=" + host,
          "QUORBEL_CRED_USER=" + owner,
          "QUORBEL_CRED_TOKEN=" + token};
}

}  // namespace vasp
