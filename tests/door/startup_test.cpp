/*
 * Tests door start-up and shutdown through what they leave behind: the screen, the Session and
 * Writer state, the capture file, the drop file and the exit code. The fixture's Start prepares a
 * machine with node 1, Init writes the two records to a temporary board and runs DoorInit, and
 * shutdown tests then read the drop file back. Records and environment have to be set before
 * DoorInit, while changes meant for shutdown go into Session.Drop. Table tests call Start again
 * for each case, which does not reset config_ or drop_.
 */
#include "door/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "door/capture.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/program.h"
#include "tests/support/board_fixture.h"
#include "tests/support/door_start.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::AdvanceTicks;
using testing::CellAttr;
using testing::CellChar;
using testing::HaltCode;
using testing::MakeConfig;
using testing::MakeDrop;
using testing::PutText;
using testing::ScreenRow;
using testing::TempBoard;

// Relative to the temporary board; the program knows the same file by a DOS name such as
// C:\NODE1\TNDOOR.1. The final 1 is the node number.
constexpr const char* kDropPath = "NODE1/TNDOOR.1";
constexpr const char* kCapturePath = "NODE1/TNCAP1.CAP";
constexpr const char* kInvalidNode = "\xFE Invalid Node Number!";
constexpr const char* kNoSystem =
    "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
    "\xFE Example: SET SYSTEM=C:\\BBS\\";

// A text as the console shows it from column 1: each line cut into rows of
// 80 cells, the last one padded with blanks.
std::vector<std::string> Rows(const std::string& text) {
  // The inner loop runs at least once, so an empty line still gives one blank row, while a line of
  // exactly 80 characters gives one row and not two.
  std::vector<std::string> rows;
  size_t start = 0;
  while (true) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    do {
      std::string row = line.substr(0, 80);
      // The erase comes before the padding, while row.size() is still the number of characters
      // really taken from the line.
      line.erase(0, row.size());
      row.resize(80, ' ');
      rows.push_back(row);
    } while (!line.empty());
    if (end == std::string::npos) return rows;
    start = end + 2;
  }
}

// The raw image of the record, so a comparison covers its reserved bytes as well as the named
// fields.
std::string Bytes(const DropRecord& drop) {
  return std::string(reinterpret_cast<const char*>(&drop), sizeof drop);
}

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : config_(MakeConfig()), drop_(MakeDrop()) {}
  void SetUp() override { Start(); }
  // Session holds the handle of the capture file, so the file is closed before Session is cleared.
  void TearDown() override {
    testing::CloseLeftOpen(Session.CaptureFile);
    Session = {};
  }

  // The machine as the program's start leaves it before door start-up: the
  // port interface and the driver in place, the screen cleared.
  void Start(const host::Settings& settings = host::Settings(), uint32_t ticks = 0) {
    testing::ResetForDoorStart(settings, ticks);
    board_.Enter();
    SetNode("1");
    ClrScr();
  }

  void SetNode(const std::string& node) { pc::SetCommandLine({"OWLS", node, "10"}); }

  // Overwrites both files from the fixture's records, so a test changes config_ or drop_ before
  // this runs.
  void LayBoard() {
    board_.WriteConfig(config_);
    board_.WriteDrop(drop_);
  }

  // Gives nullopt if DoorInit returns, otherwise the code it halted with.
  std::optional<int> Init() {
    LayBoard();
    return HaltCode([] { DoorInit(); });
  }

  // Reads back what shutdown wrote. A file of the wrong size is reported but still copied, up to
  // the size of the record; after a short file the remaining fields are zero.
  DropRecord WrittenDrop() {
    DropRecord d{};
    std::string bytes = board_.ReadBytes(kDropPath);
    EXPECT_EQ(bytes.size(), sizeof d);
    bytes.copy(reinterpret_cast<char*>(&d), sizeof d);
    return d;
  }

  TempBoard board_;
  NodeConfig config_;
  DropRecord drop_;
};

// One way for start-up to fail: the node argument, the SYSTEM variable, which of the two files
// exist, the drop file directory and the message expected below the heading.
struct FatalCase {
  const char* what;
  std::string node;
  std::optional<std::string> system;  // nullopt: not set
  bool config, drop;
  std::string drop_dir;
  std::string message;
};

