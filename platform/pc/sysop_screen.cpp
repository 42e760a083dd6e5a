#include "platform/pc/sysop_screen.h"

#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

// Often enough to look live, seldom enough to cost a busy program nothing.
constexpr double kDrawInterval = 0.015;

double last_draw = -1;

}  // namespace

host::ScreenImage CurrentScreenImage() {
  host::ScreenImage image;
  image.cells = ScreenCells();
  image.rows = ScreenRows();
  image.cols = kScreenColumns;
  image.cursor_row = CursorRow();
  image.cursor_col = CursorColumn();
  image.cursor_visible =
      CursorVisible() && image.cursor_row < image.rows && image.cursor_col < image.cols;
  return image;
}

void DrawSysopScreen(double now, bool force) {
  if (!host::TerminalOpen()) return;
  if (!force && last_draw >= 0 && now - last_draw < kDrawInterval) return;
  last_draw = now;
  host::DrawScreen(CurrentScreenImage());
}

void ResetSysopScreen() { last_draw = -1; }

}  // namespace owls::pc
