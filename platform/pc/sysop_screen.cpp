/*
 * Snapshots screen memory and the cursor into an image and passes it to the machine's screen sink,
 * dropping unforced draws that follow the last one too closely.
 */
#include "platform/pc/sysop_screen.h"

#include "platform/pc/machine.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

// Often enough to look live, seldom enough to cost a busy program nothing.
constexpr double kDrawInterval = 0.015;

}  // namespace

ScreenImage CurrentScreenImage() {
  ScreenImage image;
  image.cells = ScreenCells();
  image.rows = ScreenRows();
  image.cols = kScreenColumns;
  image.cursor_row = CursorRow();
  image.cursor_col = CursorColumn();
  // A cursor moved outside the grid is reported hidden.
  image.cursor_visible =
      CursorVisible() && image.cursor_row < image.rows && image.cursor_col < image.cols;
  return image;
}

void DrawSysopScreen(double now, bool force) {
  const ScreenSink& screen = M().outside.screen;
  if (!screen.open(screen.context)) return;
  double& last_draw = M().sysop_screen.last_draw;
  // After a draw at 1.000, one at 1.010 is dropped and leaves last_draw alone; one at 1.016 goes
  // out.
  if (!force && last_draw >= 0 && now - last_draw < kDrawInterval) return;
  last_draw = now;
  screen.draw(screen.context, CurrentScreenImage());
}

void ResetSysopScreen() { M().sysop_screen.last_draw = -1; }

}  // namespace owls::pc
