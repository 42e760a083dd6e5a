/*
 * Feeds text and escape sequences byte by byte to the ANSI emulator and checks the cursor, colours
 * and screen that result. The parser keeps its place in the global AnsiEmulator: a state number
 * and the parameter text gathered so far, which NextAnsiParam takes apart once the final letter
 * arrives. Clearing the screen also resets the position held in Writer. StartOutputSession
 * therefore has to come before any window, flag or cursor a test sets up.
 */
#include "door/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"
#include "tests/support/output_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::ScreenRow;
using testing::StartOutputSession;

void Feed(std::string_view s) {
  for (char c : s) AnsiFeed(static_cast<uint8_t>(c));
}

// On an all-blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole string is
// erased.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

struct AnsiCase {
  const char* name;
  int column, row;  // window-relative, before
  uint8_t attr;     // before
  const char* input;
  int want_column, want_row;
  uint8_t want_attr;
  const char* shown;  // row 1 afterwards, trailing blanks trimmed
};

class AnsiFeedTest : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiFeedTest, MovesColoursAndShows) {
  const AnsiCase& c = GetParam();
  StartOutputSession();
  GotoXY(c.column, c.row);
  SetTextAttr(c.attr);
  Feed(c.input);
  EXPECT_EQ(WhereX(), c.want_column);
  EXPECT_EQ(WhereY(), c.want_row);
  EXPECT_EQ(TextAttr(), c.want_attr);
  EXPECT_EQ(Trimmed(ScreenRow(1)), c.shown);
  // A finished or abandoned sequence must leave nothing behind, or the next text would be read as
  // its continuation.
  EXPECT_EQ(AnsiEmulator.AnsiState, 0);
  EXPECT_TRUE(AnsiEmulator.AnsiParams.Empty());
}

