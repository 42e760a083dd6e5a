/*
 * Opens the host terminal on a pty and checks both ends of it. The fixture points standard output
 * at the slave side, so what the code under test draws comes out at the master. There Output()
 * collects it, and a test either compares the bytes or feeds them to a Viewer and compares its
 * cells with the Screen that was drawn. Keys travel the other way, from the master to
 * ReadTerminalKeys. Standard output and the settings belong to the whole process, so each terminal
 * test must put them back. The dump tests need no pty and compare files in a temporary directory.
 */
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/events.h"
#include "platform/host/settings.h"
#include "tests/support/terminal_modes.h"

namespace owls::host {
namespace {

constexpr char kSentinel[] = "\x1b[0c";  // a request no drawing makes: marks the end of a frame

// Decodes the first character of a well-formed UTF-8 string of one to three bytes, with no
// checking. Three are enough for CP437, whose characters all lie below U+10000. For "é", C3 A9, it
// is 03h << 6 | 29h = E9h.
uint32_t CodePoint(const char* s) {
  auto b = reinterpret_cast<const unsigned char*>(s);
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0) return (b[0] & 0x1F) << 6 | (b[1] & 0x3F);
  return (b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F);
}

// A terminal emulator nobody here wrote, showing what the sysop would see.
class Viewer {
 public:
  Viewer(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    // Without UTF-8 mode the bytes of one glyph would be taken as separate characters and fill
    // several cells.
    vterm_set_utf8(vt_, 1);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  }
  ~Viewer() { vterm_free(vt_); }
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  uint32_t Char(int row, int col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col}, &cell);
    // libvterm reports an empty cell as 0; making it a space lets a test treat erased and written
    // blanks alike.
    return cell.chars[0] == 0 ? ' ' : cell.chars[0];
  }
  // As a PC attribute byte.
  int Attribute(int row, int col) {
    // ANSI has red in bit 0 and blue in bit 2, the PC the other way round, so the table swaps the
    // two: ANSI 1, red, becomes 4.
    static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell cell;
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col}, &cell);
    // Colours not given by palette index have no attribute byte; -1 equals none a test can ask
    // for.
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
    int fg = kAnsiToPc[cell.fg.indexed.idx & 7] | (cell.fg.indexed.idx & 8);
    int bg = kAnsiToPc[cell.bg.indexed.idx & 7];
    // Bit 7 is blink, which leaves three bits for the background. Blinking, ANSI foreground 9 on
    // background 4 gives 80h | 1 << 4 | 0Ch = 9Ch.
    return (cell.attrs.blink ? 0x80 : 0) | bg << 4 | fg;
  }
  VTermPos Cursor() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  // Owned by the Viewer, which must therefore not be copied.
  VTerm* vt_;
};

// A blank 25 by 80 page of character and attribute pairs. The image points into cells, so cells
// must not be resized, and a copied Screen would still show the first one's cells.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(25 * 80 * 2);
  ScreenImage image;
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    image.cells = cells.data();
  }
  // Nothing checks the range: row is 0 to 24 and col 0 to 79. Row 10, column 40 is at (10 * 80 +
  // 40) * 2 = 1680, its attribute at 1681.
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    cells[(row * 80 + col) * 2] = ch;
    cells[(row * 80 + col) * 2 + 1] = attr;
  }
};

