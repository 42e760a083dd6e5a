/*
 * Drives the door's writing calls and checks that one text comes out right in several places: the
 * bytes sent to the port, the cells of the sysop's screen and, when capturing, the capture file.
 * Each test begins with StartOutputSession and only then changes the globals Session and Writer,
 * before it writes. Writer carries the tracked cursor, the last background and the visible count.
 * TakePortBytes empties what it returns, so a second call gives only the bytes sent in between.
 */
#include "door/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "display/video.h"
#include "door/capture.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/pc/video_bios.h"
#include "tests/support/board_fixture.h"
#include "tests/support/output_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CellAttr;
using testing::CellChar;
using testing::ScreenRow;
using testing::StartOutputSession;
using testing::TakePortBytes;

// For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
// is erased and "" comes back.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct CodeCase {
  const char* name;
  const char* emulation;
  const char* text;
  const char* sent;    // to the port
  const char* shown;   // row 1, trailing blanks trimmed
  uint8_t first_attr;  // of the first cell shown
  uint8_t attr;        // the console attribute afterwards
  uint8_t visible;     // LastVisibleCount
};

class CodesTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodesTest, SendsShowsAndColours) {
  const CodeCase& c = GetParam();
  StartOutputSession();
  Session.SessionEmulation = c.emulation;
  WriteCodes(c.text);
  EXPECT_EQ(TakePortBytes(), c.sent);
  EXPECT_EQ(Trimmed(ScreenRow(1)), c.shown);
  EXPECT_EQ(CellAttr(1, 1), c.first_attr);
  EXPECT_EQ(TextAttr(), c.attr);
  EXPECT_EQ(Writer.LastVisibleCount, c.visible);
  EXPECT_EQ(Writer.TrackedColumn, 1 + std::string(c.shown).size());
}

// After @X come a background and a foreground digit. An unchanged background is not sent twice, so
// the second "@X07" sends just the 37. Going from 8 to 7 sends a reset first, because 37 alone
// would leave bold on. The digits are judged one by one: in "@X8F" the 8 is refused and the F
// still colours, in "@X9Z" both are refused, and the four characters are swallowed either way.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodesTest,
    ::testing::Values(
        CodeCase{"WhiteOnBlue", "ANS", "@X1FHi", "\x1b[0;34;44m\x1b[0;1mHi", "Hi", 0x1F, 0x1F, 2},
        // After a bright foreground the background goes out again.
        CodeCase{"BrightThenYellow", "ANS", "@X1FHi@X1E!",
                 "\x1b[0;34;44m\x1b[0;1mHi\x1b[0;34;44m\x1b[1;33m!", "Hi!", 0x1F, 0x1E, 3},
        CodeCase{"SameBackgroundOnce", "ANS", "@X07@X07", "\x1b[0m\x1b[37m\x1b[37m", "", 0x07, 0x07,
                 0},
        CodeCase{"BoldSwitchedOff", "ANS", "@X08@X07", "\x1b[0m\x1b[1;30m\x1b[0m\x1b[37m", "", 0x07,
                 0x07, 0},
        CodeCase{"NewBackground", "ANS", "@X17a@X27b",
                 "\x1b[0;34;44m\x1b[37ma\x1b[0;34;42m\x1b[37mb", "ab", 0x17, 0x27, 2},
        CodeCase{"AsciiDropsCodes", "ASC", "@X1FHi", "Hi", "Hi", 0x07, 0x07, 2},
        // A small x is a code; a small foreground digit is not a digit.
        CodeCase{"SmallLetters", "ANS", "@x1fHi", "\x1b[0;34;44mHi", "Hi", 0x17, 0x17, 2},
        CodeCase{"BadBackground", "ANS", "@X8FHi", "\x1b[0;1mHi", "Hi", 0x0F, 0x0F, 2},
        CodeCase{"BadDigits", "ANS", "@X9ZHi", "Hi", "Hi", 0x07, 0x07, 2},
        CodeCase{"CutShortAtTheEnd", "ANS", "Hi@X", "Hi", "Hi", 0x07, 0x07, 2},
        CodeCase{"CutShortBackground", "ANS", "Hi@X1", "Hi", "Hi", 0x07, 0x07, 2},
        CodeCase{"AtLast", "ANS", "a@", "a@", "a@", 0x07, 0x07, 2},
        CodeCase{"AtWordUpperCased", "ANS", "@abc def", "@ABC def", "@ABC def", 0x07, 0x07, 8},
        CodeCase{"AtWordToAt", "ANS", "@user@x", "@USER@x", "@USER@x", 0x07, 0x07, 7},
        CodeCase{"VisibleCount", "ANS", "@X0EHello", "\x1b[0m\x1b[1;33mHello", "Hello", 0x0E, 0x0E,
                 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LastBackgroundTest, NoneThenDigitThenBlankAfterBright) {
  StartOutputSession();
  EXPECT_EQ(Writer.LastBackground, 0);
  WriteCodes("@X17");
  EXPECT_EQ(Writer.LastBackground, '1');
  WriteCodes("@X1F");
  // The bright white sequence begins with a reset, which takes the blue away at the caller. The
  // blank matches no digit, so the next code sends its background again.
  EXPECT_EQ(Writer.LastBackground, ' ');
  Session.SessionEmulation = "ASC";
  WriteCodes("@X27");
  EXPECT_EQ(Writer.LastBackground, ' ');
}

struct ClearCase {
  const char* text;
  const char* emulation;
  bool status_line;
};

class ClearScreenTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearScreenTest, ClearsBothScreens) {
  const ClearCase& c = GetParam();
  StartOutputSession();
  Session.SessionEmulation = c.emulation;
  uint8_t top = 1;
  if (c.status_line) {
    SetFlag(Session.Drop.StatusLineOn, true);
    Window(1, 3, 80, 25);
    // Tracked rows count from the top of the screen, not of the window, so home is row 3 here.
    top = 3;
  }
  Writer.TrackedRow = 10;
  WriteCodes("old text");
  // Drops the bytes of the old text, so that the next take holds the clear sequence alone.
  TakePortBytes();
  WriteCodes(c.text);
  EXPECT_EQ(TakePortBytes(), "\x1b[2J");
  EXPECT_EQ(Trimmed(ScreenRow(10)), "");
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, top);
  EXPECT_EQ(Writer.LastVisibleCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ClearScreenTest,
    ::testing::Values(ClearCase{"@CLS@", "ANS", false}, ClearCase{"@cls@", "ANS", false},
                      ClearCase{"@cls@", "ASC", false}, ClearCase{"@CLS:A5@", "ANS", false},
                      ClearCase{"@Cls:b@", "ASC", false}, ClearCase{"@CLS@", "ANS", true}));

