#include "door/ansi.h"

#include "door/helpers.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"

namespace owls {

AnsiEmulatorState AnsiEmulator;

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kFormFeed = 12;
// Counts characters, not parameters: 0;1;5;33;44 has eleven, so its last 4 is dropped.
constexpr int kMaxParams = 10;
// Whatever the window's size, as the caller's terminal has it.
constexpr int kLastRow = 25;
constexpr int kLastColumn = 80;

// ANSI colour numbers to PC colour bits.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The next parameter's low 8 bits, a 0 or a missing one counting as 1.
int CountParam() {
  uint8_t n = static_cast<uint8_t>(NextAnsiParam());
  return n == 0 ? 1 : n;
}

void SelectRendition(uint8_t p) {
  uint8_t a = TextAttr();
  if (p == 0) {
    a = 0x07;
  } else if (p == 1) {
    a |= 0x08;
  } else if (p == 5) {
    a |= 0x80;
  } else if (p == 7) {
    // Reverse drops the bright bit, swaps the two colours and keeps blink: 0x1F becomes 0x17, then
    // 0x71.
    a &= ~0x08;
    a = static_cast<uint8_t>((a & 0x80) | (a & 0x07) << 4 | (a >> 4 & 0x07));
  } else if (p >= 30 && p <= 37) {
    a = static_cast<uint8_t>((a & ~0x07) | kAnsiToPc[p - 30]);
  } else if (p >= 40 && p <= 47) {
    a = static_cast<uint8_t>((a & ~0x70) | kAnsiToPc[p - 40] << 4);
  }
  SetTextAttr(a);
}

void Command(uint8_t c) {
  switch (c) {
    case 'H':
    case 'f': {
      int row = CountParam();
      int column = CountParam();
      GotoXY(column > kLastColumn ? kLastColumn : column, row > kLastRow ? kLastRow : row);
      break;
    }
    case 'A': {
      int row = WhereY() - CountParam();
      GotoXY(WhereX(), row < 1 ? 1 : row);
      break;
    }
    case 'B': {
      int row = WhereY() + CountParam();
      GotoXY(WhereX(), row > kLastRow ? kLastRow : row);
      break;
    }
    case 'C': {
      int column = WhereX() + CountParam();
      GotoXY(column > kLastColumn ? kLastColumn : column, WhereY());
      break;
    }
    case 'D': {
      int column = WhereX() - CountParam();
      GotoXY(column < 1 ? 1 : column, WhereY());
      break;
    }
    case 'J':
      while (!AnsiEmulator.AnsiParams.Empty()) {
        if (NextAnsiParam() == 2) ClearLocalWindow();
      }
      break;
    case 'K':
      ClrEol();
      break;
    case 'm':
      while (!AnsiEmulator.AnsiParams.Empty())
        SelectRendition(static_cast<uint8_t>(NextAnsiParam()));
      break;
    case 's':
      AnsiEmulator.SavedColumn = static_cast<uint8_t>(WhereX());
      AnsiEmulator.SavedRow = static_cast<uint8_t>(WhereY());
      break;
    case 'u':
      GotoXY(AnsiEmulator.SavedColumn, AnsiEmulator.SavedRow);
      break;
    default:
      break;
  }
}

}  // namespace

void ResetAnsi() {
  AnsiEmulator.AnsiState = 0;
  AnsiEmulator.AnsiParams = Text();
}

int16_t NextAnsiParam() {
  Text& params = AnsiEmulator.AnsiParams;
  int32_t value = 0;
  int pos = 0;
  if (ConvertNumber(params, value, pos)) {
    params = Text();
  } else {
    value = TextToNumber(params.Copy(1, pos - 1));
    params = params.Copy(pos + 1, Text::kMax);
  }
  return static_cast<int16_t>(value);
}

void AnsiFinal(uint8_t c) {
  if ((c >= '0' && c <= '9') || c == ';') {
    if (AnsiEmulator.AnsiParams.Length() < kMaxParams) AnsiEmulator.AnsiParams += c;
  } else if (c == 'm' && FlagOn(Session.Config.LocalMonochrome)) {
    ResetAnsi();
  } else {
    Command(c);  // any other character abandons the sequence unseen
    ResetAnsi();
  }
}

void AnsiFeed(uint8_t c) {
  switch (AnsiEmulator.AnsiState) {
    case 0:
      if (c == kEscape) {
        AnsiEmulator.AnsiState = 1;
      } else if (c == kFormFeed) {
        ClearLocalWindow();
      } else {
        WriteChar(c);
      }
      break;
    case 1:
      if (c == '[') {
        AnsiEmulator.AnsiState = 2;
        AnsiEmulator.AnsiParams = Text();
      } else {
        AnsiEmulator.AnsiState = 0;
      }
      break;
    default:
      AnsiFinal(c);
  }
}

}  // namespace owls
