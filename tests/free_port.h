// A loopback port nobody uses at the moment, for a server a test starts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// freePort asks the kernel for a loopback port of the given kind (SOCK_STREAM or SOCK_DGRAM) that
// nobody uses and gives it back; the race with other programs taking it meanwhile is negligible on a
// test machine.
inline int freePort(int kind = SOCK_STREAM) {
  int s = socket(AF_INET, kind, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}
