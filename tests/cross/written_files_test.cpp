// One door session on a small board, as a board runs it, what its caller
// gets and the files it leaves behind, byte for byte as checked in under tests/cross/golden/: the
// same bytes on every machine, whatever its word size or byte order (a cross
// tree runs this under qemu-user; s390x is big-endian). A failed comparison
// leaves the bytes written in the build tree's written-files/, to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/foreign_boards.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGolden = std::string(OWLS_SOURCE_DIR) + "/tests/cross/golden/";

// The first byte where they part, or "" when they are the same.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "differs at byte " + std::to_string(at) + " (" + std::to_string(got.size()) +
         " bytes written, " + std::to_string(want.size()) + " checked in)";
}

void ExpectGolden(const std::string& name, const std::string& got) {
  const std::string want = fs::exists(kGolden + name) ? ReadFile(kGolden + name) : "";
  const std::string difference = Difference(got, want);
  if (difference.empty()) return;
  fs::create_directories("written-files");
  std::ofstream("written-files/" + name, std::ios::binary) << got;
  ADD_FAILURE() << name << " " << difference << ": see written-files/" << name;
}

bool IsTimeOfDay(const std::string& s) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' &&
         s.find_first_not_of("0123456789:") == std::string::npos;
}

TEST(WrittenFiles, ADoorSessionWritesTheSameBytesOnEveryMachine) {
  TempBoard work;
  const std::string board = work.Path("owls");
  ASSERT_EQ(RunBoardTool({"init", board}, work.Root()).exit_code, 0);

  // The board's own calls, imported: three from the newest day's logoff list.
  fs::create_directories(work.Path("sbbs/data/logs"));
  work.WriteBytes(
      "sbbs/data/logs/122425.lol",
      LogoffLine("Karin", 1, "Telnet", "08:00", "08:10", {10, 2, 1, 0, 0, 3, 4}) +
          LogoffLine("Heavy User", 12, "28800", "09:00", "11:00", {120, 999, 100, 5, 0, 150, 999}) +
          LogoffLine("Bj\xC3\xB6rn", 3, "SSH", "23:50", "00:05", {15, 0, 0, 0, 0, 0, 1}));
  work.WriteBytes("sbbs/data/logon.jsonl",
                  LogonLine("Karin", "Bergen, Norway") + LogonLine("Bj\x94rn", "G\x94teborg", 3));
  const std::string callers = board + "/DATA/LASTCALL.DAT";
  ProgramResult imported =
      RunBoardTool({"import", "synchronet", work.Path("sbbs"), callers}, work.Root());
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  EXPECT_EQ(imported.out, "synchronet: 3 calls read from 1 daily logoff list, 3 kept in " +
                              callers + " (2 with a location)\n");
  ExpectGolden("imported.DAT", ReadFile(callers));

  // A caller on standard I/O who presses Enter at the prompt (not before:
  // the door takes no keys typed ahead of it); the clock fixed and slowed
  // so that no second passes on it.
  work.WriteBytes(
      "DOOR32.SYS",
      "0\r\n-1\r\n38400\r\nGolden BBS\r\n1\r\nAnna Berg\r\nAnna\r\n50\r\n30\r\n1\r\n1\r\n");
  int line[2];
  CallerSocketPair(line);
  CallerEnd caller(line[0]);
  ProgramRun run;
  run.args = {OWLS_DOOR_TOOL, "--board", board, "--log-call", work.Path("DOOR32.SYS"), "5"};
  run.env = CleanEnvironment();
  run.env["OWLS_CLOCK"] = "start=21:30:00,rate=0.05";
  run.env["OWLS_SCREEN_DUMP"] = work.Path("screen.bin");
  run.stdin_fd = line[1];
  run.stdout_fd = -2;
  StartedProgram door(run);
  close(line[1]);
  ASSERT_TRUE(caller.ReadUntil("Space to Resume", 60)) << caller.received();
  caller.Type("\r");
  EXPECT_TRUE(caller.ReadToEnd(60));
  const ProgramResult ended = door.Wait(60);
  ASSERT_EQ(ended.exit_code, 0) << ended.err;

  ExpectGolden("caller.ans", caller.received());
  ExpectGolden("CONFIG.1", ReadFile(board + "/CONFIG.1"));
  ExpectGolden("TNDOOR.1", ReadFile(board + "/NODE1/TNDOOR.1"));
  ExpectGolden("screen.bin", ReadFile(work.Path("screen.bin")));

  // The call appended after the imported ones. Its logon and logoff are the
  // host's clock at the door's start and end: checked as times of day, then
  // compared as the checked-in ones.
  std::string logged = ReadFile(callers);
  const std::string golden =
      fs::exists(kGolden + "logged.DAT") ? ReadFile(kGolden + "logged.DAT") : logged;
  ASSERT_EQ(logged.size(), 4 * sizeof(CallerRecord));
  ASSERT_EQ(golden.size(), logged.size());
  const size_t last = 3 * sizeof(CallerRecord);
  CallerRecord call;
  std::memcpy(&call, logged.data() + last, sizeof call);
  EXPECT_TRUE(IsTimeOfDay(call.LogonTime.Get().Str())) << call.LogonTime.Get().Str();
  EXPECT_TRUE(IsTimeOfDay(call.LogoffTime.Get().Str())) << call.LogoffTime.Get().Str();
  for (size_t at : {offsetof(CallerRecord, LogonTime), offsetof(CallerRecord, LogoffTime)}) {
    const size_t size =
        at == offsetof(CallerRecord, LogonTime) ? sizeof call.LogonTime : sizeof call.LogoffTime;
    logged.replace(last + at, size, golden, last + at, size);
  }
  ExpectGolden("logged.DAT", logged);
}

}  // namespace
}  // namespace owls::testing
