// The bulletin through a real UART: the caller's terminal shows what the
// sysop's screen shows, cut names and cursor moves included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/caller_file.h"
#include "bulletin/layout.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/input_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
// erased.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Oldest first, as the file holds them: all[5] is written last and so is caller 1 on the screen.
// The fields are picked for uneven lines, such as a node of three digits, or 100000 kilobytes, a
// figure that is left out so that the rest of the line moves left.
std::vector<CallerRecord> Callers() {
  std::vector<testing::CallerFields> all(6);
  all[0].name = "Christopher Montgomery Jr";
  all[0].location = "Llanfairpwllgwyngyll, Wales";
  all[1].uploads = 12;
  all[1].upload_bytes = 2345678;
  all[1].downloads = 3;
  all[1].download_bytes = 12345 * 1024;
  all[2].node = 100;
  all[2].calls = 1;
  all[2].carrier = all[2].paged = 1;
  all[2].rate = "Local";
  all[3].uploads = -5;
  all[3].downloads = 150;
  all[3].download_bytes = 100000 * 1024;
  all[4].name = "ABCDEFGHIJKLMNOPQ";
  all[4].logoff = "";
  all[5].rate = "31200";
  std::vector<CallerRecord> records;
  for (const auto& c : all) records.push_back(testing::MakeCaller(c));
  return records;
}

TEST(BothScreensTest, CallerSeesWhatTheSysopSees) {
  testing::InputSession session;
  session.board().WriteCallers(Callers());
  session.StartSession();
  testing::CloseLeftOpen(CallerFile.File);
  CallerFile = {};

  ShowHeader();
  OpenCallerFile();
  // ShowCaller returns false past the oldest record, so with six callers the loop ends at k = 7.
  for (int16_t k = 1; ShowCaller(k); ++k) {
  }
  ShowFooter();

  testing::CallerScreen caller;
  caller.Feed(session.TakeSent());
  // Four header rows, six callers and three footer rows make 13, so two rows below the output are
  // compared as well.
  for (int row = 1; row <= 15; ++row) {
    std::string local = Trimmed(testing::ScreenRow(row));
    EXPECT_EQ(caller.RowText(row), local) << row;
    // Below the title no background is set, so the colours match too.
    for (int column = 1; row >= 3 && column <= static_cast<int>(local.size()); ++column) {
      // A blank shows no foreground, so its colour is not compared.
      if (local[column - 1] == ' ') continue;
      EXPECT_EQ(caller.Cell(row, column).attr & 0x0F, testing::CellAttr(row, column) & 0x0F)
          << row << "," << column;
    }
  }
  testing::CloseLeftOpen(CallerFile.File);
  CallerFile = {};
}

}  // namespace
}  // namespace owls
