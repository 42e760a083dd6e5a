// One poll(2) over the descriptors the links asked for, the terminal's keys,
// the console's clients that have output waiting, and a pipe that a signal
// handler writes to wake the sleeper (a console's client knocking or
// sending among them).
#include "platform/host/events.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/host/console_views.h"
#include "platform/host/terminal.h"

namespace owls::host {

namespace {

struct Watch {
  int fd;
  short events;
};
std::vector<Watch> g_watches;

volatile sig_atomic_t g_wake_write = -1;
int g_wake_read = -1;

// A terminal that hung up stays readable for ever; it is not polled again.
int g_hung_terminal = -1;

bool g_found_nothing = false;
// The watched descriptors the last wait found ready, until a link takes them.
std::vector<Watch> g_ready;

bool MakeWakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_wake_read = ends[0];
  g_wake_write = ends[1];
  return true;
}

// Made before main, so a signal that comes before the first wait still
// finds it.
const bool g_wake_pipe_made = MakeWakePipe();

}  // namespace

void WatchFd(int fd, bool read, bool write) {
  UnwatchFd(fd);
  short events = (read ? POLLIN : 0) | (write ? POLLOUT : 0);
  if (events != 0) g_watches.push_back({fd, events});
}

void UnwatchFd(int fd) {
  std::erase_if(g_watches, [fd](const Watch& w) { return w.fd == fd; });
}

bool LastWaitFoundNothing() { return g_found_nothing; }

short TakeReadiness(int fd) {
  for (auto it = g_ready.begin(); it != g_ready.end(); ++it) {
    if (it->fd != fd) continue;
    const short events = it->events;
    g_ready.erase(it);
    return events;
  }
  return 0;
}

void WakeFromSignal() {
  int fd = g_wake_write;
  if (fd < 0) return;
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  errno = saved;
}

void WaitForEvent(int timeout_ms) {
  if (!g_wake_pipe_made && g_wake_read < 0) MakeWakePipe();
  // Kept between waits, so that a wait allocates nothing.
  static std::vector<pollfd> fds;
  fds.clear();
  if (g_wake_read >= 0) fds.push_back({g_wake_read, POLLIN, 0});
  int terminal = TerminalInputFd();
  if (terminal < 0) g_hung_terminal = -1;
  size_t terminal_at = fds.size();
  if (terminal >= 0 && terminal != g_hung_terminal) {
    fds.push_back({terminal, POLLIN, 0});
  } else {
    terminal_at = SIZE_MAX;
  }
  // A half-received key is decided when its time is up.
  int pending = PendingKeyTimeoutMs();
  if (pending >= 0 && (timeout_ms < 0 || pending < timeout_ms)) timeout_ms = pending;
  const size_t views_at = fds.size();
  PollConsoleViews(fds);
  const size_t watches_at = fds.size();
  for (const Watch& w : g_watches) fds.push_back({w.fd, w.events, 0});
  g_ready.clear();
  const int ready = poll(fds.data(), fds.size(), timeout_ms);
  g_found_nothing = ready == 0;
  if (ready <= 0) return;
  ConsoleViewsPolled(std::span<const pollfd>(fds.data() + views_at, watches_at - views_at));
  for (size_t i = watches_at; i < fds.size(); ++i) {
    if (fds[i].revents != 0) g_ready.push_back({fds[i].fd, fds[i].revents});
  }
  if (!fds.empty() && fds[0].fd == g_wake_read && (fds[0].revents & POLLIN)) {
    char drain[64];
    while (read(g_wake_read, drain, sizeof drain) > 0) {
    }
  }
  if (terminal_at != SIZE_MAX && (fds[terminal_at].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    g_hung_terminal = terminal;
  }
}

}  // namespace owls::host
