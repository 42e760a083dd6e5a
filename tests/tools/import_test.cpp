// owls-board import: other boards' records of their calls, laid out as each
// board lays them, become the last-callers file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/foreign_boards.h"
#include "tests/support/run_program.h"
#include "tools/owls_board/enigma.h"
#include "tools/owls_board/mystic.h"
#include "tools/owls_board/synchronet.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using board::ImportedCall;

// Each test gets a temporary directory of its own, which holds both the sample board files and the
// LASTCALL.DAT made from them. Put lays the input down; Import runs the tool, expects success and
// decodes the output; ExpectRefused runs it where it has to fail. Tests of the parsers alone call
// the board functions directly and leave the directory unused.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string that
    // ends in them.
    std::string pattern = (fs::temp_directory_path() / "owls-import-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A file already there is cut to nothing and rewritten. Binary mode keeps CP437 bytes and line
  // ends as given, and the temporary stream closes at the end of the statement, so the bytes are
  // on file before the tool starts.
  void Put(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  ProgramResult Tool(const std::vector<std::string>& args) const {
    return RunBoardTool(args, dir_);
  }
  // Imports into LASTCALL.DAT and reads it back; the one line the import
  // printed is in said_, less the file's name.
  std::vector<CallerRecord> Import(const std::string& kind, const std::string& path,
                                   std::vector<std::string> more = {}) {
    // The options in `more` go after the output path, as in "import synchronet DIR OUT --keep 2".
    std::vector<std::string> args = {"import", kind, path, Path("LASTCALL.DAT")};
    args.insert(args.end(), more.begin(), more.end());
    ProgramResult r = Tool(args);
    // EXPECT rather than ASSERT, here and in Records: a fatal assertion returns without a value,
    // which a function that returns records cannot do.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    said_ = r.out;
    EXPECT_EQ(std::count(said_.begin(), said_.end(), '\n'), 1) << said_;
    EXPECT_TRUE(said_.ends_with("\n"));
    // The path holds a random directory name, so it becomes "OUT" and tests can compare the whole
    // line. The loop ends because "OUT" cannot contain the path it replaces.
    for (size_t at; (at = said_.find(Path("LASTCALL.DAT"))) != std::string::npos;) {
      said_.replace(at, Path("LASTCALL.DAT").size(), "OUT");
    }
    return Records(ReadFile(Path("LASTCALL.DAT")));
  }
  // Reads the file as CallerRecord structures laid end to end. The division rounds down, so a
  // broken tail fails the size check but is not copied past the vector's end.
  static std::vector<CallerRecord> Records(const std::string& bytes) {
    EXPECT_EQ(bytes.size() % sizeof(CallerRecord), 0u);
    std::vector<CallerRecord> records(bytes.size() / sizeof(CallerRecord));
    // An empty vector may give a null data(), which memcpy must not be handed even for zero bytes.
    if (!records.empty()) {
      std::memcpy(records.data(), bytes.data(), records.size() * sizeof(CallerRecord));
    }
    return records;
  }
  // A failed import: exit 1, one line naming the file, LASTCALL.DAT untouched.
  void ExpectRefused(const std::string& kind, const std::string& path, const std::string& names,
                     const std::string& why) const {
    // Known contents go in first, so that a refused import that emptied, replaced or removed the
    // output shows up in the comparison below. This overwrites what an earlier Import left.
    Put("LASTCALL.DAT", "old");
    ProgramResult r = Tool({"import", kind, path, Path("LASTCALL.DAT")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Path("LASTCALL.DAT")), "old");
    EXPECT_EQ(r.out, "");
  }

  // said_ holds the output of the latest Import; Tool and ExpectRefused leave it alone, so check
  // it before the next Import.
  std::string dir_, said_;
};

// The values a test expects in one CallerRecord. Text is given as the CP437 bytes of the record,
// so "\x94" stands for ö; times are "HH:MM:SS", or empty where the source gives no usable one.
struct Shown {
  int node;
  std::string name, location, logon, logoff, rate;
  int32_t calls;
  int uploads, downloads;
  int32_t upload_bytes, download_bytes;
};

// Compares the fields one by one, so a failure names the field, and the trace names the caller.
// The braces in int{...} refuse to compile if a field's type could lose digits on the way.
void ExpectRecord(const CallerRecord& r, const Shown& want) {
  SCOPED_TRACE(want.name);
  EXPECT_EQ(int{r.Node}, want.node);
  EXPECT_EQ(r.UserName.Get().Str(), want.name);
  EXPECT_EQ(r.Location.Get().Str(), want.location);
  EXPECT_EQ(r.LogonTime.Get().Str(), want.logon);
  EXPECT_EQ(r.LogoffTime.Get().Str(), want.logoff);
  EXPECT_EQ(r.ConnectRate.Get().Str(), want.rate);
  EXPECT_EQ(int32_t{r.CallCount}, want.calls);
  EXPECT_EQ(int{r.Uploads}, want.uploads);
  EXPECT_EQ(int{r.Downloads}, want.downloads);
  EXPECT_EQ(int32_t{r.UploadBytes}, want.upload_bytes);
  EXPECT_EQ(int32_t{r.DownloadBytes}, want.download_bytes);
  // No importer has a source for these flags, so they have to come out as 0 and not as leftover
  // bytes.
  for (uint8_t flag : {r.CarrierLost, r.HackedPasswords, r.PagedSysop, r.ScannedFiles}) {
    EXPECT_EQ(flag, 0);
  }
}

// ---- Mystic: CALLERS.DAT of packed 896-byte records

TEST_F(ImportTest, MysticCallersFile) {
  // The records stand out of date order on purpose: 24, 23, unused, 25 December, then one dated
  // 2026. The true in the second one is what gives CallCount 1; the others, with false, give 2.
  // Seconds are even because a packed DOS time stores them halved.
  const std::string file =
      MysticRecord({DosDate(2025, 12, 24), DosTime(21, 5, 30), false, 2, "Bj\x94rn \x8Fngstr\x94m",
                    "G\x94teborg"}) +
      // CP437 whose bytes form UTF-8 too: "├⌐x" is C3 A9 78, never "éx".
      MysticRecord(
          {DosDate(2025, 12, 23), DosTime(9, 0, 58), true, 1, "\xC3\xA9x", "\x8Frhus, \xC3\xA9"}) +
      MysticRecord({0, 0, false, 0, "", ""}) +  // an unused slot
      MysticRecord({DosDate(2025, 12, 25), DosTime(0, 1, 2), false, 255, std::string(30, 'N'),
                    std::string(25, 'C'), 200}) +
      MysticRecord({DosDate(2026, 13, 40), DosTime(25, 70, 62), false, 7, "Bad Clock", ""});
  Put("mystic/data/callers.dat", file);
  const std::vector<CallerRecord> r = Import("mystic", Path("mystic/data/callers.dat"));
  // Five slots go in and four calls come out, since the unused one is dropped.
  ASSERT_EQ(r.size(), 4u);
  // Oldest first by the packed date and time; a time that is none stays empty.
  ExpectRecord(r[0],
               {1, "\xC3\xA9x", "\x8Frhus, \xC3\xA9", "09:00:58", "", "Unkno", 1, 0, 0, 0, 0});
  ExpectRecord(
      r[1], {2, "Bj\x94rn \x8Fngstr\x94m", "G\x94teborg", "21:05:30", "", "Unkno", 2, 0, 0, 0, 0});
  ExpectRecord(r[2], {255, std::string(30, 'N'), std::string(25, 'C'), "00:01:02", "", "Unkno", 2,
                      0, 0, 0, 0});
  // Month 13 and hour 25 are no reason to lose the call: it is kept with an empty logon time, and
  // its year still sorts it last. It has no city, hence "3 with a location" for four calls.
  ExpectRecord(r[3], {7, "Bad Clock", "", "", "", "Unkno", 2, 0, 0, 0, 0});
  EXPECT_EQ(said_, "mystic: 4 calls read from 1 file, 4 kept in OUT (3 with a location)\n");
}

TEST_F(ImportTest, MysticFileOfTheWrongSizeIsRefused) {
  // One byte, one less and one more than a record, and three records with 100 bytes over: 896 * 3
  // + 100 = 2788, which leaves 100 when divided by 896.
  for (size_t size : {size_t{1}, size_t{895}, size_t{897}, size_t{896 * 3 + 100}}) {
    SCOPED_TRACE(size);
    Put("CALLERS.DAT", std::string(size, 'x'));
    ExpectRefused("mystic", Path("CALLERS.DAT"), "CALLERS.DAT", "896");
  }
  ExpectRefused("mystic", Path("MISSING.DAT"), "MISSING.DAT", "No such file");
  // An empty file is ten callers short of full, not broken: it empties the
  // list, and says so.
  Put("CALLERS.DAT", "");
  // Import itself checks for exit code 0, so this also shows that an empty file is no error.
  EXPECT_TRUE(Import("mystic", Path("CALLERS.DAT")).empty());
  EXPECT_EQ(said_, "mystic: 0 calls read from 1 file: OUT now lists no callers\n");
}

// ---- Synchronet: ctrl/main.ini, data/logs/MMDDYY.lol, data/logon.jsonl

const char kMainIni[] =
    "; Synchronet main configuration\r\n"
    "[dir]\r\n"
    "\tctrl = ../ctrl/\r\n"
    "\tData = ../data/\r\n"
    "\tLogs = ../data/\r\n"
    "[logs]\r\n"
    "\tlogs = ../elsewhere/\r\n";

TEST_F(ImportTest, SynchronetLogoffListsAndLocations) {
  // The paths are relative to ctrl, so ../data/ is sbbs/data. Keys come with tabs, blanks and
  // mixed case. The second logs= belongs to another section; a reader that ignored sections would
  // look in sbbs/elsewhere and find no lists.
  Put("sbbs/ctrl/main.ini", kMainIni);
  // The file name is the day, 23 December 2025, and the last two of the seven counts are uploads
  // and downloads. Karin logged on at 23:50 and left at 00:10, yet comes before the 08:00 call:
  // the logon time does not decide the order.
  Put("sbbs/data/logs/122325.lol",
      LogoffLine("Karin", 1, "Telnet", "23:50", "00:10", {20, 5, 1, 0, 0, 2, 3}) +
          LogoffLine("Bj\xC3\xB6rn", 3, "SSH", "08:00", "08:30", {30, 0, 0, 0, 0, 0, 1}));
  // Three of these five lines are calls. The garbage and the line that breaks off in its logoff
  // time are passed over without failing the import.
  Put("sbbs/data/logs/122425.lol",
      LogoffLine("Sysop", 120, "RLogin", "09:15", "09:16", {1, 0, 0, 0, 0, 0, 0}) +
          "garbage that is no call\r\n" +
          LogoffLine("Heavy User", 2, "28800", "10:00", "12:00", {120, 999, 100, 5, 0, 150, 999}) +
          LogoffLine("karin", 4, "Telnet", "13:00", "13:05", {5, 0, 0, 0, 0, 0, 0}) +
          "Cut Short                 1  Telnet   14:0");  // the board died writing it
  // Not a day's list: passed over.
  Put("sbbs/data/logs/notes.lol",
      LogoffLine("Nobody", 1, "Telnet", "01:00", "02:00", {0, 0, 0, 0, 0, 0, 0}));
  // The name is a valid day but the extension is not .lol, so it must not add to the two lists
  // counted below.
  Put("sbbs/data/logs/123199.log", "a day's log of another kind\r\n");
  // Locations are found by alias whatever its case, and the last line for an alias wins: "Karin"
  // in Oslo gives way to "KARIN" in Bergen. The line that is not JSON and the one whose alias is a
  // number are skipped.
  Put("sbbs/data/logon.jsonl",
      "{\"time\":1766520000,\"node\":1,\"user\":{\"alias\":\"Karin\",\"location\":\"Oslo\","
      "\"connection\":\"Telnet\"}}\n"
      "{\"time\":1766530000,\"node\":3,\"user\":{\"alias\":\"Björn\",\"location\":\"Göteborg, "
      "Sverige\",\"connection\":\"SSH\"}}\n"
      "not json at all\n"
      "{\"time\":1766540000,\"user\":{\"alias\":7}}\n"
      "{\"time\":1766590000,\"node\":4,\"user\":{\"alias\":\"KARIN\",\"location\":\"Bergen, "
      "Norway\",\"connection\":\"Telnet\"}}\n"
      "{\"time\":1766600000,\"node\":2,\"user\":{\"alias\":\"Heavy User\",\"location\":\"" +
          std::string(50, 'L') + "\"}}\n");

  const std::vector<CallerRecord> r = Import("synchronet", Path("sbbs"));
  ASSERT_EQ(r.size(), 5u);
  // Bergen appears even on the call of the 23rd, since a location belongs to the user and not to
  // the call. The list has hours and minutes only, so seconds become 00; it has no byte totals, so
  // those stay 0.
  ExpectRecord(r[0],
               {1, "Karin", "Bergen, Norway", "23:50:00", "00:10:00", "Telnet", 2, 2, 3, 0, 0});
  ExpectRecord(
      r[1], {3, "Bj\x94rn", "G\x94teborg, Sverige", "08:00:00", "08:30:00", "SSH", 2, 0, 1, 0, 0});
  ExpectRecord(r[2], {120, "Sysop", "", "09:15:00", "09:16:00", "RLogin", 2, 0, 0, 0, 0});
  // Of the 50 letters given as the location, 39 are kept.
  ExpectRecord(r[3], {2, "Heavy User", std::string(39, 'L'), "10:00:00", "12:00:00", "28800", 2,
                      150, 999, 0, 0});
  ExpectRecord(r[4],
               {4, "karin", "Bergen, Norway", "13:00:00", "13:05:00", "Telnet", 2, 0, 0, 0, 0});
  // Sysop has no line in the logon list, which leaves four of the five calls with a location.
  EXPECT_EQ(said_,
            "synchronet: 5 calls read from 2 daily logoff lists, 5 kept in OUT (4 with a "
            "location)\n");

  // The newest two, from the newest day's list alone.
  const std::vector<CallerRecord> two = Import("synchronet", Path("sbbs"), {"--keep", "2"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].UserName.Get(), "Heavy User");
  EXPECT_EQ(two[1].UserName.Get(), "karin");
  EXPECT_EQ(said_,
            "synchronet: 3 calls read from 1 daily logoff list, 2 kept in OUT (2 with a "
            "location)\n");
}

// Tries the line parser by itself. In the lines written out here the alias is padded to 25
// characters and a blank, then come the node, the connection, two times and seven counts. The
// zeros in rows with `call` false are filler and are not compared.
TEST_F(ImportTest, SynchronetLogoffLineForms) {
  const struct {
    const char* what;
    std::string line;
    bool call;
    int node, uploads, downloads;
  } cases[] = {
      {"plain", LogoffLine("Ann", 1, "Telnet", "01:02", "03:04", {1, 2, 3, 4, 5, 6, 7}), true, 1, 6,
       7},
      {"counts run together",
       LogoffLine("Ann", 9, "SSH", "01:02", "03:04", {1000, 999, 999, 999, 999, 100, 250}), true, 9,
       100, 250},
      {"LF only", "Ann                       12 Telnet   01:02 03:04   1  0  0  0  0  4  5", true,
       12, 4, 5},
      {"no connection", "Ann                       5           01:02 03:04   1  0  0  0  0  4  5",
       true, 5, 4, 5},
      {"empty", "", false, 0, 0, 0},
      {"alias only", "Ann                      ", false, 0, 0, 0},
      {"blank alias", "                          1  Telnet   01:02 03:04   1  0  0  0  0  0  0",
       false, 0, 0, 0},
      {"hour 24", "Ann                       1  Telnet   24:02 03:04   1  0  0  0  0  0  0", false,
       0, 0, 0},
      {"minute 60", "Ann                       1  Telnet   01:60 03:04   1  0  0  0  0  0  0",
       false, 0, 0, 0},
      {"node 256", "Ann                       256 Telnet   01:02 03:04   1  0  0  0  0  0  0",
       false, 0, 0, 0},
      {"node not a number",
       "Ann                       x  Telnet   01:02 03:04   1  0  0  0  0  0  0", false, 0, 0, 0},
      {"six counts", "Ann                       1  Telnet   01:02 03:04   1  0  0  0  0  0", false,
       0, 0, 0},
      {"a count not a number",
       "Ann                       1  Telnet   01:02 03:04   1  0  0  0  0  0  x", false, 0, 0, 0},
      {"cut in the times", "Ann                       1  Telnet   01:02 03:", false, 0, 0, 0},
      {"too long", "Ann" + std::string(300, ' ') + "1  Telnet   01:02 03:04   1  0  0  0  0  0  0",
       false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string_view line = c.line;
    // The parser takes a line without its end. Rows written out by hand have none, so the CR LF is
    // cut only where it is present.
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    std::optional<ImportedCall> call = board::ParseLogoffLine(line);
    // ASSERT, because the code below reads through `call`: if a line wrongly gave no call, going
    // on would have nothing to read.
    ASSERT_EQ(call.has_value(), c.call);
    if (!call) continue;
    EXPECT_EQ(call->name, "Ann");
    EXPECT_EQ(call->node, c.node);
    EXPECT_EQ(call->uploads, c.uploads);
    EXPECT_EQ(call->downloads, c.downloads);
  }
}

TEST_F(ImportTest, SynchronetDirectoriesFromMainIni) {
  // logs= elsewhere, absolute; data= the stock one, which has no lists.
  Put("sbbs/ctrl/main.ini", "[dir]\nlogs=" + Path("logdir") + "\n");
  // The lists are in a "logs" directory below the one that logs= names, hence logdir/logs.
  Put("logdir/logs/010226.lol",
      LogoffLine("Far Away", 1, "Telnet", "01:00", "02:00", {0, 0, 0, 0, 0, 1, 0}));
  // A decoy for the same day in the stock place. If logs= were ignored, the import would still
  // succeed but with the wrong caller.
  Put("sbbs/data/logs/010226.lol",
      LogoffLine("Wrong Place", 1, "Telnet", "01:00", "02:00", {0, 0, 0, 0, 0, 0, 0}));
  const std::vector<CallerRecord> r = Import("synchronet", Path("sbbs"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].UserName.Get(), "Far Away");

  // Lists from 1999 come before those from 2000 and later.
  Put("logdir/logs/123199.lol",
      LogoffLine("Old Timer", 1, "28800", "23:00", "23:59", {0, 0, 0, 0, 0, 0, 0}));
  // Sorting the file names as text would put 010226 before 123199, and so would comparing the
  // years as 26 and 99. The years have to be taken as 2026 and 1999 for Old Timer to come first.
  const std::vector<CallerRecord> both = Import("synchronet", Path("sbbs"));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].UserName.Get(), "Old Timer");

  // No list at all is no board to import from, not an empty one.
  ExpectRefused("synchronet", Path("nothing"), "nothing/data/logs", "No such file");
  Put("bare/ctrl/main.ini", "[dir]\n");
  // A main.ini without the keys falls back to the same stock directory.
  ExpectRefused("synchronet", Path("bare"), "bare/data/logs", "No such file");
  fs::create_directories(Path("bare/data/logs"));
  Put("bare/data/logs/notes.lol", "not a day's list\r\n");
  // Here the directory exists, so the reason differs: it holds a .lol file, but none named for a
  // day.
  ExpectRefused("synchronet", Path("bare"), "data/logs", "no logoff list MMDDYY.lol");
  // Lists that hold no call: an empty bulletin, and a line that says so.
  Put("bare/data/logs/010226.lol", "");
  Put("bare/data/logs/010326.lol", "a line the board cut sh");
  // Two lists were found, so this is a board with no calls to show and the import succeeds, unlike
  // the cases above.
  EXPECT_TRUE(Import("synchronet", Path("bare")).empty());
  EXPECT_EQ(said_,
            "synchronet: 0 calls read from 2 daily logoff lists: OUT now lists no callers\n");
}

