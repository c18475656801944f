// Handing a link to the running main window over a Unix socket: the second start connects, writes the
// link path and waits for the window's one-byte answer; the window listens, takes the path and answers
// once it has shown it. Only processes of the same user are heard.
#pragma once

#include <optional>
#include <string>

namespace vasp {

// sendLink gives path to the window listening at socket: true when it answered that it took it.
bool sendLink(const std::string& socket, const std::string& path);

// listenLinks opens the socket at path for the main window (replacing a stale one) and returns its
// descriptor, or -1.
int listenLinks(const std::string& path);

// A hand-over in progress: the connection and the path it carried.
struct linkCall {
  int conn = -1;
  std::string path;
};

// acceptLink takes one connection from the listener and reads its path (to the end of what the peer
// sends, at most 64 KiB, within 2 seconds). Nothing when the peer is another user or sent nothing.
std::optional<linkCall> acceptLink(int listener);

// answerLink tells the sender its link was taken and closes the connection.
void answerLink(const linkCall& call);

}  // namespace vasp
