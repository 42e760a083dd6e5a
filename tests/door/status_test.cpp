// The sysop status line: its fields, colours and requests, read back from
// the screen cells.
#include "door/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "door/records.h"
#include "door/session.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "tests/support/input_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CellAttr;
using testing::CellChar;
using testing::InputSession;
using testing::ScreenRow;

constexpr uint8_t kStatusAttr = 0x1F;  // white on blue, as the test board sets
// Blink bit 0x80, blue background 1 in the high half and yellow 14 in the low half: 0x9E.
constexpr uint8_t kBlinkingName = 0x80 + 0x10 + 14;

// Screen columns count from 1 and string positions from 0, so column 43 starts at position 42.
std::string Field(int row, int column, int width) {
  return ScreenRow(row).substr(column - 1, width);
}

// Free memory brought down to about the figure given.
void LeaveFree(uint32_t bytes) { ASSERT_NE(GetMem(MemAvail() - bytes), nullptr); }

// The result stops at 50 characters whatever width is asked: "abc" at width 55 gets 47 blanks, not
// 52. Cutting keeps the start of the text on both sides, so right-justifying "abcdef" to 3 gives
// "abc" and not "def".
TEST(JustifyTest, PadsOrCutsToTheWidth) {
  const std::string fifty_x(50, 'x');
  const struct {
    std::string text;
    uint8_t width;
    std::string left, right;
  } cases[] = {
      {"abc", 5, "abc  ", "  abc"},
      {"abcdef", 3, "abc", "abc"},
      {"abc", 3, "abc", "abc"},
      {"", 2, "  ", "  "},
      {"abc", 0, "", ""},
      {std::string(60, 'x'), 60, fifty_x, fifty_x},
      {"abc", 55, "abc" + std::string(47, ' '), std::string(47, ' ') + "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.width));
    EXPECT_EQ(JustifyLeft(Text(c.text), c.width).Str(), c.left);
    EXPECT_EQ(JustifyRight(Text(c.text), c.width).Str(), c.right);
  }
}

class StatusTest : public ::testing::Test {
 protected:
  // StartSession carries s.drop into the session, so the line is switched on here, before a test
  // starts one. Fields changed later go to the global Session.Drop and show at the next
  // DrawStatus.
  StatusTest() { s.drop.StatusLineOn = 1; }
  InputSession s;
};

// Expected texts keep their trailing blanks, so the padding is checked too. Minutes are cut toward
// zero: 59 seconds show 0 and -61 show -1. Free memory is counted in thousands, not in 1024s:
// 523,456 shows 523, where 1024s would give 511, and 64,999 shows 64 behind a blank.
TEST_F(StatusTest, FieldsOfAFullDraw) {
  const struct {
    const char* name;
    std::function<void()> set;
    int row, column;
    std::string shown;
  } cases[] = {
      {"long name", [] { Session.Drop.UserName.Put(Text(std::string(30, 'N'))); }, 1, 1,
       std::string(28, 'N') + " "},
      {"short name", [] { Session.Drop.UserName.Put("Ann"); }, 1, 1, "Ann" + std::string(26, ' ')},
      {"detail", [] { Session.Drop.UserDetail.Put("Bergen"); }, 2, 1,
       "Bergen" + std::string(22, ' ')},
      {"security level", [] { Session.Drop.SecurityLevel = 7; }, 1, 30, "SecLvl:[7  ]"},
      {"security 255", [] { Session.Drop.SecurityLevel = 255; }, 1, 30, "SecLvl:[255]"},
      {"150 seconds", [] { Session.Drop.TimeLeft = 150; }, 1, 43, "Left: 2          "},
      {"59 seconds", [] { Session.Drop.TimeLeft = 59; }, 1, 43, "Left: 0          "},
      {"time gone", [] { Session.Drop.TimeLeft = -61; }, 1, 43, "Left: -1         "},
      {"upload",
       [] {
         // 1234.6 rounds up to 1235. The text is padded to 19 cells, columns 43 to 61, and so ends
         // just before the download field at column 62.
         Session.Drop.UploadAmount = 1234.6;
         Session.Drop.UploadCount = 12;
       },
       2, 43, "UL:1235(12)        "},
      {"download",
       [] {
         Session.Drop.DownloadAmount = 0.4;
         Session.Drop.DownloadCount = 0;
       },
       2, 62, "DL:0(0)            "},
      {"a negative upload that rounds to zero",
       [] {
         // The sign must go with the fraction: printf with no decimals would turn -0.3 into "-0".
         Session.Drop.UploadAmount = -0.3;
         Session.Drop.UploadCount = 12;
       },
       2, 43, "UL:0(12)           "},
      {"a negative zero download",
       [] {
         Session.Drop.DownloadAmount = -0.0;
         Session.Drop.DownloadCount = 12;
       },
       2, 62, "DL:0(12)           "},
      {"a negative upload",
       [] {
         // Halves round away from zero; rounding them to even would show -2.
         Session.Drop.UploadAmount = -2.5;
         Session.Drop.UploadCount = 1;
       },
       2, 43, "UL:-3(1)           "},
      {"amount beyond 32 bits",
       [] {
         // The text is 3 + 13 + 3 = 19 characters, exactly the room from column 62 to column 80.
         Session.Drop.DownloadAmount = 1e12;
         Session.Drop.DownloadCount = 3;
       },
       2, 62, "DL:1000000000000(3)"},
      {"conference access", [] { Session.Drop.ConferenceAccess.Put("ab"); }, 2, 30, "CnfAxs:[AB ]"},
      {"long access", [] { Session.Drop.ConferenceAccess.Put("abcdef"); }, 2, 30, "CnfAxs:[ABC]"},
      {"523,456 bytes free", [] { LeaveFree(523456); }, 1, 76, "523kb"},
      {"under 65,000 free", [] { LeaveFree(64999); }, 1, 76, " 64kb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.StartSession();
    c.set();
    // StartSession has already drawn the line, so it is blanked first; what is read back then
    // comes from the full draw below.
    DrawStatus(StatusClear);
    DrawStatus(StatusFull);
    EXPECT_EQ(Field(c.row, c.column, static_cast<int>(c.shown.size())), c.shown);
    for (int i = 0; i < static_cast<int>(c.shown.size()); ++i) {
      ASSERT_EQ(CellAttr(c.row, c.column + i), kStatusAttr);
    }
  }
}

// A letter is a capital when its flag is not zero, so the 2 and the 9 in the fourth case count as
// on. The first letter follows the emulation: capital for ANS, small for ASC.
TEST_F(StatusTest, FlagLetters) {
  const struct {
    const char* emulation;
    uint8_t s, c, q, f;
    const char* shown;
  } cases[] = {
      {"ASC", 0, 0, 0, 0, "Flags:[ascqf-]"}, {"ANS", 1, 1, 1, 1, "Flags:[ASCQF-]"},
      {"ANS", 0, 1, 0, 0, "Flags:[AsCqf-]"}, {"ASC", 2, 0, 0, 9, "Flags:[aScqF-]"},
      {"ASC", 0, 0, 1, 0, "Flags:[ascQf-]"},
  };
  // One session serves all the cases, since each sets all five inputs of the field again.
  s.StartSession();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Session.SessionEmulation = c.emulation;
    Session.Drop.FlagS = c.s;
    Session.Drop.FlagC = c.c;
    Session.Drop.CaptureOn = c.q;
    Session.Drop.FlagF = c.f;
    DrawStatus(StatusFlags);
    EXPECT_EQ(Field(1, 61, 14), c.shown);
  }
}

TEST_F(StatusTest, NameBlinksInTheChatRequestColour) {
  s.drop.ChatRequested = 1;
  s.StartSession();
  // No DrawStatus call is needed before this: StartSession draws the line itself.
  for (int col = 1; col <= 28; ++col) ASSERT_EQ(CellAttr(1, col), kBlinkingName);
  EXPECT_EQ(CellAttr(1, 29), kStatusAttr);
  EXPECT_EQ(CellAttr(2, 1), kStatusAttr);

  Session.Drop.ChatRequested = 0;
  DrawStatus(StatusNames);
  for (int col = 1; col <= 28; ++col) ASSERT_EQ(CellAttr(1, col), kStatusAttr);
}

TEST_F(StatusTest, ClearAndHideFillBothRows) {
  const struct { uint8_t request, attr; } cases[] = {{StatusClear, kStatusAttr}, {StatusHide, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.request));
    s.StartSession();
    // PutStatusText takes the column before the row, the other way round from CellChar, so this w
    // lands on row 3.
    PutStatusText(1, 3, "w", 4, 2);
    DrawStatus(c.request);
    for (int row : {1, 2}) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(CellChar(row, col), ' ');
        ASSERT_EQ(CellAttr(row, col), c.attr);
      }
    }
    EXPECT_EQ(CellChar(3, 1), 'w');  // the window below is left alone
  }
}

