// The sysop's terminal: raw keys in, the emulated screen out as a diff of
// the last frame drawn, and every mode put back at the end.
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_clock.h"
#include "platform/host/key_decoder.h"
#include "platform/host/screen_html.h"
#include "platform/host/settings.h"

namespace owls::host {

namespace {

// Read by RestoreTerminal, which a signal handler may call.
volatile sig_atomic_t g_open = 0;
int g_fd = -1;
bool g_own_fd = false;
termios g_saved{};

KeyDecoder g_decoder;
double g_last_key_byte = 0;

// What the terminal shows now.
struct Shown {
  std::vector<uint8_t> cells;  // empty: unknown, draw everything
  int rows = 0, cols = 0;      // of the image
  int term_rows = 0, term_cols = 0;
  int cursor_row = -1, cursor_col = -1;  // -1: unknown
  bool cursor_on = false;
  int attr = -1;  // -1: unknown
} g_shown;

// Opening takes the alternate screen, turns wrapping off (a glyph in the last
// column must not scroll) and hides the cursor; leaving undoes each.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Unchanged cells this close between two changed ones are sent again rather
// than jumped over: a cursor move costs more.
constexpr int kJoinGap = 4;

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= n;
  }
}

bool SameDevice(int fd, const struct stat& other) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && S_ISCHR(other.st_mode) &&
         st.st_rdev == other.st_rdev;
}

// Nothing but the caller's bytes may go to the caller's line.
bool IsCallersLine(int fd) {
  for (const LineSetting& link : CurrentSettings().com) {
    struct stat st {};
    bool same = false;
    switch (link.kind) {
      case LineSetting::Kind::kStdio:
        same = (fstat(STDIN_FILENO, &st) == 0 && SameDevice(fd, st)) ||
               (fstat(STDOUT_FILENO, &st) == 0 && SameDevice(fd, st));
        break;
      case LineSetting::Kind::kFd:
        same = fstat(link.fd, &st) == 0 && SameDevice(fd, st);
        break;
      case LineSetting::Kind::kDevice:
        same = stat(link.path.c_str(), &st) == 0 && SameDevice(fd, st);
        break;
      default:
        break;
    }
    if (same) return true;
  }
  return false;
}

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  g_shown.cursor_row = row;
  g_shown.cursor_col = col;
}

// The PC's attribute byte as SGR: foreground 0-15 (8-15 as the bright
// colours), background 0-7, bit 7 blinking.
void AppendAttribute(std::string& out, uint8_t attr) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 15;
  out += (attr & 0x80) ? "\x1b[5;" : "\x1b[25;";
  out += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]) + ";" +
         std::to_string(40 + kAnsi[(attr >> 4) & 7]) + "m";
  g_shown.attr = attr;
}

// A signal that would end the program with the terminal still raw puts the
// terminal back first. Only signals nobody else has taken are caught.
void OnEndingSignal(int signal) {
  RestoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered with the default action once this returns
}

void CatchEndingSignals() {
  for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO)) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

bool OpenTerminal(std::string& error) {
  if (g_open) return true;
  int fd = STDOUT_FILENO;
  bool own = false;
  if (!isatty(fd)) {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = std::string("no terminal to draw on: /dev/tty: ") + std::strerror(errno);
      return false;
    }
    own = true;
  }
  termios saved{};
  const char* why = tcgetattr(fd, &saved) != 0 ? "not a terminal"
                    : IsCallersLine(fd)        ? "it is the caller's line"
                                               : nullptr;
  if (why != nullptr) {
    if (own) close(fd);
    error = std::string("cannot draw the screen on the terminal: ") + why;
    return false;
  }
  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~(CSIZE | PARENB)) | CS8;
  // Reads return at once, so the terminal's descriptor, which may be shared
  // with standard output, stays blocking for writes.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (own) close(fd);
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  g_fd = fd;
  g_own_fd = own;
  g_saved = saved;
  g_decoder.Reset();
  g_shown = Shown{};
  WriteAll(fd, kEnter, sizeof kEnter - 1);
  g_open = 1;
  CatchEndingSignals();
  return true;
}

bool TerminalOpen() { return g_open != 0; }

int TerminalInputFd() { return g_open ? g_fd : -1; }

void RestoreTerminal() {
  if (!g_open) return;
  g_open = 0;
  WriteAll(g_fd, kLeave, sizeof kLeave - 1);
  tcsetattr(g_fd, TCSANOW, &g_saved);
  if (g_own_fd) close(g_fd);
  g_fd = -1;
}

