/*
 * Checks how two binary records of fixed size are read from a board's files into the global
 * Session, and how one of them is written back. The field tests lay bytes by hand at fixed
 * offsets, run the reader and compare the values that reached Session. The write-back tests read
 * first, because the bytes written come from the record held in Session, then change some fields
 * and compare the whole file. The calls run under HaltCode, which gives nullopt when they return
 * and the exit code when they stop the program. Session outlives a test, so it is emptied before
 * and after each.
 */
#include "door/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "door/session.h"
#include "tests/support/board_fixture.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using namespace std::string_literals;
using testing::HaltCode;
using testing::ResetTestMachine;
using testing::TempBoard;

// The Name constants are what the readers and the writer are given, the Path constants where the
// test board keeps the same files; a pair has to be changed together.
constexpr const char* kConfigName = "C:\\CONFIG.1";
constexpr const char* kDropName = "C:\\NODE1\\TNDOOR.1";
constexpr const char* kConfigPath = "CONFIG.1";
constexpr const char* kDropPath = "NODE1/TNDOOR.1";

// A text as it lies in a record: the length byte, then the characters.
std::string Slot(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

std::string Show(const Text& t) { return t.Str(); }
std::string Show(long long v) { return std::to_string(v); }
// Kept apart from Show: passed to Show, 1.5 would turn into 1, and an overload for double would
// make the calls with integer fields ambiguous.
std::string ShowAmount(double v) { return std::to_string(v); }

// One field: the bytes laid at its offset by hand, and the value read back.
struct Field {
  const char* name;
  size_t offset;
  std::string laid;
  std::string expected;
  // Called after the read, so it sees what the record put into Session.
  std::function<std::string()> read;
};

// Every byte outside the fields is fill, so a field that reads one byte too
// many or from the wrong place shows it.
std::string Lay(size_t size, const std::vector<Field>& fields, char fill = '\xEE') {
  std::string bytes(size, fill);
  for (const Field& f : fields) bytes.replace(f.offset, f.laid.size(), f.laid);
  return bytes;
}

class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestMachine();
    Session = {};
    board_.Enter();
  }
  void TearDown() override { Session = {}; }

  void MakeReadOnly(const char* relative) {
    // A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_EQ(chmod(board_.Path(relative).c_str(), 0444), 0);
  }

  TempBoard board_;
};

TEST_F(DataFilesTest, NodeConfigFieldsAtTheirOffsets) {
  // 65 characters and their length byte fill a macro's 66 bytes, and 2313 + 19 * 66 = 3567 is
  // where the last one starts.
  const std::string last_macro(65, 'M');
  const std::vector<Field> fields = {
      {"DropFileDir", 174, Slot("C:\\NODE1"), "C:\\NODE1",
       [] { return Show(Session.Config.DropFileDir.Get()); }},
      {"CaptureDir", 723, Slot("D:\\CAP"), "D:\\CAP",
       [] { return Show(Session.Config.CaptureDir.Get()); }},
      {"ComIrq", 845, "\x07", "7", [] { return Show(Session.Config.ComIrq); }},
      {"ComVector", 846, Slot("$0B"), "$0B", [] { return Show(Session.Config.ComVector.Get()); }},
      {"ComBaseAddress", 850, Slot("$2F8"), "$2F8",
       [] { return Show(Session.Config.ComBaseAddress.Get()); }},
      {"ComPort", 857, "\x02", "2", [] { return Show(Session.Config.ComPort); }},
      {"StatusForeground", 1546, "\x0F", "15",
       [] { return Show(Session.Config.StatusForeground); }},
      {"StatusBackground", 1547, "\x01", "1", [] { return Show(Session.Config.StatusBackground); }},
      {"ChatRequestForeground", 1548, "\x0E", "14",
       [] { return Show(Session.Config.ChatRequestForeground); }},
      {"LocalMonochrome", 1553, "\x02", "2", [] { return Show(Session.Config.LocalMonochrome); }},
      {"SysopMacros[0]", 2313, Slot("@X1FHello"), "@X1FHello",
       [] { return Show(Session.Config.SysopMacros[0].Get()); }},
      {"SysopMacros[1]", 2379, Slot("Bye"), "Bye",
       [] { return Show(Session.Config.SysopMacros[1].Get()); }},
      {"SysopMacros[19]", 3567, Slot(last_macro), last_macro,
       [] { return Show(Session.Config.SysopMacros[19].Get()); }},
  };
  board_.WriteBytes(kConfigPath, Lay(10000, fields));
  ASSERT_EQ(HaltCode([] { ReadNodeConfig(kConfigName); }), std::nullopt);
  for (const Field& f : fields) EXPECT_EQ(f.read(), f.expected) << f.name;
}

