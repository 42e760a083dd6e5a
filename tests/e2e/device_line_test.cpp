// The real program with its COM1 wired to a serial device by path, played by
// a pty pair: the test holds the master as the caller's modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"
#include "tests/support/terminal_modes.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

// The process other than this one that has tty open.
pid_t HolderOf(const std::string& tty) {
  for (const auto& proc : fs::directory_iterator("/proc")) {
    const std::string name = proc.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == getpid()) continue;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == tty) return std::stoi(name);
    }
  }
  return -1;
}

// How the program ends; the device is put back after each.
struct Ending {
  const char* name;
  bool callers_file = true;  // without it: a run-time error after the header
  int signal = 0;            // sent at the pause prompt; else Enter there
  int exit_code = 0;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class DeviceLine : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A remote session.
    DropRecord drop = board_.ReadDrop();
    drop.LocalMode = 0;
    board_.WriteDrop(drop);
  }

  TempBoard board_;
};

TEST_P(DeviceLine, CallerGetsTheBulletinAndTheDeviceIsPutBack) {
  const Ending& e = GetParam();
  if (!e.callers_file) fs::remove(board_.Path("DATA/LASTCALL.DAT"));
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  const std::string tty = ttyname(slave);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = board_.Environment();
  run.env["OWLS_COM1"] = tty;
  run.cwd = board_.NodeDir();
  StartedProgram program(run);
  CallerEnd modem(master);
  if (e.callers_file) {
    ASSERT_TRUE(modem.ReadUntil("Space to Resume")) << program.Wait(1).err;
    EXPECT_NE(modem.received().find("Nd User Name"), std::string::npos);
    if (e.signal != 0) {
      const pid_t pid = HolderOf(tty);
      ASSERT_GT(pid, 0);
      kill(pid, e.signal);
    } else {
      modem.Type("\r");
    }
  }
  const ProgramResult r = program.Wait();
  EXPECT_EQ(r.exit_code, e.exit_code) << r.err;
  EXPECT_TRUE(modem.ReadUntil("NIGHTOWLS v1.5", 5)) << "the header, whatever the end";
  if (e.exit_code == 0) {
    EXPECT_EQ(r.err, "");
  }

  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Endings, DeviceLine,
                         ::testing::Values(Ending{"Enter"}, Ending{"RunTimeError", false, 0, 2},
                                           Ending{"Sigterm", true, SIGTERM, 128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace owls::testing
