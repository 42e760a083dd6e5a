// The sysop's terminal: raw keys in, the emulated screen out as a diff of
// the last frame drawn, and every mode put back at the end. The same
// terminal is drawn on a console attached over a socket (console.h).
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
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

#include "platform/host/callers_line.h"
#include "platform/host/console.h"
#include "platform/host/host_clock.h"
#include "platform/host/key_decoder.h"
#include "platform/host/screen_html.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"

namespace owls::host {

namespace {

// Read by RestoreTerminal, which a signal handler may call.
volatile sig_atomic_t g_open = 0;
int g_fd = -1;
bool g_own_fd = false;
bool g_console = false;  // a console on a socket, not a terminal device
termios g_saved{};

KeyDecoder g_decoder;
double g_last_key_byte = 0;
std::vector<uint16_t> g_fed;  // a console's keys, decoded as they came

int g_console_rows = 0, g_console_cols = 0;  // as the console told
std::string g_pending;                       // a console's output it has not taken yet

// What the terminal shows now.
struct Shown {
  std::vector<uint8_t> cells;  // empty: unknown, draw everything
  int rows = 0, cols = 0;      // of the image
  int term_rows = 0, term_cols = 0;
  int top = 0, left = 0;                 // the screen's cell at the terminal's top left
  int cursor_row = -1, cursor_col = -1;  // on the terminal; -1: unknown
  bool cursor_on = false;
  int attr = -1;  // -1: unknown
} g_shown;

// Opening takes the alternate screen, turns wrapping off (a glyph in the last
// column must not scroll) and hides the cursor; leaving undoes each.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";

// A console that lets this much output wait is not reading: it is let go
// rather than holding the session up.
constexpr size_t kConsoleBacklog = 1 << 20;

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

// A console takes what it can now; the rest waits for the next draw or wait.
void SendToConsole() {
  while (!g_pending.empty()) {
    ssize_t n = send(g_fd, g_pending.data(), g_pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_pending.erase(0, n);
  }
}

void Send(const std::string& out) {
  if (out.empty()) return;
  if (!g_console) {
    WriteAll(g_fd, out.data(), out.size());
    return;
  }
  g_pending += out;
  SendToConsole();
  if (g_pending.size() > kConsoleBacklog) DetachTerminal();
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
  RemoveConsoleSocket();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered with the default action once this returns
}

// The terminal's size, when it tells one.
bool TerminalSize(int& rows, int& cols) {
  if (g_console) {
    rows = g_console_rows;
    cols = g_console_cols;
    return rows > 0 && cols > 0;
  }
  winsize ws{};
  if (ioctl(g_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

// Shown on the normal screen before the drawing begins, and logged.
void NoteSmallTerminal() {
  int rows = 0, cols = 0;
  const int want = CurrentSettings().rows;
  if (!TerminalSize(rows, cols) || (rows >= want && cols >= 80)) return;
  const std::string note = "Terminal " + std::to_string(cols) + "x" + std::to_string(rows) +
                           " is smaller than the screen's 80x" + std::to_string(want) +
                           ": the view follows the cursor.";
  Send(note + "\r\n");
  LogForSysop(note);
}

void Begin(int fd, bool own, bool console) {
  g_fd = fd;
  g_own_fd = own;
  g_console = console;
  g_pending.clear();
  g_fed.clear();
  g_decoder.Reset();
  g_shown = Shown{};
  NoteSmallTerminal();
  Send(kEnter);
  g_open = 1;
}

// The view moves only as far as it must to keep the cursor in it.
int Follow(int start, int cursor, int view, int size) {
  if (view >= size) return 0;
  if (cursor < start) start = cursor;
  if (cursor >= start + view) start = cursor - view + 1;
  return std::clamp(start, 0, size - view);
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
  Begin(fd, own, false);
  CatchEndingSignals();
  return true;
}

void AttachTerminal(int fd, int rows, int cols) {
  g_console_rows = rows;
  g_console_cols = cols;
  Begin(fd, true, true);
}

void SetTerminalSize(int rows, int cols) {
  g_console_rows = rows;
  g_console_cols = cols;
}

void FeedTerminalInput(const uint8_t* bytes, size_t size) {
  if (!g_open || size == 0) return;
  for (size_t i = 0; i < size; ++i) g_decoder.Feed(bytes[i], g_fed);
  g_last_key_byte = MonotonicSeconds();
}

void DetachTerminal() {
  if (!g_open || !g_console) return;
  g_open = 0;
  close(g_fd);
  g_fd = -1;
  g_pending.clear();
}

bool TerminalOpen() { return g_open != 0; }

bool TerminalIsConsole() { return g_open && g_console; }

int TerminalInputFd() { return g_open ? g_fd : -1; }

bool TerminalOutputWaiting() { return g_open && !g_pending.empty(); }

void FlushTerminalOutput() {
  if (g_open && g_console) SendToConsole();
}

void RestoreTerminal() {
  if (!g_open || g_console) return;
  g_open = 0;
  WriteAll(g_fd, kLeaveTerminal, sizeof kLeaveTerminal - 1);
  tcsetattr(g_fd, TCSANOW, &g_saved);
  if (g_own_fd) close(g_fd);
  g_fd = -1;
}

void CloseTerminal(std::string_view after) {
  if (!g_open) return;
  if (!g_console) {
    const int fd = g_fd;
    const bool own = g_own_fd;
    g_own_fd = false;  // still written to below
    RestoreTerminal();
    WriteAll(fd, after.data(), after.size());
    if (own) close(fd);
    return;
  }
  // The console's owner leaves its own terminal at the NUL, which nothing
  // drawn contains, and shows the rest on its normal screen.
  g_pending += '\0';
  g_pending += after;
  const double deadline = MonotonicSeconds() + 1.0;
  while (!g_pending.empty() && MonotonicSeconds() < deadline) {
    SendToConsole();
    if (!g_pending.empty()) usleep(1000);
  }
  DetachTerminal();
}

void DrawScreen(const ScreenImage& image) {
  if (!g_open || image.cells == nullptr) return;
  int term_rows = image.rows, term_cols = image.cols;  // a size it does not tell: assume it fits
  TerminalSize(term_rows, term_cols);
  const int view_rows = std::min(image.rows, term_rows),
            view_cols = std::min(image.cols, term_cols);
  const int top = Follow(g_shown.top, image.cursor_row, view_rows, image.rows);
  const int left = Follow(g_shown.left, image.cursor_col, view_cols, image.cols);
  std::string out;
  if (term_rows != g_shown.term_rows || term_cols != g_shown.term_cols ||
      image.rows != g_shown.rows || image.cols != g_shown.cols || top != g_shown.top ||
      left != g_shown.left) {
    bool cursor_on = g_shown.cursor_on;
    g_shown = Shown{};
    g_shown.cursor_on = cursor_on;
    out += "\x1b[0m\x1b[2J";
    g_shown.term_rows = term_rows;
    g_shown.term_cols = term_cols;
    g_shown.rows = image.rows;
    g_shown.cols = image.cols;
    g_shown.top = top;
    g_shown.left = left;
  }
  const size_t size = static_cast<size_t>(image.rows) * image.cols * 2;
  const bool all = g_shown.cells.size() != size;
  auto cell_at = [&](int row, int col) {
    return (static_cast<size_t>(row + top) * image.cols + col + left) * 2;
  };
  auto changed = [&](int row, int col) {
    size_t at = cell_at(row, col);
    return all || std::memcmp(&g_shown.cells[at], &image.cells[at], 2) != 0;
  };
  for (int row = 0; row < view_rows; ++row) {
    for (int col = 0; col < view_cols; ++col) {
      if (!changed(row, col)) continue;
      int last = col;
      for (int k = col + 1; k < view_cols && k - last <= kJoinGap; ++k) {
        if (changed(row, k)) last = k;
      }
      if (g_shown.cursor_on) {
        out += "\x1b[?25l";
        g_shown.cursor_on = false;
      }
      if (g_shown.cursor_row != row || g_shown.cursor_col != col) AppendMove(out, row, col);
      for (; col <= last; ++col) {
        const uint8_t* cell = &image.cells[cell_at(row, col)];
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
  const int cursor_row = image.cursor_row - top, cursor_col = image.cursor_col - left;
  bool cursor_on = image.cursor_visible && cursor_row >= 0 && cursor_row < view_rows &&
                   cursor_col >= 0 && cursor_col < view_cols;
  if (cursor_on) {
    if (g_shown.cursor_row != cursor_row || g_shown.cursor_col != cursor_col) {
      AppendMove(out, cursor_row, cursor_col);
    }
    if (!g_shown.cursor_on) out += "\x1b[?25h";
  } else if (g_shown.cursor_on) {
    out += "\x1b[?25l";
  }
  g_shown.cursor_on = cursor_on;
  Send(out);
}

void ReadTerminalKeys(std::vector<uint16_t>& keys) {
  if (!g_open) return;
  if (g_console) {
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
  if (!g_open || !g_decoder.Pending()) return -1;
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
