// Running `quorbel cloud` in tests: the cloud on a free loopback port with its own certificate, sidecars
// pointed at it, sign-in with the code the cloud writes to its standard error, and plain git with an
// account's credentials.
#pragma once

#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "base/process.h"
#include "tests/sidecar/run.h"

namespace run {

// call sends one request with a body and headers and reads the whole answer, chunks joined.
inline std::optional<reply> call(int port, const std::string& method, const std::string& path,
                                 const std::string& body = "", const std::string& token = "",
                                 const std::string& extra = "") {
  int s = dial(port);
  if (s < 0) return std::nullopt;
  std::string head = extra + "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  ask(s, port, method, path, head);
  send(s, body.data(), body.size(), MSG_NOSIGNAL);
  auto r = readReply(s);
  // The sidecar passes the cloud's answers on as they come, in chunks.
  if (r && r->head["transfer-encoding"] == "chunked") {
    std::string whole, &raw = r->body;
    for (size_t at = 0; at < raw.size();) {
      size_t eol = raw.find("\r\n", at);
      if (eol == std::string::npos) break;
      size_t n = std::stoul(raw.substr(at, eol - at), nullptr, 16);
      if (n == 0) break;
      whole += raw.substr(eol + 2, n);
      at = eol + 2 + n + 2;
    }
    r->body = whole;
  }
  return r;
}

// field is the string member name of a JSON object, "" when there is none.
inline std::string field(const std::string& json, const char* name) {
  auto v = vasp::parseJSON(json);
  if (!v || !v->is_object() || !v->as_object().contains(name) || !v->as_object().at(name).is_string()) return "";
  return std::string(v->as_object().at(name).as_string());
}

// cloudRun is `quorbel cloud` with its data under home, on a free loopback port, with the certificate
// it made for itself.
struct cloudRun {
  fs::path home, data;
  std::string ca;
  std::unique_ptr<child> c;
  int port = 0;
  size_t seenErr = 0;

  // begin starts the cloud; false when it announced no address.
  bool begin(const fs::path& at) {
    home = at;
    data = home / "data";
    c = start(exe, {"quorbel", "cloud"},
              {{"HOME", home.string()}, {"QUORBEL_DATA", data.string()}, {"QUORBEL_LISTEN", "127.0.0.1:0"},
               {"SMTP_HOST", ""}, {"QUORBEL_CLOUD", ""}});
    std::string first = c->line();
    std::smatch m;
    if (!std::regex_match(first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n)"))) return false;
    port = std::stoi(m[1]);
    ca = (data / ".cert.pem").string();
    return true;
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }
  std::string gitURL(const std::string& repo) const { return origin() + "/" + repo + ".git"; }

  // serve starts a sidecar on port with HOME at home, pointed at this cloud; extra changes its
  // environment. Null when it announced no address.
  std::unique_ptr<child> serve(const fs::path& at, int sidecarPort, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {{"HOME", at.string()},
                                              {"QUORBEL_PORT", std::to_string(sidecarPort)},
                                              {"QUORBEL_SRC", ""},
                                              {"QUORBEL_CLOUD", origin()},
                                              {"QUORBEL_CLOUD_CA", ca}};
    for (auto& [k, v] : extra) env[k] = v;
    auto s = start(exe, {"quorbel", "serve"}, env);
    std::string line = s->line();
    EXPECT_EQ(line, "http://127.0.0.1:" + std::to_string(sidecarPort) + "\n") << s->errText;
    return line.empty() ? nullptr : std::move(s);
  }

  // codeFor waits for the cloud's line giving email's sign-in code.
  std::string codeFor(std::string email) {
    // The cloud writes the address as it keeps it: lower case.
    for (auto& ch : email) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::regex line("sign-in code for " + std::regex_replace(email, std::regex(R"([.+])"), R"(\$&)") + R"(: (\d{6})\n)");
    std::string code;
    waitFor([&] {
      pump(c->err, c->errText, 10);
      std::smatch m;
      std::string rest = c->errText.substr(seenErr);
      if (!std::regex_search(rest, m, line)) return false;
      code = m[1].str();
      seenErr += size_t(m.position(0) + m.length(0));
      return true;
    });
    EXPECT_FALSE(code.empty()) << c->errText;
    return code;
  }

  // signIn asks the sidecar on sidecarPort (which passes it on to the cloud) for a code and signs in
  // with it; the account's token.
  std::string signIn(int sidecarPort, const std::string& email, const std::string& name) {
    auto asked = call(sidecarPort, "POST", "/api/token", R"({"email":")" + email + "\"}");
    EXPECT_TRUE(asked && asked->status == 200) << (asked ? asked->body : "no answer");
    auto in = call(sidecarPort, "POST", "/api/login",
                   R"({"email":")" + email + R"(","code":")" + codeFor(email) + R"(","name":")" + name + "\"}");
    EXPECT_TRUE(in && in->status == 200) << (in ? in->body : "no answer");
    EXPECT_EQ(field(in ? in->body : "", "username"), name);
    return field(in ? in->body : "", "token");
  }

  // git runs git in dir with the cloud's certificate trusted and, given a token, the account's
  // credentials from a helper (the token in the environment only).
  vasp::result<vasp::runOutput> git(const std::vector<std::string>& args, const std::string& user = "",
                                    const std::string& token = "", const std::string& dir = "") {
    vasp::runOptions o;
    o.dir = dir.empty() ? home.string() : dir;
    o.limit = std::chrono::seconds(60);
    o.env = {"GIT_SSL_CAINFO=" + ca, "GIT_TERMINAL_PROMPT=0", "GIT_CONFIG_NOSYSTEM=1",
             "HOME=" + home.string(), "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com",
             "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_COUNT=2",
             "GIT_CONFIG_KEY_0=credential.helper", "GIT_CONFIG_VALUE_0=", "GIT_CONFIG_KEY_1=credential.helper",
             "GIT_CONFIG_VALUE_1=" + (user.empty() ? std::string()
                                                   : "!f() { echo username=" + user + "; echo password=$TEST_TOKEN; }; f"),
             "TEST_TOKEN=" + token};
    return vasp::runFull("git", args, o);
  }

  ~cloudRun() {
    if (c && !c->status) kill(c->pid, SIGTERM);
  }
};

}  // namespace run
