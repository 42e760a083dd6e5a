#include "bulletin/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulletin/caller_file.h"
#include "display/video.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/console.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/output_session.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CallerFields;
using testing::ScreenRow;

// A blank row gives npos, which wraps to 0 when 1 is added, so the result is empty.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Foreground colour digits of a screen row's cells.
std::string Colours(int row, int columns) {
  std::string s;
  // The low four bits of an attribute are the foreground, used as an index into the digits: 0x1E
  // gives 'E'. The background in the high bits is dropped.
  for (int c = 1; c <= columns; ++c) s += "0123456789ABCDEF"[testing::CellAttr(row, c) & 0x0F];
  return s;
}

// The bulletin on both screens: the local one and the caller's terminal.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartOutputSession();
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
  }
  void TearDown() override {
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
  }

  // One caller line from a file holding just this caller.
  void ShowOne(const CallerFields& fields) {
    // The file has to exist before OpenCallerFile loads its newest record. With a single record
    // that is also caller 1, the one shown.
    board_.WriteCallers({testing::MakeCaller(fields)});
    board_.Enter();
    OpenCallerFile();
    ASSERT_TRUE(ShowCaller(1));
    // Taking the port's bytes here hands the terminal this line's output, so both screens can be
    // compared as soon as ShowOne returns.
    caller_.Feed(testing::TakePortBytes());
  }

  testing::TempBoard board_;
  testing::CallerScreen caller_;
};

// One changed caller and the full line expected for it, without trailing blanks; the name becomes
// the test's name.
struct LineCase {
  const char* name;
  CallerFields caller;
  const char* line;
};

// Starts from the default caller and applies one change, so a case lists just the fields it is
// about. The parameter is a plain function pointer, which a lambda converts to only if it captures
// nothing.
CallerFields With(void (*change)(CallerFields&)) {
  CallerFields s;
  change(s);
  return s;
}

class CallerLineTest : public LayoutTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CallerLineTest, ColumnsOnBothScreens) {
  const LineCase& c = GetParam();
  ShowOne(c.caller);
  EXPECT_EQ(Trimmed(ScreenRow(1)), c.line);
  EXPECT_EQ(caller_.RowText(1), c.line);
  // The line ends with CR LF on both sides.
  EXPECT_EQ(Writer.TrackedColumn, 1);
  // The tracked position is the writer's own count, so codes that take no columns must not have
  // upset it.
  EXPECT_EQ(Writer.TrackedRow, 2);
}