TEST(WrapTest, LineEndAndFullRows) {
  StartOutputSession();
  WriteCodesLine(Text(std::string(78, 'a')));
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, 2);

  // A full row wraps as soon as its last cell is written: 80 characters on row 2 leave the cursor
  // at row 3, column 1. The empty line after them moves on to row 4, and row 3 stays blank.
  WriteCodes(Text(std::string(80, 'b')));
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, 3);
  EXPECT_EQ(ScreenRow(2), std::string(80, 'b'));
  WriteCodesLine("");
  EXPECT_EQ(Writer.TrackedRow, 4);
  EXPECT_EQ(Trimmed(ScreenRow(3)), "");
}

TEST(WrapTest, PastTheBottomRowScrolls) {
  StartOutputSession();
  WriteStrAttr("above", 24, 1, 0x07);
  Writer.TrackedRow = 25;
  GotoXY(1, 25);
  WriteCodesLine("Bottom");
  EXPECT_EQ(Writer.TrackedRow, 25);
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Trimmed(ScreenRow(23)), "above");
  EXPECT_EQ(Trimmed(ScreenRow(24)), "Bottom");
  EXPECT_EQ(Trimmed(ScreenRow(25)), "");
}

// A full row then CR LF leaves one empty row, wherever it is written; on
// the bottom row the window scrolls once for the wrap and once for the line end.
TEST(WrapTest, AFullRowAndALineEndLeaveOneEmptyRowOnEveryRow) {
  // From row 12 nothing scrolls and the cursor goes to 13, then 14. From row 24 the wrap reaches
  // row 25 without scrolling and the line end scrolls once, which lifts the text to 23. From row
  // 25 both steps scroll, so the text goes to 24, then 23.
  const struct {
    uint8_t row;
    int text_row, cursor_row;
  } cases[] = {{12, 12, 14}, {24, 23, 25}, {25, 23, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    StartOutputSession();
    WriteStrAttr("above", c.row - 1, 1, 0x07);
    Writer.TrackedRow = c.row;
    GotoXY(1, c.row);
    WriteCodesLine(Text(std::string(80, 'b')));
    EXPECT_EQ(Writer.TrackedRow, c.cursor_row);
    EXPECT_EQ(Writer.TrackedColumn, 1);
    EXPECT_EQ(Trimmed(ScreenRow(c.text_row - 1)), "above");
    EXPECT_EQ(ScreenRow(c.text_row), std::string(80, 'b'));
    EXPECT_EQ(Trimmed(ScreenRow(c.text_row + 1)), "");
    EXPECT_EQ(WhereY(), c.cursor_row);
  }
}

// A text written in one call lands exactly as its characters written one
// call each: the same cells, tracked cursor, console cursor and bytes sent,
// whether it ends inside its row, on its last column, past it, on the bottom
// row, below it, or holds a backspace or a line end.
TEST(WrapTest, AWholeTextLandsAsItsCharactersOneByOne) {
  const struct {
    const char* name;
    uint8_t row, column;
    std::string text;
  } cases[] = {
      {"Inside", 5, 1, "Hello"},
      {"EndsOnTheLastColumn", 5, 76, "abcde"},
      {"OnePast", 5, 77, "abcde"},
      {"LastColumnOfTheBottomRow", 25, 76, "abcde"},
      {"PastTheBottomRow", 25, 79, "abcde"},
      {"BelowTheScreen", 26, 3, "abc"},
      {"ColumnZero", 7, 0, "abc"},
      {"WithABackspace", 9, 78, "ab\bcd"},
      {"WithALineEnd", 25, 70, "ab\r\ncd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string screens[2], sent[2];
    int tracked[2][2], console[2][2];
    for (int one_by_one = 0; one_by_one < 2; ++one_by_one) {
      StartOutputSession();
      // Dots on row 24 make a scroll show: a run that scrolled a different number of times leaves
      // them on another row.
      WriteStrAttr(Text(std::string(80, '.')), 24, 1, 0x07);
      Writer.TrackedRow = c.row;
      Writer.TrackedColumn = c.column;
      // The console cursor needs a place on the screen, while the tracked one keeps the row 26 or
      // column 0 that the case gives it.
      GotoXY(c.column < 1 ? 1 : c.column, c.row > 25 ? 25 : c.row);
      if (one_by_one) {
        for (char ch : c.text) WriteText(Text(std::string(1, ch)));
      } else {
        WriteText(Text(c.text));
      }
      screens[one_by_one].assign(reinterpret_cast<const char*>(pc::ScreenCells(pc::M())), 25 * 160);
      sent[one_by_one] = TakePortBytes();
      tracked[one_by_one][0] = Writer.TrackedRow;
      tracked[one_by_one][1] = Writer.TrackedColumn;
      console[one_by_one][0] = WhereY();
      console[one_by_one][1] = WhereX();
    }
    EXPECT_EQ(screens[0], screens[1]);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(tracked[0][0], tracked[1][0]);
    EXPECT_EQ(tracked[0][1], tracked[1][1]);
    EXPECT_EQ(console[0][0], console[1][0]);
    EXPECT_EQ(console[0][1], console[1][1]);
  }
}

TEST(BackspaceTest, ErasesOnBothSides) {
  StartOutputSession();
  WriteCodes("AB\bC");
  // A backspace only moves the caller's cursor left, so a blank and a second backspace follow to
  // wipe the B.
  EXPECT_EQ(TakePortBytes(), "AB\b \bC");
  EXPECT_EQ(Trimmed(ScreenRow(1)), "AC");
  EXPECT_EQ(Writer.TrackedColumn, 3);
}

TEST(BackspaceTest, StaysInColumnOne) {
  StartOutputSession();
  // WriteStrAttr leaves the tracked cursor in column 1, so the backspace has nowhere to go: it
  // blanks the Q under it and stays put.
  WriteStrAttr("Q", 1, 1, 0x07);
  WriteCodes("\b");
  EXPECT_EQ(CellChar(1, 1), ' ');
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, 1);
}

TEST(CursorTest, HiddenWhileWritingThenPlacedAtTheTrackedCell) {
  StartOutputSession();
  Writer.TrackedRow = 4;
  WriteCodes("Hi");
  EXPECT_EQ(pc::CursorRow(pc::M()), 3);
  EXPECT_EQ(pc::CursorColumn(pc::M()), 2);
  EXPECT_TRUE(pc::CursorVisible(pc::M()));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
  HideCursor();
  EXPECT_FALSE(pc::CursorVisible(pc::M()));
  ShowCursor();
  EXPECT_TRUE(pc::CursorVisible(pc::M()));
}

TEST(WriteRawTest, SentUnchangedShownByTheEmulator) {
  StartOutputSession();
  WriteRaw("ab\x1b[5Ccd");
  EXPECT_EQ(TakePortBytes(), "ab\x1b[5Ccd");
  EXPECT_EQ(Trimmed(ScreenRow(1)), "ab     cd");
  // Two letters, five cells skipped by the sequence and two more letters make 9, so the next
  // column is 10.
  EXPECT_EQ(Writer.TrackedColumn, 10);
  EXPECT_EQ(Writer.TrackedRow, 1);
  WriteRawLine("x");
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, 2);
}