// The stock layout (no ctrl/main.ini) as the board writes it after a few
// days: the users' fields in the logon lists as CP437 bytes, the daily event's
// renamed lists beside today's.
TEST_F(ImportTest, SynchronetRotatedLogonListsInCp437) {
  Put("sbbs/data/logs/122125.lol",
      LogoffLine("Kurt", 2, "Telnet", "10:00", "10:30", {30, 0, 0, 0, 0, 0, 0}));
  Put("sbbs/data/logs/122425.lol",
      LogoffLine("Ann", 1, "Telnet", "08:00", "08:10", {10, 0, 0, 0, 0, 0, 0}) +
          LogoffLine("Heidi", 3, "SSH", "09:00", "09:20", {20, 0, 0, 0, 0, 0, 0}) +
          LogoffLine("\xC3\xA9x", 4, "Telnet", "11:00", "11:01", {1, 0, 0, 0, 0, 0, 0}));
  // A byte such as \x81 or \x99 after a plain letter or a blank cannot be UTF-8, so each of these
  // lines is taken as CP437 throughout. That includes the C3 A9 in the second one, which would
  // pass for UTF-8 alone.
  Put("sbbs/data/logon.jsonl",
      LogonLine("Heidi", "Z\x81rich, Schweiz", 3) + LogonLine("\xC3\xA9x", "\xC3\xA9 \x99", 4));
  // The list without a number is the newest and a higher number is older, so Heidi's Oslo here
  // loses to Zürich in logon.jsonl, while Ann is found only here.
  Put("sbbs/data/logon.0.jsonl", LogonLine("Heidi", "Oslo") + LogonLine("Ann", "Bergen"));
  Put("sbbs/data/logon.1.jsonl", LogonLine("Someone", "Elsewhere"));
  // An empty list must not end the search: Kurt's location is in the older one after it.
  Put("sbbs/data/logon.2.jsonl", "");
  Put("sbbs/data/logon.3.jsonl", LogonLine("Kurt", "K\x94ln", 2));

  std::vector<CallerRecord> r = Import("synchronet", Path("sbbs"));
  ASSERT_EQ(r.size(), 4u);
  ExpectRecord(r[0], {2, "Kurt", "K\x94ln", "10:00:00", "10:30:00", "Telnet", 2, 0, 0, 0, 0});
  ExpectRecord(r[1], {1, "Ann", "Bergen", "08:00:00", "08:10:00", "Telnet", 2, 0, 0, 0, 0});
  ExpectRecord(r[2],
               {3, "Heidi", "Z\x81rich, Schweiz", "09:00:00", "09:20:00", "SSH", 2, 0, 0, 0, 0});
  // The logoff list's name is read as it always was; the logon list's line,
  // CP437 throughout, still finds it.
  ExpectRecord(r[3],
               {4, "\x82x", "\xC3\xA9 \x99", "11:00:00", "11:01:00", "Telnet", 2, 0, 0, 0, 0});
  EXPECT_EQ(said_,
            "synchronet: 4 calls read from 2 daily logoff lists, 4 kept in OUT (4 with a "
            "location)\n");

  // Just after the daily event: no logon list of today until its first logon.
  fs::remove(Path("sbbs/data/logon.jsonl"));
  // Without today's list Heidi falls back to Oslo from logon.0.jsonl. The caller of r[3] was only
  // in the removed file, so that location is now empty.
  r = Import("synchronet", Path("sbbs"));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2].Location.Get().Str(), "Oslo");
  EXPECT_EQ(r[3].Location.Get().Str(), "");
}

