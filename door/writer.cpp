#include "door/writer.h"

#include <array>

#include "comm/port.h"
#include "comm/timer.h"
#include "display/video.h"
#include "door/ansi.h"
#include "door/capture.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/session.h"
#include "platform/bios.h"
#include "platform/console.h"

namespace owls {

WriterState Writer;

namespace {

constexpr uint8_t kPauseByte = 1;
constexpr uint8_t kBackspace = 8;
constexpr uint16_t kDrainTicks = 100;

// Each starts from a reset; all but black also set a blue foreground until
// the foreground sequence follows. Texts made once, not at every code.
const Text kBackgroundSequences[8] = {
    "\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m", "\x1b[0;34;46m",
    "\x1b[0;34;41m", "\x1b[0;34;45m", "\x1b[0;34;43m", "\x1b[0;34;47m",
};
const Text kForegroundSequences[16] = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m",
};

uint8_t WindowTop() { return FlagOn(Session.Drop.StatusLineOn) ? 3 : 1; }

// Capital hexadecimal digits only, as the board writes them.
int ForegroundDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AttributeCode(uint8_t b, uint8_t f) {
  if (b != Writer.LastBackground && b >= '0' && b <= '7') {
    Writer.LastBackground = b;
    SendRemote(kBackgroundSequences[b - '0']);
    TextBackground(b - '0');
  }
  int fg = ForegroundDigit(f);
  if (fg >= 0) {
    TextColor(static_cast<uint8_t>(fg));
    SendRemote(kForegroundSequences[fg]);
    // A bright foreground turns bold on at the caller; only a background
    // sequence turns it off again.
    if (fg >= 8) Writer.LastBackground = ' ';
  }
}

// An "@" word: upper-cased, and a ":A" or ":B" form folded to its name with
// one "@" per colon, so that @CLS:A5@ clears like @CLS@.
Text FoldWord(const Text& w) {
  Text upper = UpperCaseText(w);
  std::string_view v = upper.View();
  if (v.find(":A") == v.npos && v.find(":B") == v.npos) return upper;
  Text folded(v.substr(0, v.find(':')));
  for (char c : v) {
    if (c == ':') folded += '@';
  }
  return folded;
}

}  // namespace

void ClearLocalWindow() {
  ClrScr();
  Writer.TrackedColumn = 1;
  Writer.TrackedRow = WindowTop();
}

void HideCursor() {
  Registers r;
  r.set_ah(0x01);
  r.cx = 0x2000;
  Intr(0x10, r);
}

void ShowCursor() {
  Registers r;
  r.set_ah(0x01);
  r.cx = 0x0607;
  Intr(0x10, r);
}

void PlaceCursor(uint8_t column, uint8_t row) {
  Registers r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.dx = static_cast<uint16_t>((row - 1) << 8 | ((column - 1) & 0xFF));
  Intr(0x10, r);
}

namespace {

// Apart from SendRemote, so that a local session's text (every character of
// the writer's, one by one) passes straight to the capture file.
[[gnu::noinline]] void SendToPort(const Text& s) {
  for (int i = 1; i <= s.Length(); ++i) {
    uint8_t c = s.At(i);
    // A backspace goes out as three bytes: waiting only for one free place
    // would drop the space or the second backspace on a slow line.
    if (OutputFree(Session.Port) < (c == kBackspace ? 3 : 1))
      DrainOutput(Session.Port, kDrainTicks);
    if (c == kBackspace) {
      PortInterface.PortOps.PutChar(Session.Port, kBackspace);
      PortInterface.PortOps.PutChar(Session.Port, ' ');
      PortInterface.PortOps.PutChar(Session.Port, kBackspace);
    } else {
      PortInterface.PortOps.PutChar(Session.Port, c);
    }
  }
}

}  // namespace

void SendRemote(const Text& s) {
  if (!FlagOn(Session.Drop.LocalMode)) SendToPort(s);
  if (FlagOn(Session.Drop.CaptureOn)) AppendCapture(s);
}

namespace {

// After each character: one new line for the console cursor, which follows
// the direct writes, even when a wrap on the bottom row also scrolls: that
// row then behaves as every other row does.
void NewLineIfDue(int rows) {
  bool new_line = false;
  if (Writer.TrackedColumn >= 81) {
    Writer.TrackedColumn = 1;
    ++Writer.TrackedRow;
    new_line = true;
  }
  if (Writer.TrackedRow >= rows + 1) {
    --Writer.TrackedRow;
    Writer.TrackedColumn = 1;
    new_line = true;
  }
  if (new_line) WriteLn();
}

// What a byte is to the writer: ordinary, one that moves the tracked cursor
// otherwise than one column on, or one that ends a run of WriteCodes.
enum ByteKind : uint8_t { kOrdinary = 0, kMovesCursor = 1, kEndsRun = 2 };
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  kinds['\n'] = kinds['\r'] = kinds[kBackspace] = kMovesCursor;
  kinds['@'] = kinds[kPauseByte] = kEndsRun;
  return kinds;
}();