TEST_F(StartupTest, FailuresShowTheFatalScreenAndEndWithZero) {
  const std::string a76(76, 'A'), a77(77, 'A'), a80(80, 'A');
  const std::string not_found = "\xFE File Not Found: ";
  const FatalCase cases[] = {
      {"node 0", "0", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node 256", "256", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node $100", "$100", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node -1", "-1", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node $FFFFFFFF", "$FFFFFFFF", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node 1x", "1x", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node $", "$", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"node empty", "", "C:\\", true, true, "C:\\NODE1", kInvalidNode},
      {"a 1 past the 80th character", std::string(80, '0') + "1", "C:\\", true, true, "C:\\NODE1",
       kInvalidNode},
      {"node before SYSTEM", "0", std::nullopt, false, false, "", kInvalidNode},
      {"SYSTEM not set", "1", std::nullopt, false, false, "", kNoSystem},
      {"SYSTEM empty", "1", "", false, false, "", kNoSystem},
      {"configuration, upper-cased, doubled separator", "1", "c:\\bbs", false, false, "",
       not_found + "C:\\BBS\\\\CONFIG.1"},
      {"SYSTEM ending in a backslash", "1", "C:\\BBS\\", false, false, "",
       not_found + "C:\\BBS\\\\CONFIG.1"},
      {"configuration before drop file", "1", "C:\\", false, false, "",
       not_found + "C:\\\\CONFIG.1"},
      {"node 255", "255", "C:\\", false, false, "", not_found + "C:\\\\CONFIG.255"},
      {"node $FF", "$FF", "C:\\", false, false, "", not_found + "C:\\\\CONFIG.255"},
      {"SYSTEM of 79 characters", "1", "C:\\" + a76, false, false, "",
       not_found + "C:\\" + a76 + "\\\\CONFIG.1"},
      {"SYSTEM of 80 characters gets no backslash", "1", "C:\\" + a77, false, false, "",
       not_found + "C:\\" + a77 + "\\CONFIG.1"},
      {"SYSTEM cut to 80 characters", "1", "C:\\" + a80, false, false, "",
       not_found + "C:\\" + a77 + "\\CONFIG.1"},
      {"drop file, upper-cased", "1", "C:\\", true, false, "c:\\node1",
       not_found + "C:\\NODE1\\TNDOOR.1"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    SetNode(c.node);
    // An unset variable and an empty one are set up differently but lead to the same message.
    if (c.system) {
      setenv("SYSTEM", c.system->c_str(), 1);
    } else {
      unsetenv("SYSTEM");
    }
    // Files written for an earlier case are removed, so that a false config or drop flag really
    // means a missing file.
    std::remove(board_.Path("CONFIG.1").c_str());
    std::remove(board_.Path(kDropPath).c_str());
    NodeConfig config = MakeConfig();
    PutText(config.DropFileDir, c.drop_dir);
    if (c.config) board_.WriteConfig(config);
    if (c.drop) board_.WriteDrop(drop_);
    // Text that must be gone afterwards: the heading has to appear on row 1, so the fatal screen
    // clears what was there.
    WriteLn("left by the bulletin");

    EXPECT_EQ(HaltCode([] { DoorInit(); }), 0);
    EXPECT_EQ(ScreenRow(1).substr(0, 30), "Tarn DoorKit (Uart) v1.0 BETA ");
    EXPECT_EQ(ScreenRow(2), std::string(75, '-') + std::string(5, ' '));
    // The message can take several rows. With the 79-character SYSTEM it is 18 + 79 + 10 = 107
    // characters and wraps after 80, and the row below it has to be blank.
    std::vector<std::string> rows = Rows(c.message);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ScreenRow(3 + i), rows[i]) << i;
    EXPECT_EQ(ScreenRow(3 + rows.size()), std::string(80, ' '));
    EXPECT_EQ(Session.CaptureFile.handle, -1);
  }
}

// A backslash is added only where none is present. The directory keeps its case, unlike the
// upper-cased file names in the error messages.
TEST_F(StartupTest, BoardDirEndsInOneBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:", "C:\\"}, {"C:\\", "C:\\"}, {"c:\\", "c:\\"}};
  for (const auto& [system, board_dir] : cases) {
    Start();
    setenv("SYSTEM", system, 1);
    EXPECT_EQ(Init(), std::nullopt) << system;
    EXPECT_EQ(Session.BoardDir, board_dir) << system;
  }
}

