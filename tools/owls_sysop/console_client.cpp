#include "tools/owls_sysop/console_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/console.h"
#include "platform/host/log.h"

namespace owls::sysop {
namespace {

constexpr int kAnswerSeconds = 3;

// A node holds only a few greetings at once and lets the oldest go for a
// newcomer, so clients that connect and say nothing can push out one
// whose greeting had not come yet; asked again a moment later, it answers.
constexpr int kTries = 5;
constexpr std::chrono::milliseconds kFirstPause{50};  // doubled at each try

// Connects and, when the server is this user's or root's, sends the
// greeting; -1 with the reason when the node cannot be reached or is not
// to be trusted.
int Connect(const std::string& path, const std::string& greeting, std::string& error) {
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

enum class Answer { kYes, kNo, kDropped };

// The node's first answer: '+', or '-' and why; dropped when it closed the
// connection without a byte (a reset too: it went with the greeting unread).
Answer ReadAnswer(int fd, std::string& reason) {
  char first = 0;
  ssize_t n;
  do n = recv(fd, &first, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 1 && first == '+') return Answer::kYes;
  if (n == 0 || (n < 0 && errno == ECONNRESET)) return Answer::kDropped;
  reason.clear();
  for (char c; n == 1 && first == '-' && recv(fd, &c, 1, 0) == 1 && c != '\n';) reason += c;
  reason = n == 1 && first == '-' ? host::OneLine(reason)
           : n < 0                ? "the node did not answer"
                                  : "the node closed the connection";
  return Answer::kNo;
}

}  // namespace

int OpenConsole(const std::string& path, const std::string& greeting, std::string& reason) {
  auto pause = kFirstPause;
  for (int tries = 1;; ++tries, pause *= 2) {
    const int fd = Connect(path, greeting, reason);
    if (fd < 0) return -1;
    const Answer answer = ReadAnswer(fd, reason);
    if (answer == Answer::kYes) return fd;
    close(fd);
    if (answer == Answer::kNo) return -1;
    if (tries == kTries) {
      reason =
          "the node closed the connection without an answer, " + std::to_string(kTries) + " times";
      return -1;
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace owls::sysop