TEST_F(ImportTest, SynchronetLogonLineBytes) {
  const struct {
    const char* what;
    std::string line, key, location;  // no key: the line gives none
  } cases[] = {
      {"UTF-8", LogonLine("Bj\xC3\xB6rn", "G\xC3\xB6teborg"), "BJ\x94RN", "G\x94teborg"},
      {"CP437, raw 81h", LogonLine("Heidi", "Z\x81rich"), "HEIDI", "Z\x81rich"},
      {"CP437 throughout, a text that would be UTF-8 too", LogonLine("Kurt", "\xC3\xA9 K\x94ln"),
       "KURT", "\xC3\xA9 K\x94ln"},
      // "├⌐" alone is UTF-8 to anyone.
      {"UTF-8 by its bytes", LogonLine("Kurt", "\xC3\xA9"), "KURT", "\x82"},
      {"an escape in a CP437 line", LogonLine("Kurt", "\\u00fc\\u001b[2J \x81"), "KURT",
       "\x81?[2J \x81"},
      {"a control byte as written", LogonLine("Kurt", "\x1B[2J\x81"), "", ""},
      {"cut short", LogonLine("Kurt", "K\x94ln").substr(0, 150), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const board::Locations locations = board::ParseLogonLocations(c.line);
    if (c.key.empty()) {
      EXPECT_TRUE(locations.empty());
      continue;
    }
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations.begin()->first, c.key);
    EXPECT_EQ(locations.begin()->second, c.location);
  }
}