// The argument has 81 characters and the x is the last, so it is cut off and 79 zeros and a 1
// remain. In the failure table a 1 in that place is lost too, which leaves node 0.
TEST_F(StartupTest, NodeNumberFromTheFirst80Characters) {
  SetNode(std::string(79, '0') + "1x");
  EXPECT_EQ(Init(), std::nullopt);
  EXPECT_EQ(Session.NodeNumber, 1);
}

TEST_F(StartupTest, SessionClockStartsAtInit) {
  Start(host::Settings(), 5000);
  // Set beforehand so that the last check proves DoorInit clears it, not that it was clear
  // already.
  Session.TimeWarningGiven = true;
  EXPECT_EQ(Init(), std::nullopt);
  EXPECT_EQ(Session.SessionStartTicks, 5000u);
  EXPECT_EQ(Session.LastKeyTicks, 5000u);
  EXPECT_EQ(Session.StatusRefreshTicks, 5000u);
  EXPECT_FALSE(Session.TimeWarningGiven);
}

// The comparison is exact: lower case, a shorter text and a trailing blank all fall back to ASC.
TEST_F(StartupTest, EmulationIsAnsiOnlyForExactlyAns) {
  const std::pair<const char*, const char*> cases[] = {
      {"ANS", "ANS"}, {"ans", "ASC"}, {"ASC", "ASC"}, {"AN", "ASC"}, {"", "ASC"}, {"AN ", "ASC"}};
  for (const auto& [emulation, session] : cases) {
    Start();
    PutText(drop_.Emulation, emulation);
    EXPECT_EQ(Init(), std::nullopt) << emulation;
    EXPECT_EQ(Session.SessionEmulation, session) << emulation;
  }
}

// A cursor position before start-up and the place of the next character after it, both in
// whole-screen coordinates.
struct CursorCase {
  bool status_on;
  int rows;
  int x, y;                   // the console cursor before start-up
  int next_row, next_column;  // where the next character lands on the screen
};

// With the status line on, a cursor at row 3 or below keeps its place, so 5,10 stays, and one in
// the status rows moves to row 3, column 1. With it off the row is kept but the column becomes 1,
// and row 1 moves down to row 2.
TEST_F(StartupTest, WindowAndCursorFollowTheStatusLine) {
  const CursorCase cases[] = {
      {true, 25, 1, 1, 3, 1},    {false, 25, 1, 1, 2, 1},   {true, 25, 5, 10, 10, 5},
      {false, 25, 5, 10, 10, 1}, {true, 25, 7, 2, 3, 1},    {true, 25, 1, 25, 25, 1},
      {true, 50, 1, 1, 3, 1},    {false, 50, 9, 50, 50, 1},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "status " << c.status_on << " rows " << c.rows << " at " << c.x << "," << c.y);
    host::Settings settings;
    settings.rows = c.rows;
    Start(settings);
    drop_.StatusLineOn = c.status_on;
    GotoXY(c.x, c.y);
    ASSERT_EQ(Init(), std::nullopt);

    // The writer tracks the position from before start-up, even where the next character lands
    // elsewhere: for 7,2 it holds 7 and 2 although the Z appears at row 3, column 1.
    EXPECT_EQ(Writer.TrackedColumn, c.x);
    EXPECT_EQ(Writer.TrackedRow, c.y);
    EXPECT_EQ(Session.ScreenRows, c.rows);
    WriteChar('Z');
    EXPECT_EQ(CellChar(c.next_row, c.next_column), 'Z');

    // The status rows in white on blue, the window below them to the bottom.
    int top = c.status_on ? 3 : 1;
    // Compares two truth values, so a blue status row that appears with the status line off fails
    // as well.
    EXPECT_EQ(CellAttr(1, 1) == 0x1F, c.status_on);
    if (c.status_on) {
      EXPECT_EQ(ScreenRow(1).substr(0, 10), "John Smith");
      EXPECT_EQ(CellAttr(2, 80), 0x1F);
    }
    // GotoXY now counts from the window's top left corner, so 1,1 is screen row 3 under a status
    // line. The last window row is c.rows - top + 1: with 50 rows that is 48, which is screen row
    // 50.
    GotoXY(1, 1);
    WriteChar('T');
    EXPECT_EQ(CellChar(top, 1), 'T');
    GotoXY(1, c.rows - top + 1);
    WriteChar('B');
    EXPECT_EQ(CellChar(c.rows, 1), 'B');
  }
}

