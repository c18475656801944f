// A relay of a bridge: it keeps a cloud place's event stream open, reconnecting every few seconds
// whatever ended it, and copies into the local log what pages of the local checkout need to see.
#include <boost/json/parse.hpp>
#include <thread>

#include "house/bridge.h"
#include "house/cloud_link.h"
#include "house/keeper.h"
#include "house/roots.h"
#include "live/events.h"

namespace vasp {

namespace {

// inBackground runs f on a thread of its own; what it finds is not reported.
void inBackground(std::function<void()> f) { std::thread(std::move(f)).detach(); }

// relayed are the cloud's event types that the local log takes as they are.
bool relayed(std::string_view type) {
  return type == "presence" || type == "here" || type == "chat" || type == "rename";
}

// heard acts on one line of a place relay's stream.
void heard(std::string_view line, const std::string& key, const houseRef& h) {
  if (!line.starts_with("data: ")) return;
  std::string_view text = line.substr(6);
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) return;
  auto* t = v.as_object().if_contains("type");
  if (!t || !t->is_string()) return;
  std::string_view type = t->as_string();
  if (type == "push") {
    inBackground([key] { (void)integrate(key); });
  } else if (type == "tree") {
    if (h) inBackground([h] { follow(h); });
  } else if (relayed(type)) {
    relayEvent(key, text);
  }
}

}  // namespace

void relayCloudStream(std::shared_ptr<relayStop> stop, std::string key, std::string session, std::string root) {
  houseRef h = session.empty() ? houseAt(root) : nullptr;
  bool wasOpen = false;  // an earlier connection of this relay was open: events may have been missed
  auto opened = [&] {
    if (!session.empty()) return;
    if (wasOpen) {
      inBackground([key] { (void)integrate(key); });
      emit(key, "chat");  // pages reload the chats they may have missed
    }
    if (h) inBackground([h] { follow(h); });
  };
  auto line = [&](std::string_view l) {
    if (session.empty()) heard(l, key, h);
  };
  while (!stop->stopped()) {
    // A folder renamed to follow its repository keeps its key: the place is asked for where it is now.
    std::string at = rootOf(key);
    if (at.empty()) at = root;
    if (auto where = cloudPlace(at); where.ok && cloudLink().origin) {
      std::string url = cloudLink().origin() + where.place + "/";
      if (!session.empty()) url += ".vasp/here/" + cloudPath(session);
      if (readStream(url, where.token, *stop, opened, line) == 200) wasOpen = true;
    }
    if (stop->wait(reconnectEvery)) return;
  }
}

}  // namespace vasp