// Name and location are cut by different rules. A name of 16 characters still has a blank before
// it; one of 17 takes that blank's place, and 25 are cut to the same 17. A location is cut to 19,
// so that a blank follows it. Padding counts raw characters: "@x0Ejo @sysop" has 13 and gets 4
// blanks, though its colour code takes no columns, so the rest of that line stands 4 columns
// further left. A flag that is neither 0 nor 1, or a call count of 0, prints nothing and shortens
// the flags to four.
INSTANTIATE_TEST_SUITE_P(
    Records, CallerLineTest,
    ::testing::Values(
        LineCase{"Example", With([](CallerFields& s) {
                   // A node below 10 gets a leading zero, and one of three digits is printed whole
                   // and pushes the line right by one.
                   s.node = 3;
                   s.uploads = 3;
                   // 123456 / 1024 is 120 with the fraction dropped, shown as "120K".
                   s.upload_bytes = 123456;
                   s.downloads = 12;
                   // 2345678 / 1024 gives 2290 kilobytes; from four digits on the figure is shown
                   // in thousands, cut and not rounded, so "2.2M".
                   s.download_bytes = 2345678;
                 }),
                 "03 John Smith       Oslo                12:34-12:59 ----- 03:120K 12:2.2M 14.4"},
        LineCase{"NothingTransferred", CallerFields(),
                 "01 John Smith       Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"NodeTwelve", With([](CallerFields& s) { s.node = 12; }),
                 "12 John Smith       Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"NodeOfThreeDigits", With([](CallerFields& s) { s.node = 100; }),
                 "100 John Smith       Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"Name16", With([](CallerFields& s) { s.name = "ABCDEFGHIJKLMNOP"; }),
                 "01 ABCDEFGHIJKLMNOP Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"Name17", With([](CallerFields& s) { s.name = "ABCDEFGHIJKLMNOPQ"; }),
                 "01ABCDEFGHIJKLMNOPQ Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"Name25", With([](CallerFields& s) { s.name = "ABCDEFGHIJKLMNOPQRSTUVWXY"; }),
                 "01ABCDEFGHIJKLMNOPQ Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        // Codes in a padded name act and take no columns; a cut name is raw.
        LineCase{"CodesInAName", With([](CallerFields& s) { s.name = "@x0Ejo @sysop"; }),
                 "01 jo @SYSOP    Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"CodesInACutName", With([](CallerFields& s) { s.name = "@X0Eabcdefghijklmn"; }),
                 "01@X0Eabcdefghijklm Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"Location20", With([](CallerFields& s) { s.location = "abcdefghijklmnopqrst"; }),
                 "01 John Smith       abcdefghijklmnopqrs 12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"ShortTimes", With([](CallerFields& s) {
                   // The four characters of "9:05" are padded to five. The empty logoff becomes
                   // five blanks after the hyphen, so the flags keep their column.
                   s.logon = "9:05";
                   s.logoff = "";
                 }),
                 "01 John Smith       Oslo                9:05 -      ----- --:---- --:---- 14.4"},
        // A time longer than its column is cut before the columns are counted.
        LineCase{"LongLogoff", With([](CallerFields& s) { s.logoff = "12:59:01.123456"; }),
                 "01 John Smith       Oslo                12:34-12:59 ----- --:---- --:---- 14.4"},
        LineCase{"NewUser", With([](CallerFields& s) { s.calls = 1; }),
                 "01 John Smith       Oslo                12:34-12:59 -N--- --:---- --:---- 14.4"},
        LineCase{"NoCallCount", With([](CallerFields& s) { s.calls = 0; }),
                 "01 John Smith       Oslo                12:34-12:59 ---- --:---- --:---- 14.4"},
        LineCase{"CarrierLost", With([](CallerFields& s) { s.carrier = 1; }),
                 "01 John Smith       Oslo                12:34-12:59 C---- --:---- --:---- 14.4"},
        LineCase{"HackedPasswords", With([](CallerFields& s) { s.hacked = 1; }),
                 "01 John Smith       Oslo                12:34-12:59 --H-- --:---- --:---- 14.4"},
        LineCase{"PagedSysop", With([](CallerFields& s) { s.paged = 1; }),
                 "01 John Smith       Oslo                12:34-12:59 ---P- --:---- --:---- 14.4"},
        LineCase{"ScannedFiles", With([](CallerFields& s) { s.scanned = 1; }),
                 "01 John Smith       Oslo                12:34-12:59 ----S --:---- --:---- 14.4"},
        LineCase{"EverythingSet", With([](CallerFields& s) {
                   // Each flag has its own place in the order C, N, H, P, S; N comes from a call
                   // count of 1 and not from a flag field.
                   s.carrier = s.hacked = s.paged = s.scanned = 1;
                   s.calls = 1;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 CNHPS --:---- --:---- 14.4"},
        LineCase{"FlagNeitherSetNorClear", With([](CallerFields& s) { s.carrier = 2; }),
                 "01 John Smith       Oslo                12:34-12:59 ---- --:---- --:---- 14.4"},
        LineCase{"ManyTransfers", With([](CallerFields& s) {
                   // A count of three digits is not cut, so the columns after it move right by
                   // one.
                   s.uploads = 123;
                   // 2048 bytes are 2 kilobytes, padded with zeros to three digits.
                   s.upload_bytes = 2048;
                   s.downloads = 12;
                   s.download_bytes = 512 * 1024;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 123:002K 12:512K 14.4"},
        LineCase{"NegativeCount", With([](CallerFields& s) {
                   // The zero goes in front of the finished text "-5", which is why the sign ends
                   // up in the middle. The count is not 0, so the bytes are shown and not the
                   // dashes.
                   s.uploads = -5;
                   s.upload_bytes = 1024;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 0-5:001K --:---- 14.4"},
        LineCase{"UnderAKilobyte", With([](CallerFields& s) {
                   s.uploads = 1;
                   // 1023 / 1024 is 0, yet the figure "000K" appears, because the dashes depend on
                   // the count and not on the bytes.
                   s.upload_bytes = 1023;
                   s.downloads = 2;
                   s.download_bytes = 1;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 01:000K 02:000K 14.4"},
        LineCase{"Megabytes", With([](CallerFields& s) {
                   s.uploads = 1;
                   // Exactly 1000 kilobytes, the first value to switch to M: 999 would still be
                   // shown as K.
                   s.upload_bytes = 1024000;
                   s.downloads = 2;
                   // 1234 kilobytes keep their first two digits around a point: "1.2M".
                   s.download_bytes = 1234 * 1024;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 01:1.0M 02:1.2M 14.4"},
        LineCase{"FiveDigitKilobytes", With([](CallerFields& s) {
                   s.uploads = 1;
                   // The largest figure of five digits: 99999 kilobytes lose their last three
                   // digits and give "099M".
                   s.upload_bytes = 99999 * 1024;
                   s.downloads = 2;
                   // 12345 kilobytes become 12 thousands, padded to "012M".
                   s.download_bytes = 12345 * 1024;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 01:099M 02:012M 14.4"},
        LineCase{"TooManyKilobytes", With([](CallerFields& s) {
                   s.uploads = 1;
                   // Six digits match no format, so nothing follows the colon, neither figure nor
                   // blank, and the downloads start right there. The product, 102,400,000, still
                   // fits 32 bits.
                   s.upload_bytes = 100000 * 1024;
                   s.downloads = 2;
                   s.download_bytes = 1024;
                 }),
                 "01 John Smith       Oslo                12:34-12:59 ----- 01:02:001K 14.4"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text padded with blanks to its column's width.
std::string Pad(const std::string& text, size_t width) {
  // The text must not be longer than the width: the subtraction is unsigned and would wrap to a
  // huge count.
  return text + std::string(width - text.size(), ' ');
}

// A record written by another tool: a byte a terminal or the writer would
// act on shows as "?" on both screens, on the padded path and the cut one,
// and none reaches the caller as a control.
TEST_F(LayoutTest, ControlsInARecordShowAsQuestionMarks) {
  const std::string tail = "12:34-12:59 ----- --:---- --:---- 14.4";
  const struct {
    const char* name;
    CallerFields caller;
    std::string line;
  } cases[] = {
      // A window title, then a cleared screen.
      {"Padded", With([](CallerFields& s) { s.name = s.location = "\x1b]0;title\x07\x1b[2J"; }),
       "01 " + Pad("?]0;title??[2J", 17) + Pad("?]0;title??[2J", 20) + tail},
      {"Cut", With([](CallerFields& s) {
         // The name is 22 characters long, so it takes the cut path: 14 of them are the two
         // sequences and "abc" fills up the 17.
         s.name = "\x1b]0;title\x07\x1b[2Jabcdefgh";
         // Exactly 19 characters, the most a location can show, so every replaced byte is visible.
         s.location = "\x1b[1;1H\x1b[0J\x1b[6n\r\n\x0e\x0f\x05";
       }),
       "01?]0;title??[2Jabc " + Pad("?[1;1H?[0J?[6n?????", 20) + tail},
      {"TimesAndRate", With([](CallerFields& s) {
         // Times are five characters wide, so these two fill their columns without being cut.
         s.logon = "\x1b[2J\x07";
         s.logoff = "\x18\x1a\x11\x13\t";
         // An unknown rate is shown by its first four characters, which would let this request for
         // the cursor's position through whole.
         s.rate = "\x1b[6n";
       }),
       "01 John Smith       Oslo                ?[2J?-????? ----- --:---- --:---- ?[6n"},
      // The writer's own: the pause byte and the clear-screen code.
      {"PauseAndClear", With([](CallerFields& s) {
         // The length is given because the text ends in a zero byte, where a plain literal would
         // stop. Replacing the first "@" is enough to keep the code from being recognised, so the
         // second one stays.
         s.name = std::string("@cls@ \x01\x00", 8);
         s.location = "@CLS:A5";
       }),
       "01 " + Pad("?cls@ ??", 17) + Pad("?CLS:A5", 20) + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one test, so each needs a new session, file and terminal, or the output of
    // the case before would be compared too.
    testing::StartOutputSession();
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
    // A marker far below the line: if a record managed to clear the screen, this text would be
    // gone.
    WriteStrAttr("junk", 12, 1, 0x07);
    testing::PushKeys("\r");  // so that a pause the record made would end
    board_.WriteCallers({testing::MakeCaller(c.caller)});
    board_.Enter();
    OpenCallerFile();
    ASSERT_TRUE(ShowCaller(1));
    const std::string bytes = testing::TakePortBytes();
    // Looked for in the raw bytes, since a terminal may swallow a control without any trace on its
    // screen.
    EXPECT_EQ(testing::StrayControl(bytes), "");
    testing::CallerScreen caller;
    caller.Feed(bytes);
    EXPECT_EQ(Trimmed(ScreenRow(1)), c.line);
    EXPECT_EQ(caller.RowText(1), c.line);
    EXPECT_EQ(Trimmed(ScreenRow(12)), "junk") << "no screen cleared";
  }
}

// Every other byte is a CP437 glyph, shown and sent as it is.
TEST_F(LayoutTest, GlyphBytesInARecordStay) {
  CallerFields s;
  // 0x81 is "ü" in CP437. The literal may go on with "r" because that is not a hex digit.
  s.name = "J\x81rgen \x03\x10\x1e\x7f";
  s.location = "\x02\x04\x06\x12\x14\x15\x16\x17\x19\x1c\x1d\x1f";
  board_.WriteCallers({testing::MakeCaller(s)});
  board_.Enter();
  OpenCallerFile();
  ASSERT_TRUE(ShowCaller(1));
  EXPECT_EQ(Trimmed(ScreenRow(1)), "01 " + Pad(s.name, 17) + Pad(s.location, 20) +
                                       "12:34-12:59 ----- --:---- --:---- 14.4");
  const std::string bytes = testing::TakePortBytes();
  // The raw bytes are searched because the terminal draws nothing for the low ones.
  EXPECT_NE(bytes.find(s.name), std::string::npos);
  EXPECT_NE(bytes.find(s.location), std::string::npos);
  caller_.Feed(bytes);
  // "01 J" fills columns 1 to 4, so the byte 0x81 is in column 5, where it appears as U+00FC.
  EXPECT_EQ(caller_.Cell(1, 5).ch, 0xFCu);  // ü (libvterm, as a VT, ignores the C0 glyphs)
}

TEST_F(LayoutTest, ExampleColours) {
  CallerFields s;
  s.node = 3;
  s.uploads = 3;
  s.upload_bytes = 123456;
  s.downloads = 12;
  s.download_bytes = 2345678;
  ShowOne(s);
  // The runs follow the columns: 3 for the node and its blank, 37 for name and location, 5 + 1 + 5
  // for the times around their hyphen, then a blank, five flags and a blank. Each transfer takes
  // 8: count, colon, figure, unit and blank. With 4 for the rate that makes 78.
  EXPECT_EQ(Colours(1, 78), "333" + std::string(37, '7') + "66666" + "5" + "66666" + "6" + "11111" +
                                "1" +
                                "66"
                                "1"
                                "666"
                                "77" +
                                "66"
                                "1"
                                "666"
                                "77" +
                                "3333");
  // The caller sees the same colours on its own terminal.
  EXPECT_EQ(caller_.Cell(1, 1).attr & 0x0F, 3);
  // Column 46 is the hyphen between the times, 53 the first flag and 65 the unit letter of the
  // uploads.
  EXPECT_EQ(caller_.Cell(1, 46).attr & 0x0F, 5);
  EXPECT_EQ(caller_.Cell(1, 53).attr & 0x0F, 1);
  EXPECT_EQ(caller_.Cell(1, 65).attr & 0x0F, 7);
}

struct RateCase {
  const char* rate;
  const char* shown;
};

class RateTest : public LayoutTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateTest, LastFourColumns) {
  CallerFields s;
  s.rate = GetParam().rate;
  ShowOne(s);
  // The rate fills columns 75 to 78, which is index 74 in a string counted from 0. Blanks are
  // kept, so "300 " proves the padding.
  EXPECT_EQ(ScreenRow(1).substr(74, 4), GetParam().shown);
  EXPECT_EQ(Colours(1, 78).substr(74), "3333");
}

// Known rates of five digits turn into thousands with a point, 14400 into "14.4", while 115200
// ends at its point. The match depends on case: "Local" becomes "LOCL", but "local" is unknown and
// is cut to "loca".
INSTANTIATE_TEST_SUITE_P(Rates, RateTest,
                         ::testing::Values(RateCase{"Unkno", "Unk!"}, RateCase{"1200", "1200"},
                                           RateCase{"2400", "2400"}, RateCase{"4800", "4800"},
                                           RateCase{"7200", "7200"}, RateCase{"9600", "9600"},
                                           RateCase{"12000", "12.0"}, RateCase{"14400", "14.4"},
                                           RateCase{"16800", "16.8"}, RateCase{"19200", "19.2"},
                                           RateCase{"21000", "21.0"}, RateCase{"21600", "21.6"},
                                           RateCase{"24000", "24.0"}, RateCase{"26400", "26.4"},
                                           RateCase{"28800", "28.8"}, RateCase{"33600", "33.6"},
                                           RateCase{"38400", "38.4"}, RateCase{"57600", "57.6"},
                                           RateCase{"115200", "115."}, RateCase{"Local", "LOCL"},
                                           // Unknown rates: their first four characters, padded.
                                           RateCase{"300", "300 "}, RateCase{"local", "loca"},
                                           RateCase{"230400", "2304"}, RateCase{"", "    "}));

TEST_F(LayoutTest, HeaderAndFooter) {
  // Left on row 12, below the seven rows of output, to show that the header clears the screen.
  WriteStrAttr("junk", 12, 1, 0x07);
  ShowHeader();
  ShowFooter();
  std::string bytes = testing::TakePortBytes();
  // The clearing sequence has to come first, or it would wipe text already sent to the caller.
  EXPECT_EQ(bytes.substr(0, 4), "\x1b[2J");
  caller_.Feed(bytes);

  const std::string title = " [NIGHTOWLS v1.5] by the Night Owls workshop";
  const std::string headings =
      "Nd User Name        Location            TimeOnBoard ACTVT U#/Byte D#/Byte Rate";
  const std::string rule =
      "-- ---------------- ------------------- ----------- ----- ------- "
      "------- ----";
  const std::string dashes(78, '-');
  const std::string legend =
      "(C)arrier Lost, (N)ew User, (H)acked Passwords, (P)aged SysOp, (S)canned Files";
  const std::vector<std::string> rows = {title, "", headings, rule, dashes, legend, dashes};
  for (size_t i = 0; i < rows.size(); ++i) {
    // Screen rows count from 1, the vector from 0.
    int row = static_cast<int>(i) + 1;
    EXPECT_EQ(Trimmed(ScreenRow(row)), rows[i]) << row;
    EXPECT_EQ(caller_.RowText(row), rows[i]) << row;
  }
  EXPECT_EQ(Trimmed(ScreenRow(12)), "");

  // The title on blue: white brackets, a yellow name.
  EXPECT_EQ(testing::CellAttr(1, 2), 0x1F);
  EXPECT_EQ(testing::CellAttr(1, 3), 0x1E);
  // Column 17 is the closing bracket, in the plain grey of the text after it, unlike the bright
  // opening one.
  EXPECT_EQ(testing::CellAttr(1, 17), 0x17);
  // The high four bits are the background, 1 for blue, under the blanks of the title too.
  for (size_t c = 1; c <= title.size(); ++c) EXPECT_EQ(testing::CellAttr(1, c) >> 4, 1) << c;
  EXPECT_EQ(Colours(3, 78), std::string(78, '3'));
  EXPECT_EQ(Colours(4, 78), std::string(78, '1'));
  EXPECT_EQ(Colours(5, 78), std::string(78, '1'));
  std::string legend_colours;
  for (size_t c = 0; c < legend.size(); ++c) {
    bool bracket = legend[c] == '(' || legend[c] == ')';
    // Brackets are 6, the letter right after an opening one is 3 and the rest is 2, so "(C)arr"
    // gives "636222". The test c > 0 keeps the first character from looking before the text.
    legend_colours += bracket ? '6' : (c > 0 && legend[c - 1] == '(') ? '3' : '2';
  }
  EXPECT_EQ(Colours(6, 78), legend_colours);
  // The footer must leave the default attribute behind, or later output would take on its colour.
  EXPECT_EQ(TextAttr(), 0x07);
}

}  // namespace
}  // namespace owls