TEST_F(DataFilesTest, DropRecordFieldsAtTheirOffsets) {
  // Numbers lie low byte first: 10 0E 00 00 is 0x0E10, 3600. The s suffix is needed where a zero
  // byte occurs, as a plain literal would end there. The flags hold different values so that two
  // swapped offsets would show, and ConferenceAccess fills its slot right up to SecurityLevel at
  // 214.
  const std::vector<Field> fields = {
      {"UserName", 0, Slot("John Smith"), "John Smith",
       [] { return Show(Session.Drop.UserName.Get()); }},
      {"UserDetail", 31, Slot("Oslo"), "Oslo", [] { return Show(Session.Drop.UserDetail.Get()); }},
      {"ConferenceAccess", 202, Slot("abcdefghijk"), "abcdefghijk",
       [] { return Show(Session.Drop.ConferenceAccess.Get()); }},
      {"SecurityLevel", 214, "\xFF", "255", [] { return Show(Session.Drop.SecurityLevel); }},
      {"UploadCount", 227, "\xFE\xFF\xFF\xFF", "-2", [] { return Show(Session.Drop.UploadCount); }},
      {"DownloadCount", 231, "\x04\x03\x02\x01", "16909060",
       [] { return Show(Session.Drop.DownloadCount); }},
      {"UploadAmount", 235, "\0\0\0\0\0\0\xF8\x3F"s, ShowAmount(1.5),
       [] { return ShowAmount(Session.Drop.UploadAmount); }},
      {"DownloadAmount", 243, "\0\0\0\x54\x34\x6F\x9D\x41"s, ShowAmount(123456789.0),
       [] { return ShowAmount(Session.Drop.DownloadAmount); }},
      {"TimeLeft", 368, "\x10\x0E\0\0"s, "3600", [] { return Show(Session.Drop.TimeLeft); }},
      {"SysopChatted", 737, "\x01", "1", [] { return Show(Session.Drop.SysopChatted); }},
      {"CarrierLost", 740, "\x02", "2", [] { return Show(Session.Drop.CarrierLost); }},
      {"FlagS", 754, "\x03", "3", [] { return Show(Session.Drop.FlagS); }},
      {"FlagC", 755, "\x04", "4", [] { return Show(Session.Drop.FlagC); }},
      {"StatusLineOn", 756, "\x05", "5", [] { return Show(Session.Drop.StatusLineOn); }},
      {"CaptureOn", 757, "\x06", "6", [] { return Show(Session.Drop.CaptureOn); }},
      {"FlagF", 758, "\x07", "7", [] { return Show(Session.Drop.FlagF); }},
      {"ChatRequested", 760, "\x08", "8", [] { return Show(Session.Drop.ChatRequested); }},
      {"Emulation", 761, Slot("ANS"), "ANS", [] { return Show(Session.Drop.Emulation.Get()); }},
      {"LocalMode", 765, "\x09", "9", [] { return Show(Session.Drop.LocalMode); }},
      {"BaudRate", 1114, "\x00\xC2\x01\x00"s, "115200", [] { return Show(Session.Drop.BaudRate); }},
  };
  board_.WriteBytes(kDropPath, Lay(1453, fields));
  ASSERT_EQ(HaltCode([] { ReadDropFile(kDropName); }), std::nullopt);
  for (const Field& f : fields) EXPECT_EQ(f.read(), f.expected) << f.name;
}

// Reserved bytes, the record's slack and whatever lies after the record.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // 7 is odd, so the bytes run through all 256 values before they repeat, and a shift by less than
  // that changes each byte.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

TEST_F(DataFilesTest, LongDropFileReadFromItsStartAndWrittenBackWhole) {
  // The 547 bytes past the record are not carried over: the file written back ends at 1453.
  const std::string original = Pattern(2000);
  board_.WriteBytes(kDropPath, original);
  ASSERT_EQ(HaltCode([] { ReadDropFile(kDropName); }), std::nullopt);
  ASSERT_EQ(HaltCode([] { WriteDropFile(kDropName); }), std::nullopt);
  EXPECT_EQ(board_.ReadBytes(kDropPath), original.substr(0, 1453));
}

