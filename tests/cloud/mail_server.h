// A real SMTP server for mail tests: aiosmtpd (smtp_server.py) with STARTTLS under a certificate of its
// own and AUTH over TLS only, for the user "mailer" with the password "s3cret".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/process.h"
#include "tests/sidecar/run.h"
#include "tests/temp_folder.h"

namespace vasp {

// mailServer is aiosmtpd on a free loopback port with its own certificate, keeping each message it
// receives as a file in box.
struct mailServer {
  using path = std::filesystem::path;
  tempFolder dir;
  std::string box = dir / "box", cert = dir / "cert.pem";
  std::unique_ptr<run::child> proc;
  std::string port;

  mailServer() {
    std::filesystem::create_directories(box);
    auto made = vasp::run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                      "-keyout", dir / "key.pem", "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                      "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    EXPECT_TRUE(made) << (made ? "" : made.error().text());
    proc = run::start("/usr/bin/python3",
                      {"python3", run::top + "/tests/cloud/smtp_server.py", cert, dir / "key.pem", "mailer",
                       "s3cret", box},
                      {});
    port = proc->line(std::chrono::seconds(20));
    while (!port.empty() && port.back() == '\n') port.pop_back();
    EXPECT_FALSE(port.empty()) << "the SMTP server did not start";
  }
  ~mailServer() {
    if (proc && proc->in >= 0) close(proc->in), proc->in = -1;
    if (proc) proc->finish(std::chrono::seconds(10));
  }

  // mails waits until n messages arrived (or 20 seconds passed) and returns them in order.
  std::vector<std::string> mails(size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> got;
    for (;;) {
      got.clear();
      std::vector<path> files;
      for (auto& e : std::filesystem::directory_iterator(box))
        if (e.path().extension() == ".eml") files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (auto& f : files) got.push_back(readFile(f));
      if (got.size() >= n || std::chrono::steady_clock::now() > end) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace vasp
