// The emulated screen drawn on a terminal as a diff of what it shows now:
// the same drawing for the sysop's terminal and for each console client,
// each with its own record of what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/outside.h"

namespace owls::host {

// The emulated screen, as the machine's screen sink gives it.
using ScreenImage = pc::ScreenImage;

// What taking a terminal sends: its own screen, wrapping off (a glyph in
// the last column must not scroll), the cursor hidden.
inline constexpr char kEnterTerminal[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";

// What a terminal shows now, as the drawing left it.
struct ShownScreen {
  std::vector<uint8_t> cells;  // empty: unknown, draw everything
  int rows = 0, cols = 0;      // of the image
  int term_rows = 0, term_cols = 0;
  int top = 0, left = 0;                 // the screen's cell at the terminal's top left
  int cursor_row = -1, cursor_col = -1;  // on the terminal; -1: unknown
  bool cursor_on = false;
  int attr = -1;  // -1: unknown
};

// Appends what brings a terminal of that size from `shown` to `image`: the
// cells that changed and the cursor. A terminal smaller than the screen
// shows the part around the cursor.
void DrawChanges(const ScreenImage& image, int term_rows, int term_cols, ShownScreen& shown,
                 std::string& out);

// The note for a terminal smaller than the screen, shown before the drawing
// begins and logged; empty when the screen fits or the size is not told.
std::string SmallTerminalNote(int term_rows, int term_cols, int screen_rows);

}  // namespace owls::host