// ---- ENiGMA½: db/system.sqlite3 and db/user.sqlite3

void Exec(sqlite3* db, const std::string& sql) {
  // Filled in by sqlite3_exec when it fails, and printed only then. A failed ASSERT here leaves
  // this helper, not the test that called it, so the test runs on.
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
}

// A board's users and sessions of every kind the importer meets.
void MakeEnigmaBoard(const std::string& dir, bool wal) {
  // The tables have to exist before the rows below go in.
  MakeEnigmaDatabases(dir, wal);
  // ø and ☃ have no place in CP437 and are expected as '?', so 'Zoë Ærø' becomes "Zo\x89 \x92r?".
  // The count '3.0' must be read as 3, and Newbie's real_name must not turn up in the output.
  ExecSql(dir + "/db/user.sqlite3",
          "INSERT INTO user VALUES (1, 'NuSkooler'), (2, 'Zoë Ærø'), (3, 'Newbie');"
          "INSERT INTO user_property VALUES (1, 'location', 'Denver, CO'),"
          " (1, 'login_count', '57'), (2, 'location', 'Århus ☃'), (2, 'login_count', '3.0'),"
          " (3, 'login_count', '1'), (3, 'real_name', 'Not Shown');");
  // Entries with the same session_id make up one call, and a logoff is what completes it. Session
  // a1 shows the adding up: downloads '1' and '3.0' make 4. Of the seven sessions, d4 (no logoff),
  // e5 (unknown user) and f6 (unreadable time) drop out, which leaves four.
  ExecSql(dir + "/db/system.sqlite3",
          "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value) VALUES"
          " ('2025-12-24T20:00:00.000-07:00', 1, 'a1', 'login', '1'),"
          " ('2025-12-24T20:05:00.000-07:00', 1, 'a1', 'ul_files', '2'),"
          " ('2025-12-24T20:05:00.001-07:00', 1, 'a1', 'ul_file_bytes', '2048000'),"
          " ('2025-12-24T20:06:00.000-07:00', 1, 'a1', 'dl_files', '1'),"
          " ('2025-12-24T20:06:00.001-07:00', 1, 'a1', 'dl_file_bytes', '512'),"
          " ('2025-12-24T20:07:00.000-07:00', 1, 'a1', 'dl_files', '3.0'),"
          " ('2025-12-24T20:07:00.001-07:00', 1, 'a1', 'run_door', 'owls'),"
          " ('2025-12-24T20:30:15.000-07:00', 1, 'a1', 'logoff', '30'),"
          // Logged off later by the clock but earlier in UTC.
          " ('2025-12-25T04:00:00.000+01:00', 2, 'b2', 'login', '1'),"
          " ('2025-12-25T04:10:00.000+01:00', 2, 'b2', 'logoff', '10'),"
          // No login entry left: the logon from the minutes, a number stored
          // as a float (SQLite keeps it as the text '90.0').
          " ('2025-12-25T01:00:00Z', 3, 'c3', 'logoff', 90.0),"
          // Still on line: no logoff.
          " ('2025-12-25T05:00:00.000+00:00', 1, 'd4', 'login', '1'),"
          // A user the board no longer has.
          " ('2025-12-25T05:00:00.000+00:00', 9, 'e5', 'logoff', '1'),"
          // Unreadable values are passed over.
          " ('yesterday', 1, 'f6', 'logoff', '1'),"
          " ('2025-12-25T06:00:00.000+00:00', 2, 'g7', 'ul_files', 'many'),"
          " ('2025-12-25T06:01:00.000+00:00', 2, 'g7', 'logoff', 'x');");
}

