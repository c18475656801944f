// The local mirror of a checkout's chats, kept from what passes between its pages and the cloud.
#include "house/chat_mirror.h"

#include <filesystem>

#include "house/cloud_link.h"
#include "live/chat_files.h"
#include "live/chats.h"
#include "store/disk_store.h"
#include "store/put_at.h"

namespace vasp {

namespace {

// The largest body a page may send up with a chat request.
constexpr size_t largestChatBody = 4 << 20;

}  // namespace

void keepChat(const std::string& root, std::string_view method, std::string_view path, int status,
              std::string_view sent, std::string_view answer) {
  // In a house the chats are those of one of its folders, named by the path's first step.
  std::string dir = root;
  if (!path.starts_with(".vasp/")) {
    auto slash = path.find('/');
    if (slash == std::string_view::npos) return;
    std::string_view folder = path.substr(0, slash);
    if (!validChatID(folder)) return;
    dir += "/" + std::string(folder);
    path = path.substr(slash + 1);
  }
  if (!path.starts_with(".vasp/chats/")) return;
  std::string_view rest = path.substr(12);
  std::string_view id = rest.substr(0, rest.find('/')), file;
  if (id.size() < rest.size()) file = rest.substr(id.size() + 1);
  // Only a chat or one file in it is mirrored: nothing can reach outside the chats folder.
  if (!validChatID(id) || (!file.empty() && !validChatID(file))) return;
  auto chats = diskStore(dir, "").at(".vasp/chats");
  if (!chats) return;
  std::string chat = *chats + "/" + std::string(id);
  bool ok = status >= 200 && status < 300;
  if (method == "DELETE" && ok) {
    std::error_code ec;
    std::filesystem::remove_all(file.empty() ? chat : chat + "/" + std::string(file), ec);
    return;
  }
  if (file.empty()) return;
  if (method == "GET" && status == 200) {
    (void)writeAtomic(chat + "/" + std::string(file), answer, 0644);
  } else if (method == "PUT" && ok) {
    // A page sends chat.json with only the members it changes; the cloud merges them into what it
    // holds, and so does the mirror, or a chat archived here would lose its name and number.
    if (file == "chat.json") (void)mergeChatMeta(*chats, id, sent);
    else (void)writeAtomic(chat + "/" + std::string(file), sent, 0644);
  }
}

int relayChat(response& w, request& r, const std::string& root, std::string_view path) {
  std::string sent;
  if (r.method != "GET" && r.method != "HEAD") {
    auto b = r.body(largestChatBody);
    if (!b) {
      fault(w, "bad request", 400);
      return 400;
    }
    sent = std::move(*b);
  }
  headers head;
  if (auto accept = r.head.get("Accept"); !accept.empty()) head.set("Accept", accept);
  // A chat's folder is asked for with its final "/", which the tree path has lost.
  std::string at = cloudPath(path);
  if (r.path.ends_with('/') && !at.empty() && !at.ends_with('/')) at += '/';
  auto reply = cloudDo(root, r.method, at, sent, head);
  if (reply.status == 0) return 0;
  w.status(reply.status);
  w.write(reply.body);
  keepChat(root, r.method, path, reply.status, sent, reply.body);
  return reply.status;
}

}  // namespace vasp
