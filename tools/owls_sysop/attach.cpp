// Attached: this terminal raw, the node's screen drawn on it, the keys sent
// to the node, until Ctrl-] or the session's end; the terminal is put back
// at every end. Watching, no key is sent, and the terminal's last row is a
// status row of this program's own: watching, and who holds the keyboard.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host/log.h"
#include "platform/host/terminal.h"
#include "tools/owls_sysop/console_client.h"
#include "tools/owls_sysop/watch_stream.h"

namespace owls::sysop {
namespace {

constexpr uint8_t kDetach = 0x1d;  // Ctrl-]

bool g_raw = false;
termios g_saved{};
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};

void OnSignal(int signal) {
  if (signal == SIGWINCH) {
    g_resized = 1;
  } else {
    g_signal = signal;
  }
  const int saved = errno;
  [[maybe_unused]] ssize_t n = write(g_wake[1], "", 1);
  errno = saved;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(n);
  }
}

bool SendAll(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void MakeRaw() {
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;  // not a terminal: keys pass as they come
  termios raw = g_saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = true;
}

// The node drew on this terminal's own screen: leave it, modes back.
void Restore() {
  WriteAll(STDOUT_FILENO, host::kLeaveTerminal);
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

struct Size {
  int rows = 25, cols = 80;  // a size it does not tell: as the node's screen
};

Size TerminalSize() {
  winsize ws{};
  Size size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size = {ws.ws_row, ws.ws_col};
  }
  return size;
}

// The size the node draws for: a watcher keeps the last row.
std::string SizeBytes(bool watch) {
  const Size size = TerminalSize();
  const int rows = watch ? std::max(size.rows - 1, 1) : size.rows, cols = size.cols;
  return {char(rows >> 8), char(rows & 255), char(cols >> 8), char(cols & 255)};
}

// The watcher's status row, drawn over the last row with the node's cursor
// and colours saved and put back around it.
void DrawStatus(const std::string& shown_path, const std::string& title) {
  const Size size = TerminalSize();
  // What matters most first: a narrow terminal cuts the rest.
  std::string text = " Watching";
  if (!title.empty()) text += ": " + host::OneLine(title);
  text += ". Ctrl-] detaches. " + shown_path;
  std::string row;
  int width = 0;
  for (const char c : text) {
    const bool starts = (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    if (starts && width == size.cols) break;
    width += starts;
    row += c;
  }
  row.append(size.cols - width, ' ');
  // ESC 7 and ESC 8: the cursor and colours saved, and put back.
  WriteAll(STDOUT_FILENO,
           "\0337\x1b[" + std::to_string(size.rows) + ";1H\x1b[0;7m" + row + "\x1b[0m\0338");
}

void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Keys in frames of at most 255 bytes; false when the node is gone.
bool SendKeys(int fd, std::string_view keys) {
  while (!keys.empty()) {
    const size_t n = std::min<size_t>(keys.size(), 255);
    if (!SendAll(fd, std::string{'K', char(n)} + std::string(keys.substr(0, n)))) return false;
    keys.remove_prefix(n);
  }
  return true;
}

enum class End { kDetached, kSessionEnded, kLost, kSignal };

// What the node sent, on to this terminal; a watcher's through its stream,
// the status row drawn again where the node erased or renamed, once the
// node has sent all it had (so that the row does not cut into its drawing).
void Show(int fd, std::string_view got, WatchStream* watch, const std::string& shown_path) {
  if (watch == nullptr) {
    WriteAll(STDOUT_FILENO, got);
    return;
  }
  std::string out;
  PassWatchStream(*watch, got, out);
  WriteAll(STDOUT_FILENO, out);
  pollfd more{fd, POLLIN, 0};
  if ((watch->erased || watch->title_changed) && BetweenSequences(*watch) &&
      poll(&more, 1, 0) == 0) {
    watch->erased = watch->title_changed = false;
    DrawStatus(shown_path, watch->title);
  }
}

// Moves bytes both ways until an end; `after` gets what the node sent after
// its NUL.
End Run(int fd, WatchStream* watch, const std::string& shown_path, std::string& after) {
  for (;;) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return End::kLost;
    if (g_signal != 0) return End::kSignal;
    if (fds[2].revents & POLLIN) {
      char drain[16];
      [[maybe_unused]] ssize_t n = read(g_wake[0], drain, sizeof drain);
    }
    if (g_resized) {
      g_resized = 0;
      if (!SendAll(fd, "W" + SizeBytes(watch != nullptr))) return End::kLost;
    }
    char buffer[4096];
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return End::kLost;
      std::string_view got(buffer, n);
      const size_t nul = got.find('\0');
      Show(fd, got.substr(0, nul), watch, shown_path);
      if (nul != std::string_view::npos) {
        after.assign(got.substr(nul + 1));
        return End::kSessionEnded;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return End::kDetached;  // nothing more can be typed
      std::string_view keys(buffer, n);
      const size_t detach = keys.find(char(kDetach));
      if (watch == nullptr && !SendKeys(fd, keys.substr(0, detach))) return End::kLost;
      if (detach != std::string_view::npos) return End::kDetached;
    }
  }
}

}  // namespace

int Attach(const std::string& path, bool watch) {
  const std::string shown = host::OneLine(path);
  std::string why;
  const int fd = OpenConsole(path, (watch ? "W" : "A") + SizeBytes(watch), why);
  if (fd < 0) {
    std::fprintf(stderr, "owls-sysop: %s: %s\n", shown.c_str(), why.c_str());
    return kExitFailed;
  }
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "owls-sysop: cannot make the pipe that wakes the client: %s\n",
                 std::strerror(errno));
    close(fd);
    return kExitFailed;
  }
  CatchSignals();
  // A resize before the handler was there would be lost: the size once more.
  SendAll(fd, "W" + SizeBytes(watch));
  MakeRaw();
  std::string after;
  WatchStream stream;
  const End end = Run(fd, watch ? &stream : nullptr, shown, after);
  Restore();
  switch (end) {
    case End::kSessionEnded: {
      // The final screen and the node's last line, as it sent them.
      WriteAll(STDOUT_FILENO, after);
      char buffer[4096];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        WriteAll(STDOUT_FILENO, {buffer, size_t(n)});
      }
      close(fd);
      return kExitOk;
    }
    case End::kDetached:
      close(fd);
      std::printf("owls-sysop: %s %s; the session goes on\n",
                  watch ? "stopped watching" : "detached from", shown.c_str());
      return kExitOk;
    case End::kSignal:
      close(fd);
      std::fprintf(stderr, "owls-sysop: ended by signal %d; the session goes on\n", int(g_signal));
      return 128 + g_signal;
    case End::kLost:
      break;
  }
  close(fd);
  std::fprintf(stderr, "owls-sysop: %s: the connection to the node was lost\n", shown.c_str());
  return kExitFailed;
}

}  // namespace owls::sysop
