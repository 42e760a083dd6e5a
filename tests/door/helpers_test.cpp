/*
 * Checks the small helpers for number conversion, upper case and file lookup with tables of inputs
 * and results. Each number text goes through both ConvertNumber, which reports success and an
 * error position, and TextToNumber, which gives just a value. The file lookup runs on a temporary
 * board, with DOS names resolved against it.
 */
#include "door/helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/support/board_fixture.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

struct NumberCase {
  const char* text;
  bool ok;
  int32_t value;  // when ok
  int error_pos;  // when not ok
};

class ConvertNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ConvertNumberTest, FollowsTheRule) {
  const NumberCase& c = GetParam();
  SCOPED_TRACE(c.text);
  // Start values that no table row expects, so a result the function forgot to set is noticed.
  int32_t value = 12345;
  int pos = -7;
  EXPECT_EQ(ConvertNumber(Text(c.text), value, pos), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(TextToNumber(Text(c.text)), c.value);
  } else {
    // Positions count from 1 and name the character that failed: in "2147483648" the tenth digit
    // overflows. If the text ends too early, as in "$", the position is one past the end, here 2.
    EXPECT_EQ(pos, c.error_pos);
    // TextToNumber gives 0 for bad text, the same as for "0"; code that must tell them apart needs
    // ConvertNumber.
    EXPECT_EQ(TextToNumber(Text(c.text)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertNumberTest,
    ::testing::Values(
        // The node arguments: 1, 255 and $FF are in range; 0 and 256 convert
        // but lie outside 1..255, which start-up checks.
        NumberCase{"1", true, 1, 0}, NumberCase{"255", true, 255, 0},
        NumberCase{"$FF", true, 255, 0}, NumberCase{"$ff", true, 255, 0},
        NumberCase{"0", true, 0, 0}, NumberCase{"256", true, 256, 0},
        // Signs apply to either form; hexadecimal is a 32-bit pattern.
        NumberCase{"-1", true, -1, 0}, NumberCase{"+7", true, 7, 0}, NumberCase{"-0", true, 0, 0},
        NumberCase{"$FFFFFFFF", true, -1, 0}, NumberCase{"$80000000", true, INT32_MIN, 0},
        NumberCase{"-$10", true, -16, 0}, NumberCase{"-$FFFFFFFF", true, 1, 0},
        NumberCase{"00012", true, 12, 0},
        // Leading spaces are skipped, and only those.
        NumberCase{"   42", true, 42, 0}, NumberCase{" -5", true, -5, 0},
        // The signed 32-bit range and the overflow positions.
        NumberCase{"2147483647", true, INT32_MAX, 0}, NumberCase{"-2147483648", true, INT32_MIN, 0},
        NumberCase{"2147483648", false, 0, 10}, NumberCase{"-2147483649", false, 0, 11},
        NumberCase{"99999999999", false, 0, 10}, NumberCase{"$100000000", false, 0, 10},
        // Failures and where they are.
        NumberCase{"", false, 0, 1}, NumberCase{"$", false, 0, 2}, NumberCase{"-", false, 0, 2},
        NumberCase{"+", false, 0, 2}, NumberCase{"1x", false, 0, 2}, NumberCase{"12a", false, 0, 3},
        NumberCase{" 1 ", false, 0, 3}, NumberCase{"--1", false, 0, 2},
        NumberCase{"- 5", false, 0, 2}, NumberCase{"$G", false, 0, 2},
        NumberCase{"$-1", false, 0, 2}, NumberCase{"1.5", false, 0, 2},
        NumberCase{"x", false, 0, 1}, NumberCase{"   ", false, 0, 4}));

TEST(UpperCaseTextTest, OnlyAsciiLettersChange) {
  // The backquote and the brace are the direct neighbours of a and z, so a range that is one too
  // wide shows. Bytes from 0x80 up must pass unchanged.
  const uint8_t in[] = {'c', ':', '\\', 'b', 'B', 's', '`', '{', 0x84, 0xE1, 'z', 'a'};
  const uint8_t out[] = {'C', ':', '\\', 'B', 'B', 'S', '`', '{', 0x84, 0xE1, 'Z', 'A'};
  EXPECT_EQ(UpperCaseText(Text(in, sizeof in)), Text(out, sizeof out));
  EXPECT_EQ(UpperCaseText(Text()), Text());
}

TEST(NumberToTextTest, DecimalWithoutPadding) {
  // INT32_MIN has no positive counterpart in 32 bits, so negating it before taking the digits
  // would overflow.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(NumberToText(value), text) << value;
}

TEST(FileExistsTest, OnlyExistingFilesCount) {
  testing::ResetTestMachine();
  testing::TempBoard board;
  board.Enter();
  board.WriteBytes("CONFIG.1", "x");
  board.WriteBytes("LOCKED.1", "x");
  ASSERT_EQ(chmod(board.Path("LOCKED.1").c_str(), 0444), 0);
  // Doubled backslashes, forward slashes and lower case find the same file, and a read-only file
  // counts. Directories, patterns and the empty name do not.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\CONFIG.1", true},  {"C:\\\\CONFIG.1", true},      {"c:\\config.1", true},
      {"C:/CONFIG.1", true},   {"C:\\LOCKED.1", true},        {"", false},
      {"C:\\CONFIG.2", false}, {"C:\\NODE1", false},          {"C:\\", false},
      {"C:\\CONFIG.*", false}, {"C:\\GONE\\CONFIG.1", false},
  };
  for (const auto& [name, exists] : cases) EXPECT_EQ(FileExists(name), exists) << name;
}

}  // namespace
}  // namespace owls
