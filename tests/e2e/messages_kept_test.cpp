// No message for the sysop is lost: on a terminal the final screen stays on
// the normal screen as text; a smaller terminal is told and still shows the
// row being written; a stdio door's caller never gets a message meant for
// the sysop, which goes to the log instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// Polls up to 500 times with 20 ms between, so it gives up after about ten seconds plus whatever
// done itself takes. A false return means the condition was not met at any poll.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class MessagesKept : public ::testing::Test {
 protected:
  // Each test gets a freshly laid out board, so one may delete a data file without disturbing the
  // next.
  void SetUp() override { ASSERT_EQ(board_.LayOutDemo().exit_code, 0); }

  // The program in a tmux pane of its own, until it has ended there.
  std::string RunInPane(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, int rows = 25,
                        const std::function<void(TmuxPane&)>& meanwhile = {}) {
    // env -i starts the program with nothing but TERM and the given map, so a variable erased from
    // the map is truly unset. The pane's own shell expands $TERM, which keeps the value tmux gave
    // it.
    std::string line = "cd " + ShellQuote(board_.NodeDir()) + " && env -i TERM=\"$TERM\"";
    for (const auto& [name, value] : env) line += " " + ShellQuote(name + "=" + value);
    line += " " + ShellQuote(OWLS_BINARY);
    for (const std::string& arg : args) line += " " + ShellQuote(arg);
    // The echo follows a semicolon, not &&, so it runs after a failure too. Its exit-N text both
    // marks the end for the wait below and carries the status to the callers' checks.
    TmuxPane pane(line + "; echo exit-$?", rows);
    EXPECT_TRUE(pane.Started());
    // Runs while the program is still up. A program that pauses has to be released here, or the
    // wait for exit-N times out.
    if (meanwhile) meanwhile(pane);
    EXPECT_TRUE(WaitFor([&] { return pane.History().find("exit-") != std::string::npos; }))
        << pane.History();
    // Zero means the pane is back on the normal screen, so the history returned next is what the
    // sysop is left looking at.
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
    return pane.History();
  }

  TempBoard board_;
};

TEST_F(MessagesKept, TheFinalScreenStaysOnTheTerminal) {
  const std::map<std::string, std::string> board = board_.Environment();
  std::map<std::string, std::string> without_system = board;
  without_system.erase("SYSTEM");

  std::string shown = RunInPane({}, board);
  // Ending the expected text with exit-0 checks two things at once: the status, and that nothing
  // was printed between the last message line and the shell's echo.
  EXPECT_NE(shown.find("Usage  : OWLS <Node> <HowMany>\nExample: OWLS 1 50\nexit-0"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("NightOwls last-callers bulletin"), std::string::npos);

  shown = RunInPane({"1", "10"}, without_system);
  EXPECT_NE(shown.find("Tarn DoorKit (Uart) v1.0 BETA - OWLS door kit\n-----"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("■ You Must have enviroment SYSTEM set to point to your bbs path!\n"
                       "■ Example: SET SYSTEM=C:\\BBS\\\nexit-0"),
            std::string::npos)
      << shown;

  // Done last because the runs above share this board and it stays without the file from here on.
  fs::remove(board_.Path("DATA/LASTCALL.DAT"));
  shown = RunInPane({"1", "10"}, board);
  EXPECT_NE(shown.find("Runtime error 2 at 0000:0000.\nexit-2"), std::string::npos) << shown;
}

TEST_F(MessagesKept, ASmallerTerminalIsToldAndShowsThePausePrompt) {
  std::map<std::string, std::string> env = board_.Environment();
  const std::string shown = RunInPane({"1", "15"}, env, 24, [](TmuxPane& pane) {
    // The view follows the cursor down to the prompt on the 25th row.
    EXPECT_TRUE(WaitFor([&] {
      // Rows are indexed from 0, so 23 is the bottom of a 24-row pane. Finding the prompt there
      // means the view has moved down by one row.
      return pane.Rows()[23].find("Space to Resume") == 0 || pane.Rows()[23].find("(Pause)") == 0;
    })) << pane.Text();
    EXPECT_EQ(pane.Format("#{cursor_y}"), "23");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    pane.Keys({"Enter"});
  });
  const size_t note = shown.find(
      "Terminal 80x24 is smaller than the screen's 80x25: the view follows the cursor.\n");
  EXPECT_NE(note, std::string::npos) << shown;
  EXPECT_LT(note, shown.find("Karin Lindqvist")) << "before the drawing began";
}

// A stdio door whose standard error is its caller's pty too.
class StdioDoor : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(board_.LayOutDemo().exit_code, 0); }

  // What the caller received, and the exit code.
  std::string Run(std::map<std::string, std::string> settings, int& code) {
    int master = -1, slave = -1;
    CallerPty(&master, &slave);
    ProgramRun run;
    // The shell receives the binary as $0 and joins standard error to standard output, so a stray
    // message would show up in what the caller received. With exec the program replaces the shell,
    // and its exit code is the one reported.
    run.args = {"/bin/sh", "-c", "exec \"$0\" 1 10 2>&1", OWLS_BINARY};
    run.env = board_.Environment();
    run.env["OWLS_COM1"] = "stdio";
    run.env["OWLS_LOG"] = board_.Path("owls.log");
    // Applied after the defaults, so a case can replace OWLS_LOG itself.
    for (const auto& [name, value] : settings) run.env[name] = value;
    // SYSTEM in the settings acts only as a flag: whatever its value, the variable is removed.
    if (settings.contains("SYSTEM")) run.env.erase("SYSTEM");
    run.cwd = board_.NodeDir();
    run.stdin_fd = slave;
    run.stdout_fd = -2;
    StartedProgram program(run);
    // While this copy stayed open, the master would see no end of input after the program exits,
    // and ReadToEnd would run to its limit.
    close(slave);
    CallerEnd caller(master);
    caller.ReadToEnd(20);
    code = program.Wait(20).exit_code;
    return caller.received();
  }

  TempBoard board_;
};

