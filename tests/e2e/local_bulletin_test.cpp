// The real program on a laid-out demo board, as a board runs it for a local
// session: the sysop's final screen, the capture file as the caller's
// terminal would show it, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a freshly laid-out board of its own. A test edits the board's files first, then
// calls Run(), then Dump(), since the dump holds whatever the run left on the screen.
class LocalBulletin : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The keys go into OWLS_KEYS as written: the default is two characters, a backslash and an r,
  // not a carriage return. With the screen set to none, the tests see the result only through the
  // dump file.
  ProgramResult Run(std::vector<std::string> args, const std::string& keys = "\\r") {
    ProgramRun run;
    run.args = {OWLS_BINARY};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = board_.Environment();
    run.env["OWLS_KEYS"] = keys;
    run.env["OWLS_SCREEN"] = "none";
    run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.bin");
    run.cwd = board_.NodeDir();
    return RunProgram(run);
  }

  // The sysop's final screen, 80 x 25 cells of character and attribute.
  std::string Dump() { return board_.ReadBytes("screen.bin"); }
  // Rows and columns count from 1, and each cell takes two bytes, the character first. Row 3,
  // column 1 is ((3 - 1) * 80 + 0) * 2 = byte 320, its attribute byte 321. The dump must be long
  // enough, as the index is not checked.
  static uint8_t Ch(const std::string& dump, int row, int col) {
    return static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2]);
  }
  static uint8_t Attr(const std::string& dump, int row, int col) {
    return static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2 + 1]);
  }
  // Only trailing spaces are cut, so a blank row gives an empty string and leading spaces still
  // count in a test's column positions.
  static std::string RowText(const std::string& dump, int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(Ch(dump, row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  TempBoard board_;
};

TEST_F(LocalBulletin, CaptureShowsTheCallerWhatTheSysopSees) {
  DropRecord drop = board_.ReadDrop();
  drop.CaptureOn = 1;
  drop.StatusLineOn = 1;
  board_.WriteDrop(drop);

  ProgramResult r = Run({"1", "10"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string dump = Dump();
  // 80 x 25 cells of two bytes. This is fatal because the cell lookups below index the dump
  // directly.
  ASSERT_EQ(dump.size(), 4000u);

  // The status rows stand above the window; the bulletin starts on row 3.
  EXPECT_EQ(RowText(dump, 1).rfind(drop.UserName.Get().Str(), 0), 0u) << RowText(dump, 1);
  EXPECT_NE(RowText(dump, 3).find("NIGHTOWLS v1.5"), std::string::npos);
  EXPECT_EQ(RowText(dump, 5).substr(0, 12), "Nd User Name");

  CallerScreen caller;
  caller.Feed(board_.ReadBytes("NODE1/TNCAP1.CAP"));
  // The two status rows leave 23 of the 25 for the caller, so the caller's row 1 is the sysop's
  // row 3.
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      uint8_t ch = Ch(dump, row + 2, col);
      uint8_t attr = Attr(dump, row + 2, col);
      CallerCell cell = caller.Cell(row, col);
      ASSERT_EQ(cell.ch, Cp437CodePoint(ch)) << "row " << row << " col " << col;
      // A blank's colours are not compared, only that both sides show a blank.
      if (ch == ' ') continue;
      // A bright-white code resets the caller's background; the sysop keeps it.
      uint8_t expected = (attr & 0x0F) == 0x0F ? 0x0F : attr;
      // For example, 0x1F on the sysop's side must be 0x0F for the caller, while 0x1E must match
      // unchanged.
      ASSERT_EQ(cell.attr, expected) << "row " << row << " col " << col;
    }
  }
}

TEST_F(LocalBulletin, ShowsTheNewestCallersThenTheLegend) {
  DropRecord drop = board_.ReadDrop();
  // Without status rows the bulletin starts on row 1, so three callers fill rows 5-7 and the rule
  // lands on row 8.
  drop.StatusLineOn = 0;
  board_.WriteDrop(drop);
  ProgramResult r = Run({"1", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string dump = Dump();
  // Header on rows 1-4, three callers, then the dash rule and the legend.
  EXPECT_EQ(RowText(dump, 8), std::string(78, '-'));
  EXPECT_EQ(RowText(dump, 9).substr(0, 15), "(C)arrier Lost,");
  EXPECT_EQ(RowText(dump, 10), std::string(78, '-'));
  // The pause prompt has been rubbed out again.
  EXPECT_EQ(RowText(dump, 11), "");
}

TEST_F(LocalBulletin, EndsOnEnterOrSpaceOnly) {
  // The space comes last: the keys before it must not keep the session from ending normally.
  ProgramResult r = Run({"1", "2"}, "xq\\e ");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The node's directory and configuration are deleted first, so a run that depended on them could
// not pass. Run() is bypassed because it starts in the node's directory with the board's
// environment.
TEST_F(LocalBulletin, UsageBannerTouchesNoBoardFile) {
  fs::remove_all(board_.Path("NODE1"));
  fs::remove(board_.Path("CONFIG.1"));
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
    ProgramRun run;
    run.args = {OWLS_BINARY};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = CleanEnvironment();
    run.env["OWLS_SCREEN"] = "none";
    // This dump is searched as plain text. In screen.bin an attribute byte follows each character,
    // so the banner would not be found as one string.
    run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.txt");
    run.cwd = board_.Root();
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(board_.ReadBytes("screen.txt").find("Usage  : OWLS <Node> <HowMany>"),
              std::string::npos);
  }
}

TEST_F(LocalBulletin, MissingCallersFileStopsAfterTheHeader) {
  fs::remove(board_.Path("DATA/LASTCALL.DAT"));
  ProgramResult r = Run({"1", "10"});
  EXPECT_EQ(r.exit_code, 2);
  std::string dump = Dump();
  bool header = false;
  // The header may stand on any row, since this test does not set the status line that would shift
  // it.
  for (int row = 1; row <= 25; ++row) {
    header |= RowText(dump, row).find("NIGHTOWLS v1.5") != std::string::npos;
  }
  EXPECT_TRUE(header);
}

TEST_F(LocalBulletin, BadSettingStopsWithOneLine) {
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = CleanEnvironment();
  run.env["OWLS_VIDEO"] = "hercules";
  // A dump path is given so that the missing file at the end shows the program stopped without
  // writing its screen.
  run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.bin");
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("OWLS_VIDEO"), 0u) << r.err;
  // The first newline must also be the last character, which means exactly one line. Empty output
  // would slip through, as size() - 1 wraps round to npos, but the check above rejects it.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  EXPECT_FALSE(fs::exists(board_.Path("screen.bin")));
}

}  // namespace
}  // namespace owls::testing
