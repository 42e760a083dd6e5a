// The real program on a laid-out demo board, as a board runs it for a local
// session: the sysop's final screen, the capture file as the caller's
// terminal would show it, and the exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/records.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

class LocalBulletin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("owls-e2e-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ProgramRun lay;
    lay.args = {OWLS_BOARD_TOOL, "demo", dir_.string()};
    lay.env = CleanEnvironment();
    ProgramResult r = RunProgram(lay);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  DropRecord ReadDrop() {
    DropRecord d;
    std::string bytes = ReadFile((dir_ / "NODE1" / "TNDOOR.1").string());
    std::memcpy(&d, bytes.data(), sizeof d);
    return d;
  }
  void WriteDrop(const DropRecord& d) {
    std::ofstream f(dir_ / "NODE1" / "TNDOOR.1", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(&d), sizeof d);
  }

  ProgramResult Run(std::vector<std::string> args, const std::string& keys = "\\r") {
    ProgramRun run;
    run.args = {OWLS_BINARY};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = CleanEnvironment();
    run.env["SYSTEM"] = "C:\\";
    run.env["OWLS_DRIVE_C"] = dir_.string();
    run.env["OWLS_KEYS"] = keys;
    run.env["OWLS_SCREEN"] = "none";
    run.env["OWLS_SCREEN_DUMP"] = (dir_ / "screen.bin").string();
    run.cwd = (dir_ / "NODE1").string();
    return RunProgram(run);
  }

  // The sysop's final screen, 80 x 25 cells of character and attribute.
  std::string Dump() { return ReadFile((dir_ / "screen.bin").string()); }
  static uint8_t Ch(const std::string& dump, int row, int col) {
    return static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2]);
  }
  static uint8_t Attr(const std::string& dump, int row, int col) {
    return static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2 + 1]);
  }
  static std::string RowText(const std::string& dump, int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(Ch(dump, row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  fs::path dir_;
};

TEST_F(LocalBulletin, CaptureShowsTheCallerWhatTheSysopSees) {
  DropRecord drop = ReadDrop();
  drop.CaptureOn = 1;
  drop.StatusLineOn = 1;
  WriteDrop(drop);

  ProgramResult r = Run({"1", "10"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string dump = Dump();
  ASSERT_EQ(dump.size(), 4000u);

  // The status rows stand above the window; the bulletin starts on row 3.
  EXPECT_EQ(RowText(dump, 1).rfind(drop.UserName.Get().Str(), 0), 0u) << RowText(dump, 1);
  EXPECT_NE(RowText(dump, 3).find("NIGHTOWLS v1.5"), std::string::npos);
  EXPECT_EQ(RowText(dump, 5).substr(0, 12), "Nd User Name");

  CallerScreen caller;
  caller.Feed(ReadFile((dir_ / "NODE1" / "TNCAP1.CAP").string()));
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      uint8_t ch = Ch(dump, row + 2, col);
      uint8_t attr = Attr(dump, row + 2, col);
      CallerCell cell = caller.Cell(row, col);
      ASSERT_EQ(cell.ch, Cp437CodePoint(ch)) << "row " << row << " col " << col;
      if (ch == ' ') continue;
      // A bright-white code resets the caller's background; the sysop keeps it.
      uint8_t expected = (attr & 0x0F) == 0x0F ? 0x0F : attr;
      ASSERT_EQ(cell.attr, expected) << "row " << row << " col " << col;
    }
  }
}

TEST_F(LocalBulletin, ShowsTheNewestCallersThenTheLegend) {
  DropRecord drop = ReadDrop();
  drop.StatusLineOn = 0;
  WriteDrop(drop);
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
  ProgramResult r = Run({"1", "2"}, "xq\\e ");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(LocalBulletin, UsageBannerTouchesNoBoardFile) {
  fs::remove_all(dir_ / "NODE1");
  fs::remove(dir_ / "CONFIG.1");
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"1"}}) {
    ProgramRun run;
    run.args = {OWLS_BINARY};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = CleanEnvironment();
    run.env["OWLS_SCREEN"] = "none";
    run.env["OWLS_SCREEN_DUMP"] = (dir_ / "screen.txt").string();
    run.cwd = dir_.string();
    ProgramResult r = RunProgram(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(ReadFile((dir_ / "screen.txt").string()).find("Usage  : OWLS <Node> <HowMany>"),
              std::string::npos);
  }
}

TEST_F(LocalBulletin, MissingCallersFileStopsAfterTheHeader) {
  fs::remove(dir_ / "DATA" / "LASTCALL.DAT");
  ProgramResult r = Run({"1", "10"});
  EXPECT_EQ(r.exit_code, 2);
  std::string dump = Dump();
  bool header = false;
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
  run.env["OWLS_SCREEN_DUMP"] = (dir_ / "screen.bin").string();
  ProgramResult r = RunProgram(run);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("OWLS_VIDEO"), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  EXPECT_FALSE(fs::exists(dir_ / "screen.bin"));
}

}  // namespace
}  // namespace owls::testing
