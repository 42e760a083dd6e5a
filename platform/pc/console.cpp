/*
 * Writes windowed text straight into the emulated screen's cells and reads keys from the emulated
 * keyboard buffer. ConsoleState holds the window, the attribute and a half-read key, while the
 * cursor is fetched and set through the video BIOS helpers. Text goes through Put one character at
 * a time, which wraps, scrolls and moves the cursor. ReadKey waits by calling KeyPressed, which
 * takes in host keys and gives the idle code its chance to sleep.
 */
#include "platform/console.h"

#include <cstring>

#include "platform/pc/console.h"
#include "platform/pc/idle.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

// StartConsole sets the bottom row from the video mode but leaves the right edge at its default,
// which must therefore match the screen's width.
static_assert(ConsoleState{}.right == kScreenColumns - 1);

uint8_t* Cell(uint8_t* cells, int row, int column) {
  return cells + 2 * (row * kScreenColumns + column);
}

// A row's cells from..to are one run in screen memory.
void Fill(Machine& m, int row, int from, int to) {
  const ConsoleState& con = m.console;
  uint8_t* cell = Cell(ScreenCells(m), row, from);
  // Both ends are included; with from beyond to nothing is written, which ClrEol relies on when
  // the cursor is right of the window.
  for (int c = from; c <= to; ++c, cell += 2) {
    cell[0] = ' ';
    cell[1] = con.attr;
  }
}

// The window's rows move up one; the new bottom row is blank in the current
// attribute. Out of line: Put, which calls it once a line, stays light for
// every character.
[[gnu::noinline]] void ScrollUp(Machine& m) {
  const ConsoleState& con = m.console;
  uint8_t* cells = ScreenCells(m);
  const size_t width = 2 * size_t(con.right - con.left + 1);
  if (width == 2 * kScreenColumns) {
    // Whole rows follow one another in screen memory: one move for all.
    std::memmove(Cell(cells, con.top, 0), Cell(cells, con.top + 1, 0),
                 width * size_t(con.bottom - con.top));
  } else {
    // From the top down, so that each row is copied before it is overwritten.
    for (int r = con.top; r < con.bottom; ++r)
      std::memmove(Cell(cells, r, con.left), Cell(cells, r + 1, con.left), width);
  }
  Fill(m, con.bottom, con.left, con.right);
}

// Works in 0-based screen cells. Filling the window's last cell scrolls at once: on a full 25-row
// window, a character at row 24, column 79 moves the cursor to row 25, column 0, and the scroll
// brings it back to row 24.
void Put(Machine& m, uint8_t c) {
  const ConsoleState& con = m.console;
  int row = CursorRow(m), column = CursorColumn(m);
  switch (c) {
    case 7:  // the bell: no sound here
      return;
    case 8:
      if (column > con.left) --column;
      break;
    case 10:
      ++row;
      break;
    case 13:
      column = con.left;
      break;
    default:
      // The cursor is not bound to the window, so this check keeps the write inside the screen's
      // cells.
      if (row < m.video.rows && column < kScreenColumns) {
        uint8_t* cell = Cell(ScreenCells(m), row, column);
        cell[0] = c;
        cell[1] = con.attr;
      }
      if (++column > con.right) {
        column = con.left;
        ++row;
      }
  }
  if (row > con.bottom) {
    ScrollUp(m);
    row = con.bottom;
  }
  SetCursor(m, row, column);
}

}  // namespace

void StartConsole(Machine& m) {
  m.console = {};
  m.console.bottom = m.video.rows - 1;
  uint8_t* cursor = MemoryAt(m.memory, kBiosData, kBdaCursorPos);
  cursor[0] = cursor[1] = 0;
}

}  // namespace owls::pc

namespace owls {

void Window(int x1, int y1, int x2, int y2) {
  pc::Machine& m = pc::M();
  pc::ConsoleState& con = m.console;
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > pc::kScreenColumns || y2 > m.video.rows)
    return;
  // From 1-based to 0-based, edges included: Window(1, 2, 80, 24) gives rows 1 to 23. A window
  // refused above leaves the old one and the cursor as they were.
  con.left = x1 - 1;
  con.top = y1 - 1;
  con.right = x2 - 1;
  con.bottom = y2 - 1;
  pc::SetCursor(m, con.top, con.left);
}

