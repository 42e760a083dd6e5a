// A node's cells as owls-web keeps them: the sysop's terminal renderer draws
// screens on a console socket, as a node does for an attached console, and
// the grid read back from its bytes holds every cell's byte and attribute,
// through whole screens and the changes between them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/terminal.h"
#include "tools/owls_web/screen_grid.h"

namespace owls::web {
namespace {

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    host::AttachTerminal(fds_[1], ScreenGrid::kRows, ScreenGrid::kCols);
  }
  void TearDown() override {
    host::DetachTerminal();
    close(fds_[0]);
  }

  // Draws the image and feeds what the console got to the grid.
  void Draw(const std::vector<uint8_t>& cells, int rows) {
    host::ScreenImage image;
    image.cells = cells.data();
    image.rows = rows;
    image.cursor_row = rows - 1;
    host::DrawScreen(image);
    char buffer[65536];
    for (ssize_t n; (n = recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      grid_.Feed({buffer, static_cast<size_t>(n)});
    }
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

  int fds_[2] = {-1, -1};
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