TEST_F(ImportTest, EnigmaEventLog) {
  MakeEnigmaBoard(Path("enigma"), false);
  // Kept to prove afterwards that the import did not write to either database.
  const std::vector<std::string> before = {ReadFile(Path("enigma/db/system.sqlite3")),
                                           ReadFile(Path("enigma/db/user.sqlite3"))};
  const std::vector<CallerRecord> r = Import("enigma", Path("enigma"));
  ASSERT_EQ(r.size(), 4u);
  // There is no login entry, so the logon is worked out: 01:00 less 90 minutes is 23:30 the day
  // before. The order is by logoff in UTC: 01:00 here, then 03:10, 03:30:15 and 06:01.
  ExpectRecord(r[0], {0, "Newbie", "", "23:30:00", "01:00:00", "Unkno", 1, 0, 0, 0, 0});
  ExpectRecord(r[1],
               {0, "Zo\x89 \x92r?", "\x8Frhus ?", "04:00:00", "04:10:00", "Unkno", 3, 0, 0, 0, 0});
  // Times are shown as the board's own clock had them, 20:00:00 and not 03:00:00 UTC, although UTC
  // decides the order.
  ExpectRecord(r[2], {0, "NuSkooler", "Denver, CO", "20:00:00", "20:30:15", "Unkno", 57, 2, 4,
                      2048000, 512});
  // The logoff value 'x' gives no minutes and there is no login entry, so the logon stays empty.
  // The upload count 'many' adds nothing, but the call is kept.
  ExpectRecord(r[3], {0, "Zo\x89 \x92r?", "\x8Frhus ?", "", "06:01:00", "Unkno", 3, 0, 0, 0, 0});
  // The two days are the dates as written, 24 and 25 December; in UTC the entries with a readable
  // time all fall on the 25th.
  EXPECT_EQ(said_,
            "enigma: 4 calls read from 2 days of the event log, 4 kept in OUT (3 with a "
            "location)\n");

  EXPECT_EQ(Import("enigma", Path("enigma"), {"--keep", "1"}).size(), 1u);
  // Read only: the databases as they were, and nothing beside them.
  EXPECT_EQ(ReadFile(Path("enigma/db/system.sqlite3")), before[0]);
  EXPECT_EQ(ReadFile(Path("enigma/db/user.sqlite3")), before[1]);
  // Just the two databases: a journal, -wal or -shm file left by the reader would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("enigma/db")), fs::directory_iterator()), 2);

  ExpectRefused("enigma", Path("nowhere"), "user.sqlite3", "no such database");
  Put("broken/db/user.sqlite3", "not a database, just text");
  ExpectRefused("enigma", Path("broken"), "user.sqlite3", "not a database");
  // A board no caller has left yet.
  MakeEnigmaDatabases(Path("new"), false);
  EXPECT_TRUE(Import("enigma", Path("new")).empty());
  EXPECT_EQ(said_, "enigma: 0 calls read from 0 days of the event log: OUT now lists no callers\n");
}

