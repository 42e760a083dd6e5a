// The drop files that boards write, as small fixture files of each kind and
// each board's variant: what owls-door reads of the caller, and which line
// it gives the door.
#include "tools/owls_door/drop_files.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bulletin/record_text.h"
#include "tests/support/run_program.h"
#include "tools/owls_door/caller_line.h"
#include "tools/owls_door/node_files.h"

namespace owls::door_tool {
namespace {

std::string Fixture(const std::string& relative) {
  return owls::testing::ReadFile(std::string(OWLS_SOURCE_DIR) + "/tests/tools/dropfiles/" +
                                 relative);
}

BoardDrop Parse(const std::string& relative) {
  BoardDrop d;
  std::string error;
  EXPECT_TRUE(ParseDropFile(relative, Fixture(relative), d, error)) << error;
  return d;
}

struct Expected {
  const char* file;
  DropKind kind;
  const char* name;
  const char* location;
  int node, comm_type, handle, com_port;
  int32_t baud;
  int security;
  int32_t seconds;
  int ansi;
  int32_t uploads, downloads, upload_kb, download_kb, times_called;
};
void PrintTo(const Expected& e, std::ostream* os) { *os << e.file; }

// "Bj\x94rn \x8Fngstr\x94m" is Björn Ångström in CP437.
const Expected kFiles[] = {
    // comm type 0 and -1, LF only, the names in UTF-8
    {"door32_local_stdio/door32.sys", DropKind::kDoor32, "Bj\x94rn \x8Fngstr\x94m", "", 2, 0, -1,
     -1, 0, 30, 3600, 1, -1, -1, -1, -1, -1},
    // 2 and -1, CR LF, CP437 names, trailing blanks
    {"door32_telnet_cp437/DOOR32.SYS", DropKind::kDoor32, "Bj\x94rn \x8Fngstr\x94m", "", 4, 2, -1,
     -1, 38400, 100, 2700, 1, -1, -1, -1, -1, -1},
    // 2 and handle 0: the caller on the door's stdio
    {"door32_telnet_stdio/DOOR32.SYS", DropKind::kDoor32, "Karin", "", 7, 2, 0, -1, 115200, 90,
     1800, 1, -1, -1, -1, -1, -1},
    // 0 with a real handle and seconds on line 9, as its BBS id says
    {"door32_seconds/door32.sys", DropKind::kDoor32, "Mike", "", 1, 0, 5, -1, 38400, 255, 3600, 1,
     -1, -1, -1, -1, -1},
    // Synchronet's for a native door on its socket: comm type 2, the handle, LF only
    {"door32_synchronet_socket/DOOR32.SYS", DropKind::kDoor32, "Karin", "", 3, 2, 7, -1, 38400, 50,
     3540, 1, -1, -1, -1, -1, -1},
    // serial, ASCII, no alias and no node line
    {"door32_serial_ascii/DOOR32.SYS", DropKind::kDoor32, "Jo", "", -1, 1, 3, -1, 2400, 20, 600, 0,
     -1, -1, -1, -1, -1},
    // the 52 lines: the alias is the name; seconds on 18
    {"doorsys_52/DOOR.SYS", DropKind::kDoorSys, "Shadow Walker", "Bergen, Norway", 3, -1, -1, 2,
     19200, 80, 1800, 1, 5, 7, 120, 340, 1},
    // the older 31 lines, local, NG, no alias
    {"doorsys_31/door.sys", DropKind::kDoorSys, "Elizabeth Warren", "Helsinki, Finland", 9, -1, -1,
     0, 19200, 80, 1800, 0, 5, 7, -1, -1, 1},
    // CR alone, 7E, the minutes when the seconds are blank
    {"doorsys_7e/Door.Sys", DropKind::kDoorSys, "Karin Lindqvist", "Bergen, Norway", 3, -1, -1, 1,
     19200, 80, 1500, 0, 5, 7, 120, 340, 1},
    // WWIV's: COM1 with no colon, LF only, the alias in capitals
    {"doorsys_wwiv/door.sys", DropKind::kDoorSys, "KARIN", "Bergen, NO", 1, -1, -1, 1, 38400, 50,
     3540, 1, 3, 1, 120, 45, 12},
    {"doorsys_by_content/drop.txt", DropKind::kDoorSys, "Shadow Walker", "Bergen, Norway", 3, -1,
     -1, 2, 19200, 80, 1800, 1, 5, 7, 120, 340, 1},
    // the node in the name; first and last name
    {"dorinfo/DORINFO2.DEF", DropKind::kDorinfo, "KARL HEINZ", "Oslo, Norway", 2, -1, -1, 1, 38400,
     45, 3600, 1, -1, -1, -1, -1, -1},
    {"dorinfo_plain/dorinfo1.def", DropKind::kDorinfo, "Dark Angel", "", 1, -1, -1, 0, 0, 10, 1200,
     0, -1, -1, -1, -1, -1},
    {"chain/CHAIN.TXT", DropKind::kChainTxt, "The Lone Gunman", "", -1, -1, -1, 2, 57600, 55, 2700,
     1, 4, 9, 120, 340, -1},
};

class DropFileKinds : public ::testing::TestWithParam<Expected> {};

TEST_P(DropFileKinds, ReadAsTheBoardMeantIt) {
  const Expected& e = GetParam();
  const BoardDrop d = Parse(e.file);
  EXPECT_EQ(d.kind, e.kind);
  EXPECT_EQ(d.name, e.name);
  EXPECT_EQ(d.location, e.location);
  EXPECT_EQ(d.node, e.node);
  EXPECT_EQ(d.comm_type, e.comm_type);
  EXPECT_EQ(d.handle, e.handle);
  EXPECT_EQ(d.com_port, e.com_port);
  EXPECT_EQ(d.baud, e.baud);
  EXPECT_EQ(d.security, e.security);
  EXPECT_EQ(d.seconds_left, e.seconds);
  EXPECT_EQ(d.ansi, e.ansi);
  EXPECT_EQ(d.uploads, e.uploads);
  EXPECT_EQ(d.downloads, e.downloads);
  EXPECT_EQ(d.upload_kb, e.upload_kb);
  EXPECT_EQ(d.download_kb, e.download_kb);
  EXPECT_EQ(d.times_called, e.times_called);
}

INSTANTIATE_TEST_SUITE_P(Boards, DropFileKinds, ::testing::ValuesIn(kFiles));

TEST(DropFiles, TextsAreCutToTheirSlots) {
  const BoardDrop d = Parse("doorsys_long/DOOR.SYS");
  EXPECT_EQ(d.name, "Maximilian Alexander von Hohen");
  EXPECT_EQ(d.location, std::string(kLocationRoom, 'L'));
}

TEST(DropFiles, UnusableFilesAreRefusedWithTheirName) {
  struct Bad {
    const char* file;
    const char* says;
  } const kBad[] = {
      {"garbage/DOOR32.SYS", "not a drop file of a known kind"},
      {"truncated/DOOR.SYS", "a DOOR.SYS cut short at 5 lines"},
      {"truncated_door32/DOOR32.SYS", "a DOOR32.SYS cut short at 3 lines"},
      // one line of either, said alike
      {"truncated_one_line/DOOR.SYS", "a DOOR.SYS cut short at 1 line ("},
      {"truncated_one_line/DOOR32.SYS", "a DOOR32.SYS cut short at 1 line ("},
      {"empty/DORINFO1.DEF", "the drop file is empty"},
  };
  for (const Bad& b : kBad) {
    BoardDrop d;
    std::string error;
    EXPECT_FALSE(ParseDropFile(b.file, Fixture(b.file), d, error)) << b.file;
    EXPECT_NE(error.find(b.file), std::string::npos) << error;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
  BoardDrop d;
  std::string error;
  EXPECT_FALSE(ParseDropFile("x", std::string(kDropFileMax + 1, '1'), d, error));
}

TEST(DropFiles, NamesInUtf8BecomeCp437AndCp437Stays) {
  EXPECT_EQ(BoardText("Bj\xC3\xB6rn \xC3\x85ngstr\xC3\xB6m", kNameRoom), "Bj\x94rn \x8Fngstr\x94m");
  EXPECT_EQ(BoardText("Bj\x94rn \x8Fngstr\x94m", kNameRoom), "Bj\x94rn \x8Fngstr\x94m");
  // no CP437 form: "?"
  EXPECT_EQ(BoardText("\xE2\x82\xAC uro \xF0\x9F\x98\x80", kNameRoom), "? uro ?");
  // a cut UTF-8 sequence is not UTF-8: the bytes stay
  EXPECT_EQ(BoardText("Bj\xC3", kNameRoom), "Bj\xC3");
  // Names reach every caller's terminal: no control gets there, neither as
  // written nor as the glyph that turns back into one ("←" is ESC).
  EXPECT_EQ(BoardText("\x1B[2Jx\x7F\x01", kNameRoom), "?[2Jx??");
  EXPECT_EQ(BoardText("\xE2\x86\x90[2J \xC3\xB6", kNameRoom), "?[2J \x94");
  // Wider than the bulletin's own rule (another board's byte below 20h is a
  // control of its text, not a glyph), so what it writes the bulletin shows
  // unchanged.
  for (int b = 0; b < 256; ++b) {
    if (ActsAsControl(static_cast<uint8_t>(b))) {
      EXPECT_EQ(BoardText(std::string(1, static_cast<char>(b)), kNameRoom), "?") << b;
    }
  }
}

// The caller's line from each kind of file, as a board sets things up.
struct LineCase {
  const char* file;
  std::map<int, std::string> com;  // OWLS_COMn set by the sysop
  std::set<int> sockets;           // descriptors that are open sockets
  const char* given = "";
  bool telnet = false, utf8 = false;
  const char* line;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.file << " -> " << c.line; }

const LineCase kLines[] = {
    {"door32_local_stdio/door32.sys", {}, {}, "", false, false, "stdio"},
    {"door32_telnet_cp437/DOOR32.SYS", {}, {}, "", false, true, "stdio,utf8"},
    {"door32_telnet_stdio/DOOR32.SYS", {}, {0}, "", false, false, "stdio"},
    {"door32_seconds/door32.sys", {}, {5}, "", true, false, "fd:5,telnet"},
    // a handle that is not an open socket here
    {"door32_seconds/door32.sys", {}, {}, "", false, false, "stdio"},
    {"door32_synchronet_socket/DOOR32.SYS", {}, {7}, "", false, false, "fd:7"},
    {"door32_serial_ascii/DOOR32.SYS", {{1, "/dev/ttyS0"}}, {}, "", false, false, "/dev/ttyS0"},
    // WWIV's COM1 for a door on standard I/O, its pty
    {"doorsys_wwiv/door.sys", {}, {}, "", false, false, "stdio"},
    {"doorsys_52/DOOR.SYS", {{2, "/dev/ttyUSB1"}}, {}, "", false, false, "/dev/ttyUSB1"},
    {"doorsys_52/DOOR.SYS", {}, {}, "", false, false, "stdio"},
    {"doorsys_7e/Door.Sys", {}, {}, "", false, false, "stdio"},
    {"dorinfo/DORINFO2.DEF", {{1, "stdio,utf8"}}, {}, "", false, true, "stdio,utf8"},
    {"chain/CHAIN.TXT", {{2, "/dev/ttyS1"}}, {}, "", false, false, "/dev/ttyS1"},
    {"chain/CHAIN.TXT",
     {{2, "/dev/ttyS1"}},
     {},
     "connect:127.0.0.1:2300",
     true,
     false,
     "connect:127.0.0.1:2300,telnet"},
    {"door32_seconds/door32.sys",
     {{1, "listen:127.0.0.1:2323"}},
     {5},
     "",
     false,
     false,
     "listen:127.0.0.1:2323"},
};

class CallerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CallerLines, FirstRuleThatApplies) {
  const LineCase& c = GetParam();
  const BoardDrop d = Parse(c.file);
  LineChoice choice;
  choice.given = c.given;
  choice.telnet = c.telnet;
  choice.utf8 = c.utf8;
  choice.com_setting = [&](int n) {
    auto it = c.com.find(n);
    return it == c.com.end() ? std::string() : it->second;
  };
  choice.is_socket = [&](int fd) { return c.sockets.count(fd) > 0; };
  EXPECT_EQ(CallerLine(choice, &d), c.line);
}

INSTANTIATE_TEST_SUITE_P(Boards, CallerLines, ::testing::ValuesIn(kLines));

TEST(NodeFiles, TheDropRecordIsTheTemplateWithTheCaller) {
  DropRecord t{};
  t.UserName.Put(Text("Guest"));
  t.TimeLeft = 900;
  t.SecurityLevel = 10;
  t.Emulation.Put(Text("ANS"));
  t.LocalMode = 1;
  t.BaudRate = 0;
  t.StatusLineOn = 1;
  t.CarrierLost = 1;  // a drop file written back after a carrier loss

  const DropRecord guest = DropRecordFor(t, nullptr);
  EXPECT_EQ(guest.UserName.Get(), Text("Guest"));
  EXPECT_EQ(guest.LocalMode, 0);
  EXPECT_EQ(int32_t{guest.BaudRate}, 38400);
  EXPECT_EQ(int32_t{guest.TimeLeft}, 900);

  const BoardDrop d = Parse("doorsys_31/door.sys");
  const DropRecord r = DropRecordFor(t, &d);
  EXPECT_EQ(r.UserName.Get(), Text("Elizabeth Warren"));
  EXPECT_EQ(r.UserDetail.Get(), Text("Helsinki, Finland"));
  EXPECT_EQ(r.SecurityLevel, 80);
  EXPECT_EQ(int32_t{r.TimeLeft}, 1800);
  EXPECT_EQ(r.Emulation.Get(), Text("ASC"));
  EXPECT_EQ(int32_t{r.BaudRate}, 19200);
  EXPECT_EQ(int32_t{r.UploadCount}, 5);
  EXPECT_EQ(int32_t{r.DownloadCount}, 7);
  EXPECT_EQ(r.LocalMode, 0);
  EXPECT_EQ(r.StatusLineOn, 1);
  EXPECT_EQ(r.CarrierLost, 0);
  // nothing of the template's longer name is left behind the caller's
  const BoardDrop jo = Parse("door32_serial_ascii/DOOR32.SYS");
  const DropRecord s = DropRecordFor(t, &jo);
  EXPECT_EQ(s.UserName.Length, 2);
  EXPECT_EQ(s.UserName.Chars[2], 0);
  EXPECT_EQ(int32_t{s.BaudRate}, 2400);

  NodeConfig c{};
  c.ComPort = 3;
  const NodeConfig n = NodeConfigFor(c, 12);
  EXPECT_EQ(n.DropFileDir.Get(), Text("C:\\NODE12"));
  EXPECT_EQ(n.CaptureDir.Get(), Text("C:\\NODE12"));
  EXPECT_EQ(n.ComPort, 1);
}

}  // namespace
}  // namespace owls::door_tool