// The terminal is a pty standing in for standard output.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // Taken before anything opens the terminal, so that tests can compare the modes afterwards
    // with these.
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    SetCurrentSettings(Settings{});
    // Text already buffered belongs to the real output; flushed after the dup2 it would land in
    // the pty and turn up in Output().
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(slave_, STDOUT_FILENO);
  }
  void TearDown() override {
    // Comes first, while standard output is still the pty, for tests that end with the terminal
    // open.
    RestoreTerminal();
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    close(slave_);
    close(master_);
    SetCurrentSettings(Settings{});
  }

  // Reads away the opening sequences, so that the first Draw() returns the frame alone. A failed
  // ASSERT here leaves only this helper; the test itself goes on.
  void Open() {
    std::string error;
    ASSERT_TRUE(OpenTerminal(error)) << error;
    Output();
  }
  // What reached the terminal since the last call.
  std::string Output() {
    // Written to the same slave as the drawing, the sentinel queues up behind it, so reading up to
    // it gets everything and needs no time limit.
    if (write(slave_, kSentinel, sizeof kSentinel - 1) < 0) return "";
    std::string out;
    // A read may return part of a frame or split the sentinel, so the search covers all that has
    // been gathered.
    while (out.find(kSentinel) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, -1);
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, n);
    }
    return out.substr(0, out.find(kSentinel));
  }
  std::string Draw(const Screen& s) {
    DrawScreen(s.image);
    return Output();
  }

  int master_ = -1, slave_ = -1, saved_stdout_ = -1;
  termios before_{};
};

// Printable text once the escape sequences are taken out.
std::string Glyphs(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    // The loop looks one byte ahead because '[' itself lies in the range of final bytes. In
    // "\x1b[0mA" it steps over '[' and '0', i ends on 'm', and the for loop moves on to 'A'.
    ++i;  // CSI: parameters up to the final byte
    while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7E)) ++i;
    ++i;
  }
  return text;
}

TEST_F(TerminalTest, EveryByteIsDrawnAsItsGlyphInItsColours) {
  Open();
  Screen s;
  // Each byte is its own attribute too: 9Ch goes to row 2, column 28, in colours 9Ch. Byte 0 gets
  // 07h instead and is left out of the attribute check.
  for (int b = 0; b < 256; ++b) s.Put(b / 64, b % 64, b, b == 0 ? 0x07 : b);
  Viewer v(25, 80);
  v.Feed(Draw(s));
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(v.Char(b / 64, b % 64), CodePoint(Cp437Glyph(b))) << "byte " << b;
    if (b != 0) {
      EXPECT_EQ(v.Attribute(b / 64, b % 64), b) << "attribute " << b;
    }
  }
  EXPECT_EQ(v.Char(4, 0), ' ');  // nothing spilled past the bytes
}

TEST_F(TerminalTest, OnlyChangedCellsAreSentAgain) {
  Open();
  Screen s;
  s.Put(3, 3, 'A', 0x1E);
  Viewer v(25, 80);
  v.Feed(Draw(s));
  // Not even a cursor sequence may come, as the cursor has not moved either.
  EXPECT_EQ(Draw(s), "") << "nothing changed, nothing sent";

  s.Put(10, 40, 'X', 0x4F);
  std::string out = Draw(s);
  EXPECT_EQ(Glyphs(out), "X");
  // The same viewer gets only the difference, so the 'A' checked below must have survived from the
  // first frame.
  v.Feed(out);
  EXPECT_EQ(v.Char(10, 40), 'X');
  EXPECT_EQ(v.Attribute(10, 40), 0x4F);
  EXPECT_EQ(v.Char(3, 3), 'A');
  EXPECT_EQ(v.Attribute(3, 3), 0x1E);

  // Two changes close together go as one run; a far one gets its own.
  s.Put(12, 10, '1', 0x07);
  s.Put(12, 12, '2', 0x07);
  s.Put(12, 70, '3', 0x07);
  out = Draw(s);
  // The unchanged blank at column 11 is sent again as part of the run from 10 to 12. Columns 13 to
  // 69 are jumped over, so no blanks stand between '2' and '3'.
  EXPECT_EQ(Glyphs(out), "1 23");
  v.Feed(out);
  EXPECT_EQ(v.Char(12, 12), '2');
  EXPECT_EQ(v.Char(12, 70), '3');
}