TEST(WriteRawTest, TrackedRowInScreenCoordinatesBelowTheStatusLine) {
  StartOutputSession();
  SetFlag(Session.Drop.StatusLineOn, true);
  Window(1, 3, 80, 25);
  WriteRaw("xy");
  EXPECT_EQ(Writer.TrackedColumn, 3);
  EXPECT_EQ(Writer.TrackedRow, 3);
  EXPECT_EQ(Trimmed(ScreenRow(3)), "xy");
}

TEST(PauseByteTest, ShowsThePromptAndGoesOn) {
  StartOutputSession();
  SetFlag(Session.Drop.LocalMode, true);
  Session.Drop.TimeLeft = 3600;
  // The key is queued first because the pause waits for it inside WriteCodes.
  testing::PushKeys("\r");
  // The literal is split because a hex escape takes every hex digit that follows: "\x01B" would be
  // the single byte 0x1B.
  WriteCodes(
      "A\x01"
      "B");
  // The prompt was rubbed out again; B follows A.
  EXPECT_EQ(Trimmed(ScreenRow(1)), "AB");
  EXPECT_EQ(Writer.TrackedColumn, 3);
  // The prompt's own count and B: the nested call shares the counter.
  EXPECT_EQ(Writer.LastVisibleCount, 28);
}