void DrawScreen(const ScreenImage& image) {
  if (!g_open || image.cells == nullptr) return;
  winsize ws{};
  int term_rows = image.rows, term_cols = image.cols;  // a size it does not tell: assume it fits
  if (ioctl(g_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  }
  std::string out;
  if (term_rows != g_shown.term_rows || term_cols != g_shown.term_cols ||
      image.rows != g_shown.rows || image.cols != g_shown.cols) {
    bool cursor_on = g_shown.cursor_on;
    g_shown = Shown{};
    g_shown.cursor_on = cursor_on;
    out += "\x1b[0m\x1b[2J";
    g_shown.term_rows = term_rows;
    g_shown.term_cols = term_cols;
    g_shown.rows = image.rows;
    g_shown.cols = image.cols;
  }
  const size_t size = static_cast<size_t>(image.rows) * image.cols * 2;
  const bool all = g_shown.cells.size() != size;
  const int rows = std::min(image.rows, term_rows), cols = std::min(image.cols, term_cols);
  auto changed = [&](int row, int col) {
    size_t at = (static_cast<size_t>(row) * image.cols + col) * 2;
    return all || std::memcmp(&g_shown.cells[at], &image.cells[at], 2) != 0;
  };
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      if (!changed(row, col)) continue;
      int last = col;
      for (int k = col + 1; k < cols && k - last <= kJoinGap; ++k) {
        if (changed(row, k)) last = k;
      }
      if (g_shown.cursor_on) {
        out += "\x1b[?25l";
        g_shown.cursor_on = false;
      }
      if (g_shown.cursor_row != row || g_shown.cursor_col != col) AppendMove(out, row, col);
      for (; col <= last; ++col) {
        const uint8_t* cell = &image.cells[(static_cast<size_t>(row) * image.cols + col) * 2];
        if (cell[1] != g_shown.attr) AppendAttribute(out, cell[1]);
        out += Cp437Glyph(cell[0]);
      }
      // After the last column the terminal's cursor waits to wrap: say
      // where it is before writing again.
      g_shown.cursor_col = col < term_cols ? col : -1;
      --col;
    }
  }
  g_shown.cells.assign(image.cells, image.cells + size);
  bool cursor_on = image.cursor_visible && image.cursor_row >= 0 && image.cursor_row < rows &&
                   image.cursor_col >= 0 && image.cursor_col < cols;
  if (cursor_on) {
    if (g_shown.cursor_row != image.cursor_row || g_shown.cursor_col != image.cursor_col) {
      AppendMove(out, image.cursor_row, image.cursor_col);
    }
    if (!g_shown.cursor_on) out += "\x1b[?25h";
  } else if (g_shown.cursor_on) {
    out += "\x1b[?25l";
  }
  g_shown.cursor_on = cursor_on;
  if (!out.empty()) WriteAll(g_fd, out.data(), out.size());
}

void ReadTerminalKeys(std::vector<uint16_t>& keys) {
  if (!g_open) return;
  uint8_t buffer[256];
  while (true) {
    ssize_t n = read(g_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) g_decoder.Feed(buffer[i], keys);
    g_last_key_byte = MonotonicSeconds();
  }
  if (g_decoder.Pending() && MonotonicSeconds() - g_last_key_byte >= kKeySequenceTimeout) {
    g_decoder.Flush(keys);
  }
}

int PendingKeyTimeoutMs() {
  if (!g_open || !g_decoder.Pending()) return -1;
  double left = g_last_key_byte + kKeySequenceTimeout - MonotonicSeconds();
  return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000));
}

bool WriteScreenDump(const std::string& path, const ScreenImage& image) {
  if (image.cells == nullptr) return false;
  std::string out;
  const size_t size = static_cast<size_t>(image.rows) * image.cols * 2;
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".bin") == 0) {
    out.assign(reinterpret_cast<const char*>(image.cells), size);
  } else if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0) {
    out = ScreenHtml(image);
  } else {
    for (int row = 0; row < image.rows; ++row) {
      const uint8_t* line = image.cells + static_cast<size_t>(row) * image.cols * 2;
      int end = image.cols;
      while (end > 0 && (line[(end - 1) * 2] == ' ' || line[(end - 1) * 2] == 0)) --end;
      for (int col = 0; col < end; ++col) out += Cp437Glyph(line[col * 2]);
      out += '\n';
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace owls::host