void ClrScr() {
  pc::Machine& m = pc::M();
  const pc::ConsoleState& con = m.console;
  for (int r = con.top; r <= con.bottom; ++r) pc::Fill(m, r, con.left, con.right);
  pc::SetCursor(m, con.top, con.left);
  pc::NoteActivity(m);
}

void ClrEol() {
  pc::Machine& m = pc::M();
  int row = pc::CursorRow(m);
  if (row < m.video.rows) pc::Fill(m, row, pc::CursorColumn(m), m.console.right);
  pc::NoteActivity(m);
}

void GotoXY(int x, int y) {
  pc::Machine& m = pc::M();
  const pc::ConsoleState& con = m.console;
  // Coordinates count from the window's corner; a position outside the window leaves the cursor
  // where it is.
  if (x < 1 || y < 1 || x > con.right - con.left + 1 || y > con.bottom - con.top + 1) return;
  pc::SetCursor(m, con.top + y - 1, con.left + x - 1);
}

int WhereX() { return pc::CursorColumn(pc::M()) - pc::M().console.left + 1; }
int WhereY() { return pc::CursorRow(pc::M()) - pc::M().console.top + 1; }
int ScreenColumns() { return pc::kScreenColumns; }
int ScreenHeight() { return pc::M().video.rows; }

void WriteChar(uint8_t c) {
  pc::Machine& m = pc::M();
  pc::Put(m, c);
  pc::NoteActivity(m);
}

void Write(const Text& t) {
  pc::Machine& m = pc::M();
  for (int i = 1; i <= t.Length(); ++i) pc::Put(m, t.At(i));
  pc::NoteActivity(m);
}

void WriteLn(const Text& t) {
  Write(t);
  pc::Machine& m = pc::M();
  // A line feed keeps the column, so the carriage return is what brings the cursor to the left
  // edge.
  pc::Put(m, '\r');
  pc::Put(m, '\n');
}

uint8_t TextAttr() { return pc::M().console.attr; }
void SetTextAttr(uint8_t attr) { pc::M().console.attr = attr; }

// A colour above 15 asks for blink: the console's colour constants carry
// blink as 128 added to a colour.
void TextColor(uint8_t foreground) {
  pc::ConsoleState& con = pc::M().console;
  // The background bits stay and blink is set afresh: colour 8Eh on attribute 17h gives 9Eh, and
  // colour 0Eh then gives 1Eh.
  con.attr = (con.attr & 0x70) | (foreground & 0x0F) | (foreground > 0x0F ? 0x80 : 0);
}
void TextBackground(uint8_t background) {
  pc::ConsoleState& con = pc::M().console;
  con.attr = (con.attr & 0x8F) | ((background & 0x07) << 4);
}
void HighVideo() { pc::M().console.attr |= 0x08; }
void LowVideo() { pc::M().console.attr &= ~0x08; }

bool KeyPressed() {
  pc::Machine& m = pc::M();
  if (m.console.scan_pending) return true;
  pc::WaitingPoint();
  pc::FeedKeyboard(m);
  if (pc::KeyInBuffer(m)) return true;
  // Reached only with no key to report, so a loop polling here builds up the quiet calls that lead
  // to a sleep.
  pc::IdlePoint(m);
  return false;
}

uint8_t ReadKey() {
  pc::ConsoleState& con = pc::M().console;
  if (con.scan_pending) {
    con.scan_pending = false;
    return con.scan;
  }
  while (!KeyPressed()) {
  }
  uint16_t key = pc::TakeBufferedKey(pc::M());
  // A key without ASCII takes two calls: F1, 3B00h, returns 0 now and 3Bh on the next call, before
  // any newer key.
  if ((key & 0xFF) == 0) {
    con.scan_pending = true;
    con.scan = key >> 8;
  }
  return key & 0xFF;
}

}  // namespace owls
