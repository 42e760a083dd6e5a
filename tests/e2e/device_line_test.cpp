// The real program with its COM1 wired to a serial device by path, played by
// a pty pair: the test holds the master as the caller's modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/records.h"
#include "tests/support/caller_line.h"
#include "tests/support/run_program.h"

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
    dir_ = fs::temp_directory_path() /
           ("owls-e2e-device-" + std::to_string(getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    ProgramRun lay;
    lay.args = {OWLS_BOARD_TOOL, "demo", dir_.string()};
    lay.env = CleanEnvironment();
    ASSERT_EQ(RunProgram(lay).exit_code, 0);
    // A remote session.
    const fs::path drop_path = dir_ / "NODE1" / "TNDOOR.1";
    DropRecord drop;
    std::string bytes = ReadFile(drop_path.string());
    ASSERT_EQ(bytes.size(), sizeof drop);
    std::memcpy(&drop, bytes.data(), sizeof drop);
    drop.LocalMode = 0;
    std::ofstream(drop_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(&drop), sizeof drop);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_P(DeviceLine, CallerGetsTheBulletinAndTheDeviceIsPutBack) {
  const Ending& e = GetParam();
  if (!e.callers_file) fs::remove(dir_ / "DATA" / "LASTCALL.DAT");
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  const std::string tty = ttyname(slave);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = CleanEnvironment();
  run.env["SYSTEM"] = "C:\\";
  run.env["OWLS_DRIVE_C"] = dir_.string();
  run.env["OWLS_COM1"] = tty;
  run.cwd = (dir_ / "NODE1").string();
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
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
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