TEST_F(StartupTest, CaptureFileCreatedEmpty) {
  drop_.CaptureOn = 1;
  ASSERT_EQ(Init(), std::nullopt);
  EXPECT_GE(Session.CaptureFile.handle, 0);
  struct stat st;
  ASSERT_EQ(stat(board_.Path(kCapturePath).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// New text goes after what the file already held, and the escape sequence and the backspace are
// stored as they are. Halt(0) stands for the normal program end, where buffered text has to reach
// the file.
TEST_F(StartupTest, CaptureFileContinuedAndFlushedAtTheNormalEnd) {
  drop_.CaptureOn = 1;
  board_.WriteBytes(kCapturePath, "old session\r\n");
  ASSERT_EQ(Init(), std::nullopt);
  AppendCapture("\x1b[2Jnew\b");
  EXPECT_EQ(HaltCode([] { Halt(0); }), 0);
  EXPECT_EQ(board_.ReadBytes(kCapturePath), "old session\r\n\x1b[2Jnew\b");
}

// A capture file on a full disk: what is still buffered at the normal end
// cannot be written, and the program says so instead of ending with 0.
TEST_F(StartupTest, CaptureTextLostAtTheEndIsAnError) {
  drop_.CaptureOn = 1;
  // The link lets the file open normally while every write to it fails for lack of space. Start-up
  // therefore succeeds and the failure comes with the first flush.
  ASSERT_EQ(symlink("/dev/full", board_.Path(kCapturePath).c_str()), 0);
  ASSERT_EQ(Init(), std::nullopt);
  AppendCapture("lost");
  EXPECT_EQ(HaltCode([] { Halt(0); }), 101);
}

TEST_F(StartupTest, CaptureWriteFailureStopsAtOnce) {
  drop_.CaptureOn = 1;
  ASSERT_EQ(symlink("/dev/full", board_.Path(kCapturePath).c_str()), 0);
  ASSERT_EQ(Init(), std::nullopt);
  // 100 texts of 255 characters, 25500 bytes, are more than the buffer takes. The lambda never
  // calls Halt, so the code must come from AppendCapture itself.
  EXPECT_EQ(HaltCode([] {
              for (int i = 0; i < 100; ++i) AppendCapture(Text(std::string(255, 'x')));
            }),
            101);
}

TEST_F(StartupTest, FileFailuresStopWithTheErrorNumber) {
  // The prepare function gets both the configuration and the board, since one case changes a
  // record and the others change the mode of a file.
  struct Case {
    const char* what;
    void (*prepare)(NodeConfig& config, TempBoard& board);
    int exit_code;
  };
  const Case cases[] = {
      {"capture directory missing",
       [](NodeConfig& config, TempBoard&) { PutText(config.CaptureDir, "C:\\GONE"); }, 3},
      {"read-only drop file",
       [](NodeConfig&, TempBoard& board) { chmod(board.Path(kDropPath).c_str(), 0444); }, 5},
      {"read-only node configuration",
       [](NodeConfig&, TempBoard& board) { chmod(board.Path("CONFIG.1").c_str(), 0444); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    // An earlier case can leave a read-only file behind. Removing it first lets the new one be
    // written with ordinary permissions.
    std::remove(board_.Path(kDropPath).c_str());
    std::remove(board_.Path("CONFIG.1").c_str());
    NodeConfig config = MakeConfig();
    DropRecord drop = MakeDrop();
    drop.CaptureOn = 1;
    c.prepare(config, board_);  // files not there yet: only the records change
    board_.WriteConfig(config);
    board_.WriteDrop(drop);
    // Called again now that the files exist, so that the mode changes take effect. The first call
    // had to come before the writing, or the changed capture directory would not be in the file.
    c.prepare(config, board_);
    EXPECT_EQ(HaltCode([] { DoorInit(); }), c.exit_code);
  }
}

struct ShutdownTimeCase {
  int32_t time_left;
  uint32_t start_ticks, ticks;
  int32_t written;
};

// 200 ticks at about 18.2 a second are 10.99 seconds, counted as 10, so 3600 becomes 3590 and 5
// becomes -5 with no stop at zero. In the last case the clock passes its daily limit of 1573040
// ticks and restarts: 40 ticks before midnight and 160 after are still 200.
TEST_F(StartupTest, ShutdownWritesTheSecondsLeft) {
  const ShutdownTimeCase cases[] = {
      {3600, 0, 0, 3600},
      {3600, 0, 200, 3590},        // 10.99 seconds
      {5, 0, 200, -5},             // run out
      {3600, 1573000, 200, 3590},  // across midnight
  };
  for (const ShutdownTimeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time_left << " at " << c.start_ticks << "+" << c.ticks);
    Start(host::Settings(), c.start_ticks);
    drop_.TimeLeft = c.time_left;
    ASSERT_EQ(Init(), std::nullopt);
    // The clock moves between start-up and shutdown, so the whole advance counts as session time.
    AdvanceTicks(c.ticks);
    ASSERT_EQ(HaltCode([] { DoorShutdown(); }), std::nullopt);
    EXPECT_EQ(WrittenDrop().TimeLeft, c.written);
  }
}

TEST_F(StartupTest, ShutdownWritesTheSwitchesBackAndKeepsTheRest) {
  // Gives the reserved bytes a recognisable pattern, so that bytes lost or moved on the way
  // through Session show up in the comparison.
  for (size_t i = 0; i < sizeof drop_.Reserved766; ++i) drop_.Reserved766[i] = uint8_t(i);
  // Any value but 0 counts as on, so toggling 2 gives 0 and not 3 or 1.
  drop_.FlagS = 2;
  ASSERT_EQ(Init(), std::nullopt);
  ToggleFlag(Session.Drop.FlagS);
  ToggleFlag(Session.Drop.FlagC);
  ToggleFlag(Session.Drop.FlagF);
  ToggleFlag(Session.Drop.StatusLineOn);
  SetFlag(Session.Drop.SysopChatted, true);
  SetFlag(Session.Drop.CarrierLost, true);
  ASSERT_EQ(HaltCode([] { DoorShutdown(); }), std::nullopt);

  // Starts from the record that was laid on the board and changes the switches alone. No ticks
  // pass in this test, so TimeLeft has to come back unchanged too.
  DropRecord expected = drop_;
  expected.FlagS = 0;
  expected.FlagC = 1;
  expected.FlagF = 1;
  expected.StatusLineOn = 0;
  expected.SysopChatted = 1;
  expected.CarrierLost = 1;
  EXPECT_EQ(Bytes(WrittenDrop()), Bytes(expected));
}

// Shutdown writes the complete record from memory and does not depend on the old file, so the new
// one equals the record read at the start.
TEST_F(StartupTest, ShutdownCreatesARemovedDropFile) {
  ASSERT_EQ(Init(), std::nullopt);
  ASSERT_EQ(std::remove(board_.Path(kDropPath).c_str()), 0);
  ASSERT_EQ(HaltCode([] { DoorShutdown(); }), std::nullopt);
  EXPECT_EQ(Bytes(WrittenDrop()), Bytes(drop_));
}

TEST_F(StartupTest, ShutdownClosesTheCaptureFile) {
  drop_.CaptureOn = 1;
  ASSERT_EQ(Init(), std::nullopt);
  AppendCapture("bye");
  ASSERT_EQ(HaltCode([] { DoorShutdown(); }), std::nullopt);
  // The handle is back at -1, the value for no open file, and the buffered text is on disk without
  // a Halt. The CaptureOn switch itself stays set in the drop file.
  EXPECT_EQ(Session.CaptureFile.handle, -1);
  EXPECT_EQ(board_.ReadBytes(kCapturePath), "bye");
  EXPECT_EQ(WrittenDrop().CaptureOn, 1);
}

TEST_F(StartupTest, FailedWriteBackKeepsTheOldDropFile) {
  ASSERT_EQ(Init(), std::nullopt);
  const std::string before = board_.ReadBytes(kDropPath);
  // Done after Init, because start-up itself stops with 5 on a read-only drop file.
  ASSERT_EQ(chmod(board_.Path(kDropPath).c_str(), 0444), 0);
  // Makes the record in memory differ from the file, so that a write that went through in spite of
  // the error would be noticed.
  Session.Drop.TimeLeft = 1;
  EXPECT_EQ(HaltCode([] { DoorShutdown(); }), 5);
  EXPECT_EQ(board_.ReadBytes(kDropPath), before);
}

}  // namespace
}  // namespace owls
