/*
 * Gathers the machine's screen cells and cursor into one image and hands it to the screen sink,
 * spacing unforced draws by the time of the last one.
 */
#include "platform/pc/sysop_screen.h"

#include "platform/pc/machine.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

// Often enough to look live, seldom enough to cost a busy program nothing.
constexpr double kDrawInterval = 0.015;

}  // namespace

ScreenImage CurrentScreenImage(const Machine& m) {
  ScreenImage image;
  image.cells = ScreenCells(m);
  image.rows = m.video.rows;
  image.cols = kScreenColumns;
  image.cursor_row = CursorRow(m);
  image.cursor_col = CursorColumn(m);
  image.cursor_visible =
      CursorVisible(m) && image.cursor_row < image.rows && image.cursor_col < image.cols;
  return image;
}

void DrawSysopScreen(Machine& m, double now, bool force) {
  const ScreenSink& screen = m.outside.screen;
  if (!screen.open(screen.context)) return;
  double& last_draw = m.sysop_screen.last_draw;
  // After a draw at 2.000, an unforced call at 2.010 is dropped without moving last_draw, so one
  // at 2.020 still draws.
  if (!force && last_draw >= 0 && now - last_draw < kDrawInterval) return;
  last_draw = now;
  screen.draw(screen.context, CurrentScreenImage(m));
}

}  // namespace owls::pc
