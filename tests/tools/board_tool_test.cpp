// The board-file tool, run as a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door/records.h"
#include "platform/files.h"
#include "platform/host/cp437.h"
#include "platform/host/settings.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Gives each test a new directory under the system's temporary one, which is also the tool's
// working directory, and removes it with all its files afterwards. The helpers take names relative
// to it, and the tool itself runs as a separate process, so a test judges it by its exit code, its
// output and the files it leaves.
class BoardToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "owls-tool-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so pattern is the real directory only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of the statement, so the tool finds all the
    // bytes on disk.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  ProgramResult Tool(const std::vector<std::string>& args) const {
    return RunBoardTool(args, dir_);
  }
  // Without a kind the tool has to guess it from the file's name. The exit code is an EXPECT
  // because a function that returns a value cannot use ASSERT; output that is not JSON then throws
  // in parse and fails the test.
  Json ToJson(const std::string& name, const std::string& kind = "") const {
    std::vector<std::string> args = {"to-json", Path(name)};
    if (!kind.empty()) args.insert(args.end(), {"--kind", kind});
    ProgramResult r = Tool(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Json::parse(r.out);
  }
  // The file from-json writes for doc; empty and the run's stderr on failure.
  ProgramResult FromJson(const Json& doc, std::string& bytes) const {
    Put("in.json", doc.dump());
    // Removed first, so that a failed run cannot pass off the file of an earlier one. ReadFile
    // gives an empty string for a file that is not there.
    fs::remove(Path("out.bin"));
    ProgramResult r = Tool({"from-json", Path("in.json"), Path("out.bin")});
    bytes = ReadFile(Path("out.bin"));
    return r;
  }

  std::string dir_;
};

