#include "platform/host/console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/host/events.h"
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
constexpr double kGreetingSeconds = 0.2;

// A client's knock comes as SIGIO: the socket is in no wait's poll, so a
// console nobody uses costs a program nothing at all.
void OnKnock(int) {
  console_look_at.store(0, std::memory_order_relaxed);
  WakeFromSignal();
}

static_assert(std::atomic<double>::is_always_lock_free, "set in a signal handler");

bool KnocksOn(int fd) {
  return fcntl(fd, F_SETOWN, getpid()) == 0 &&
         fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) == 0;
}

bool TellKnocks(int fd) {
  struct sigaction action {};
  action.sa_handler = OnKnock;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGIO, &action, nullptr) == 0 && KnocksOn(fd);
}

// A greeting is never waited for: a client that has not said all of it is
// held, its bytes knocking like a new client, until its time is up. When
// all places are taken the oldest is let go rather than the newcomer
// refused: a real client speaks at once, so silent ones could otherwise
// keep it out.
struct Greeting {
  int fd = -1;
  double until = 0;  // let go then, whole or not
  uint8_t bytes[5] = {};
  size_t got = 0;
  std::string who;  // for the log
};
constexpr size_t kGreetingsHeld = 4;
Greeting g_greetings[kGreetingsHeld];

std::string g_input;     // the attached console's bytes not yet a whole frame
std::string g_attached;  // who the attached console is, for the log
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

std::string Who(const ucred& peer) {
  return "user id " + std::to_string(peer.uid) + ", process " + std::to_string(peer.pid);
}

void Refuse(int fd, const std::string& reason, const std::string& who) {
  SendAll(fd, "-" + reason + "\n");
  close(fd);
  LogForSysop("console refused: " + reason + (who.empty() ? "" : " (" + who + ")"));
}

void Detach(const char* why) {
  DetachTerminal();
  LogForSysop("console detached: " + g_attached + why);
}

int Size(const uint8_t* two) { return two[0] << 8 | two[1]; }

std::string ListLine() {
  return (g_facts != nullptr ? g_facts() : std::string("?\t-\t-")) + "\t" +
         (TerminalOpen() ? "attached" : "free");
}

// The peer's user id is checked before a byte of the screen goes out; who
// it is, empty when refused.
std::string Admit(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    Refuse(fd, std::string("cannot tell who is asking: ") + std::strerror(errno), "");
    return "";
  }
  if (!ConsolePeerTrusted(peer.uid, getuid())) {
    Refuse(fd, "user id " + std::to_string(peer.uid) + " may not use this console", Who(peer));
    return "";
  }
  return Who(peer);
}

// A place for an admitted client's greeting: a free one, else the oldest's.
Greeting& Hold(int fd, const std::string& who, double now) {
  Greeting* place = &g_greetings[0];
  for (Greeting& g : g_greetings) {
    if (g.fd < 0) {
      place = &g;
      break;
    }
    if (g.until < place->until) place = &g;
  }
  if (place->fd >= 0) close(place->fd);
  *place = Greeting{fd, now + kGreetingSeconds, {}, 0, who};
  KnocksOn(fd);
  return *place;
}

// What a greeting asks for, once it is whole or will never be; true when
// the client is now the attached console.
bool Answer(Greeting& g) {
  const int fd = g.fd;
  g.fd = -1;
  if (g.got == 1 && g.bytes[0] == 'L') {
    SendAll(fd, "+" + ListLine() + "\n");
    close(fd);
    return false;
  }
  if (g.got != sizeof g.bytes || g.bytes[0] != 'A') {
    close(fd);  // not a client of this console (a start looking for a live one)
    return false;
  }
  if (TerminalOpen()) {
    Refuse(fd, "the node is already attached", g.who);
    return false;
  }
  // From now on the host's wait watches its bytes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_ASYNC);
  SendAll(fd, "+");
  g_input.clear();
  AttachTerminal(fd, Size(g.bytes + 1), Size(g.bytes + 3));
  g_attached = g.who;
  LogForSysop("console attached: " + g_attached);
  return true;
}

// Reads what came of a held greeting, and answers it when it is whole, the
// client has gone or its time is up.
bool Hear(Greeting& g, double now) {
  ssize_t n;
  do n = recv(g.fd, g.bytes + g.got, sizeof g.bytes - g.got, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n > 0) g.got += n;
  const bool more = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  // Only the attach says more than its first byte.
  const bool whole = g.got == sizeof g.bytes || (g.got > 0 && g.bytes[0] != 'A');
  return whole || !more || now >= g.until ? Answer(g) : false;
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
      Detach("");
      break;
    }
    came = true;
    g_input.append(buffer, n);
    if (!TakeFrames()) {
      Detach(", its input out of form");
      break;
    }
  }
  return came;
}

}  // namespace

bool ConsolePeerTrusted(uid_t peer, uid_t self) { return peer == self || peer == 0; }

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
  constexpr double kNever = std::numeric_limits<double>::infinity();
  console_look_at.store(kNever, std::memory_order_relaxed);
  for (Greeting& g : g_greetings) {
    if (g.fd >= 0) news.attached = Hear(g, now) || news.attached;
  }
  // No more new clients in one look than there are places, so that each
  // is heard at least once more before a newer one takes its place; the
  // rest are taken at the next look.
  size_t taken = 0;
  for (; taken < kGreetingsHeld; ++taken) {
    const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    const std::string who = Admit(fd);
    if (!who.empty()) news.attached = Hear(Hold(fd, who, now), now) || news.attached;
  }
  double next = taken == kGreetingsHeld ? now : kNever;
  // A knock meanwhile waits at most this interval.
  if (TerminalOpen()) next = std::min(next, now + kAttachedLookInterval);
  for (const Greeting& g : g_greetings) {
    if (g.fd >= 0) next = std::min(next, g.until);
  }
  // Unless a knock came during the look: then the next look is at once.
  double unknocked = kNever;
  console_look_at.compare_exchange_strong(unknocked, next, std::memory_order_relaxed);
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