// A count is a whole number from 0 to INT64_MAX, also when written as a float: "1.0e+15" is
// accepted and "2.5" is not. One above the maximum is refused, not clamped. Blanks, "inf", "nan"
// and "0x10" are listed because the C library's number parsing would accept several of them.
TEST_F(ImportTest, EnigmaNumbers) {
  const struct {
    const char* text;
    std::optional<int64_t> count;
  } cases[] = {
      {"0", 0},
      {"57", 57},
      {"9223372036854775807", INT64_MAX},
      {"3.0", 3},
      {"3.", 3},
      {"2048000.0", 2048000},
      {"1.0e+15", 1000000000000000},
      {"2.5", {}},
      {"9223372036854775808", {}},
      {"1.0e+19", {}},
      {"-1", {}},
      {"-1.0", {}},
      {"", {}},
      {" 3", {}},
      {"3.0 ", {}},
      {"3,0", {}},
      {".5", {}},
      {"inf", {}},
      {"nan", {}},
      {"0x10", {}},
      {"many", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(board::ParseCount(c.text), c.count);
  }
}

// The board runs in WAL mode and has the databases open: committed rows not
// yet copied back into the database file count, a transaction still open
// does not, and the board's files stay as they are.
TEST_F(ImportTest, EnigmaRunningInWalMode) {
  // A database in WAL mode stays so after it is closed, and an ordinary open for reading may
  // create -wal and -shm files beside it. The count below rules that out.
  MakeEnigmaBoard(Path("enigma"), true);
  // Closed cleanly: the log is gone, and reading makes none.
  EXPECT_EQ(Import("enigma", Path("enigma")).size(), 4u);
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("enigma/db")), fs::directory_iterator()), 2);

  // This connection plays the running board. It stays open across the imports, since closing the
  // last connection would copy the log back and delete it.
  sqlite3* board = nullptr;
  ASSERT_EQ(sqlite3_open(Path("enigma/db/system.sqlite3").c_str(), &board), SQLITE_OK);
  // Without automatic checkpoints the committed rows stay in the -wal file, which is the state to
  // be tested.
  Exec(board, "PRAGMA wal_autocheckpoint=0;");
  Exec(board,
       "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value) VALUES"
       " ('2025-12-26T10:00:00.000+00:00', 1, 'h8', 'login', '1'),"
       " ('2025-12-26T10:20:00.000+00:00', 1, 'h8', 'logoff', '20');");
  // From here until COMMIT the next row belongs to an open transaction, so an import must not see
  // it.
  Exec(board, "BEGIN;");
  Exec(board,
       "INSERT INTO user_event_log (timestamp, user_id, session_id, log_name, log_value) VALUES"
       " ('2025-12-26T11:00:00.000+00:00', 3, 'i9', 'logoff', '5');");
  // Taken after the board's writes and before the import, so a difference later can come only from
  // the import.
  const std::string db = ReadFile(Path("enigma/db/system.sqlite3"));
  const std::string wal = ReadFile(Path("enigma/db/system.sqlite3-wal"));
  // An empty log would mean that the new rows are already in the database file, and the test would
  // prove nothing.
  ASSERT_FALSE(wal.empty());

  const std::vector<CallerRecord> r = Import("enigma", Path("enigma"));
  // The four calls from before plus the committed session h8, which is last because it ended on
  // the 26th.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[4].UserName.Get(), "NuSkooler");
  EXPECT_EQ(r[4].LogonTime.Get(), "10:00:00");
  EXPECT_EQ(ReadFile(Path("enigma/db/system.sqlite3")), db);
  EXPECT_EQ(ReadFile(Path("enigma/db/system.sqlite3-wal")), wal);

  // Once committed, the same row counts, which shows that it was missing above because of the
  // transaction and not because of its contents.
  Exec(board, "COMMIT;");
  const std::vector<CallerRecord> after = Import("enigma", Path("enigma"));
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[5].UserName.Get(), "Newbie");
  sqlite3_close(board);
}