TEST_F(TerminalTest, CursorFollowsTheVideoCursor) {
  Open();
  Screen s;
  s.image.cursor_row = 5;
  s.image.cursor_col = 7;
  Viewer v(25, 80);
  std::string out = Draw(s);
  v.Feed(out);
  EXPECT_EQ(v.Cursor().row, 5);
  EXPECT_EQ(v.Cursor().col, 7);
  // Showing the cursor ends the frame, after all drawing and moving.
  EXPECT_TRUE(out.ends_with("\x1b[?25h"));

  s.image.cursor_visible = false;
  // With nothing else changed, hiding the cursor is the whole frame.
  EXPECT_EQ(Draw(s), "\x1b[?25l");
  s.image.cursor_visible = true;
  s.image.cursor_row = 24;
  s.image.cursor_col = 79;
  v.Feed(Draw(s));
  EXPECT_EQ(v.Cursor().row, 24);
  EXPECT_EQ(v.Cursor().col, 79);
}

TEST_F(TerminalTest, ASmallerTerminalIsToldAndItsViewFollowsTheCursor) {
  winsize ws{};
  ws.ws_row = 10;
  ws.ws_col = 40;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  std::string error;
  // Called directly, since Open() would throw away the notice that is checked here.
  ASSERT_TRUE(OpenTerminal(error)) << error;
  const std::string opening = Output();
  const size_t note = opening.find("Terminal 40x10 is smaller than the screen's 80x25");
  // A missing notice fails as well, because npos is larger than any position.
  EXPECT_LT(note, opening.find("\x1b[?1049h")) << "on the normal screen, before the drawing";
  Screen s;
  s.Put(9, 39, '+', 0x07);
  s.Put(9, 40, '#', 0x07);
  s.Put(20, 5, '#', 0x07);
  s.image.cursor_row = 20;  // the row being written, far below the terminal's last
  Viewer v(10, 40);
  v.Feed(Draw(s));
  // To show row 20 on ten lines the view covers rows 11 to 20, so that row appears at 20 - 11 = 9.
  EXPECT_EQ(v.Char(9, 5), '#');
  EXPECT_EQ(v.Cursor().row, 9);
  EXPECT_EQ(v.Cursor().col, 0);

  // Up and right: the view moves only as far as the cursor needs.
  s.image.cursor_row = 3;
  s.image.cursor_col = 45;
  v.Feed(Draw(s));
  // Row 3 becomes the top line and column 45 the last of 40, so the left edge is 45 - 39 = 6. The
  // '+' at row 9, column 39 shows at row 6, column 33.
  EXPECT_EQ(v.Char(6, 33), '+');
  EXPECT_EQ(v.Char(6, 34), '#');
  EXPECT_EQ(v.Cursor().row, 0);
  EXPECT_EQ(v.Cursor().col, 39);

  // Grown back: everything is drawn afresh.
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  // A new viewer starts empty, so the old '#' cells can appear in it only if the whole screen is
  // sent again.
  Viewer big(25, 80);
  big.Feed(Draw(s));
  EXPECT_EQ(big.Char(20, 5), '#');
  EXPECT_EQ(big.Char(9, 40), '#');
}

TEST_F(TerminalTest, RestoreLeavesTheTerminalAsItWas) {
  Open();
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  Screen s;
  s.Put(0, 0, 'Z', 0x9C);
  Draw(s);
  RestoreTerminal();
  EXPECT_FALSE(TerminalOpen());
  EXPECT_EQ(TerminalInputFd(), -1);
  std::string out = Output();
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(testing::SameModes(before_, after));

  RestoreTerminal();  // a second time: nothing more
  // TearDown() counts on this too, as it restores again after every test.
  EXPECT_EQ(Output(), "");
  DrawScreen(s.image);  // and no drawing once closed
  EXPECT_EQ(Output(), "");
}

