// A house on this machine against a real `quorbel cloud` on loopback: the cloud started with its own
// data folder and certificate, reached through a relay that can cut connections, an account signed
// in, HOME in a temporary folder, and real git on both sides.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <regex>

#include "base/json.h"
#include "base/process.h"
#include "house/cloud_link.h"
#include "house/git_files.h"
#include "tests/house/cut_relay.h"
#include "tests/sidecar/run.h"

namespace vasp {

using run::waitFor;

namespace fs = std::filesystem;

class cloudHouse : public ::testing::Test {
 protected:
  void SetUp() override {
    home = top.path / "home";
    data = top.path / "data";
    fs::create_directories(home);
    // git knows nobody on this machine and reads no configuration but the one here.
    run::spill(home / ".gitconfig", "[user]\n\tuseConfigOnly = true\n");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    startCloud();
    ca = (data / ".cert.pem").string();
    ::setenv("QUORBEL_CLOUD_CA", ca.c_str(), 1);
    relay = std::make_unique<cutRelay>(cloudPort);
    origin = "https://127.0.0.1:" + std::to_string(relay->port);
    ann = signIn("ann@example.com", "ann");
    ASSERT_FALSE(ann.empty());
    cloudLink().origin = [o = origin] { return o; };
    cloudLink().token = [t = ann] { return t; };
    cloudLink().trash = [this](const std::string& folder) {
      std::lock_guard g(trashMu);
      trashed.push_back(folder);
      fs::rename(folder, top.path / ("bin-" + std::to_string(trashed.size())));
    };
  }
  void TearDown() override {
    cloudLink() = {};
    relay.reset();
    stopCloud();
  }

