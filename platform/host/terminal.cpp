// The sysop's terminal: raw keys in, the emulated screen out as a diff of
// the last frame drawn, and every mode put back at the end. Without one,
// the screen goes to the clients attached to the console's socket
// (console.h), the holder's keys in the terminal's place.
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/callers_line.h"
#include "platform/host/console.h"
#include "platform/host/console_views.h"
#include "platform/host/host_clock.h"
#include "platform/host/key_decoder.h"
#include "platform/host/screen_draw.h"
#include "platform/host/screen_html.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"

namespace owls::host {

namespace {

// Read by RestoreTerminal, which a signal handler may call.
volatile sig_atomic_t g_open = 0;
int g_fd = -1;
bool g_own_fd = false;
termios g_saved{};

KeyDecoder g_decoder;
double g_last_key_byte = 0;
std::vector<uint16_t> g_fed;  // a console's keys, decoded as they came

ShownScreen g_shown;  // what the terminal shows now

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= n;
  }
}

void Send(const std::string& out) { WriteAll(g_fd, out.data(), out.size()); }

// A signal that would end the program with the terminal still raw puts the
// terminal back first. Only signals nobody else has taken are caught.
void OnEndingSignal(int signal) {
  RestoreTerminal();
  RemoveConsoleSocket();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered with the default action once this returns
}

// The terminal's size, when it tells one.
bool TerminalSize(int& rows, int& cols) {
  winsize ws{};
  if (ioctl(g_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

void Begin(int fd, bool own) {
  g_fd = fd;
  g_own_fd = own;
  ResetTerminalKeys();
  g_shown = ShownScreen{};
  int rows = 0, cols = 0;
  const std::string note =
      TerminalSize(rows, cols) ? SmallTerminalNote(rows, cols, CurrentSettings().rows) : "";
  if (!note.empty()) {
    Send(note + "\r\n");
    LogForSysop(note);
  }
  Send(kEnterTerminal);
  g_open = 1;
}

}  // namespace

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
  const char* why = tcgetattr(fd, &saved) != 0                 ? "not a terminal"
                    : IsCallersLine(fd, CurrentSettings().com) ? "it is the caller's line"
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
  g_saved = saved;
  Begin(fd, own);
  CatchEndingSignals();
  return true;
}

void FeedTerminalInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return;
  for (size_t i = 0; i < size; ++i) g_decoder.Feed(bytes[i], g_fed);
  g_last_key_byte = MonotonicSeconds();
}

void ResetTerminalKeys() {
  g_fed.clear();
  g_decoder.Reset();
}

bool TerminalOpen() { return g_open != 0 || AnyConsoleView(); }

bool TerminalIsConsole() { return g_open == 0 && AnyConsoleView(); }

int TerminalInputFd() { return g_open ? g_fd : -1; }

void RestoreTerminal() {
  if (!g_open) return;
  g_open = 0;
  WriteAll(g_fd, kLeaveTerminal, sizeof kLeaveTerminal - 1);
  tcsetattr(g_fd, TCSANOW, &g_saved);
  if (g_own_fd) close(g_fd);
  g_fd = -1;
}

void CloseTerminal(std::string_view after) {
  if (!g_open) {
    EndConsoleViews(after);
    return;
  }
  const int fd = g_fd;
  const bool own = g_own_fd;
  g_own_fd = false;  // still written to below
  RestoreTerminal();
  WriteAll(fd, after.data(), after.size());
  if (own) close(fd);
}

void DrawScreen(const ScreenImage& image) {
  if (image.cells == nullptr) return;
  if (!g_open) {
    DrawConsoleViews(image);
    return;
  }
  int term_rows = image.rows, term_cols = image.cols;  // a size it does not tell: assume it fits
  TerminalSize(term_rows, term_cols);
  std::string out;
  DrawChanges(image, term_rows, term_cols, g_shown, out);
  Send(out);
}

void ReadTerminalKeys(std::vector<uint16_t>& keys) {
  if (!TerminalOpen()) return;
  if (!g_open) {
    keys.insert(keys.end(), g_fed.begin(), g_fed.end());
    g_fed.clear();
  } else {
    uint8_t buffer[256];
    while (true) {
      ssize_t n = read(g_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) g_decoder.Feed(buffer[i], keys);
      g_last_key_byte = MonotonicSeconds();
    }
  }
  if (g_decoder.Pending() && MonotonicSeconds() - g_last_key_byte >= kKeySequenceTimeout) {
    g_decoder.Flush(keys);
  }
}

int PendingKeyTimeoutMs() {
  if (!TerminalOpen() || !g_decoder.Pending()) return -1;
  double left = g_last_key_byte + kKeySequenceTimeout - MonotonicSeconds();
  return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000));
}

namespace {

// A row's glyphs, its trailing blanks dropped.
std::string RowText(const ScreenImage& image, int row) {
  const uint8_t* line = image.cells + static_cast<size_t>(row) * image.cols * 2;
  int end = image.cols;
  while (end > 0 && (line[(end - 1) * 2] == ' ' || line[(end - 1) * 2] == 0)) --end;
  std::string out;
  for (int col = 0; col < end; ++col) out += Cp437Glyph(line[col * 2]);
  return out;
}

}  // namespace

std::string ScreenText(const ScreenImage& image) {
  std::string out, blank_rows;
  for (int row = 0; row < image.rows; ++row) {
    const std::string text = RowText(image, row);
    if (text.empty()) {
      blank_rows += "\r\n";  // kept only when a row with text follows
      continue;
    }
    out += blank_rows;
    blank_rows.clear();
    out += text + "\r\n";
  }
  return out;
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
    for (int row = 0; row < image.rows; ++row) out += RowText(image, row) + '\n';
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace owls::host
