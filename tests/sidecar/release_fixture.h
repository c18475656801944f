// Releases for the self-update tests: a throwaway Ed25519 key that signs as the release script does,
// zips built entry by entry (links and odd names included), and a local HTTPS server whose certificate
// the sidecar trusts through SSL_CERT_FILE, able to cut an answer short.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cert.h"

namespace vasp {

// zipEntry is one entry of a test archive: a file with its mode, or a link to target.
struct zipEntry {
  std::string name;
  std::string body{};
  int mode = 0644;
  std::string target{};  // set: a symbolic link
};

inline std::string zipOf(const std::vector<zipEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no padding: a cut must cut the archive itself
  auto put = [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
    return la_ssize_t(n);
  };
  archive_write_open(a, &out, nullptr, put, nullptr);
  for (auto& z : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, z.name.c_str());
    if (!z.target.empty()) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, z.target.c_str());
      archive_entry_set_perm(e, 0777);
      archive_entry_set_size(e, 0);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, z.mode);
      archive_entry_set_size(e, la_int64_t(z.body.size()));
    }
    archive_write_header(a, e);
    if (z.target.empty()) archive_write_data(a, z.body.data(), z.body.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// signingKey is a fresh Ed25519 key pair.
struct signingKey {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free};

  std::string raw() const {
    std::string out(32, '\0');
    size_t n = out.size();
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &n);
    return out;
  }
  std::string publicPem() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(b, key.get());
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    std::string out(p, size_t(n));
    BIO_free(b);
    return out;
  }
  // sign signs version, a line feed and the SHA-512 of archive: the raw 64 bytes.
  std::string sign(const std::string& version, const std::string& archive) const {
    std::string msg = version + "\n";
    unsigned char d[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), d);
    msg.append(reinterpret_cast<const char*>(d), sizeof d);
    std::string sig(64, '\0');
    size_t n = sig.size();
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestSignInit(c, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(c, reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    EVP_MD_CTX_free(c);
    return sig;
  }
  // sigFile is the signature file's text for archive announced as version.
  std::string sigFile(const std::string& version, const std::string& archive) const {
    return version + " " + base64(sign(version, archive)) + "\n";
  }
  static std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
  }
};

// httpsServer answers GET over TLS on a loopback port from a table of bodies, one connection at a
// time, with "Connection: close". A body with a cut sends its full Content-Length but only that many
// bytes, then drops the connection without closing TLS. certPem is the certificate to trust.
class httpsServer {
 public:
  httpsServer() {
    ::signal(SIGPIPE, SIG_IGN);
    auto cert = selfSigned();
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert->x509());
    SSL_CTX_use_PrivateKey(ctx_, cert->key());
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert->x509());
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    certPem.assign(p, size_t(n));
    BIO_free(b);

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    loop_ = std::thread([this] { run(); });
  }
  ~httpsServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    loop_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  void put(const std::string& path, std::string body, size_t cut = std::string::npos) {
    std::lock_guard g(mu_);
    files_[path] = {std::move(body), cut};
  }
  void remove(const std::string& path) {
    std::lock_guard g(mu_);
    files_.erase(path);
  }
  // asked counts the requests for path.
  int asked(const std::string& path) {
    std::lock_guard g(mu_);
    return asked_[path];
  }

  std::string certPem;

 private:
  struct file {
    std::string body;
    size_t cut;
  };

  void run() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      answer(c);
      ::close(c);
    }
  }

  void answer(int c) {
    SSL* s = SSL_new(ctx_);
    SSL_set_fd(s, c);
    if (SSL_accept(s) != 1) return SSL_free(s);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(s, buf, sizeof buf);
      if (n <= 0) return SSL_free(s);
      head.append(buf, size_t(n));
    }
    size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
    std::string path = head.substr(sp + 1, sp2 - sp - 1);
    file f{"404 page not found\n", std::string::npos};
    std::string status = "404 Not Found";
    {
      std::lock_guard g(mu_);
      asked_[path]++;
      if (auto it = files_.find(path); it != files_.end()) f = it->second, status = "200 OK";
    }
    std::string out = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(f.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + f.body.substr(0, f.cut);
    for (size_t at = 0; at < out.size();) {
      int n = SSL_write(s, out.data() + at, int(std::min<size_t>(out.size() - at, 1 << 16)));
      if (n <= 0) break;
      at += size_t(n);
    }
    if (f.cut == std::string::npos) SSL_shutdown(s);
    SSL_free(s);
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread loop_;
  std::mutex mu_;
  std::map<std::string, file> files_;
  std::map<std::string, int> asked_;
};

}  // namespace vasp
