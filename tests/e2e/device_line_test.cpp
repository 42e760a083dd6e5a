// The real program with its COM1 wired to a serial device by path, played by
// a pty pair: the test holds the master as the caller's modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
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

TEST(DeviceLine, CallerOnASerialDeviceGetsTheBulletinAndTheDeviceIsPutBack) {
  const fs::path dir = fs::temp_directory_path() / ("owls-e2e-device-" + std::to_string(getpid()));
  fs::remove_all(dir);
  ProgramRun lay;
  lay.args = {OWLS_BOARD_TOOL, "demo", dir.string()};
  lay.env = CleanEnvironment();
  ASSERT_EQ(RunProgram(lay).exit_code, 0);
  // A remote session.
  const fs::path drop_path = dir / "NODE1" / "TNDOOR.1";
  DropRecord drop;
  std::string bytes = ReadFile(drop_path.string());
  ASSERT_EQ(bytes.size(), sizeof drop);
  std::memcpy(&drop, bytes.data(), sizeof drop);
  drop.LocalMode = 0;
  std::ofstream(drop_path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(&drop), sizeof drop);

  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "10"};
  run.env = CleanEnvironment();
  run.env["SYSTEM"] = "C:\\";
  run.env["OWLS_DRIVE_C"] = dir.string();
  run.env["OWLS_COM1"] = ttyname(slave);
  run.cwd = (dir / "NODE1").string();
  StartedProgram program(run);
  CallerEnd modem(master);
  ASSERT_TRUE(modem.ReadUntil("Space to Resume")) << program.Wait(1).err;
  EXPECT_NE(modem.received().find("NIGHTOWLS v1.5"), std::string::npos);
  modem.Type("\r");
  const ProgramResult r = program.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(slave);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace owls::testing
