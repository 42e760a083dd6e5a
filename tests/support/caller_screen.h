// The caller's screen, as a terminal emulator nobody here wrote (libvterm)
// renders the bytes the caller receives, the way an ANSI-BBS terminal does
// (CP437 bytes shown as their glyphs, ESC[2J clearing and homing the cursor)
// or an xterm-like one (UTF-8, ESC[2J only clearing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;

namespace owls::testing {

struct CallerCell {
  uint32_t ch = ' ';    // Unicode code point; an empty cell is a blank
  uint8_t attr = 0x07;  // as a PC attribute: background << 4 | foreground
};

enum class TerminalKind { kAnsiBbs, kXterm };

class CallerScreen {
 public:
  explicit CallerScreen(int rows = 25, int cols = 80, TerminalKind kind = TerminalKind::kAnsiBbs);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  void Feed(std::string_view bytes);
  // The bytes as a UTF-8 terminal takes them: what the sysop's console sends.
  void FeedUtf8(std::string_view bytes);
  CallerCell Cell(int row, int col) const;  // 1-based
  std::string RowText(int row) const;       // UTF-8, trailing blanks trimmed

 private:
  VTerm* vt_;
  int cols_;
  TerminalKind kind_;
};

// The code point a CP437 byte shows as.
uint32_t Cp437CodePoint(uint8_t byte);

// What in the bytes of caller lines a terminal would act on beyond the
// layout's own (CR, LF, BS, colour sequences and ESC[3D), said with its
// place; empty when nothing.
std::string StrayControl(std::string_view bytes);

}  // namespace owls::testing