// `clock` is the seconds since midnight as written, and `utc` the Unix time. For 20:30:15 the
// clock is 72000 + 1800 + 15 = 73815. With zone -0130, 01:00 is 3600 + 5400 = 9000 in UTC. No zone
// counts as UTC, and second 60 is held at 59, giving 86399. The last row begins with a full-width
// digit, which is not accepted as a 2.
TEST_F(ImportTest, EnigmaTimes) {
  const struct {
    const char* text;
    bool ok;
    int clock;
    int64_t utc;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0, 0},
      {"1970-01-01T01:00:00+01:00", true, 3600, 0},
      {"1970-01-01 01:00:00.123456-0130", true, 3600, 9000},
      {"2025-12-24T20:30:15.000-07:00", true, 73815, 1766633415},
      {"2000-02-29T23:59:60", true, 86399, 951868799},
      {"2025-12-24", false, 0, 0},
      {"2025-13-24T20:30:15", false, 0, 0},
      {"2025-12-24T24:00:00", false, 0, 0},
      {"2025-12-24T20:30:15+1", false, 0, 0},
      {"2025-12-24T20:30:15 junk", false, 0, 0},
      {"2025-12-24X20:30:15", false, 0, 0},
      {"２025-12-24T20:30:15", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    board::BoardTime t;
    ASSERT_EQ(board::ParseBoardTime(c.text, t), c.ok);
    // A refused text promises nothing about `t`, so it is not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(t.clock, c.clock);
    EXPECT_EQ(t.utc, c.utc);
  }
}

// ---- the last-callers file replaced while others use it

// A Mystic file of `count` calls named "Caller <n>", located "<n>".
std::string MysticCalls(int count) {
  // Spaces the calls one minute apart from 1 January 2025, so no two share a time and they are
  // already oldest first. Call 1500 would fall on day 1 + 1 = 2 at 01:00. The day is not carried
  // into February, so `count` must stay within 31 * 1440 = 44640.
  std::string file;
  for (int n = 0; n < count; ++n) {
    file += MysticRecord({DosDate(2025, 1, 1 + n / 1440), DosTime(n / 60 % 24, n % 60, 0), false, 1,
                          "Caller " + std::to_string(n), std::to_string(n)});
  }
  return file;
}

