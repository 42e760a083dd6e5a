/*
 * Runs the program's start and main part inside the test process and reads the result off the
 * local screen. CheckParameters is tried alone: it prints the usage and halts with 0 if one of the
 * two parameters is missing, and otherwise returns. The whole-program tests write a configuration,
 * a drop file and callers to a temporary board, set the command line, queue the Enter key and run
 * StartUp before MainBlock. HaltCode gives the exit code, or nullopt when the code returned
 * without halting.
 */
#include "bulletin/spine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bulletin/caller_file.h"
#include "display/video.h"
#include "door/records.h"
#include "platform/pc/program_hooks.h"
#include "tests/support/board_fixture.h"
#include "tests/support/output_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::ScreenRow;

// For a blank row npos + 1 wraps to 0 and the whole string goes.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class UsageTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// The first string is the program's own name, so one string means no parameter at all. An empty
// first parameter counts as missing even when the second is there.
TEST_P(UsageTest, BannerAndEndWhenAParameterIsMissing) {
  testing::StartOutputSession();
  pc::SetCommandLine(GetParam());
  WriteStrAttr("junk", 20, 1, 0x07);
  EXPECT_EQ(testing::HaltCode(CheckParameters), 0);
  EXPECT_EQ(Trimmed(ScreenRow(20)), "");
  for (int row : {2, 4}) {
    std::string line = Trimmed(ScreenRow(row));
    EXPECT_NE(line.find("-*"), std::string::npos) << row;
    // Needs at least two characters; on a shorter line the unsigned index would wrap and substr
    // would throw.
    EXPECT_EQ(line.substr(line.size() - 2), "*-") << row;
  }
  for (int row : {5, 9}) {
    std::string frame = ScreenRow(row).substr(0, 79);
    EXPECT_EQ(frame.front(), '+');
    EXPECT_EQ(frame.back(), '+');
    // The frame is 79 columns wide and leaves column 80 blank.
    EXPECT_EQ(ScreenRow(row)[79], ' ');
  }
  EXPECT_EQ(ScreenRow(9).substr(0, 79), "+" + std::string(77, '-') + "+");
  EXPECT_EQ(Trimmed(ScreenRow(10)), "Usage  : OWLS <Node> <HowMany>");
  EXPECT_EQ(Trimmed(ScreenRow(11)), "Example: OWLS 1 50");
}

INSTANTIATE_TEST_SUITE_P(Parameters, UsageTest,
                         ::testing::Values(std::vector<std::string>{"owls"},
                                           std::vector<std::string>{"owls", "1"},
                                           std::vector<std::string>{"owls", "", "5"}));

TEST(CheckParametersTest, BothPresentClearsTheScreenAndGoesOn) {
  testing::StartOutputSession();
  pc::SetCommandLine({"owls", "x", "y"});
  WriteStrAttr("junk", 20, 1, 0x07);
  // No halt, although "x" and "y" are no numbers: only their presence is checked here.
  EXPECT_EQ(testing::HaltCode(CheckParameters), std::nullopt);
  EXPECT_EQ(Trimmed(ScreenRow(20)), "");
}

// The whole program in this process, on a local session with the status line
// (the window starts at row 3), the sysop pressing Enter at the prompt.
class BulletinTest : public ::testing::Test {
 protected:
  static constexpr int kTitleRow = 3;
  // The header takes four rows, title, blank, headings and rule, so the callers start at 3 + 4.
  static constexpr int kFirstCallerRow = 7;

  void SetUp() override {
    testing::StartOutputSession();
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
    board_.WriteConfig(testing::MakeConfig(1));
    board_.WriteDrop(testing::MakeDrop());
  }
  void TearDown() override {
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
  }

  void WriteCallers(int n) {
    std::vector<CallerRecord> callers;
    for (int i = 0; i < n; ++i) {
      testing::CallerFields fields;
      // Two digits make all names 9 characters long, the length CallersShown cuts out of a row.
      fields.name = "Caller " + std::string(i < 10 ? "0" : "") + std::to_string(i);
      callers.push_back(testing::MakeCaller(fields));
    }
    board_.WriteCallers(callers);
  }