// A missing number reads as 0, and 0 counts as 1: ;5H goes to row 1, column 5. Moves past an edge
// stop there. In Modulo, 260 becomes 4, so column 10 moves to 14.
INSTANTIATE_TEST_SUITE_P(
    Cursor, AnsiFeedTest,
    ::testing::Values(AnsiCase{"Position", 1, 1, 0x07, "\x1b[5;10H", 10, 5, 0x07, ""},
                      AnsiCase{"PositionF", 1, 1, 0x07, "\x1b[5;10f", 10, 5, 0x07, ""},
                      AnsiCase{"Home", 30, 12, 0x07, "\x1b[H", 1, 1, 0x07, ""},
                      AnsiCase{"RowMissing", 30, 12, 0x07, "\x1b[;5H", 5, 1, 0x07, ""},
                      AnsiCase{"ZerosCountAsOne", 30, 12, 0x07, "\x1b[0;0H", 1, 1, 0x07, ""},
                      AnsiCase{"PositionLimited", 1, 1, 0x07, "\x1b[99;99H", 80, 25, 0x07, ""},
                      AnsiCase{"Up", 5, 10, 0x07, "\x1b[3A", 5, 7, 0x07, ""},
                      AnsiCase{"UpOne", 5, 10, 0x07, "\x1b[A", 5, 9, 0x07, ""},
                      AnsiCase{"UpToTop", 5, 10, 0x07, "\x1b[20A", 5, 1, 0x07, ""},
                      AnsiCase{"DownToBottom", 5, 20, 0x07, "\x1b[99B", 5, 25, 0x07, ""},
                      AnsiCase{"ForwardToEdge", 78, 3, 0x07, "\x1b[5C", 80, 3, 0x07, ""},
                      AnsiCase{"BackToEdge", 2, 3, 0x07, "\x1b[3D", 1, 3, 0x07, ""},
                      // Counts are taken modulo 256; 256 is 0, which counts as 1.
                      AnsiCase{"Modulo", 10, 3, 0x07, "\x1b[260C", 14, 3, 0x07, ""},
                      AnsiCase{"ModuloZero", 10, 3, 0x07, "\x1b[256C", 11, 3, 0x07, ""},
                      AnsiCase{"SaveRestore", 10, 5, 0x07, "\x1b[s\x1b[20;70H\x1b[u", 10, 5, 0x07,
                               ""},
                      AnsiCase{"RestoreUnsaved", 7, 7, 0x07, "\x1b[u", 7, 7, 0x07, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Blink is bit 7, the background bits 4 to 6, intensity bit 3 and the foreground bits 0 to 2. Red
// and blue trade places between ANSI and PC numbering, so 31 gives 4 and 34 gives 1. Reverse swaps
// the two colours, not the nibbles: 0x9E keeps blink, loses intensity and becomes 0xE1. In
// ParametersCut the text ends after the fifth semicolon, and the nothing behind it must not act as
// a reset.
INSTANTIATE_TEST_SUITE_P(
    Rendition, AnsiFeedTest,
    ::testing::Values(AnsiCase{"EmptyIsNoReset", 1, 1, 0x1E, "\x1b[m", 1, 1, 0x1E, ""},
                      AnsiCase{"Reset", 1, 1, 0x9E, "\x1b[0m", 1, 1, 0x07, ""},
                      AnsiCase{"Bold", 1, 1, 0x07, "\x1b[1m", 1, 1, 0x0F, ""},
                      AnsiCase{"Blink", 1, 1, 0x07, "\x1b[5m", 1, 1, 0x87, ""},
                      AnsiCase{"Reverse", 1, 1, 0x9E, "\x1b[7m", 1, 1, 0xE1, ""},
                      AnsiCase{"Red", 1, 1, 0x07, "\x1b[31m", 1, 1, 0x04, ""},
                      AnsiCase{"BoldYellow", 1, 1, 0x07, "\x1b[1;33m", 1, 1, 0x0E, ""},
                      AnsiCase{"BlueKeepsIntensity", 1, 1, 0x0F, "\x1b[34m", 1, 1, 0x09, ""},
                      AnsiCase{"CyanKeepsBlink", 1, 1, 0x87, "\x1b[36m", 1, 1, 0x83, ""},
                      AnsiCase{"BlueBackground", 1, 1, 0x07, "\x1b[44m", 1, 1, 0x17, ""},
                      AnsiCase{"RedBackgroundKeepsBlink", 1, 1, 0x8F, "\x1b[41m", 1, 1, 0xCF, ""},
                      AnsiCase{"BlackOnGrey", 1, 1, 0x07, "\x1b[47;30m", 1, 1, 0x70, ""},
                      AnsiCase{"Unknown", 1, 1, 0x07, "\x1b[99;4m", 1, 1, 0x07, ""},
                      // Ten parameter characters at most: the 33 never arrives.
                      AnsiCase{"ParametersCut", 1, 1, 0x07, "\x1b[1;1;1;1;1;33m", 1, 1, 0x0F, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The character that breaks a sequence is swallowed with it, here the question mark and the X;
// whatever follows is shown as plain text.
INSTANTIATE_TEST_SUITE_P(
    Text, AnsiFeedTest,
    ::testing::Values(AnsiCase{"Plain", 1, 1, 0x07, "hello", 6, 1, 0x07, "hello"},
                      AnsiCase{"AbandonedAtQuestionMark", 1, 1, 0x07, "\x1b[?7h", 3, 1, 0x07, "7h"},
                      AnsiCase{"EscapeWithoutBracket", 1, 1, 0x07,
                               "\x1b"
                               "Xa",
                               2, 1, 0x07, "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// State 2 means that parameters are being collected. The 1 from the first text and the 0 from the
// second make 10, so x lands in column 11.
TEST(AnsiFeedTest, SequenceGoesOnInTheNextText) {
  StartOutputSession();
  Feed("\x1b[1");
  EXPECT_EQ(AnsiEmulator.AnsiState, 2);
  EXPECT_EQ(AnsiEmulator.AnsiParams, "1");
  Feed("0Cx");
  EXPECT_EQ(Trimmed(ScreenRow(1)), std::string(10, ' ') + "x");
}

TEST(AnsiFeedTest, ParameterTextHoldsTenCharacters) {
  StartOutputSession();
  // The digits beyond ten are dropped, and the first ten stay as they were.
  Feed("\x1b[123456789012");
  EXPECT_EQ(AnsiEmulator.AnsiParams, "1234567890");
}

struct EraseCase {
  const char* input;
  bool cleared;
};

class EraseDisplayTest : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseDisplayTest, ClearsOnlyForTwo) {
  const EraseCase& c = GetParam();
  StartOutputSession();
  Feed("kept\r\n");
  // Values the cursor is not at, so that the reset to 1 after a clear can be seen.
  Writer.TrackedColumn = 40;
  Writer.TrackedRow = 9;
  Feed(c.input);
  EXPECT_EQ(Trimmed(ScreenRow(1)), c.cleared ? "" : "kept");
  if (c.cleared) {
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    EXPECT_EQ(Writer.TrackedColumn, 1);
    EXPECT_EQ(Writer.TrackedRow, 1);
  }
}

// J compares all 16 bits: 65538 is 2 there, 258 is not.
INSTANTIATE_TEST_SUITE_P(Params, EraseDisplayTest,
                         ::testing::Values(EraseCase{"\x1b[2J", true}, EraseCase{"\x1b[J", false},
                                           EraseCase{"\x1b[0J", false},
                                           EraseCase{"\x1b[1;2J", true},
                                           EraseCase{"\x1b[65538J", true},
                                           EraseCase{"\x1b[258J", false}, EraseCase{"\f", true}));

// The tracked row counts from the top of the screen, not of the window, so after a clear it is 3,
// the window's first row.
TEST(AnsiFeedTest, ClearsBelowTheStatusLine) {
  StartOutputSession();
  SetFlag(Session.Drop.StatusLineOn, true);
  Window(1, 3, 80, 25);
  Feed("kept");
  Feed("\f");
  EXPECT_EQ(Trimmed(ScreenRow(3)), "");
  EXPECT_EQ(Writer.TrackedColumn, 1);
  EXPECT_EQ(Writer.TrackedRow, 3);
}

// The erase runs from the cursor to the end of the row even with a 5 as parameter, and the cursor
// stays put.
TEST(AnsiFeedTest, EraseLineFromTheCursor) {
  StartOutputSession();
  Feed("abcdef\x1b[1;3H\x1b[5K");
  EXPECT_EQ(Trimmed(ScreenRow(1)), "ab");
  EXPECT_EQ(WhereX(), 3);
}

// The same sequence reaches row 25 in a full window, as DownToBottom shows. Here the move is
// dropped whole instead of stopping at the window's last row.
TEST(AnsiFeedTest, BottomOutsideTheWindowDoesNotMove) {
  // Below the status line the window has 23 rows; row 25 is not in it.
  StartOutputSession();
  SetFlag(Session.Drop.StatusLineOn, true);
  Window(1, 3, 80, 25);
  GotoXY(4, 18);
  Feed("\x1b[99B");
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 18);
}

// Only the colour change is skipped; the sequence is still consumed, and the one after it works.
TEST(AnsiFeedTest, MonochromeKeepsTheAttributeButMoves) {
  StartOutputSession();
  SetFlag(Session.Config.LocalMonochrome, true);
  Feed("\x1b[1;33m\x1b[5;10H");
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 5);
}

struct ParamCase {
  const char* params;
  int16_t first, second;
  const char* left;  // after two
};

class NextAnsiParamTest : public ::testing::TestWithParam<ParamCase> {};

// Each call removes one number and the semicolon behind it, leaving the rest for the next call. An
// empty place or an exhausted text gives 0. The result has 16 bits, so 70000 comes out as 70000 -
// 65536 = 4464.
TEST_P(NextAnsiParamTest, TakesOneParameterAtATime) {
  const ParamCase& c = GetParam();
  AnsiEmulator = {};
  AnsiEmulator.AnsiParams = c.params;
  EXPECT_EQ(NextAnsiParam(), c.first);
  EXPECT_EQ(NextAnsiParam(), c.second);
  EXPECT_EQ(AnsiEmulator.AnsiParams, c.left);
}

INSTANTIATE_TEST_SUITE_P(Texts, NextAnsiParamTest,
                         ::testing::Values(ParamCase{"12;34", 12, 34, ""},
                                           ParamCase{";5", 0, 5, ""}, ParamCase{"", 0, 0, ""},
                                           ParamCase{"1;2;3", 1, 2, "3"},
                                           ParamCase{";;7", 0, 0, "7"},
                                           ParamCase{"70000;1", 4464, 1, ""}));

}  // namespace
}  // namespace owls
