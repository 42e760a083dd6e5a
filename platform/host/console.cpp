#include "platform/host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/host/events.h"
#include "platform/host/host_clock.h"
#include "platform/host/sysop_log.h"
#include "platform/host/terminal.h"

namespace owls::host {
namespace {

int g_listen = -1;
char g_path[sizeof(sockaddr_un::sun_path)] = {};
volatile sig_atomic_t g_made = 0;  // read by RemoveConsoleSocket in a handler

// While a console is attached, a program too busy to wait still reads its
// keys this often.
constexpr double kAttachedLookInterval = 0.015;
// A client says what it wants at once; one that does not is let go.
constexpr int kGreetingMs = 200;

// A client's knock comes as SIGIO: the socket is in no wait's poll, so a
// console nobody uses costs a program nothing at all.
void OnKnock(int) {
  console_look_at.store(0, std::memory_order_relaxed);
  WakeFromSignal();
}

static_assert(std::atomic<double>::is_always_lock_free, "set in a signal handler");

bool TellKnocks(int fd) {
  struct sigaction action {};
  action.sa_handler = OnKnock;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGIO, &action, nullptr) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0 &&
         fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) == 0;
}

std::string g_input;  // the attached console's bytes not yet a whole frame
std::string (*g_facts)() = nullptr;

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Whether a process still serves the socket there: 0 when one does, else
// the errno of the refused connection (ECONNREFUSED: it was left behind).
int Probe(const std::string& path) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno;
  const sockaddr_un address = Address(path);
  const int result =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(probe);  // before saying anything: the server lets it go at once
  return result;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += n;
  }
}

void Refuse(int fd, const std::string& reason) {
  SendAll(fd, "-" + reason + "\n");
  close(fd);
  LogForSysop("console refused: " + reason);
}

// Up to `size` bytes of the greeting, within its time.
size_t ReadGreeting(int fd, uint8_t* bytes, size_t size) {
  size_t got = 0;
  const double deadline = MonotonicSeconds() + kGreetingMs / 1000.0;
  while (got < size) {
    const int left = static_cast<int>((deadline - MonotonicSeconds()) * 1000);
    pollfd p{fd, POLLIN, 0};
    const int ready = left > 0 ? poll(&p, 1, left) : 0;
    if (ready < 0 && errno == EINTR) continue;  // another client's knock
    if (ready <= 0) break;
    ssize_t n = recv(fd, bytes + got, size - got, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
    if (bytes[0] != 'A') break;  // only the attach says more
  }
  return got;
}

int Size(const uint8_t* two) { return two[0] << 8 | two[1]; }

std::string ListLine() {
  return (g_facts != nullptr ? g_facts() : std::string("?\t-\t-")) + "\t" +
         (TerminalOpen() ? "attached" : "free");
}

// The peer's user id is checked before a byte of the screen goes out.
bool Greet(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    Refuse(fd, std::string("cannot tell who is asking: ") + std::strerror(errno));
    return false;
  }
  if (peer.uid != getuid() && peer.uid != 0) {
    Refuse(fd, "user id " + std::to_string(peer.uid) + " may not use this console");
    return false;
  }
  uint8_t greeting[5];
  const size_t got = ReadGreeting(fd, greeting, sizeof greeting);
  if (got == 1 && greeting[0] == 'L') {
    SendAll(fd, "+" + ListLine() + "\n");
    close(fd);
    return false;
  }
  if (got != sizeof greeting || greeting[0] != 'A') {
    close(fd);  // not a client of this console (a start looking for a live one)
    return false;
  }
  if (TerminalOpen()) {
    Refuse(fd, "the node is already attached");
    return false;
  }
  SendAll(fd, "+");
  g_input.clear();
  AttachTerminal(fd, Size(greeting + 1), Size(greeting + 3));
  return true;
}

// Whole frames of the console's input; false when it broke the form.
bool TakeFrames() {
  size_t at = 0;
  while (at < g_input.size()) {
    const auto* frame = reinterpret_cast<const uint8_t*>(g_input.data() + at);
    const size_t left = g_input.size() - at;
    if (frame[0] == 'K') {
      if (left < 2 || left < 2u + frame[1]) break;
      FeedTerminalInput(frame + 2, frame[1]);
      at += 2 + frame[1];
    } else if (frame[0] == 'W') {
      if (left < 5) break;
      SetTerminalSize(Size(frame + 1), Size(frame + 3));
      at += 5;
    } else {
      return false;
    }
  }
  g_input.erase(0, at);
  return true;
}

// Whether anything came.
bool ReadConsole() {
  char buffer[512];
  bool came = false;
  for (;;) {
    ssize_t n = recv(TerminalInputFd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {  // the console went (Ctrl-] or gone)
      DetachTerminal();
      break;
    }
    came = true;
    g_input.append(buffer, n);
    if (!TakeFrames()) {
      DetachTerminal();
      break;
    }
  }
  return came;
}

}  // namespace

bool OpenConsoleSocket(const std::string& path, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "exists and is not a socket";
      return false;
    }
    const int probe = Probe(path);
    if (probe == 0) {
      error = "a running OWLS serves this console already";
      return false;
    }
    // Only a socket that nobody listens on any more is replaced.
    if (probe != ECONNREFUSED) {
      error = std::string("cannot tell whether it is in use: ") + std::strerror(probe);
      return false;
    }
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = Address(path);
  // Made 0600 from the start: nobody else may connect even for a moment.
  const mode_t mask = umask(0177);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(mask);
  if (!bound || listen(fd, 4) != 0 || !TellKnocks(fd)) {
    error = std::strerror(errno);
    if (bound) unlink(path.c_str());
    if (fd >= 0) close(fd);
    return false;
  }
  std::memcpy(g_path, path.data(), path.size());
  g_made = 1;
  g_listen = fd;
  console_look_at.store(0, std::memory_order_relaxed);
  return true;
}

ConsoleNews ServeConsole(double now) {
  ConsoleNews news;
  if (g_listen < 0) return news;
  if (TerminalOpen()) news.input = ReadConsole();
  // Before the look, so that a knock during it is not lost.
  console_look_at.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
  for (;;) {
    const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    news.attached = Greet(fd) || news.attached;
  }
  // A knock meanwhile waits at most this interval.
  if (TerminalOpen()) console_look_at.store(now + kAttachedLookInterval, std::memory_order_relaxed);
  return news;
}

void NoteConsoleSent() { console_look_at.store(0, std::memory_order_relaxed); }

void SetConsoleFacts(std::string (*facts)()) { g_facts = facts; }

void RemoveConsoleSocket() {
  if (!g_made) return;
  g_made = 0;
  unlink(g_path);
}

}  // namespace owls::host
