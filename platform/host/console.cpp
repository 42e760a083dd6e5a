#include "platform/host/console.h"

#include <fcntl.h>
#include <pwd.h>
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

#include "platform/host/console_views.h"
#include "platform/host/cp437.h"
#include "platform/host/events.h"
#include "platform/host/sysop_log.h"
#include "platform/host/terminal.h"

namespace owls::host {
namespace {

int g_listen = -1;
char g_path[sizeof(sockaddr_un::sun_path)] = {};
volatile sig_atomic_t g_made = 0;  // read by RemoveConsoleSocket in a handler

// A client says what it wants at once; one that does not is let go.
constexpr double kGreetingSeconds = 0.2;

// A client's knock comes as SIGIO, and so does every byte of an attached
// client's: the sockets are in no wait's poll, so a console costs a program
// nothing at all while nobody sends, however many are attached, and a
// program too busy to wait still reads a key at its next host visit.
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
  uid_t uid = 0;
  double until = 0;                 // let go then, whole or not
  uint8_t bytes[2 + 255 + 5] = {};  // a name, then what it asks for
  size_t got = 0;
  std::string who;  // for the log
};
constexpr size_t kGreetingsHeld = 4;
Greeting g_greetings[kGreetingsHeld];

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

void Detach(ConsoleView& view, const char* why) {
  LogForSysop("console detached: " + view.who + why);
  CloseConsoleView(view);
}

int Size(const uint8_t* two) { return two[0] << 8 | two[1]; }

std::string ListLine() {
  const ConsoleView& holder = HolderPlace();
  return (g_facts != nullptr ? g_facts() : std::string("?\t-\t-")) + "\t" +
         (holder.fd >= 0 ? "held by " + holder.name : "free") + "\t" +
         std::to_string(ConsoleWatchers()) + " watching";
}

// The name a client is shown by: its own as the screen would show it (no
// byte a terminal acts on), else its user's.
std::string ShownName(std::string_view told, uid_t uid) {
  if (!told.empty()) return Cp437ToUtf8(Utf8ToCp437(told));
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return Cp437ToUtf8(Utf8ToCp437(found->pw_name));
  }
  return "uid " + std::to_string(uid);
}

// The peer's user id is checked before a byte of the screen goes out; its
// credentials, and who it is for the log.
bool Admit(int fd, ucred& peer, std::string& who) {
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    Refuse(fd, std::string("cannot tell who is asking: ") + std::strerror(errno), "");
    return false;
  }
  if (!ConsolePeerTrusted(peer.uid, getuid())) {
    Refuse(fd, "user id " + std::to_string(peer.uid) + " may not use this console", Who(peer));
    return false;
  }
  who = Who(peer);
  return true;
}

// A place for an admitted client's greeting: a free one, else the oldest's.
Greeting& Hold(int fd, uid_t uid, const std::string& who, double now) {
  Greeting* place = &g_greetings[0];
  for (Greeting& g : g_greetings) {
    if (g.fd < 0) {
      place = &g;
      break;
    }
    if (g.until < place->until) place = &g;
  }
  if (place->fd >= 0) close(place->fd);
  *place = Greeting{fd, uid, now + kGreetingSeconds, {}, 0, who};
  KnocksOn(fd);
  return *place;
}

// How long the greeting is, as far as its first `got` bytes tell: a name
// frame first or not, then the kind, and the size after 'A' or 'W'.
size_t GreetingLength(const uint8_t* bytes, size_t got) {
  size_t kind = 0;
  if (got > 0 && bytes[0] == 'N') {
    if (got < 2) return 2;
    kind = 2 + bytes[1];
  }
  if (got <= kind) return kind + 1;
  return kind + (bytes[kind] == 'A' || bytes[kind] == 'W' ? 5 : 1);
}

