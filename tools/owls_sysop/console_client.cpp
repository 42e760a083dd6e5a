#include "tools/owls_sysop/console_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/console.h"
#include "platform/host/log.h"

namespace owls::sysop {
namespace {

constexpr int kAnswerSeconds = 3;

}  // namespace

int ConnectConsole(const std::string& path, const std::string& greeting, std::string& error) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    error = "longer than a socket's path may be";
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error =
        errno == ECONNREFUSED ? "no node serves this console (it has ended)" : std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  // Whoever serves it would get the sysop's keys and draw on this terminal.
  ucred server{};
  socklen_t size = sizeof server;
  const bool told = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &size) == 0;
  if (!told || !host::ConsolePeerTrusted(server.uid, getuid())) {
    error = told
                ? "served by user id " + std::to_string(server.uid) + ", neither this user nor root"
                : std::string("cannot tell who serves it: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  // A node answers within a second even when busy; one that does not (a
  // node still waiting for its caller to connect) is not waited for.
  const timeval bound{kAnswerSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  // A node that refuses may have said why and closed before the greeting
  // went: the answer, read next, tells.
  [[maybe_unused]] ssize_t sent = send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
  return fd;
}

bool ReadAnswer(int fd, std::string& reason) {
  char first = 0;
  ssize_t n;
  do n = recv(fd, &first, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 1 && first == '+') return true;
  reason.clear();
  for (char c; n == 1 && first == '-' && recv(fd, &c, 1, 0) == 1 && c != '\n';) reason += c;
  reason = n == 1 && first == '-' ? host::OneLine(reason)
           : n < 0                ? "the node did not answer"
                                  : "the node closed the connection";
  return false;
}

}  // namespace owls::sysop