// Each partial request draws its own fields and nothing else.
TEST_F(StatusTest, PartialRequestsDrawOnlyTheirFields) {
  const struct {
    uint8_t request;
    // Both rows in full, where # marks a cell the request must leave alone.
    std::string row1, row2;
  } cases[] = {
      {StatusNames, "Ann" + std::string(25, ' ') + "#" + std::string(51, '#'),
       "Bergen" + std::string(22, ' ') + std::string(52, '#')},
      {StatusTime, std::string(42, '#') + "Left: 1          " + std::string(21, '#'),
       std::string(80, '#')},
      {StatusFlags, std::string(60, '#') + "Flags:[Ascqf-]" + std::string(6, '#'),
       std::string(80, '#')},
      {0, std::string(80, '#'), std::string(80, '#')},
      {7, std::string(80, '#'), std::string(80, '#')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.request));
    s.drop.TimeLeft = 100;
    s.StartSession();
    Session.Drop.UserName.Put("Ann");
    Session.Drop.UserDetail.Put("Bergen");
    // The fill comes after StartSession, whose own drawing would otherwise overwrite the marks.
    PutStatusText(1, 1, Text(std::string(80, '#')), 15, 1);
    PutStatusText(1, 2, Text(std::string(80, '#')), 15, 1);
    DrawStatus(c.request);
    EXPECT_EQ(ScreenRow(1).substr(0, 75), c.row1.substr(0, 75));
    // The time request also refreshes the free memory in columns 76 to 80. That figure is not
    // fixed here, so those five cells are compared for the other requests only.
    if (c.request != StatusTime) {
      EXPECT_EQ(ScreenRow(1).substr(75), c.row1.substr(75));
    }
    EXPECT_EQ(ScreenRow(2), c.row2);
  }
}

