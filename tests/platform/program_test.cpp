// Program end: the exit chain, the halt seam, the run-time error report;
// the command line and environment; a bad setting at start.
#include "platform/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/signal_end.h"
#include "platform/start.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

// Exit steps are plain functions with no context argument, so they note their runs here. SetUp
// clears it, or one test's steps would show up in the next.
std::vector<int> ran;
void StepOne() { ran.push_back(1); }
void StepTwo() { ran.push_back(2); }
void StepThree() { ran.push_back(3); }
// The 9 is noted before Halt, so the list shows the step was reached even though it ends the
// program itself.
void StepThatHalts() {
  ran.push_back(9);
  Halt(7);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetTestMachine();
    ran.clear();
  }
};

TEST_F(ProgramTest, ExitStepsRunOnceInTheOrderAdded) {
  AddExitStep(StepTwo);
  AddExitStep(StepOne);
  AddExitStep(StepThree);
  EXPECT_EQ(testing::HaltCode([] { Halt(3); }), 3);
  EXPECT_EQ(ran, (std::vector<int>{2, 1, 3}));
  // A second end does not run them again.
  EXPECT_EQ(testing::HaltCode([] { Halt(0); }), 0);
  EXPECT_EQ(ran, (std::vector<int>{2, 1, 3}));
}

TEST_F(ProgramTest, AStepThatEndsTheProgramLetsTheRestRun) {
  AddExitStep(StepOne);
  AddExitStep(StepThatHalts);
  AddExitStep(StepThree);
  // The step's own code 7 replaces the 0 of the first Halt, and StepThree, added after it, still
  // runs.
  EXPECT_EQ(testing::HaltCode([] { Halt(0); }), 7);
  EXPECT_EQ(ran, (std::vector<int>{1, 9, 3}));
}

TEST_F(ProgramTest, RunErrorShowsItsReportAndEndsWithTheCode) {
  Write("working");
  EXPECT_EQ(testing::HaltCode([] { RunError(2); }), 2);
  // "working" leaves the cursor partway along row 1, so the report has to start a new line, and
  // another follows it: the cursor ends at column 1 of row 3.
  EXPECT_EQ(testing::ScreenRow(2).substr(0, 29), "Runtime error 2 at 0000:0000.");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
}

// An allocation that cannot be met ends the program as run-time error 203
// with its report, as the program's own failures do, never as an abort.
TEST_F(ProgramTest, AFailedAllocationIsARunTimeError) {
  pc::EndOnOutOfMemory();
  const std::new_handler out_of_memory = std::get_new_handler();
  std::set_new_handler(nullptr);  // the other tests allocate as usual
  ASSERT_NE(out_of_memory, nullptr);
  Write("working");
  EXPECT_EQ(testing::HaltCode(out_of_memory), 203);
  EXPECT_EQ(testing::ScreenRow(2).substr(0, 31), "Runtime error 203 at 0000:0000.");
}

std::vector<pc::ProgramEnd> ends;
void RecordEnd(const pc::ProgramEnd& end) {
  ran.push_back(99);
  ends.push_back(end);
}

// The wiring's last steps come once, after the exit chain, told how the
// program ended: what the log's end line and the console are made of.
TEST_F(ProgramTest, TheHostsLastStepsComeOnceAfterTheChainToldHowItEnded) {
  const struct {
    const char* name;
    void (*end)();
    int code;
    std::string reason;
    bool written_back;
    int32_t seconds_left;
  } kCases[] = {
      {"normal end", [] { Halt(0); }, 0, "normal end", false, 0},
      {"bad setting", [] { Halt(1); }, 1, "bad setting", false, 0},
      {"run-time error", [] { RunError(5); }, 5, "run-time error", false, 0},
      {"the session's end",
       [] {
         NoteSessionEnd("idle limit", 600);
         Halt(0);
       },
       0, "idle limit", true, 600},
      {"a signal", [] { pc::EndForSignal(SIGTERM); }, 143, "signal SIGTERM", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ResetTestMachine();
    pc::ProgramHost host;
    host.last_steps = RecordEnd;
    pc::SetProgramHost(host);
    ran.clear();
    ends.clear();
    AddExitStep(StepOne);
    EXPECT_EQ(testing::HaltCode(c.end), c.code);
    EXPECT_EQ(testing::HaltCode([] { Halt(3); }), 3);  // a second end: no steps again
    EXPECT_EQ(ran, (std::vector<int>{1, 99}));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, c.code);
    EXPECT_EQ(ends[0].reason, c.reason);
    EXPECT_EQ(ends[0].written_back, c.written_back);
    EXPECT_EQ(ends[0].seconds_left, c.seconds_left);
  }
  testing::ResetTestMachine();  // the host's own again
}

TEST_F(ProgramTest, ScreenDumpAtTheEnd) {
  char dir[] = "/tmp/owls_dump_XXXXXX";
  // mkdtemp writes the final name over the X's, so dir must be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  host::Settings s;
  s.screen_dump = std::string(dir) + "/screen.bin";
  testing::ResetTestMachine(s);
  Write("dumped");
  EXPECT_EQ(testing::HaltCode([] { Halt(0); }), 0);
  FILE* f = std::fopen(s.screen_dump.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // 80 columns by 25 rows at two bytes a cell, character then attribute, make 4000. The last
  // letter of "dumped" is the sixth, at byte 5 * 2 = 10.
  std::vector<uint8_t> cells(4000);
  EXPECT_EQ(std::fread(cells.data(), 1, cells.size(), f), cells.size());
  std::fclose(f);
  EXPECT_EQ(cells[0], 'd');
  EXPECT_EQ(cells[1], 0x07);
  EXPECT_EQ(cells[10], 'd');
  unlink(s.screen_dump.c_str());
  rmdir(dir);
}

TEST_F(ProgramTest, CommandLineAndEnvironment) {
  EXPECT_EQ(ParamCount(), 0);
  EXPECT_EQ(ParamStr(1), "");
  pc::SetCommandLine({"OWLS", "1", "$0A"});
  // The program's own name is parameter 0 and is not counted. An index outside the list, even a
  // negative one, gives an empty string.
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "OWLS");
  EXPECT_EQ(ParamStr(1), "1");
  EXPECT_EQ(ParamStr(2), "$0A");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  setenv("OWLS_TEST_SYSTEM", "C:\\BBS\\", 1);
  EXPECT_EQ(GetEnv("OWLS_TEST_SYSTEM"), "C:\\BBS\\");
  unsetenv("OWLS_TEST_SYSTEM");
  EXPECT_EQ(GetEnv("OWLS_TEST_SYSTEM"), "");
}

TEST(StartPlatform, ABadSettingEndsWithOneLineAndCode1) {
  // The statement runs in a child process, so its exit and the bad variable do not touch the other
  // tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char arg0[] = "owls";
  char* argv[] = {arg0, nullptr};
  EXPECT_EXIT(
      {
        setenv("OWLS_VIDEO", "hercules", 1);
        StartPlatform(1, argv);
      },
      ::testing::ExitedWithCode(1), "OWLS_VIDEO");
}

}  // namespace
}  // namespace owls
