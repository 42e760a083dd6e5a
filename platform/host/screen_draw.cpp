/*
 * Brings a terminal from the recorded screen to the new image by appending escape sequences and
 * glyphs, updating the record along with the output. The view is placed first, since moving it
 * discards the record; then changed cells are written, and the cursor is set last because writing
 * moves it. The record stays true only if the terminal receives all the appended output in order.
 */
#include "platform/host/screen_draw.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"

namespace owls::host {
namespace {

// Unchanged cells this close between two changed ones are sent again rather
// than jumped over: a cursor move costs more.
constexpr int kJoinGap = 4;

// Takes zero-based terminal positions, while the sequence counts from 1: row 0, column 4 becomes
// ESC[1;5H.
void AppendMove(std::string& out, ShownScreen& shown, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  shown.cursor_row = row;
  shown.cursor_col = col;
}

// The PC's attribute byte as SGR: foreground 0-15 (8-15 as the bright
// colours), background 0-7, bit 7 blinking.
void AppendAttribute(std::string& out, ShownScreen& shown, uint8_t attr) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the reverse. Attribute 1Eh becomes
  // ESC[25;93;44m: bright yellow on blue, not blinking.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 15;
  out += (attr & 0x80) ? "\x1b[5;" : "\x1b[25;";
  out += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]) + ";" +
         std::to_string(40 + kAnsi[(attr >> 4) & 7]) + "m";
  shown.attr = attr;
}

// The view moves only as far as it must to keep the cursor in it.
int Follow(int start, int cursor, int view, int size) {
  if (view >= size) return 0;
  if (cursor < start) start = cursor;
  if (cursor >= start + view) start = cursor - view + 1;
  // With 25 rows, a view of 20 and the cursor on row 24, a start of 0 becomes 5. The clamp keeps
  // the view inside the image even if the cursor lies outside it.
  return std::clamp(start, 0, size - view);
}

}  // namespace

void DrawChanges(const ScreenImage& image, int term_rows, int term_cols, ShownScreen& shown,
                 std::string& out) {
  const int view_rows = std::min(image.rows, term_rows),
            view_cols = std::min(image.cols, term_cols);
  const int top = Follow(shown.top, image.cursor_row, view_rows, image.rows);
  const int left = Follow(shown.left, image.cursor_col, view_cols, image.cols);
  if (term_rows != shown.term_rows || term_cols != shown.term_cols || image.rows != shown.rows ||
      image.cols != shown.cols || top != shown.top || left != shown.left) {
    // Clearing the screen does not alter cursor visibility, so this alone outlives the reset. The
    // emptied cells force a full redraw, and the unknown attribute and position force both to be
    // sent again.
    bool cursor_on = shown.cursor_on;
    shown = ShownScreen{};
    shown.cursor_on = cursor_on;
    out += "\x1b[0m\x1b[2J";
    shown.term_rows = term_rows;
    shown.term_cols = term_cols;
    shown.rows = image.rows;
    shown.cols = image.cols;
    shown.top = top;
    shown.left = left;
  }
  const size_t size = static_cast<size_t>(image.rows) * image.cols * 2;
  const bool all = shown.cells.size() != size;
  auto cell_at = [&](int row, int col) {
    return (static_cast<size_t>(row + top) * image.cols + col + left) * 2;
  };
  auto changed = [&](int row, int col) {
    size_t at = cell_at(row, col);
    // Testing all first also keeps the empty record from being indexed.
    return all || std::memcmp(&shown.cells[at], &image.cells[at], 2) != 0;
  };
  // A screen that stands still, as at a prompt, costs one comparison.
  const bool same = !all && std::memcmp(shown.cells.data(), image.cells, size) == 0;
  for (int row = 0; row < view_rows && !same; ++row) {
    for (int col = 0; col < view_cols; ++col) {
      if (!changed(row, col)) continue;
      int last = col;
      // Changes in columns 10 and 14 join into one run, resending the three cells between; 10 and
      // 15 stay separate.
      for (int k = col + 1; k < view_cols && k - last <= kJoinGap; ++k) {
        if (changed(row, k)) last = k;
      }
      if (shown.cursor_on) {
        out += "\x1b[?25l";
        shown.cursor_on = false;
      }
      if (shown.cursor_row != row || shown.cursor_col != col) AppendMove(out, shown, row, col);
      for (; col <= last; ++col) {
        const uint8_t* cell = &image.cells[cell_at(row, col)];
        if (cell[1] != shown.attr) AppendAttribute(out, shown, cell[1]);
        out += Cp437Glyph(cell[0]);
      }
      // After the last column the terminal's cursor waits to wrap: say
      // where it is before writing again.
      shown.cursor_col = col < term_cols ? col : -1;
      // The inner loop ended one past the run; stepping back lets the outer increment resume
      // exactly there.
      --col;
    }
  }
  // The whole image is kept, cells outside the view included, so the comparison above covers it
  // all next time.
  if (!same) shown.cells.assign(image.cells, image.cells + size);
  const int cursor_row = image.cursor_row - top, cursor_col = image.cursor_col - left;
  bool cursor_on = image.cursor_visible && cursor_row >= 0 && cursor_row < view_rows &&
                   cursor_col >= 0 && cursor_col < view_cols;
  if (cursor_on) {
    if (shown.cursor_row != cursor_row || shown.cursor_col != cursor_col) {
      AppendMove(out, shown, cursor_row, cursor_col);
    }
    if (!shown.cursor_on) out += "\x1b[?25h";
  } else if (shown.cursor_on) {
    out += "\x1b[?25l";
  }
  shown.cursor_on = cursor_on;
}

std::string SmallTerminalNote(int term_rows, int term_cols, int screen_rows) {
  if (term_rows <= 0 || term_cols <= 0 || (term_rows >= screen_rows && term_cols >= 80)) return "";
  return "Terminal " + std::to_string(term_cols) + "x" + std::to_string(term_rows) +
         " is smaller than the screen's 80x" + std::to_string(screen_rows) +
         ": the view follows the cursor.";
}

}  // namespace owls::host