TEST_F(DataFilesTest, WriteBackChangesOnlyTheFieldsTheKitChanged) {
  // The pattern makes impossible texts too: byte 31, the length of UserDetail, is 220, with room
  // for no more than 170 characters before offset 202. It must still come back unchanged.
  const std::string original = Pattern(1453);
  board_.WriteBytes(kDropPath, original);
  ASSERT_EQ(HaltCode([] { ReadDropFile(kDropName); }), std::nullopt);
  Session.Drop.TimeLeft = -5;
  SetFlag(Session.Drop.CarrierLost, true);
  ToggleFlag(Session.Drop.FlagS);
  ASSERT_EQ(HaltCode([] { WriteDropFile(kDropName); }), std::nullopt);

  std::string expected = original;
  // This is -5 in four bytes, low byte first. The flag at 740 held 63, which SetFlag turns into 1.
  expected.replace(368, 4, "\xFB\xFF\xFF\xFF");
  expected[740] = 1;
  expected[754] = 0;  // the pattern's byte there is not 0, so the toggle stores 0
  ASSERT_NE(original[754], 0);
  EXPECT_EQ(board_.ReadBytes(kDropPath), expected);
}

TEST_F(DataFilesTest, WriteBackCreatesARemovedDropFile) {
  board_.WriteBytes(kDropPath, Pattern(1453));
  ASSERT_EQ(HaltCode([] { ReadDropFile(kDropName); }), std::nullopt);
  // The record in memory is complete, so the file can be made anew from it, with the bytes that
  // belong to no field.
  ASSERT_EQ(std::remove(board_.Path(kDropPath).c_str()), 0);
  ASSERT_EQ(HaltCode([] { WriteDropFile(kDropName); }), std::nullopt);
  EXPECT_EQ(board_.ReadBytes(kDropPath), Pattern(1453));
}

struct FailureCase {
  const char* what;
  const char* relative;  // the file laid for the case, nullptr for none
  size_t size;
  bool read_only;
  std::function<void()> action;
  int exit_code;
};

TEST_F(DataFilesTest, FailuresStopWithTheErrorNumber) {
  // The short files lack one byte of 10000 and of 1453. Even a read stops with 5 on a read-only
  // file; a missing file gives 2 and a missing directory 3.
  const FailureCase cases[] = {
      {"short node configuration", kConfigPath, 9999, false, [] { ReadNodeConfig(kConfigName); },
       100},
      {"empty node configuration", kConfigPath, 0, false, [] { ReadNodeConfig(kConfigName); }, 100},
      {"read-only node configuration", kConfigPath, 10000, true,
       [] { ReadNodeConfig(kConfigName); }, 5},
      {"missing node configuration", nullptr, 0, false, [] { ReadNodeConfig(kConfigName); }, 2},
      {"short drop file", kDropPath, 1452, false, [] { ReadDropFile(kDropName); }, 100},
      {"read-only drop file", kDropPath, 1453, true, [] { ReadDropFile(kDropName); }, 5},
      {"missing drop file", nullptr, 0, false, [] { ReadDropFile(kDropName); }, 2},
      {"drop file written where no directory is", nullptr, 0, false,
       [] { WriteDropFile("C:\\GONE\\TNDOOR.1"); }, 3},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A file left by the case before would spoil the missing-file cases. The result is ignored
    // because there may be nothing to remove.
    std::remove(board_.Path(kConfigPath).c_str());
    std::remove(board_.Path(kDropPath).c_str());
    if (c.relative != nullptr) {
      board_.WriteBytes(c.relative, Pattern(c.size));
      if (c.read_only) MakeReadOnly(c.relative);
    }
    EXPECT_EQ(HaltCode(c.action), c.exit_code);
  }
}

TEST_F(DataFilesTest, FailedWriteBackKeepsTheOldFile) {
  const std::string original = Pattern(1453);
  board_.WriteBytes(kDropPath, original);
  ASSERT_EQ(HaltCode([] { ReadDropFile(kDropName); }), std::nullopt);
  // The pattern's TimeLeft starts with byte 19, so a write that got through would show as a
  // change.
  Session.Drop.TimeLeft = 0;
  MakeReadOnly(kDropPath);
  EXPECT_EQ(HaltCode([] { WriteDropFile(kDropName); }), 5);
  EXPECT_EQ(board_.ReadBytes(kDropPath), original);
}

}  // namespace
}  // namespace owls
