// owls-door end to end, as a board runs it: a DOOR32.SYS naming the caller's
// socket as its handle, and one with handle -1 and the caller on standard
// input and output (a pty). The caller's screen, as libvterm renders it, is
// the bulletin, cell for cell the one that owls alone shows on the same
// node's files. A board that hands the door the caller on every descriptor
// gets no sysop's screen on any of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrompt = "Space to Resume";

enum class Wiring { kSocketHandle, kStdioPty };

class DoorLauncherBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "owls-door-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    board_ = dir_ + "/owls";
    ASSERT_EQ(LayOutDemo(board_).exit_code, 0);
    ProgramRun init;
    init.args = {OWLS_BOARD_TOOL, "init", board_};
    init.env = CleanEnvironment();
    ASSERT_EQ(RunProgram(init).exit_code, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, board_;
};

class DoorLauncherCaller : public DoorLauncherBoard, public ::testing::WithParamInterface<Wiring> {
 protected:
  // Starts run with the caller's end of its line: a socket pair handed over
  // as descriptor `handle`, or a pty on fds 0 and 1.
  std::string Session(ProgramRun run, Wiring wiring,
                      const std::function<void(ProgramRun&, int)>& name_line) {
    int fds[2];
    if (wiring == Wiring::kSocketHandle) {
      CallerSocketPair(fds);
      run.keep_fds = {fds[1]};
      name_line(run, fds[1]);
    } else {
      CallerPty(&fds[0], &fds[1]);
      run.stdin_fd = fds[1];
      run.stdout_fd = -2;
      name_line(run, -1);
    }
    StartedProgram program(run);
    close(fds[1]);
    CallerEnd caller(fds[0]);
    EXPECT_TRUE(caller.ReadUntil(kPrompt)) << program.Wait().err;
    // The rest of the prompt (its colon, its colours) may come a read later.
    while (caller.ReadAtLeast(caller.received().size() + 1, 0.3)) {
    }
    const std::string got = caller.received();
    caller.Type("\r");
    caller.ReadToEnd(5);
    ProgramResult r = program.Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return got;
  }
};

TEST_P(DoorLauncherCaller, TheCallerSeesTheBulletin) {
  const Wiring wiring = GetParam();
  const std::string drop_file = dir_ + "/DOOR32.SYS";
  ProgramRun door;
  door.args = {OWLS_DOOR_TOOL, "--board", board_, drop_file, "12"};
  door.env = CleanEnvironment();
  door.cwd = dir_;
  const std::string through_door = Session(door, wiring, [&](ProgramRun&, int handle) {
    std::ofstream(drop_file, std::ios::binary)
        << "2\r\n"
        << handle << "\r\n38400\r\nTest BBS\r\n7\r\nKarin Lindqvist\r\nKarin\r\n"
        << "50\r\n60\r\n1\r\n1\r\n";
  });

  // owls alone, on the node's files as owls-door laid them.
  ProgramRun alone;
  alone.args = {OWLS_BINARY, "1", "12"};
  alone.env = CleanEnvironment();
  alone.env["SYSTEM"] = "C:\\";
  alone.env["OWLS_DRIVE_C"] = board_;
  alone.cwd = board_ + "/NODE1";
  const std::string by_itself = Session(alone, wiring, [](ProgramRun& run, int handle) {
    run.env["OWLS_COM1"] = handle >= 0 ? "fd:" + std::to_string(handle) : "stdio";
  });

  CallerScreen door_screen, own_screen;
  door_screen.Feed(through_door);
  own_screen.Feed(by_itself);
  bool coloured = false;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const CallerCell a = door_screen.Cell(row, col), b = own_screen.Cell(row, col);
      ASSERT_EQ(a.ch, b.ch) << "row " << row << " col " << col;
      ASSERT_EQ(a.attr, b.attr) << "row " << row << " col " << col;
      coloured = coloured || (a.ch != ' ' && a.attr != 0x07);
    }
  }
  EXPECT_TRUE(coloured);  // an ANSI caller, as the drop file says
  std::string all;
  for (int row = 1; row <= 25; ++row) all += door_screen.RowText(row) + "\n";
  // The demo board's newest callers, and the prompt.
  EXPECT_NE(all.find("Jo"), std::string::npos) << all;
  EXPECT_NE(all.find("Llanfairpwllgwyngyl "), std::string::npos) << all;
  EXPECT_NE(all.find(kPrompt), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(Boards, DoorLauncherCaller,
                         ::testing::Values(Wiring::kSocketHandle, Wiring::kStdioPty),
                         [](const ::testing::TestParamInfo<Wiring>& info) {
                           return info.param == Wiring::kSocketHandle ? "SocketHandle" : "StdioPty";
                         });

// A WWIV chain in STDIO mode: the door's standard input, output and error a
// pty that the board relays to the caller, and the caller's socket left open
// in the door besides, named by WWIV's DOOR32.SYS. The door takes the socket;
// the sysop's screen reaches the pty only when the sysop asks for it there.
TEST_F(DoorLauncherBoard, TheBoardsPtyGetsNoSysopScreenUnlessAskedFor) {
  struct Case {
    const char* screen;  // OWLS_SCREEN, nullptr: unset
    bool drawn;
  } const kCases[] = {{nullptr, false}, {"", false}, {"tty", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.screen == nullptr ? "unset" : c.screen);
    int socket[2], master, slave;
    CallerSocketPair(socket);
    CallerPty(&master, &slave);
    const std::string drop_file = dir_ + "/door32.sys";
    std::ofstream(drop_file, std::ios::binary)
        << "0\n"
        << socket[1] << "\n38400\nWWIV 5.9.0.3921\n1\nKarin Lindqvist\nKARIN\n50\n3540\n1\n1\n";
    ProgramRun run;
    run.args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", OWLS_DOOR_TOOL, "--board", board_,
                drop_file, "12"};
    run.env = CleanEnvironment();
    if (c.screen != nullptr) run.env["OWLS_SCREEN"] = c.screen;
    run.stdin_fd = slave;
    run.stdout_fd = -2;
    run.keep_fds = {socket[1]};
    StartedProgram program(run);
    close(slave);
    close(socket[1]);
    CallerEnd caller(socket[0]), pty(master);
    ASSERT_TRUE(caller.ReadUntil(kPrompt)) << program.Wait().err;
    caller.Type("\r");
    caller.ReadToEnd(5);
    EXPECT_EQ(program.Wait().exit_code, 0);
    pty.ReadToEnd(5);
    const std::string head = pty.received().substr(0, 300);
    if (c.drawn) {
      EXPECT_NE(pty.received().find("KARIN"), std::string::npos) << head;  // its status line
    } else {
      EXPECT_TRUE(pty.received().empty()) << head;
    }
  }
}

}  // namespace
}  // namespace owls::testing
