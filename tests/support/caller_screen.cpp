/*
 * Plays the caller's terminal by feeding received bytes to libvterm and reading its cells back as
 * code points and PC attributes. The emulator runs in UTF-8 mode, so Feed first converts the bytes
 * of a BBS line, while Cell turns libvterm's colours back into PC ones and RowText is built on
 * Cell. StrayControl needs no emulator and scans the raw bytes.
 */
#include "tests/support/caller_screen.h"

#include <vterm.h>

#include <cctype>
#include <string>

#include "bulletin/record_text.h"
#include "platform/host/terminal.h"

namespace owls::testing {

namespace {

// Decodes the first character only; its lead byte tells the length. The text must be well formed,
// as continuation bytes are not checked: E2 96 88 gives 2588 hex.
uint32_t DecodeUtf8(const char* s) {
  auto b = reinterpret_cast<const unsigned char*>(s);
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0) return ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
  if ((b[0] & 0xF0) == 0xE0) return ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
  return ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
}

// The longest form here is three bytes, enough for code points up to FFFF hex.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ANSI colour numbers to PC colour numbers.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Defaults are tested before the index, as they have no palette number to map. Bold brightens a
// foreground by adding 8: ANSI red, 1, becomes 4 and in bold 12. A direct RGB colour falls back to
// 7 on 0.
uint8_t PcColour(const VTermColor& c, bool foreground, bool bold) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    return foreground ? (bold ? 15 : 7) : 0;
  }
  if (!VTERM_COLOR_IS_INDEXED(&c)) return foreground ? 7 : 0;
  uint8_t idx = c.indexed.idx;
  uint8_t pc = kAnsiToPc[idx & 7] | (idx >= 8 ? 8 : 0);
  if (foreground && bold) pc |= 8;
  return pc;
}

}  // namespace

uint32_t Cp437CodePoint(uint8_t byte) { return DecodeUtf8(host::Cp437Glyph(byte)); }

std::string StrayControl(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1B) {
      // ESC [, digits and semicolons, then m or D.
      const bool csi = i + 1 < bytes.size() && bytes[i + 1] == '[';
      // end starts on the bracket and is advanced before each test. In ESC[3D it stops at the D,
      // and i moves there so that the scan goes on after the sequence; one cut off by the end of
      // the bytes is reported.
      size_t end = i + 1;
      while (csi && ++end < bytes.size() &&
             (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      }
      if (csi && end < bytes.size() && (bytes[end] == 'm' || bytes[end] == 'D')) {
        i = end;
        continue;
      }
      return "ESC at " + std::to_string(i) + ": " + std::string(bytes.substr(i, 12));
    }
    if (b != '\r' && b != '\n' && b != '\b' && ActsAsControl(b)) {
      return "byte " + std::to_string(b) + " at " + std::to_string(i);
    }
  }
  return "";
}

CallerScreen::CallerScreen(int rows, int cols, TerminalKind kind) : cols_(cols), kind_(kind) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  // libvterm wants its screen layer reset before use.
  vterm_screen_reset(screen, 1);
}

CallerScreen::~CallerScreen() { vterm_free(vt_); }

void CallerScreen::Feed(std::string_view bytes) {
  if (kind_ == TerminalKind::kXterm) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x80) {
      AppendUtf8(out, Cp437CodePoint(b));
    } else {
      out += static_cast<char>(b);
      // A BBS terminal also homes the cursor on a clear, so ESC[H is added and the three bytes
      // already copied are skipped. The sequence must arrive whole in one call to be recognised.
      if (bytes.substr(i + 1, 3) == "[2J" && b == 0x1B) {
        out += "[2J\x1b[H";
        i += 3;
      }
    }
  }
  vterm_input_write(vt_, out.data(), out.size());
}

void CallerScreen::FeedUtf8(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

CallerCell CallerScreen::Cell(int row, int col) const {
  VTermScreenCell cell;
  VTermPos pos{row - 1, col - 1};
  vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
  CallerCell r;
  r.ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
  bool bold = cell.attrs.bold;
  uint8_t fg = PcColour(cell.fg, true, bold);
  // The background keeps three bits because bit 7 of the attribute is blink. Bold white on blue
  // gives 15 and 1, so 1F hex.
  uint8_t bg = PcColour(cell.bg, false, false) & 7;
  if (cell.attrs.reverse) std::swap(fg, bg);
  r.attr = static_cast<uint8_t>((bg << 4) | fg | (cell.attrs.blink ? 0x80 : 0));
  return r;
}

std::string CallerScreen::RowText(int row) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) AppendUtf8(s, Cell(row, c).ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace owls::testing