TEST_F(StatusTest, TimeRequestWithoutANameLeavesTheMinutesButRefreshesMemory) {
  s.drop.UserName.Put("");
  s.StartSession();
  PutStatusText(43, 1, "XXXXXXXXXXXXXXXXX", 15, 1);
  PutStatusText(76, 1, "XXXXX", 15, 1);
  LeaveFree(523456);
  DrawStatus(StatusTime);
  EXPECT_EQ(Field(1, 43, 17), "XXXXXXXXXXXXXXXXX");
  EXPECT_EQ(Field(1, 76, 5), "523kb");
}

TEST_F(StatusTest, FullDrawWithoutANameStillShowsTheTime) {
  s.drop.UserName.Put("");
  s.drop.TimeLeft = 600;
  s.StartSession();
  // Unlike the time request, the full draw at session start writes the minutes for an empty name:
  // 600 / 60 = 10.
  EXPECT_EQ(Field(1, 43, 8), "Left: 10");
}

TEST_F(StatusTest, PutStatusTextWritesStraightIntoColourMemory) {
  s.StartSession();
  GotoXY(7, 4);
  // A cell is two bytes, character then colour, so column 79 of row 1 starts at (79 - 1) * 2 =
  // 156. The colour is background 2 * 16 + foreground 4 = 0x24. Offset 160 is column 1 of row 2,
  // where the c lands.
  PutStatusText(79, 1, "abcd", 4, 2);
  // No clipping at column 80: the text runs on into row 2.
  EXPECT_EQ(MemByte(0xB800, 156), 'a');
  EXPECT_EQ(MemByte(0xB800, 157), 0x24);
  EXPECT_EQ(MemByte(0xB800, 158), 'b');
  EXPECT_EQ(MemByte(0xB800, 160), 'c');
  EXPECT_EQ(MemByte(0xB800, 162), 'd');
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 4);

  const std::string row1 = ScreenRow(1);
  PutStatusText(1, 1, Text(), 4, 2);
  EXPECT_EQ(ScreenRow(1), row1);
}

}  // namespace
}  // namespace owls