TEST_F(TerminalTest, AKillingSignalRestoresTheTerminalFirst) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    if (OpenTerminal(error)) raise(SIGTERM);
    // Reached if opening failed or the signal did not kill. Either way the child exits normally
    // and the WIFSIGNALED check fails. _exit keeps the child from running the parent's exit
    // handlers or flushing its buffers.
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(Output().find("\x1b[?1049l"), std::string::npos);
  // The modes belong to the pty and not to a process, so the parent can read here what the dead
  // child left.
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
}

TEST_F(TerminalTest, KeysAreReadAsBiosKeys) {
  Open();
  const std::string typed = "\x1b[Aa\x1bOP";
  ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::vector<uint16_t> keys;
  // The keys may arrive over several reads, so they are gathered until all three are there.
  while (keys.size() < 3) {
    WaitForEvent(-1);
    ReadTerminalKeys(keys);
  }
  // The high byte is the scan code, the low byte the character, 0 for keys that have none: Up, 'a'
  // and F1.
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x4800, 0x1E61, 0x3B00}));

  // A lone ESC comes out once its time is up; the wait ends by itself.
  ASSERT_EQ(write(master_, "\x1b", 1), 1);
  keys.clear();
  // ESC may be the start of a sequence, so a first pass can yield nothing. The wait is given no
  // limit of its own, so the pending key has to end it.
  while (keys.empty()) {
    WaitForEvent(-1);
    ReadTerminalKeys(keys);
  }
  EXPECT_EQ(keys, std::vector<uint16_t>{0x011B});
  EXPECT_EQ(PendingKeyTimeoutMs(), -1);
}

TEST_F(TerminalTest, TheCallersLineIsNotTaken) {
  Settings settings;
  settings.com[1].kind = LineSetting::Kind::kStdio;
  SetCurrentSettings(settings);
  std::string error;
  EXPECT_FALSE(OpenTerminal(error));
  EXPECT_NE(error.find("caller's line"), std::string::npos) << error;
  EXPECT_FALSE(TerminalOpen());
  termios now{};
  // A refusal must leave the terminal's modes alone.
  ASSERT_EQ(tcgetattr(slave_, &now), 0);
  EXPECT_EQ(now.c_lflag, before_.c_lflag);
}

class ScreenDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("owls_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A file that cannot be opened reads as an empty string, so the comparison in the test fails.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
};

TEST_F(ScreenDumpTest, BinaryIsEveryCellAsItIs) {
  Screen s;
  // 7 shares no factor with 256, so every byte value occurs, NUL and line ends among them.
  for (size_t i = 0; i < s.cells.size(); ++i) s.cells[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(WriteScreenDump((dir_ / "screen.bin").string(), s.image));
  EXPECT_EQ(Read("screen.bin"), std::string(s.cells.begin(), s.cells.end()));
}

TEST_F(ScreenDumpTest, TextIsUtf8OneLinePerRowWithoutTrailingBlanks) {
  Screen s;
  s.image.rows = 3;
  s.Put(0, 0, 'H', 0x1F);
  s.Put(0, 1, 'i', 0x1F);
  s.Put(0, 5, 0, 0x07);  // NUL is blank, trimmed like a space
  s.Put(1, 2, 0xC9, 0x07);
  s.Put(1, 3, 0x01, 0x07);
  s.Put(1, 4, 0x1B, 0x07);
  s.Put(1, 79, 0xFE, 0x07);
  ASSERT_TRUE(WriteScreenDump((dir_ / "screen.txt").string(), s.image));
  // Row 1 has 74 blanks, columns 5 to 78, before the last cell; they stay because something
  // follows them. 1Bh comes out as its arrow and not as an escape. Row 2 is blank and leaves an
  // empty line.
  EXPECT_EQ(Read("screen.txt"), "Hi\n  ╔☺←" + std::string(74, ' ') + "■\n\n");
  // A missing directory is not created; the dump reports failure.
  EXPECT_FALSE(WriteScreenDump((dir_ / "missing" / "screen.txt").string(), s.image));
}

}  // namespace
}  // namespace owls::host
