// The text console: window, cursor, attribute, controls, wrap and scroll,
// and the keys it reads.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CellAttr;
using testing::CellChar;
using testing::ScreenRow;

// An all-blank row gives npos from find_last_not_of, and npos + 1 wraps to 0, so the whole string
// is erased and the result is empty.
std::string Trimmed(int row) {
  std::string s = ScreenRow(row);
  return s.erase(s.find_last_not_of(' ') + 1);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetTestMachine(); }
};

TEST_F(ConsoleTest, ReadyAtStart) {
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(ScreenHeight(), 25);
  GotoXY(80, 25);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(ConsoleTest, WindowThatDoesNotFitIsIgnored) {
  Window(10, 5, 30, 10);
  GotoXY(3, 2);
  struct Bad {
    int x1, y1, x2, y2;
  };
  // The first four each overstep one edge of the 80 by 25 screen by one. The last two are inside
  // it but inverted: 20 is right of 10, and 9 is below 8.
  for (Bad b : {Bad{0, 1, 80, 25}, Bad{1, 0, 80, 25}, Bad{1, 1, 81, 25}, Bad{1, 1, 80, 26},
                Bad{20, 1, 10, 25}, Bad{1, 9, 80, 8}}) {
    Window(b.x1, b.y1, b.x2, b.y2);
    // Accepting the window would have moved the cursor to 1,1, so an unmoved 3,2 shows that the
    // call changed nothing.
    EXPECT_EQ(WhereX(), 3);
    EXPECT_EQ(WhereY(), 2);
  }
  // A good one puts the cursor at its top left.
  Window(1, 3, 80, 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  Write("x");
  EXPECT_EQ(CellChar(3, 1), 'x');
}

TEST_F(ConsoleTest, GotoOutsideTheWindowDoesNotMove) {
  Window(10, 5, 30, 10);
  GotoXY(21, 6);
  EXPECT_EQ(WhereX(), 21);
  EXPECT_EQ(WhereY(), 6);
  // Columns 10 to 30 make the window 21 wide and rows 5 to 10 make it 6 high, so 22 and 7 are the
  // first values outside and 0 the last one before it.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {22, 1}, {1, 7}}) {
    GotoXY(x, y);
    EXPECT_EQ(WhereX(), 21);
    EXPECT_EQ(WhereY(), 6);
  }
}

TEST_F(ConsoleTest, WrapsAtTheRightEdgeAndScrollsInsideTheWindow) {
  // Each row gets its own letter, 'a' in row 1 to 'j' in row 10, so a later check can tell which
  // row a cell came from.
  for (int r = 1; r <= 10; ++r) {
    GotoXY(1, r);
    Write(Text(std::string(80, char('a' + r - 1))));
  }
  Window(11, 3, 20, 5);
  SetTextAttr(0x1E);
  ClrScr();
  Write("0123456789ABCDEFGHIJ");  // two rows, the cursor wraps to the third
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
  // The window holds 3 rows of 10. K to T complete the third row, the window moves up by one, the
  // digits are lost, and "xy" starts the fresh bottom row.
  Write("KLMNOPQRSTxy");  // fills the third row and scrolls
  EXPECT_EQ(ScreenRow(3).substr(10, 10), "ABCDEFGHIJ");
  EXPECT_EQ(ScreenRow(4).substr(10, 10), "KLMNOPQRST");
  EXPECT_EQ(ScreenRow(5).substr(10, 10), "xy        ");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(CellAttr(5, 20), 0x1E);  // the new row in the current attribute
  // Nothing outside the window moved.
  EXPECT_EQ(ScreenRow(2), std::string(80, 'b'));
  EXPECT_EQ(ScreenRow(6), std::string(80, 'f'));
  EXPECT_EQ(ScreenRow(4).substr(0, 10), std::string(10, 'd'));
  EXPECT_EQ(ScreenRow(4).substr(20), std::string(60, 'd'));
}

TEST_F(ConsoleTest, Controls) {
  Window(5, 1, 80, 25);
  // BEL takes no cell, so the five letters fill columns 5 to 9. Two backspaces from column 10
  // reach column 8, where X replaces the 'e'.
  Write("ab\adef");
  EXPECT_EQ(Trimmed(1), "    abdef");
  Write("\b\bX");
  EXPECT_EQ(Trimmed(1), "    abdXf");  // BS moves left without erasing
  Write("\r\b\b");
  EXPECT_EQ(WhereX(), 1);  // stops at the window's left edge
  Write("\n");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  GotoXY(4, 2);
  Write("\n");  // LF keeps the column
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 3);
  WriteLn("end");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
  // Window column 4 is screen column 8, which is index 7 in the row string.
  EXPECT_EQ(ScreenRow(3).substr(7, 3), "end");
}

TEST_F(ConsoleTest, LineFeedAtTheBottomScrolls) {
  host::Settings s;
  // With 43 rows, a scroll that assumed 25 would leave "last" in the bottom row.
  s.rows = 43;
  testing::ResetTestMachine(s);
  Write("top");
  GotoXY(1, 43);
  Write("last\n");
  EXPECT_EQ(Trimmed(42), "last");
  EXPECT_EQ(Trimmed(43), "");
  EXPECT_EQ(WhereY(), 43);
  EXPECT_EQ(WhereX(), 5);
}

TEST_F(ConsoleTest, ClearToTheEndOfTheWindowRow) {
  GotoXY(1, 2);
  Write(Text(std::string(80, '#')));
  Window(1, 1, 40, 25);
  GotoXY(31, 2);
  TextBackground(4);
  ClrEol();
  EXPECT_EQ(ScreenRow(2), std::string(30, '#') + std::string(10, ' ') + std::string(40, '#'));
  // Only the background changes: 0x07 with background 4 is 0x47. Column 41 lies outside the window
  // and keeps 0x07.
  EXPECT_EQ(CellAttr(2, 31), 0x47);
  EXPECT_EQ(CellAttr(2, 41), 0x07);
  EXPECT_EQ(WhereX(), 31);
}

TEST_F(ConsoleTest, Attributes) {
  struct Step {
    void (*act)();
    uint8_t attr;
  };
  SetTextAttr(0x8F);
  // Each step works on the attribute the step before it left, so the order matters. Background 13
  // keeps its low three bits, which is 5; colour 14 + 128 over 0x52 gives 0x80 + 0x50 + 0x0E =
  // 0xDE.
  const Step steps[] = {
      {[] { TextColor(2); }, 0x02},  // clears blink and intensity
      {[] { TextBackground(5); }, 0x52},
      {[] { TextBackground(13); }, 0x52},  // eight backgrounds only
      {[] { HighVideo(); }, 0x5A},
      {[] { LowVideo(); }, 0x52},
      {[] { TextColor(14 + 128); }, 0xDE},  // a colour above 15 blinks
      {[] { TextColor(15); }, 0x5F},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(TextAttr(), s.attr);
  }
  Write("c");
  EXPECT_EQ(CellAttr(1, 1), 0x5F);
}

TEST_F(ConsoleTest, ReadsKeysAndExtendedKeysInTwoParts) {
  EXPECT_FALSE(KeyPressed());
  testing::PushKeys("a");
  testing::PushExtendedKey(0x3B);  // F1
  testing::PushKeys("\r");
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  // An extended key reads as 0 first and its scan code on the next call, so a caller that stops at
  // the 0 leaves the code for the next reader.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());  // the scan code still waits
  EXPECT_EQ(ReadKey(), 0x3B);
  EXPECT_EQ(ReadKey(), '\r');
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
}  // namespace owls
