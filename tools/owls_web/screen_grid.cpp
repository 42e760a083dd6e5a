/*
 * Feeds terminal output to libvterm and reads the result back as PC text cells. Feed drives
 * everything: libvterm calls the static callbacks from inside it, and they record changed rows,
 * cursor visibility and title in the grid passed as self. Rows and TakeChangedRows then report
 * what was recorded, while Cell and the cursor's position are asked of libvterm when needed.
 */
#include "tools/owls_web/screen_grid.h"

#include <algorithm>

#include "platform/host/cp437.h"

namespace owls::web {
namespace {

// SGR's colour numbers back to the PC's: the terminal writes the PC's
// colour c as ANSI kAnsi[c].
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The index may be read only once the colour is known to be an indexed one. ANSI 9, bright red,
// gives 8 + kPcOfAnsi[1], the PC's 12; indexes from 16 up and RGB colours give the fallback.
int PcColour(const VTermColor& colour, int fallback) {
  if (!VTERM_COLOR_IS_INDEXED(&colour) || VTERM_COLOR_IS_DEFAULT_FG(&colour) ||
      VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return fallback;
  }
  const int i = colour.indexed.idx;
  return i < 8 ? kPcOfAnsi[i] : i < 16 ? 8 + kPcOfAnsi[i - 8] : fallback;
}

}  // namespace

ScreenGrid::ScreenGrid() : vt_(vterm_new(kRows, kCols)), changed_(kRows, false) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer, not a copy, and uses it as long as the terminal
  // lives.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.damage = &ScreenGrid::OnDamage;
    c.movecursor = &ScreenGrid::OnMoveCursor;
    c.settermprop = &ScreenGrid::OnProp;
    return c;
  }();
  // Set before the reset, so that what the reset reports already reaches this grid.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

// Frees the screen along with the terminal; screen_ must not be freed by itself.
ScreenGrid::~ScreenGrid() { vterm_free(vt_); }

int ScreenGrid::OnDamage(VTermRect rect, void* self) {
  auto* grid = static_cast<ScreenGrid*>(self);
  // end_row is one past the last damaged row. The clamp keeps the index inside changed_.
  for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, kRows); ++row) {
    grid->changed_[row] = true;
  }
  return 1;
}

int ScreenGrid::OnMoveCursor(VTermPos, VTermPos, int visible, void* self) {
  auto* grid = static_cast<ScreenGrid*>(self);
  grid->cursor_visible_ = visible != 0;
  return 1;
}

int ScreenGrid::OnProp(VTermProp prop, VTermValue* value, void* self) {
  auto* grid = static_cast<ScreenGrid*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) grid->cursor_visible_ = value->boolean != 0;
  if (prop == VTERM_PROP_TITLE && value->string != nullptr) grid->title_ = value->string;
  return 1;
}

void ScreenGrid::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  // Hands over damage still held back, so that changed_ is complete before the loop below reads
  // it.
  vterm_screen_flush_damage(screen_);
  // The door draws every cell of its screen in a colour; what it never drew
  // is as the clear left it.
  for (int row = deepest_; row < kRows; ++row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, 0}, &cell);
    // deepest_ only grows. A coloured first cell in row 25, the 26th, makes it 26, and Rows goes
    // from 25 to 43.
    if (changed_[row] && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) deepest_ = row + 1;
  }
}

int ScreenGrid::Rows() const {
  for (int rows : {25, 43}) {
    if (deepest_ <= rows) return rows;
  }
  return kRows;
}

void ScreenGrid::Cell(int row, int col, uint8_t& ch, uint8_t& attr) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  // A cell never written holds 0 and reads as a space; a character CP437 lacks becomes '?'.
  const int byte = cell.chars[0] == 0 ? ' ' : host::Cp437Byte(cell.chars[0]);
  ch = static_cast<uint8_t>(byte < 0 ? '?' : byte);
  // Foreground in bits 0-3, background in bits 4-6, blink in bit 7. Yellow (14) on blue (1) gives
  // 0x1E; a bright background loses its brightness to the & 7.
  attr = static_cast<uint8_t>(PcColour(cell.fg, 7) | (PcColour(cell.bg, 0) & 7) << 4 |
                              (cell.attrs.blink ? 0x80 : 0));
}

int ScreenGrid::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int ScreenGrid::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

std::vector<int> ScreenGrid::TakeChangedRows() {
  std::vector<int> rows;
  for (int row = 0; row < kRows; ++row) {
    if (changed_[row]) {
      rows.push_back(row);
      changed_[row] = false;
    }
  }
  return rows;
}

}  // namespace owls::web