  std::optional<int> Run(const std::string& how_many) {
    board_.Enter();
    pc::SetCommandLine({"owls", "1", how_many});
    // Queued before the run, since the program waits for a key at its prompt.
    testing::PushKeys("\r");
    return testing::HaltCode([] {
      StartUp();
      MainBlock();
    });
  }

  // The callers shown, in order, and the footer right after them.
  std::vector<std::string> CallersShown() {
    std::vector<std::string> names;
    int row = kFirstCallerRow;
    // Index 3 skips the node and its blank. The first row without "Caller " ends the list, and the
    // checks below require it to be the footer's first line, so a stray row in between fails.
    for (; ScreenRow(row).substr(3, 7) == "Caller "; ++row)
      names.push_back(ScreenRow(row).substr(3, 9));
    EXPECT_EQ(ScreenRow(row).substr(0, 78), std::string(78, '-'));
    EXPECT_EQ(ScreenRow(row + 1).substr(0, 5), "(C)ar");
    // The pause prompt has been rubbed out again.
    EXPECT_EQ(Trimmed(ScreenRow(row + 3)), "");
    return names;
  }

  testing::TempBoard board_;
};

struct HowManyCase {
  const char* how_many;
  int shown;
};

class HowManyTest : public BulletinTest, public ::testing::WithParamInterface<HowManyCase> {};

TEST_P(HowManyTest, NewestFirstThenFooterAndPrompt) {
  WriteCallers(12);
  EXPECT_EQ(Run(GetParam().how_many), std::nullopt);
  EXPECT_EQ(Trimmed(ScreenRow(kTitleRow)).substr(0, 17), " [NIGHTOWLS v1.5]");
  std::vector<std::string> expected;
  for (int i = 0; i < GetParam().shown; ++i) {
    // Twelve callers are numbered 0 to 11 and the newest comes first: a count of 3 expects 11, 10
    // and 09. "$A" is read as hexadecimal 10, and " +5" as 5.
    int n = 11 - i;
    expected.push_back("Caller " + std::string(n < 10 ? "0" : "") + std::to_string(n));
  }
  EXPECT_EQ(CallersShown(), expected);
}

// Beyond the oldest record the loop stops: a count too large, 0, negative or
// not a number at all shows every caller once.
INSTANTIATE_TEST_SUITE_P(Counts, HowManyTest,
                         ::testing::Values(HowManyCase{"3", 3}, HowManyCase{"1", 1},
                                           HowManyCase{"12", 12}, HowManyCase{"$A", 10},
                                           HowManyCase{" +5", 5}, HowManyCase{"20", 12},
                                           HowManyCase{"0", 12}, HowManyCase{"-1", 12},
                                           HowManyCase{"junk", 12}));

TEST_F(BulletinTest, EmptyFileShowsHeaderFooterAndPrompt) {
  WriteCallers(0);
  EXPECT_EQ(Run("10"), std::nullopt);
  EXPECT_EQ(Trimmed(ScreenRow(kTitleRow)).substr(0, 17), " [NIGHTOWLS v1.5]");
  // CallersShown also checks that the footer then starts on row 7, right under the header.
  EXPECT_TRUE(CallersShown().empty());
}

TEST_F(BulletinTest, MissingFileStopsAfterTheHeader) {
  EXPECT_EQ(Run("10"), 2);
  EXPECT_EQ(Trimmed(ScreenRow(kTitleRow)).substr(0, 17), " [NIGHTOWLS v1.5]");
  // The rule on row 6 shows that the whole header was out before opening the file failed.
  EXPECT_EQ(ScreenRow(kFirstCallerRow - 1).substr(0, 2), "--");
}

}  // namespace
}  // namespace owls