TEST_F(StdioDoor, NeverGetsAMessageMeantForTheSysop) {
  const struct {
    std::map<std::string, std::string> settings;
    int code;
    // Left empty where OWLS_LOG points away from the board's owls.log, which skips the log check.
    std::string logged;
  } cases[] = {
      {{{"OWLS_VIDEO", "hercules"}}, 1, "OWLS_VIDEO: hercules: must be"},
      {{{"OWLS_COM2", "stdio,bogus"}}, 1, "OWLS_COM2: stdio,bogus: "},
      {{{"OWLS_LOG", "/nonexistent/owls.log"}}, 1, ""},
      {{{"OWLS_LOG", "/dev/stdout"}}, 1, ""},  // the log is never the caller's line
      {{{"OWLS_LOG", "/dev/full"}}, 1, ""},
      {{{"SYSTEM", ""}}, 0, "■ You Must have enviroment SYSTEM set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.begin()->first);
    // A log left by the previous case could otherwise satisfy this one's search.
    fs::remove(board_.Path("owls.log"));
    int code = -1;
    EXPECT_EQ(Run(c.settings, code), "");
    EXPECT_EQ(code, c.code);
    if (!c.logged.empty()) {
      EXPECT_NE(board_.ReadBytes("owls.log").find(c.logged), std::string::npos)
          << board_.ReadBytes("owls.log");
    }
  }
}

// The counterpart of the cases above: here standard error is captured apart from the caller's
// socket, so the message may go there.
TEST(StdioDoorApart, TellsStandardErrorWhenItIsNotTheCallersLine) {
  TempBoard board;
  ASSERT_EQ(board.LayOutDemo().exit_code, 0);
  int fds[2];
  CallerSocketPair(fds);
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = board.Environment();
  run.env.erase("SYSTEM");
  run.env["OWLS_COM1"] = "stdio";
  run.stdin_fd = fds[1];
  run.stdout_fd = -2;
  run.cwd = board.NodeDir();
  StartedProgram program(run);
  close(fds[1]);
  CallerEnd caller(fds[0]);
  caller.ReadToEnd(20);
  ProgramResult r = program.Wait(20);
  EXPECT_EQ(caller.received(), "");
  EXPECT_EQ(r.exit_code, 0);
  // Compared whole, so any extra line on standard error fails the test as well.
  EXPECT_EQ(r.err,
            "■ You Must have enviroment SYSTEM set to point to your bbs path!\n"
            "■ Example: SET SYSTEM=C:\\BBS\\\n");
}

}  // namespace
}  // namespace owls::testing