TEST_F(ImportTest, ImportsAtOnceAndReadersSeeWholeFiles) {
  Put("small.dat", MysticCalls(3));
  Put("large.dat", MysticCalls(500));
  const std::string out = Path("LASTCALL.DAT");
  // A first import of each input records what the finished file looks like; after that, whatever a
  // reader sees must equal one of the two. The order matters: the large version is the one in
  // place when `held` is opened.
  const std::string small = [&] {
    Import("mystic", Path("small.dat"));
    return ReadFile(out);
  }();
  const std::string large = [&] {
    Import("mystic", Path("large.dat"));
    return ReadFile(out);
  }();
  // All 500 calls are kept without --keep, so the two versions differ greatly in size and a
  // half-written file is easy to tell.
  ASSERT_EQ(large.size(), 500 * sizeof(CallerRecord));

  // An OWLS that opened the file before keeps reading it whole.
  const int held = open(out.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);

  // Shared with the reader thread without a lock, so they have to be atomic.
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      const int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++torn;  // the name is never missing
        continue;
      }
      // One byte more than the larger version, so a file that is too long shows as different
      // instead of being cut to a match.
      std::string bytes(large.size() + 1, '\0');
      ssize_t n = read(fd, bytes.data(), bytes.size());
      close(fd);
      // A failed read gives -1, which becomes an empty string and so counts as torn.
      bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
      if (bytes != small && bytes != large) ++torn;
      ++reads;
    }
  });
  for (int round = 0; round < 8; ++round) {
    std::vector<std::thread> imports;
    // Sized before the threads start, and each thread writes its own element, so the vector needs
    // no lock.
    std::vector<ProgramResult> results(2);
    for (int k = 0; k < 2; ++k) {
      // `k` is captured by value because the loop changes it while the thread may still be
      // starting.
      imports.emplace_back([&, k] {
        // Tool and not Import: Import sets said_, which two threads would then write at once, and
        // it reads back a file that the other import may have replaced.
        results[k] = Tool({"import", "mystic", Path(k ? "large.dat" : "small.dat"), out});
      });
    }
    for (std::thread& t : imports) t.join();
    for (const ProgramResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Without a single read, no torn file would mean nothing.
  EXPECT_GT(reads, 0);

  std::string old(large.size(), '\0');
  // `held` still refers to the file that had the name before the 16 imports. Had they rewritten it
  // in place instead of giving the name to a new file, these bytes would have changed.
  ASSERT_EQ(pread(held, old.data(), old.size(), 0), static_cast<ssize_t>(large.size()));
  close(held);
  // Compared inside EXPECT_TRUE so that a failure does not print 500 binary records.
  EXPECT_TRUE(old == large);
  // Nothing left beside the file but its lock.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{"LASTCALL.DAT", "LASTCALL.DAT.lock", "large.dat", "small.dat"}));
}

TEST_F(ImportTest, ReplacedFileKeepsItsPermissions) {
  Put("CALLERS.DAT", MysticCalls(2));
  Put("LASTCALL.DAT", "");
  // A file from mkostemp starts as 0600, so 0640 can survive only if the import carries the old
  // mode over to the new file.
  fs::permissions(Path("LASTCALL.DAT"), fs::perms(0640));
  Import("mystic", Path("CALLERS.DAT"));
  EXPECT_EQ(fs::status(Path("LASTCALL.DAT")).permissions(), fs::perms(0640));
}

TEST_F(ImportTest, NewFilesLeftByAKilledImportAreRemovedByTheNext) {
  Put("CALLERS.DAT", MysticCalls(2));
  // What an import killed between mkostemp and rename leaves: a whole file.
  const std::string left = MysticCalls(950);
  // The output's name, a dot and six letters or digits is the form that is cleared away; an empty
  // file of that form goes too.
  Put("LASTCALL.DAT.a1Zq9X", left);
  Put("LASTCALL.DAT.000000", "");
  // Names like it that are not one, and entries of that name that are not
  // a file of ours.
  const std::vector<std::string> kept = {
      "LASTCALL.DAT.bak",    "LASTCALL.DAT.a1Zq9Xy", "LASTCALL.DAT.a1Zq9", "LASTCALL.DAT.a1-q9X",
      "LASTCALL.DAX.a1Zq9X", "OTHER.DAT.a1Zq9X",     "xLASTCALL.DAT.a1Zq9"};
  for (const std::string& name : kept) Put(name, "sysop's");
  Put("target", "what a link points at");
  // This and the next two names fit the form exactly, so only the kind of entry, a link or a
  // directory, can spare them.
  ASSERT_EQ(symlink(Path("target").c_str(), Path("LASTCALL.DAT.Link00").c_str()), 0);
  ASSERT_EQ(symlink(Path("gone").c_str(), Path("LASTCALL.DAT.Dang00").c_str()), 0);
  fs::create_directory(Path("LASTCALL.DAT.dir000"));
  Put("LASTCALL.DAT.other0", "another user's");
  // Only where the test may give a file away (as root).
  const bool given_away = chown(Path("LASTCALL.DAT.other0").c_str(), 65534, 65534) == 0;

  EXPECT_EQ(Import("mystic", Path("CALLERS.DAT")).size(), 2u);
  EXPECT_FALSE(fs::exists(Path("LASTCALL.DAT.a1Zq9X")));
  EXPECT_FALSE(fs::exists(Path("LASTCALL.DAT.000000")));
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(Path(name)), "sysop's") << name;
  EXPECT_TRUE(fs::is_symlink(Path("LASTCALL.DAT.Link00")));
  EXPECT_EQ(ReadFile(Path("target")), "what a link points at");
  // is_symlink looks at the link itself; exists would follow it and report false, as its target is
  // not there.
  EXPECT_TRUE(fs::is_symlink(Path("LASTCALL.DAT.Dang00")));
  EXPECT_TRUE(fs::is_directory(Path("LASTCALL.DAT.dir000")));
  // With another owner the file must stay; if chown failed it is still ours, has the form of a
  // leftover, and must be gone.
  EXPECT_EQ(fs::exists(Path("LASTCALL.DAT.other0")), given_away);
}

TEST_F(ImportTest, Usage) {
  // A valid, empty input, so that the arguments are the only thing that can be wrong.
  Put("CALLERS.DAT", "");
  // The rows are missing arguments, an unknown kind of board, --keep without a value, with zero, a
  // negative number or trailing letters, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"import"},
      {"import", "mystic", Path("CALLERS.DAT")},
      {"import", "wildcat", Path("CALLERS.DAT"), Path("LASTCALL.DAT")},
      {"import", "mystic", Path("CALLERS.DAT"), Path("LASTCALL.DAT"), "--keep"},
      {"import", "mystic", Path("CALLERS.DAT"), Path("LASTCALL.DAT"), "--keep", "0"},
      {"import", "mystic", Path("CALLERS.DAT"), Path("LASTCALL.DAT"), "--keep", "-5"},
      {"import", "mystic", Path("CALLERS.DAT"), Path("LASTCALL.DAT"), "--keep", "12x"},
      {"import", "mystic", Path("CALLERS.DAT"), Path("LASTCALL.DAT"), "--size", "12"},
  };
  for (const auto& args : cases) {
    ProgramResult r = Tool(args);
    // Wrong usage exits with 2, apart from the 1 of an import that failed.
    EXPECT_EQ(r.exit_code, 2) << args.size();
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  // Most rows name this output, so its absence shows that the arguments are checked before the
  // file is made.
  EXPECT_FALSE(fs::exists(Path("LASTCALL.DAT")));
}

}  // namespace
}  // namespace owls::testing