// What a greeting asks for, once it is whole or will never be; true when
// the client is now attached.
bool Answer(Greeting& g) {
  const int fd = g.fd;
  g.fd = -1;
  const size_t kind = g.got > 0 && g.bytes[0] == 'N' ? 2 + g.bytes[1] : 0;
  const bool whole = g.got > kind && g.got == GreetingLength(g.bytes, g.got);
  const uint8_t asked = whole ? g.bytes[kind] : 0;
  if (asked == 'L') {
    SendAll(fd, "+" + ListLine() + "\n");
    close(fd);
    return false;
  }
  if (asked != 'A' && asked != 'W') {
    close(fd);  // not a client of this console (a start looking for a live one)
    return false;
  }
  ConsoleView& holder = HolderPlace();
  ConsoleView* place = asked == 'A' ? (holder.fd < 0 ? &holder : nullptr) : FreeWatcherPlace();
  if (place == nullptr) {
    Refuse(fd,
           asked == 'A' ? "the keyboard is held by " + holder.name
                        : std::to_string(kMostWatchers) + " are watching already",
           g.who);
    return false;
  }
  SendAll(fd, "+");
  const std::string_view name(reinterpret_cast<const char*>(g.bytes + 2), kind > 0 ? kind - 2 : 0);
  OpenConsoleView(*place, fd, Size(g.bytes + kind + 1), Size(g.bytes + kind + 3),
                  ShownName(name, g.uid));
  place->who = g.who;
  LogForSysop("console attached: " + g.who + ", " +
              (place == &holder ? "holding the keyboard" : "watching") + " as " + place->name);
  return true;
}

// Reads what came of a held greeting, never more than the greeting, and
// answers it when it is whole, the client has gone or its time is up.
bool Hear(Greeting& g, double now) {
  ssize_t n = 0;
  for (size_t want; (want = GreetingLength(g.bytes, g.got)) > g.got;) {
    do n = recv(g.fd, g.bytes + g.got, want - g.got, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    g.got += n;
  }
  const bool whole = g.got == GreetingLength(g.bytes, g.got);
  const bool more = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  return whole || !more || now >= g.until ? Answer(g) : false;
}

// Whole frames of a client's input; false when it broke the form. Only the
// holder's keys are the sysop's.
bool TakeFrames(ConsoleView& view) {
  std::string& input = view.input;
  size_t at = 0;
  while (at < input.size()) {
    const auto* frame = reinterpret_cast<const uint8_t*>(input.data() + at);
    const size_t left = input.size() - at;
    if (frame[0] == 'K') {
      if (left < 2 || left < 2u + frame[1]) break;
      if (&view == &HolderPlace()) FeedTerminalInput(frame + 2, frame[1]);
      at += 2 + frame[1];
    } else if (frame[0] == 'W') {
      if (left < 5) break;
      view.rows = Size(frame + 1);
      view.cols = Size(frame + 3);
      at += 5;
    } else {
      return false;
    }
  }
  input.erase(0, at);
  return true;
}

// Whether anything came.
bool ReadConsole(ConsoleView& view) {
  char buffer[512];
  bool came = false;
  for (;;) {
    ssize_t n = recv(view.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {  // the client went (Ctrl-] or gone)
      Detach(view, "");
      break;
    }
    came = true;
    view.input.append(buffer, n);
    if (!TakeFrames(view)) {
      Detach(view, ", its input out of form");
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
  for (ConsoleView& view : ConsoleViews()) {
    if (view.fd >= 0) news.input = ReadConsole(view) || news.input;
  }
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
    ucred peer{};
    std::string who;
    if (Admit(fd, peer, who))
      news.attached = Hear(Hold(fd, peer.uid, who, now), now) || news.attached;
  }
  double next = taken == kGreetingsHeld ? now : kNever;
  for (const Greeting& g : g_greetings) {
    if (g.fd >= 0) next = std::min(next, g.until);
  }
  // Unless a knock came during the look: then the next look is at once.
  double unknocked = kNever;
  console_look_at.compare_exchange_strong(unknocked, next, std::memory_order_relaxed);
  return news;
}

void SetConsoleFacts(std::string (*facts)()) { g_facts = facts; }

void RemoveConsoleSocket() {
  if (!g_made) return;
  g_made = 0;
  unlink(g_path);
}

}  // namespace owls::host
