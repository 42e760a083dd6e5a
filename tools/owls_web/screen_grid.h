// A node's screen as its console draws it: the terminal stream (platform/
// host/terminal.cpp's) run through libvterm, read back as the PC's cells,
// CP437 byte and attribute, with the rows that changed since the last look.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace owls::web {

class ScreenGrid {
 public:
  // As big as a node's screen may be: the console is attached at this
  // size, so it never scrolls its view.
  static constexpr int kRows = 50, kCols = 80;

  ScreenGrid();
  ~ScreenGrid();
  ScreenGrid(const ScreenGrid&) = delete;
  ScreenGrid& operator=(const ScreenGrid&) = delete;

  void Feed(std::string_view bytes);

  // The node's screen height: 25, 43 or 50, the least that holds every row
  // drawn so far.
  int Rows() const;
  // Character and attribute of a cell.
  void Cell(int row, int col, uint8_t& ch, uint8_t& attr) const;
  int CursorRow() const;
  int CursorCol() const;
  bool CursorVisible() const { return cursor_visible_; }
  // The window's title: a watcher's stream names the keyboard's holder there.
  const std::string& Title() const { return title_; }

  // The rows changed since the last call, in order; cleared by the call.
  std::vector<int> TakeChangedRows();

 private:
  static int OnDamage(VTermRect rect, void* self);
  static int OnMoveCursor(VTermPos pos, VTermPos old, int visible, void* self);
  static int OnProp(VTermProp prop, VTermValue* value, void* self);

  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<bool> changed_;
  int deepest_ = 0;  // one past the lowest row drawn
  bool cursor_visible_ = false;
  std::string title_;
};

}  // namespace owls::web