std::string RandomBytes(size_t n, unsigned seed) {
  // The generator's sequence is fixed by the standard, so a seed gives the same bytes in each run
  // and a failure can be repeated.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The record's memory as it stands, which equals its form on disk only for a plain record laid out
// without padding.
template <typename T>
std::string Bytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// ---- the demo board

TEST_F(BoardToolTest, DemoLaysOutABoard) {
  ProgramResult r = Tool({"demo", Path("board")});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::string config_bytes = ReadFile(Path("board/CONFIG.1"));
  // An ASSERT, because the memcpy below reads a whole record from the string.
  ASSERT_EQ(config_bytes.size(), sizeof(NodeConfig));
  NodeConfig config;
  std::memcpy(&config, config_bytes.data(), sizeof config);
  EXPECT_EQ(config.DropFileDir.Get(), "C:\\NODE1");
  EXPECT_EQ(config.CaptureDir.Get(), "C:\\NODE1");
  EXPECT_EQ(int{config.ComPort}, 1);
  EXPECT_EQ(config.StatusForeground, 15);
  EXPECT_EQ(config.StatusBackground, 1);
  EXPECT_EQ(config.ChatRequestForeground, 14);
  // Counts the macros that hold an @X code, so that the demo is sure to show some with colour
  // codes as well as plain ones or more of them.
  int with_codes = 0;
  for (const auto& macro : config.SysopMacros) {
    EXPECT_FALSE(macro.Get().Empty());
    // The slot is 66 bytes: one length byte and up to 65 characters.
    EXPECT_LE(macro.Length, 65);
    if (macro.Get().View().find("@X") != std::string_view::npos) ++with_codes;
  }
  EXPECT_GE(with_codes, 3);

  std::string drop_bytes = ReadFile(Path("board/NODE1/TNDOOR.1"));
  ASSERT_EQ(drop_bytes.size(), sizeof(DropRecord));
  DropRecord drop;
  std::memcpy(&drop, drop_bytes.data(), sizeof drop);
  EXPECT_FALSE(drop.UserName.Get().Empty());
  EXPECT_FALSE(drop.UserDetail.Get().Empty());
  EXPECT_FALSE(drop.ConferenceAccess.Get().Empty());
  EXPECT_GT(drop.SecurityLevel, 0);
  EXPECT_GT(drop.UploadCount + drop.DownloadCount, 0);
  EXPECT_GT(drop.UploadAmount + drop.DownloadAmount, 0);
  EXPECT_EQ(int32_t{drop.TimeLeft}, 3600);
  EXPECT_EQ(drop.StatusLineOn, 1);
  EXPECT_EQ(drop.CaptureOn, 0);
  EXPECT_EQ(drop.Emulation.Get(), "ANS");
  EXPECT_EQ(drop.LocalMode, 1);
  EXPECT_EQ(int32_t{drop.BaudRate}, 38400);

  // The demo lays out 64 callers, and the size shows that nothing follows the last.
  EXPECT_EQ(ReadFile(Path("board/DATA/LASTCALL.DAT")).size(), 64 * sizeof(CallerRecord));

  // The same board every time.
  ASSERT_EQ(Tool({"demo", Path("again")}).exit_code, 0);
  for (const char* f : {"CONFIG.1", "NODE1/TNDOOR.1", "DATA/LASTCALL.DAT"}) {
    EXPECT_EQ(ReadFile(Path("board/") + f), ReadFile(Path("again/") + f)) << f;
  }
}

// The callers the tests lay out on the demo board hold every case of the
// bulletin's layout.
TEST(EdgeCaseCallers, HoldEveryCaseOfTheLayout) {
  const std::vector<CallerRecord> callers = EdgeCaseCallers();
  EXPECT_GE(callers.size(), 60u);

  const std::set<std::string> table_rates = {
      "Unkno", "1200",  "2400",  "4800",  "7200",  "9600",  "12000", "14400", "16800",  "19200",
      "21000", "21600", "24000", "26400", "28800", "33600", "38400", "57600", "115200", "Local"};
  std::set<std::string> rates, other_rates;
  std::set<int> name_lengths, location_lengths, call_counts;
  std::set<std::string> classes;  // what the coverage is about, by name
  // Sorts a count by its digits: 0 gives 0, 7 gives 1, 42 gives 2 and 150 gives 3. Anything from
  // 100 up shares class 3.
  auto count_class = [](int n) { return n == 0 ? 0 : n < 10 ? 1 : n < 100 ? 2 : 3; };
  // Sorts an amount by the digits of its whole kilobytes: 1000 bytes is "under 1K", 2048 is 2K and
  // so "1 digits of K", and 1024000 is 1000K and so "4 digits of K".
  auto amount_class = [](int32_t bytes) {
    int32_t k = bytes / 1024;
    if (bytes == 0) return std::string("0 bytes");
    if (k == 0) return std::string("under 1K");
    return std::to_string(std::to_string(k).size()) + " digits of K";
  };
  for (const CallerRecord& c : callers) {
    // The rates are split in two sets, so that the known ones can be compared exactly and the
    // others only need to exist.
    std::string rate = c.ConnectRate.Get().Str();
    (table_rates.count(rate) ? rates : other_rates).insert(rate);
    name_lengths.insert(c.UserName.Length);
    location_lengths.insert(c.Location.Length);
    call_counts.insert(int32_t{c.CallCount});
    // One set holds all the classes; the word in front keeps a node's class 1 apart from an
    // upload's class 1.
    classes.insert("node " + std::to_string(count_class(c.Node)));
    classes.insert("uploads " + std::to_string(count_class(c.Uploads)));
    classes.insert("downloads " + std::to_string(count_class(c.Downloads)));
    classes.insert("upload " + amount_class(c.UploadBytes));
    classes.insert("download " + amount_class(c.DownloadBytes));
    const std::pair<const char*, uint8_t> flags[] = {
        {"C", c.CarrierLost}, {"H", c.HackedPasswords}, {"P", c.PagedSysop}, {"S", c.ScannedFiles}};
    for (auto [letter, value] : flags) {
      // The flag goes in by its number, so a set flag counts for the check below only when it is
      // stored as 1.
      classes.insert(std::string(letter) + " " + std::to_string(value));
    }
    EXPECT_EQ(c.LogonTime.Length, 8);
    EXPECT_EQ(c.LogoffTime.Length, 8);
  }
  // Equality asks for all twenty rates of the table among the callers; a missing one shows up in
  // the failure message.
  EXPECT_EQ(rates, table_rates);
  EXPECT_FALSE(other_rates.empty());
  for (int n : {16, 17, 25, 30}) EXPECT_TRUE(name_lengths.count(n)) << "name of " << n;
  for (int n : {0, 19, 20}) EXPECT_TRUE(location_lengths.count(n)) << "location of " << n;
  for (int n : {0, 1, 5}) EXPECT_TRUE(call_counts.count(n)) << "call count " << n;
  for (const char* letter : {"C", "H", "P", "S"}) {
    for (const char* v : {" 0", " 1"}) EXPECT_TRUE(classes.count(std::string(letter) + v));
  }
  for (const char* what : {"node ", "uploads ", "downloads "}) {
    // Nodes start at class 1, as no caller with node 0 is asked for, while uploads and downloads
    // must also have a count of zero.
    for (int k = std::string(what) == "node " ? 1 : 0; k <= 3; ++k) {
      EXPECT_TRUE(classes.count(what + std::to_string(k))) << what << k;
    }
  }
  for (const char* side : {"upload ", "download "}) {
    // Six digits of K start at 100000 * 1024 = 102400000 bytes, which still fits the signed 32-bit
    // field.
    for (std::string amount :
         {"0 bytes", "under 1K", "1 digits of K", "2 digits of K", "3 digits of K", "4 digits of K",
          "5 digits of K", "6 digits of K"}) {
      EXPECT_TRUE(classes.count(side + amount)) << side << amount;
    }
  }
}

// The names the door builds find the demo's files when it runs as the demo
// target runs it: from NODE1, with SYSTEM=C:\ and drive C: on the board.
TEST_F(BoardToolTest, DemoFilesAreFoundByTheirDosNames) {
  ASSERT_EQ(Tool({"demo", Path("board")}).exit_code, 0);
  // Settings and working directory belong to the whole test process, so both are put back at the
  // end for the tests that follow.
  host::Settings saved = host::CurrentSettings();
  host::Settings s = saved;
  // Drives are indexed from A, so C is entry 2.
  s.drive['C' - 'A'] = Path("board");
  host::SetCurrentSettings(s);
  fs::path old_cwd = fs::current_path();
  fs::current_path(Path("board/NODE1"));
  NodeConfig config;
  std::memcpy(&config, ReadFile(Path("board/CONFIG.1")).data(), sizeof config);
  // The first name has two backslashes after the drive and must still be found. The last is
  // relative, and resolves only because the working directory is NODE1.
  for (Text name : {Text("C:\\\\CONFIG.1"), config.DropFileDir.Get() + "\\TNDOOR.1",
                    Text("..\\DATA\\LASTCALL.DAT")}) {
    RecordFile f;
    // An EXPECT, so that a name not found does not skip the lines that restore the directory and
    // the settings.
    EXPECT_EQ(FileReset(f, name, 1), 0) << name.Str();
    FileClose(f);
  }
  fs::current_path(old_cwd);
  host::SetCurrentSettings(saved);
}

// What a new sysop sees first: every caller of the demo on a line of the
// header's columns, newest first, each field as the record has it, with no
// text cut and no column left out or shifted.
TEST_F(BoardToolTest, DemoShowsOrdinaryCallersInTheHeadersColumns) {
  ASSERT_EQ(Tool({"demo", Path("board")}).exit_code, 0);
  std::string drop_bytes = ReadFile(Path("board/NODE1/TNDOOR.1"));
  DropRecord drop;
  ASSERT_EQ(drop_bytes.size(), sizeof drop);
  std::memcpy(&drop, drop_bytes.data(), sizeof drop);
  // The capture is what this test reads: the run has no screen, and TNCAP1.CAP holds the text with
  // its colours. The status line is turned off, so the bulletin has the screen to itself.
  drop.CaptureOn = 1;
  drop.StatusLineOn = 0;
  Put("board/NODE1/TNDOOR.1", Bytes(drop));
  ProgramRun run;
  run.args = {OWLS_BINARY, "1", "0"};
  run.env = CleanEnvironment();
  run.env["SYSTEM"] = "C:\\";
  run.env["OWLS_DRIVE_C"] = Path("board");
  run.env["OWLS_SCREEN"] = "none";
  // The program gets a backslash and an r, two characters, and not a carriage return byte.
  run.env["OWLS_KEYS"] = "\\r";
  run.cwd = Path("board/NODE1");
  ProgramResult r = RunProgram(run);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string bytes = ReadFile(Path("board/DATA/LASTCALL.DAT"));
  std::vector<CallerRecord> callers(bytes.size() / sizeof(CallerRecord));
  ASSERT_FALSE(callers.empty());
  std::memcpy(callers.data(), bytes.data(), callers.size() * sizeof(CallerRecord));
  // Ten rows more than there are callers, so that nothing scrolls off. With 64 callers the header
  // is on row 3, the callers are on rows 5 to 68, the closing rule is on row 69, and the screen
  // has 74 rows.
  CallerScreen screen(static_cast<int>(callers.size()) + 10, 80);
  screen.Feed(ReadFile(Path("board/NODE1/TNCAP1.CAP")));
  const std::string header = screen.RowText(3);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  ASSERT_EQ(header.rfind("Nd User Name", 0), 0u) << header;

  // Brings a value to its column's width, so that the comparison also covers the blanks up to the
  // next column.
  auto padded = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // From the time on board on, as the layout writes ordinary values.
  const std::regex rest(
      "[0-2][0-9]:[0-5][0-9]-[0-2][0-9]:[0-5][0-9] [-CNHPS]{5} "
      "(?:[0-9]{2}|--):(?:[0-9]{3}K|[0-9]\\.[0-9]M|----) "
      "(?:[0-9]{2}|--):(?:[0-9]{3}K|[0-9]\\.[0-9]M|----) (?:[0-9]{2}\\.[0-9]|[0-9]{4}|LOCL)");
  // Sorts after any real time, so the first caller passes the order check.
  std::string previous_logoff = "99:99:99";
  for (size_t k = 0; k < callers.size(); ++k) {
    const CallerRecord& c = callers[callers.size() - 1 - k];
    const std::string line = screen.RowText(5 + static_cast<int>(k));
    SCOPED_TRACE(line);
    ASSERT_EQ(line.size(), header.size());
    // Offsets in the line: the node takes 0 to 2 with its blank, as "07 ", the name 3 to 19, the
    // location 20 to 39, and the pattern covers the rest from 40 on.
    EXPECT_EQ(line.substr(0, 3), (c.Node < 10 ? "0" : "") + std::to_string(c.Node) + " ");
    EXPECT_EQ(line.substr(3, 17), padded(c.UserName.Get().Str(), 17));
    EXPECT_EQ(line.substr(20, 20), padded(c.Location.Get().Str(), 20));
    EXPECT_TRUE(std::regex_match(line.substr(40), rest));
    EXPECT_GE(int32_t{c.CallCount}, 1);
    // Times are compared as text, which gives their order because HH:MM:SS has a fixed width and
    // leading zeros.
    EXPECT_LE(c.LogonTime.Get().Str(), c.LogoffTime.Get().Str());
    EXPECT_LE(c.LogoffTime.Get().Str(), previous_logoff) << "newest first";
    previous_logoff = c.LogoffTime.Get().Str();
  }
  // The rule straight after the last caller shows that the list has neither a line too many nor
  // one too few.
  EXPECT_EQ(screen.RowText(5 + static_cast<int>(callers.size())), std::string(78, '-'));
}

// An existing board is never laid over: a directory that holds anything is
// refused with its reason, and its files stay as they are; an empty one
// takes the demo.
TEST_F(BoardToolTest, DemoRefusesADirectoryThatIsNotEmpty) {
  ASSERT_EQ(Tool({"demo", Path("board")}).exit_code, 0);
  // Marks the file with text the demo would not write, so that a demo laid over it would be
  // noticed.
  Put("board/DATA/LASTCALL.DAT", "the sysop's callers");
  // This directory holds nothing but an empty subdirectory, and that alone must be enough for a
  // refusal.
  fs::create_directories(Path("other/NODE1"));
  for (const char* dir : {"board", "other"}) {
    SCOPED_TRACE(dir);
    ProgramResult r = Tool({"demo", Path(dir)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "owls-board: " + Path(dir) +
                         " is not empty: the demo board goes into a new or empty directory\n");
  }
  EXPECT_EQ(ReadFile(Path("board/DATA/LASTCALL.DAT")), "the sysop's callers");
  // The refusal has to come before the first file is written, not halfway through.
  EXPECT_FALSE(fs::exists(Path("other/CONFIG.1")));

  fs::create_directories(Path("empty"));
  ProgramResult r = Tool({"demo", Path("empty")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Two demos are the same byte for byte, so the refused board's config, which must be untouched,
  // can serve as the model.
  EXPECT_EQ(ReadFile(Path("empty/CONFIG.1")), ReadFile(Path("board/CONFIG.1")));
}

// A board from the test fixture reads back field by field, and its files are
// found by the door's names from its node directory.
TEST_F(BoardToolTest, FixtureBoardReadsBack) {
  TempBoard board(2);
  board.WriteConfig(MakeConfig(2));
  DropRecord drop = MakeDrop();
  // A negative time shows that the field is read as signed.
  drop.TimeLeft = -5;
  board.WriteDrop(drop);
  // Fields that are not named keep MakeCaller's defaults; the location "Oslo" checked below is one
  // of them.
  board.WriteCallers(
      {MakeCaller(),
       MakeCaller(
           {.node = 103, .name = "Ann", .calls = 1, .uploads = -5, .upload_bytes = 1024000})});
  Json callers = Json::parse(Tool({"to-json", board.Path("DATA/LASTCALL.DAT")}).out);
  ASSERT_EQ(callers["records"].size(), 2u);
  const Json& ann = callers["records"][1];
  EXPECT_EQ(ann["Node"], 103);
  EXPECT_EQ(ann["UserName"]["text"], "Ann");
  EXPECT_EQ(ann["Location"]["text"], "Oslo");
  EXPECT_EQ(ann["CallCount"], 1);
  EXPECT_EQ(ann["Uploads"], -5);
  EXPECT_EQ(ann["UploadBytes"], 1024000);
  Json d = Json::parse(Tool({"to-json", board.Path("NODE2/TNDOOR.2")}).out);
  EXPECT_EQ(d["record"]["TimeLeft"], -5);
  EXPECT_EQ(d["record"]["Emulation"]["text"], "ANS");
  Json c = Json::parse(Tool({"to-json", board.Path("CONFIG.2")}).out);
  EXPECT_EQ(c["record"]["DropFileDir"]["text"], "C:\\NODE2");

  // From here the working directory is the node's, which the name starting with .. depends on.
  board.Enter();
  for (const char* name : {"C:\\\\CONFIG.2", "C:\\NODE2\\TNDOOR.2", "..\\DATA\\LASTCALL.DAT"}) {
    RecordFile f;
    EXPECT_EQ(FileReset(f, name, 1), 0) << name;
    FileClose(f);
  }
}

// ---- JSON round trips

TEST_F(BoardToolTest, RoundTripIsByteExact) {
  // Sizes around each record's own: empty, a byte short, exact, a byte over and more than one
  // record. 170 * 3 + 77 = 587 bytes, for instance, is three callers and 77 bytes that must come
  // back as well.
  struct Case {
    const char* kind;
    std::vector<size_t> sizes;
  } cases[] = {
      {"config", {10000, 0, 1, 9999, 10001, 20000}},
      {"drop", {1453, 0, 1452, 1454, 3000}},
      {"callers", {0, 170, 170 * 5, 170 * 3 + 77, 169, 1}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (size_t size : c.sizes) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(size) + " bytes");
        // The first round has random bytes, which break any field that is cleaned up on the way;
        // the second has zeros. The seed moves on only in the random round, so each case gets
        // other bytes.
        std::string bytes = round == 0 ? RandomBytes(size, seed++) : std::string(size, '\0');
        Put("file.bin", bytes);
        Json doc = ToJson("file.bin", c.kind);
        std::string back;
        ProgramResult r = FromJson(doc, back);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Compared inside EXPECT_TRUE, so that a failure does not print thousands of binary bytes.
        EXPECT_TRUE(back == bytes);
      }
    }
  }
}

TEST_F(BoardToolTest, RoundTripKeepsOddDoublesAndLongLengthBytes) {
  DropRecord drop = MakeDrop();
  // Bit patterns that a decimal number in JSON cannot carry, or that a careless conversion would
  // change. The bits are stored as integers, so they do not pass through a double on the way in.
  const uint64_t patterns[][2] = {
      {0x7FF8000000000001ull, 0x8000000000000000ull},  // a NaN with a payload, -0
      {0x7FF0000000000000ull, 0xFFF0000000000000ull},  // the infinities
      {0x0000000000000001ull, 0x3FB999999999999Aull},  // the smallest subnormal, 0.1
  };
  for (const auto& p : patterns) {
    StoreLe(drop.UploadAmount.Bytes, p[0]);
    StoreLe(drop.DownloadAmount.Bytes, p[1]);
    // The slot has four bytes, a length and three characters, so a length of 200 cannot be told
    // from the text. The JSON must name it separately, or it would come back as at most 3.
    drop.Emulation.Length = 200;  // more than the slot holds
    std::memset(drop.Emulation.Chars, 0xFE, sizeof drop.Emulation.Chars);
    Put("TNDOOR.1", Bytes(drop));
    Json doc = ToJson("TNDOOR.1");
    EXPECT_EQ(doc["record"]["Emulation"]["length"], 200);
    std::string back;
    ASSERT_EQ(FromJson(doc, back).exit_code, 0);
    EXPECT_TRUE(back == Bytes(drop)) << std::hex << p[0];
  }
}

// Texts are CP437 glyphs: every byte reads back as it was, NUL as \u0000,
// and a name typed in the JSON becomes the CP437 bytes the screen shows.
TEST_F(BoardToolTest, TextsAreCp437Glyphs) {
  // All 256 byte values at 30 to a name need nine records: byte 200 is in record 6 at position 20,
  // and the last record holds the 16 bytes from 240 on.
  std::vector<CallerRecord> records(9);
  for (int b = 0; b < 256; ++b) {
    CallerRecord& r = records[b / 30];
    r.UserName.Chars[b % 30] = static_cast<uint8_t>(b);
    // Set again for each byte, so that it ends at the number of characters the name received: 30,
    // or 16 in the last record.
    r.UserName.Length = static_cast<uint8_t>(b % 30 + 1);
  }
  const std::string bytes(reinterpret_cast<const char*>(records.data()),
                          records.size() * sizeof(CallerRecord));
  Put("LASTCALL.DAT", bytes);
  const std::string dumped = Tool({"to-json", Path("LASTCALL.DAT")}).out;
  EXPECT_NE(dumped.find("\"text\": \"\\u0000☺☻♥♦"), std::string::npos) << dumped.substr(0, 300);
  // The sixteen glyphs from F0 to FF, with the no-break space last.
  EXPECT_NE(dumped.find("≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"), std::string::npos);
  Json doc = Json::parse(dumped);
  std::string glyphs;
  for (const Json& r : doc["records"]) glyphs += r["UserName"]["text"].get<std::string>();
  // The NUL is put in by hand, as it is expected to be the byte itself after parsing and not a
  // glyph.
  std::string want(1, '\0');
  for (int b = 1; b < 256; ++b) want += host::Cp437Glyph(static_cast<uint8_t>(b));
  EXPECT_EQ(glyphs, want);
  std::string back;
  ASSERT_EQ(FromJson(doc, back).exit_code, 0);
  EXPECT_TRUE(back == bytes);

  // Replaces the whole field by its text alone, the way someone edits the file by hand, so the
  // tool has to find the length itself.
  doc["records"][0]["UserName"] = {{"text", "Björn Ångström"}};
  doc["records"][1]["Location"] = {{"text", "░▒▓█ Zoë ½"}};
  ASSERT_EQ(FromJson(doc, back).exit_code, 0);
  CallerRecord first, second;
  std::memcpy(&first, back.data(), sizeof first);
  std::memcpy(&second, back.data() + sizeof first, sizeof second);
  // In CP437 ö is 94h and Å is 8Fh, so letters of two bytes in UTF-8 become one byte each.
  EXPECT_EQ(first.UserName.Get(), "Bj\x94rn \x8Fngstr\x94m");
  EXPECT_EQ(second.Location.Get(), "\xB0\xB1\xB2\xDB Zo\x89 \xAB");

  // No CP437 form: the euro sign, a control character, a letter CP437 lacks.
  for (const char* text : {"5 €", "tab\there", "Ærø"}) {
    SCOPED_TRACE(text);
    Json bad = doc;
    bad["records"][3]["UserName"] = {{"text", text}};
    ProgramResult r = FromJson(bad, back);
    EXPECT_EQ(r.exit_code, 1);
    // The message gives the path down to the text inside the record, so that the mistake can be
    // found in a long document.
    EXPECT_NE(r.err.find("records[3].UserName.text"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no CP437 form"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// ---- the newest callers for a web page or a script

TEST_F(BoardToolTest, CallersAsTextAndJson) {
  std::vector<CallerRecord> callers = {
      MakeCaller({.node = 3, .name = "Oldest"}),
      MakeCaller({.node = 12,
                  .name = "Bj\x94rn \x8Fngstr\x94m",
                  .location = "G\x94teborg \xB0\xB1",
                  .rate = "Telnet",
                  .calls = 1,
                  .carrier = 1,
                  .uploads = 2,
                  .downloads = 150,
                  .upload_bytes = 2048,
                  .download_bytes = 99999999}),
      MakeCaller({.node = 200,
                  .name = std::string(30, 'W'),
                  .location = std::string(39, 'L'),
                  .scanned = 1}),
  };
  // Fourteen bytes after the third record, too few for a fourth, which the list of callers must
  // leave out.
  std::string bytes(reinterpret_cast<const char*>(callers.data()), 3 * sizeof(CallerRecord));
  Put("LASTCALL.DAT", bytes + "partial record");

  ProgramResult r = Tool({"callers", Path("LASTCALL.DAT")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  // Counts only lines that end in a newline, so a last line without one would make the number
  // below come out wrong.
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(r.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_TRUE(lines[0].starts_with("Nd  User Name")) << lines[0];
  // Node 200 is last in the file and first in the list. Its name fills all 30 characters, which
  // leaves one blank before the location.
  EXPECT_TRUE(lines[1].starts_with("200 WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW LLLL")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with(" 12 Björn Ångström                 Göteborg ░▒")) << lines[2];
  // C stands for the lost carrier and N for a call count of 1; the dashes are the flags that are
  // not set. Uploads of 2 and 2048 bytes come before downloads of 150 and 99999999.
  EXPECT_NE(lines[2].find("12:34:56 12:59:01 CN---    2      2048  150  99999999  Telnet"),
            std::string::npos)
      << lines[2];
  EXPECT_TRUE(lines[3].starts_with("  3 Oldest")) << lines[3];
  // The columns line up in glyphs: each row as wide up to the rate.
  auto glyphs = [](const std::string& s) {
    // Leaves out the UTF-8 continuation bytes, which have the form 10xxxxxx, so that ö counts once
    // although it takes two bytes.
    return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  // The last double blank stands before the rate; what comes before it must be equally wide in
  // both rows, as the rate itself differs in length.
  EXPECT_EQ(glyphs(lines[1].substr(0, lines[1].rfind("  "))),
            glyphs(lines[2].substr(0, lines[2].rfind("  "))));

  // A count of 2 asks for the two newest, so the oldest caller drops out and node 12 becomes the
  // second entry.
  r = Tool({"callers", Path("LASTCALL.DAT"), "2", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json list = Json::parse(r.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["Node"], 200);
  EXPECT_EQ(list[0]["ScannedFiles"], true);
  // The whole object is compared, so a field too many fails as well. This JSON type keeps the
  // order of its keys and compares it too.
  const Json want = {{"Node", 12},
                     {"UserName", "Björn Ångström"},
                     {"Location", "Göteborg ░▒"},
                     {"LogonTime", "12:34:56"},
                     {"LogoffTime", "12:59:01"},
                     {"ConnectRate", "Telnet"},
                     {"CallCount", 1},
                     {"CarrierLost", true},
                     {"HackedPasswords", false},
                     {"PagedSysop", false},
                     {"ScannedFiles", false},
                     {"Uploads", 2},
                     {"UploadBytes", 2048},
                     {"Downloads", 150},
                     {"DownloadBytes", 99999999}};
  EXPECT_EQ(list[1], want);
  // The option may stand before the file, and a count of 0 gives an empty array and not an error.
  EXPECT_EQ(Json::parse(Tool({"callers", "--json", Path("LASTCALL.DAT"), "0"}).out), Json::array());

  // Wrong arguments exit with 2: no file, a count that is no number, an argument too many and an
  // unknown option. A file that does not exist is a failure of the run, and exits with 1.
  for (std::vector<std::string> args : {std::vector<std::string>{"callers"},
                                        {"callers", Path("LASTCALL.DAT"), "x"},
                                        {"callers", Path("LASTCALL.DAT"), "1", "2"},
                                        {"callers", Path("LASTCALL.DAT"), "--text"}}) {
    EXPECT_EQ(Tool(args).exit_code, 2) << args.back();
  }
  EXPECT_EQ(Tool({"callers", Path("MISSING.DAT")}).exit_code, 1);
}

TEST_F(BoardToolTest, KindIsGuessedFromTheName) {
  for (const char* name : {"CONFIG.1", "config.12", "TNDOOR.7", "LASTCALL.DAT", "old.dat"}) {
    // Empty files are enough, because the name alone decides here. An empty file is also valid for
    // each kind.
    Put(name, "");
    ProgramResult r = Tool({"to-json", Path(name)});
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
  }
  EXPECT_EQ(Json::parse(Tool({"to-json", Path("config.12")}).out)["kind"], "config");
  EXPECT_EQ(Json::parse(Tool({"to-json", Path("TNDOOR.7")}).out)["kind"], "drop");
  EXPECT_EQ(Json::parse(Tool({"to-json", Path("old.dat")}).out)["kind"], "callers");
  // The name does not matter when the kind is given.
  EXPECT_EQ(Json::parse(Tool({"to-json", Path("old.dat"), "--kind", "drop"}).out)["kind"], "drop");
}

// ---- every field at its place

struct FieldCase {
  const char* kind;
  // The part after the slash is the index in the array.
  const char* field;  // "SysopMacros/3" for an array element
  // Counted from the start of the record, not of the file.
  size_t offset;
  char type;  // b byte, w int16, l int32, d double, t text, r reserved
  // The whole slot in bytes; for a text this takes in the length byte, so a name of 30 characters
  // has 31.
  size_t size;
};

// The offsets and sizes as the board's documents give them.
const FieldCase kFields[] = {
    {"config", "Reserved0", 0, 'r', 174},
    {"config", "DropFileDir", 174, 't', 723 - 174},
    {"config", "CaptureDir", 723, 't', 845 - 723},
    {"config", "ComIrq", 845, 'b', 1},
    {"config", "ComVector", 846, 't', 4},
    {"config", "ComBaseAddress", 850, 't', 7},
    {"config", "ComPort", 857, 'b', 1},
    {"config", "Reserved858", 858, 'r', 688},
    {"config", "StatusForeground", 1546, 'b', 1},
    {"config", "StatusBackground", 1547, 'b', 1},
    {"config", "ChatRequestForeground", 1548, 'b', 1},
    {"config", "Reserved1549", 1549, 'r', 4},
    {"config", "LocalMonochrome", 1553, 'b', 1},
    {"config", "Reserved1554", 1554, 'r', 759},
    {"config", "SysopMacros/0", 2313, 't', 66},
    {"config", "SysopMacros/9", 2313 + 66 * 9, 't', 66},
    {"config", "SysopMacros/19", 2313 + 66 * 19, 't', 66},
    {"config", "Reserved3633", 3633, 'r', 6367},
    {"drop", "UserName", 0, 't', 31},
    {"drop", "UserDetail", 31, 't', 202 - 31},
    {"drop", "ConferenceAccess", 202, 't', 12},
    {"drop", "SecurityLevel", 214, 'b', 1},
    {"drop", "Reserved215", 215, 'r', 12},
    {"drop", "UploadCount", 227, 'l', 4},
    {"drop", "DownloadCount", 231, 'l', 4},
    {"drop", "UploadAmount", 235, 'd', 8},
    {"drop", "DownloadAmount", 243, 'd', 8},
    {"drop", "Reserved251", 251, 'r', 117},
    {"drop", "TimeLeft", 368, 'l', 4},
    {"drop", "Reserved372", 372, 'r', 365},
    {"drop", "SysopChatted", 737, 'b', 1},
    {"drop", "Reserved738", 738, 'r', 2},
    {"drop", "CarrierLost", 740, 'b', 1},
    {"drop", "Reserved741", 741, 'r', 13},
    {"drop", "FlagS", 754, 'b', 1},
    {"drop", "FlagC", 755, 'b', 1},
    {"drop", "StatusLineOn", 756, 'b', 1},
    {"drop", "CaptureOn", 757, 'b', 1},
    {"drop", "FlagF", 758, 'b', 1},
    {"drop", "Reserved759", 759, 'r', 1},
    {"drop", "ChatRequested", 760, 'b', 1},
    {"drop", "Emulation", 761, 't', 4},
    {"drop", "LocalMode", 765, 'b', 1},
    {"drop", "Reserved766", 766, 'r', 348},
    {"drop", "BaudRate", 1114, 'l', 4},
    {"drop", "Reserved1118", 1118, 'r', 335},
    {"callers", "Node", 0, 'b', 1},
    {"callers", "UserName", 1, 't', 31},
    {"callers", "Location", 32, 't', 40},
    {"callers", "LogonTime", 72, 't', 9},
    {"callers", "LogoffTime", 81, 't', 97 - 81},
    {"callers", "ConnectRate", 97, 't', 138 - 97},
    {"callers", "CallCount", 138, 'l', 4},
    {"callers", "Reserved142", 142, 'r', 5},
    {"callers", "PagedSysop", 147, 'b', 1},
    {"callers", "Reserved148", 148, 'r', 3},
    {"callers", "ScannedFiles", 151, 'b', 1},
    {"callers", "CarrierLost", 152, 'b', 1},
    {"callers", "HackedPasswords", 153, 'b', 1},
    {"callers", "Downloads", 154, 'w', 2},
    {"callers", "Uploads", 156, 'w', 2},
    {"callers", "DownloadBytes", 158, 'l', 4},
    {"callers", "UploadBytes", 162, 'l', 4},
    {"callers", "Reserved166", 166, 'r', 4},
};

size_t RecordSize(const std::string& kind) {
  // Any kind other than config and drop gets the size of a caller record.
  return kind == "config" ? 10000 : kind == "drop" ? 1453 : 170;
}

// Starts from a file of zeros for each row of the table, changes that one field in the JSON and
// compares the complete file written from it. A field at a wrong offset or of a wrong width, or
// one that touches its neighbours, therefore shows as a difference.
TEST_F(BoardToolTest, EachFieldIsAtItsOffset) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.field);
    std::string kind = c.kind;
    bool callers = kind == "callers";
    // Editing the second record also tests the record's size: its UserName must land at 170 + 1 =
    // 171.
    size_t record = RecordSize(kind);
    // Callers: the second of two records is edited.
    size_t base = callers ? record : 0;
    Put("file.bin", std::string(callers ? 2 * record : record, '\0'));
    Json doc = ToJson("file.bin", kind);
    Json& rec = callers ? doc["records"][1] : doc["record"];
    // Finds the field in a record and goes on to the array element for a name such as
    // "SysopMacros/9". at() throws when the tool's JSON lacks the field, so a name in the table
    // that the tool does not know fails the test.
    auto field_of = [&](Json& r) -> Json& {
      std::string field = c.field;
      size_t slash = field.find('/');
      if (slash == std::string::npos) return r.at(field);
      return r.at(field.substr(0, slash)).at(std::stoul(field.substr(slash + 1)));
    };
    // Points into doc, so an assignment through it edits the document, and it still holds the
    // expected value for the comparison after the read back.
    Json* slot = &field_of(rec);
    std::string want(doc.contains("records") ? 2 * record : record, '\0');
    char* at = want.data() + base + c.offset;
    switch (c.type) {
      case 'b':
        *slot = 0xA5;
        *at = '\xA5';
        break;
      // Negative, to test the sign as well as the byte order: -300 is FED4h, stored as D4 FE.
      case 'w': {
        *slot = -300;
        StoreLe(reinterpret_cast<uint8_t*>(at), int16_t{-300});
        break;
      }
      // All four bytes differ, so a swapped or short write shows: the value is F8A432EBh, stored
      // as EB 32 A4 F8.
      case 'l': {
        *slot = -123456789;
        StoreLe(reinterpret_cast<uint8_t*>(at), int32_t{-123456789});
        break;
      }
      // The value alone is enough for the tool when no bits are given beside it.
      case 'd': {
        *slot = Json{{"value", 1234.5}};
        StoreLe(reinterpret_cast<uint8_t*>(at), 1234.5);
        break;
      }
      case 't': {
        // The whole slot: the text, then the rest up to the slot's end.
        std::string rest_hex;
        // The rest is what follows the length byte and the three characters: a slot of 66 has 66 -
        // 1 - 3 = 62 bytes of it, each two hex digits.
        for (size_t i = 3; i < c.size - 1; ++i) rest_hex += "5a";
        *slot = Json{{"text", "Ab\u00e9"}, {"rest", rest_hex}};  // é is 82h in CP437
        // The literal is split because a hex escape takes in all hex digits that follow, and would
        // swallow the A and b after \x03.
        std::memcpy(at,
                    "\x03"
                    "Ab\x82",
                    4);
        std::memset(at + 4, 0x5A, c.size - 4);
        break;
      }
      // Reserved bytes are written as one string of hex, which must fill the field from end to
      // end.
      case 'r': {
        std::string hex;
        for (size_t i = 0; i < c.size; ++i) hex += "c3";
        *slot = hex;
        std::memset(at, 0xC3, c.size);
        break;
      }
    }
    std::string bytes;
    ProgramResult r = FromJson(doc, bytes);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(bytes == want);
    // And read back from where it was put.
    Put("file.bin", bytes);
    Json again = ToJson("file.bin", kind);
    Json& read = field_of(callers ? again["records"][1] : again["record"]);
    // Only the number is compared for a double, as what comes back may give its bits too, which
    // the edited field left out.
    if (c.type == 'd') {
      EXPECT_EQ(read["value"], 1234.5);
    } else {
      EXPECT_EQ(read, *slot);
    }
  }
}

// The other half of the check on the table: a field the tool prints but the table lacks would have
// no test of its offset. A field in the table that the tool lacks fails in the test above.
TEST_F(BoardToolTest, EveryFieldIsInTheTable) {
  std::map<std::string, size_t> expected;
  for (const FieldCase& c : kFields) {
    std::string f = c.field;
    // Only the keys matter. The index is cut off, so the three rows for SysopMacros become one
    // name.
    expected[std::string(c.kind) + " " + f.substr(0, f.find('/'))] = 0;
  }
  for (const char* kind : {"config", "drop", "callers"}) {
    Put("file.bin", std::string(RecordSize(kind), '\0'));
    Json doc = ToJson("file.bin", kind);
    Json& rec = std::string(kind) == "callers" ? doc["records"][0] : doc["record"];
    for (auto it = rec.begin(); it != rec.end(); ++it) {
      EXPECT_TRUE(expected.count(std::string(kind) + " " + it.key())) << kind << " " << it.key();
    }
  }
}

// ---- bad input and usage

TEST_F(BoardToolTest, BadJsonIsAClearOneLineError) {
  Put("CONFIG.1", Bytes(MakeConfig()));
  Put("TNDOOR.1", Bytes(MakeDrop()));
  std::vector<CallerRecord> two = {MakeCaller(), MakeCaller({.node = 2})};
  // Two records of 170 bytes each.
  Put("LASTCALL.DAT", std::string(reinterpret_cast<const char*>(two.data()), 340));
  const Json config = ToJson("CONFIG.1"), drop = ToJson("TNDOOR.1"),
             callers = ToJson("LASTCALL.DAT");

  struct Case {
    const char* what;
    Json doc;
    const char* message;  // a part of the message
  };
  // Takes the document by value, so that a case spoils its own copy and the next one starts from a
  // good document.
  auto edit = [](Json doc, auto change) {
    change(doc);
    return doc;
  };
  // A case has one mistake, so its message can come from that alone. The numbers lie just outside
  // or well outside their range: 256 for a byte, 40000 for an int16 that ends at 32767, and
  // 2147483648 for an int32, one above its greatest. A name of 31 characters is one more than its
  // slot takes.
  std::vector<Case> cases = {
      {"unknown field", edit(drop, [](Json& d) { d["record"]["Foo"] = 1; }), "unknown field 'Foo'"},
      {"missing field", edit(drop, [](Json& d) { d["record"].erase("TimeLeft"); }),
       "missing field 'TimeLeft'"},
      {"missing record field", edit(callers, [](Json& d) { d["records"][1].erase("Node"); }),
       "records[1]"},
      {"missing trailing", edit(callers, [](Json& d) { d.erase("trailing"); }), "trailing"},
      {"unknown top field", edit(config, [](Json& d) { d["extra"] = 0; }), "extra"},
      {"unknown kind", edit(config, [](Json& d) { d["kind"] = "board"; }), "kind"},
      {"no kind", Json::array(), "kind"},
      {"byte out of range", edit(config, [](Json& d) { d["record"]["ComPort"] = 256; }), "ComPort"},
      {"negative byte", edit(config, [](Json& d) { d["record"]["ComPort"] = -1; }), "ComPort"},
      {"int16 out of range", edit(callers, [](Json& d) { d["records"][0]["Uploads"] = 40000; }),
       "Uploads"},
      {"int32 out of range", edit(drop, [](Json& d) { d["record"]["TimeLeft"] = 2147483648ll; }),
       "TimeLeft"},
      {"not a whole number", edit(drop, [](Json& d) { d["record"]["TimeLeft"] = 1.5; }),
       "whole number"},
      {"number as text", edit(callers, [](Json& d) { d["records"][0]["Node"] = "1"; }), "Node"},
      {"text too long",
       edit(callers, [](Json& d) { d["records"][0]["UserName"]["text"] = std::string(31, 'x'); }),
       "UserName"},
      {"text and rest too long",
       edit(callers,
            [](Json& d) {
              // Five characters and five bytes of rest need 11 bytes with the length byte, and the
              // slot has 9.
              d["records"][0]["LogonTime"] = {{"text", "12:00"}, {"rest", "0000000000"}};
            }),
       "LogonTime"},
      {"character above ff",
       edit(drop, [](Json& d) { d["record"]["UserName"]["text"] = "\u0100"; }), "UserName"},
      {"text not a string", edit(drop, [](Json& d) { d["record"]["UserName"]["text"] = 5; }),
       "UserName"},
      {"bad hex", edit(drop, [](Json& d) { d["record"]["Reserved215"] = "zz"; }), "Reserved215"},
      {"odd hex", edit(drop, [](Json& d) { d["record"]["Reserved215"] = "abc"; }), "Reserved215"},
      {"too many reserved bytes", edit(drop, [](Json& d) { d["record"]["Reserved759"] = "0102"; }),
       "Reserved759"},
      {"double disagrees", edit(drop, [](Json& d) { d["record"]["UploadAmount"]["value"] = 7.0; }),
       "UploadAmount"},
      {"double without value or bits",
       edit(drop, [](Json& d) { d["record"]["UploadAmount"] = Json::object(); }), "UploadAmount"},
      {"short bits",
       edit(drop,
            [](Json& d) {
              // One byte, where a double has eight.
              d["record"]["UploadAmount"] = {{"bits", "00"}};
            }),
       "UploadAmount"},
      {"macros not twenty", edit(config, [](Json& d) { d["record"]["SysopMacros"].erase(19); }),
       "SysopMacros"},
      {"records not an array", edit(callers, [](Json& d) { d["records"] = Json::object(); }),
       "records"},
      {"length byte within the slot",
       edit(drop, [](Json& d) { d["record"]["Emulation"]["length"] = 2; }), "Emulation"},
      // The file would read back with one record more than the document holds.
      {"a whole record as trailing",
       edit(callers, [](Json& d) { d["trailing"] = std::string(340, '0'); }), "trailing"},
      {"a record as trailing without one",
       edit(drop,
            [](Json& d) {
              // With no record, 2 * 1453 hex digits are 1453 trailing bytes, exactly a drop
              // record, and would read back as one.
              d["record"] = nullptr;
              d["trailing"] = std::string(2 * 1453, 'f');
            }),
       "trailing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    ProgramResult r = FromJson(c.doc, bytes);
    EXPECT_EQ(r.exit_code, 1);
    // One newline means one line of message, with no dump of the parser's state or usage text
    // after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // FromJson removed the file before the run, so one found here would have been written from a
    // bad document.
    EXPECT_FALSE(fs::exists(Path("out.bin")));
  }

  // Cut off in the middle of an object, so the error comes from parsing and not from the checks on
  // fields.
  Put("broken.json", "{\"kind\": \"drop\", ");
  ProgramResult r = Tool({"from-json", Path("broken.json"), Path("out.bin")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  r = Tool({"to-json", Path("MISSING.DAT")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "owls-board: " + Path("MISSING.DAT") + ": No such file or directory\n");
}

// A file the tool reads that is not one fails with the reason, and nothing
// is printed as if it had been read (no heading for no callers).
TEST_F(BoardToolTest, ReadingWhatIsNotAFileFailsWithTheReason) {
  // A directory with the name of a data file: the name gives a kind, so it is the reading that has
  // to fail.
  fs::create_directories(Path("DATA.DAT"));
  // A directory is given to each command that reads a file, and to the list in both its forms,
  // since text has a heading to hold back and JSON an empty array.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"callers", Path("DATA.DAT")}, Path("DATA.DAT") + " is not a regular file"},
      {{"callers", Path("DATA.DAT"), "--json"}, Path("DATA.DAT") + " is not a regular file"},
      {{"to-json", Path("DATA.DAT")}, Path("DATA.DAT") + " is not a regular file"},
      {{"from-json", Path("DATA.DAT"), Path("out.bin")},
       Path("DATA.DAT") + " is not a regular file"},
      {{"callers", Path("NONE.DAT")}, Path("NONE.DAT") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ProgramResult r = Tool(c.args);
    EXPECT_EQ(r.exit_code, 1);
    // Output would let a script take the failure for a board without callers.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "owls-board: " + c.error + "\n");
  }
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

TEST_F(BoardToolTest, UsageErrorsExitWith2) {
  // The file exists, so the exit code of 2 comes from the arguments and not from a missing file.
  Put("file.bin", "");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"demo"},
      {"demo", "a", "b"},
      {"to-json"},
      {"to-json", Path("file.bin")},  // the name says no kind
      {"to-json", Path("file.bin"), "--kind"},
      {"to-json", Path("file.bin"), "--kind", "board"},
      {"from-json", Path("file.bin")},
  };
  for (const auto& args : cases) {
    ProgramResult r = Tool(args);
    // The first case has no arguments at all, so args[0] may be used only after this check.
    EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  // Asking for help is not a mistake, and so exits with 0.
  EXPECT_EQ(Tool({"--help"}).exit_code, 0);
}

}  // namespace
}  // namespace owls::testing