  // startCloud starts `quorbel cloud` over the data folder on a port of its choosing.
  void startCloud() {
    cloud = run::start(run::exe, {"quorbel", "cloud"},
                       {{"HOME", (top.path / "cloudhome").string()}, {"QUORBEL_DATA", data.string()},
                        {"QUORBEL_LISTEN", "127.0.0.1:0"}, {"SMTP_HOST", ""}, {"QUORBEL_CLOUD", ""}});
    std::string first = cloud->line();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, std::regex(R"(http://127\.0\.0\.1:(\d+)\n)"))) << first;
    cloudPort = std::stoi(m[1]);
    seenErr = 0;
    if (relay) relay->retarget(cloudPort);
  }
  void stopCloud() {
    if (!cloud) return;
    kill(cloud->pid, SIGTERM);
    cloud->finish();
    cloud.reset();
  }

  // call sends one request straight to the cloud's port and reads the whole answer.
  std::optional<run::reply> call(const std::string& method, const std::string& path, const std::string& body = "",
                                 const std::string& token = "", const std::string& extra = "") {
    int s = run::dial(cloudPort);
    if (s < 0) return std::nullopt;
    std::string head = extra + "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
    run::ask(s, cloudPort, method, path, head);
    send(s, body.data(), body.size(), MSG_NOSIGNAL);
    return run::readReply(s);
  }

  std::string signIn(const std::string& email, const std::string& name) {
    auto asked = call("POST", "/api/token", R"({"email":")" + email + "\"}");
    EXPECT_TRUE(asked && asked->status == 200) << (asked ? asked->body : "no answer");
    std::string quoted = std::regex_replace(email, std::regex(R"([.+])"), R"(\$&)");
    std::regex line("sign-in code for " + quoted + R"(: (\d{6})\n)");
    std::string code;
    run::waitFor([&] {
      run::pump(cloud->err, cloud->errText, 10);
      std::smatch m;
      std::string rest = cloud->errText.substr(seenErr);
      if (!std::regex_search(rest, m, line)) return false;
      code = m[1].str();
      seenErr += size_t(m.position(0) + m.length(0));
      return true;
    });
    auto in = call("POST", "/api/login",
                   R"({"email":")" + email + R"(","code":")" + code + R"(","name":")" + name + "\"}");
    EXPECT_TRUE(in && in->status == 200) << (in ? in->body : "no answer");
    return in ? field(in->body, "token") : "";
  }

  static std::string field(const std::string& json, const char* name) {
    auto v = parseJSON(json);
    if (!v || !v->is_object() || !v->as_object().contains(name) || !v->as_object().at(name).is_string()) return "";
    return std::string(v->as_object().at(name).as_string());
  }

  // makeRepo makes an empty repository of owner's on the cloud; its identity is the answer.
  std::string makeRepo(const std::string& owner, const std::string& name, const std::string& token) {
    auto made = call("PUT", "/api/users/" + owner + "/file/me/" + name + "/", "", token);
    EXPECT_TRUE(made && made->status == 204) << (made ? made->body : "no answer");
    return gitConf((data / owner / name).string(), "quorbel", "id");
  }

  // seed pushes one commit holding files to branch of owner's repository name on the cloud, made from
  // a scratch clone with the test's own credentials.
  void seed(const std::string& owner, const std::string& name, const std::string& token,
            const std::map<std::string, std::string>& files, const std::string& branch = "main") {
    fs::path work = top.path / ("seed-" + name + "-" + std::to_string(seeds++));
    // Straight to the cloud: what is set up never passes the relay the test may cut.
    std::string direct = "https://127.0.0.1:" + std::to_string(cloudPort);
    auto cloned =
        git(top.path, {"clone", "-q", direct + "/" + owner + "/" + name + ".git", work.string()}, owner, token);
    ASSERT_EQ(cloned, 0);
    for (auto& [path, text] : files) run::spill(work / path, text);
    ASSERT_EQ(git(work, {"add", "-A"}), 0);
    ASSERT_EQ(git(work, {"commit", "-qm", "seed"}), 0);
    ASSERT_EQ(git(work, {"push", "-q", "origin", "HEAD:" + branch}, owner, token), 0);
  }

  // git runs git in dir as a known person; given a token, with owner's credentials for the cloud.
  int git(const fs::path& dir, const std::vector<std::string>& args, const std::string& owner = "",
          const std::string& token = "", std::string* out = nullptr) {
    runOptions o;
    o.dir = dir.string();
    o.limit = std::chrono::seconds(60);
    o.env = {"GIT_SSL_CAINFO=" + ca, "GIT_TERMINAL_PROMPT=0", "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.com",
             "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@example.com", "GIT_CONFIG_COUNT=1",
             "GIT_CONFIG_KEY_0=credential.helper",
             "GIT_CONFIG_VALUE_0=" + (owner.empty() ? std::string() : helper(owner)),
             "TEST_TOKEN=" + token};
    auto r = runFull("git", args, o);
    if (!r) return -1;
    if (out) *out = r->out;
    if (r->status != 0) ADD_FAILURE() << "git " << args[0] << ": " << r->err;
    return r->status;
  }
  // helper gives git the test's token for owner, whatever host asks.
  static std::string helper(const std::string& owner) {
    return "!f() { echo username=" + owner + "; echo password=$TEST_TOKEN; }; f";
  }
  // say is git's trimmed output in dir ("" when it fails), for reading state without failing a test.
  std::string say(const fs::path& dir, const std::vector<std::string>& args) {
    runOptions o;
    o.dir = dir.string();
    auto r = runFull("git", args, o);
    if (!r || r->status != 0) return "";
    std::string s = r->out;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
  }

  std::vector<std::string> trashedNow() {
    std::lock_guard g(trashMu);
    return trashed;
  }

  run::tempDir top;
  fs::path home, data;
  std::string ca, origin, ann;
  std::unique_ptr<run::child> cloud;
  int cloudPort = 0;
  size_t seenErr = 0;
  int seeds = 0;
  std::unique_ptr<cutRelay> relay;
  std::mutex trashMu;
  std::vector<std::string> trashed;
};

}  // namespace vasp
