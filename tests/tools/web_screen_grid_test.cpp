// A node's cells as owls-web keeps them: the sysop's terminal drawing makes
// the bytes a node sends a watcher of owls-web's size, and the grid read
// back from them holds every cell's byte and attribute, through whole
// screens and the changes between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/screen_draw.h"
#include "platform/host/terminal.h"
#include "tools/owls_web/screen_grid.h"

namespace owls::web {
namespace {

class Screens : public ::testing::Test {
 protected:
  void SetUp() override { grid_.Feed(host::kEnterTerminal); }

  // Draws the image and feeds the drawing to the grid.
  void Draw(const std::vector<uint8_t>& cells, int rows) {
    host::ScreenImage image;
    image.cells = cells.data();
    image.rows = rows;
    image.cursor_row = rows - 1;
    std::string out;
    host::DrawChanges(image, ScreenGrid::kRows, ScreenGrid::kCols, shown_, out);
    grid_.Feed(out);
  }

  void ExpectCells(const std::vector<uint8_t>& cells, int rows) {
    EXPECT_EQ(grid_.Rows(), rows);
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < 80; ++col) {
        uint8_t ch = 0, attr = 0;
        grid_.Cell(row, col, ch, attr);
        const uint8_t want = cells[(row * 80 + col) * 2];
        // NUL and the blank are one glyph on a terminal.
        EXPECT_EQ(ch, want == 0 ? ' ' : want) << row << "," << col;
        ASSERT_EQ(attr, cells[(row * 80 + col) * 2 + 1]) << row << "," << col;
      }
    }
  }

  host::ShownScreen shown_;
  ScreenGrid grid_;
};

TEST_F(Screens, EveryByteUnderEveryAttributeOnEveryHeight) {
  for (int rows : {25, 43, 50}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    std::vector<uint8_t> cells(rows * 160);
    for (size_t i = 0; i < cells.size() / 2; ++i) {
      cells[i * 2] = static_cast<uint8_t>(i % 256);
      cells[i * 2 + 1] = static_cast<uint8_t>((i * 7 + rows) % 256);
    }
    Draw(cells, rows);
    ExpectCells(cells, rows);
    grid_.TakeChangedRows();
    // A few cells change: only their rows are news.
    cells[(3 * 80 + 10) * 2] = 'X';
    cells[(7 * 80 + 79) * 2 + 1] = 0x9E;
    Draw(cells, rows);
    ExpectCells(cells, rows);
    EXPECT_EQ(grid_.TakeChangedRows(), (std::vector<int>{3, 7}));
  }
}

}  // namespace
}  // namespace owls::web