// Ordinary characters only, which each move the tracked cursor one column.
bool AllPlain(const Text& s) {
  const uint8_t* c = s.Data();
  for (const uint8_t* end = c + s.Length(); c != end; ++c) {
    if (kByteKinds[*c] == kMovesCursor) return false;
  }
  return true;
}

// WriteText, told whether s is all plain.
void WriteChars(const Text& s, bool plain) {
  SendRemote(s);
  const uint8_t attr = TextAttr();  // nothing below changes these two
  const int rows = Session.ScreenRows;
  const int n = s.Length();
  // Most texts are ordinary characters that end within their row: no new
  // line can come before the last of them, so they go into screen memory in
  // one piece, cell by cell as one at a time would.
  if (Writer.TrackedRow <= rows && Writer.TrackedColumn + n <= 81 && plain) {
    WriteStrAttr(s, Writer.TrackedRow, Writer.TrackedColumn, attr);
    Writer.TrackedColumn = static_cast<uint8_t>(Writer.TrackedColumn + n);
    if (n > 0) NewLineIfDue(rows);
    return;
  }
  const uint8_t* chars = s.Data();  // chars[i - 1] is character i
  for (int i = 1; i <= n; ++i) {
    uint8_t c = chars[i - 1];
    switch (c) {
      case '\n':  // the carriage return moves the row
        break;
      case '\r':
        ++Writer.TrackedRow;
        Writer.TrackedColumn = 1;
        break;
      case kBackspace:
        // Column 1 has nothing to its left: the blank goes there.
        if (Writer.TrackedColumn > 1) --Writer.TrackedColumn;
        WriteStrAttr(" ", Writer.TrackedRow, Writer.TrackedColumn, attr);
        break;
      default:
        WriteStrAttr(Text(&c, 1), Writer.TrackedRow, Writer.TrackedColumn, attr);
        ++Writer.TrackedColumn;
    }
    NewLineIfDue(rows);
  }
}

}  // namespace

void WriteText(const Text& s) { WriteChars(s, AllPlain(s)); }

void WriteCodes(const Text& s) {
  HideCursor();
  Writer.LastVisibleCount = 0;
  const int n = s.Length();
  // Asked again after a pause, where a sysop key may switch it.
  bool ansi = Session.SessionEmulation == "ANS";
  const uint8_t* chars = s.Data();  // chars[i - 1] is character i
  for (int i = 1; i <= n; ++i) {
    uint8_t c = chars[i - 1];
    if (c == '@' && i < n) {
      if (chars[i] == 'X' || chars[i] == 'x') {
        // A code cut short by the end of the text does nothing.
        if (ansi && i + 3 <= n) AttributeCode(chars[i + 1], chars[i + 2]);
        i += 3;
      } else {
        int start = i;
        do {
          ++i;
        } while (s.At(i) != '@' && s.At(i) != ' ' && i != n);
        Text w = FoldWord(s.Copy(start, i - start + 1));
        if (w == "@CLS@") {
          ClearLocalWindow();
          SendRemote("\x1b[2J");
        } else {
          Writer.LastVisibleCount = static_cast<uint8_t>(Writer.LastVisibleCount + w.Length());
          WriteText(w);
        }
      }
    } else if (c == kPauseByte) {
      ShowCursor();
      PausePrompt();
      ansi = Session.SessionEmulation == "ANS";
      HideCursor();
    } else {
      // A run of plain characters (an "@" that ends the text is one) goes
      // to the caller and the screen in one piece; the scan that finds its
      // end also tells whether any of them moves the cursor on its own.
      int last = i;
      uint8_t kinds = kByteKinds[c] & kMovesCursor;  // that "@" among them
      for (uint8_t k; last < n && (k = kByteKinds[chars[last]]) != kEndsRun; ++last) kinds |= k;
      if (last + 1 == n && chars[last] == '@') last = n;
      WriteChars(Text(chars + i - 1, last - i + 1), kinds == kOrdinary);
      Writer.LastVisibleCount = static_cast<uint8_t>(Writer.LastVisibleCount + last - i + 1);
      i = last;
    }
  }
  PlaceCursor(Writer.TrackedColumn, Writer.TrackedRow);
  ShowCursor();
}

void WriteCodesLine(const Text& s) { WriteCodes(s + "\r\n"); }

void WriteRaw(const Text& s) {
  SendRemote(s);
  for (int i = 1; i <= s.Length(); ++i) AnsiFeed(s.At(i));
  Writer.TrackedColumn = static_cast<uint8_t>(WhereX());
  Writer.TrackedRow = static_cast<uint8_t>(WhereY() + (WindowTop() - 1));
}

void WriteRawLine(const Text& s) { WriteRaw(s + "\r\n"); }

}  // namespace owls