class CaptureTest : public ::testing::Test {
 protected:
  // The board directory, the configuration and the node number must be in place before the capture
  // file is opened, since its path, NODE1/TNCAP1.CAP, depends on them.
  void SetUp() override {
    StartOutputSession();
    board_.Enter();
    Session.Config = testing::MakeConfig(1);
    Session.NodeNumber = 1;
    SetFlag(Session.Drop.CaptureOn, true);
    OpenCaptureFile();
  }
  // Closing first puts buffered bytes on disk before the read. It also ends the capture, so call
  // this after the last write.
  std::string Captured() {
    CloseCaptureFile();
    return board_.ReadBytes("NODE1/TNCAP1.CAP");
  }
  testing::TempBoard board_;
};

TEST_F(CaptureTest, BackspaceStaysOneByteAndSequencesAreKept) {
  WriteCodes("@X1EAB\bC");
  WriteRawLine("\x1b[3D");
  // The port gets three bytes for the backspace and the file gets one, while the colour and cursor
  // sequences are the same in both.
  EXPECT_EQ(TakePortBytes(), "\x1b[0;34;44m\x1b[1;33mAB\b \bC\x1b[3D\r\n");
  EXPECT_EQ(Captured(), "\x1b[0;34;44m\x1b[1;33mAB\bC\x1b[3D\r\n");
}

TEST_F(CaptureTest, LocalSessionCapturesWhatNoPortGets) {
  SetFlag(Session.Drop.LocalMode, true);
  Session.Port = nullptr;
  WriteCodesLine("@X07Local\b!");
  EXPECT_EQ(TakePortBytes(), "");
  EXPECT_EQ(Trimmed(ScreenRow(1)), "Loca!");
  // The file still gets the colour sequences and the line end, although there is no port to send
  // them to.
  EXPECT_EQ(Captured(), "\x1b[0m\x1b[37mLocal\b!\r\n");
}

}  // namespace
}  // namespace owls
