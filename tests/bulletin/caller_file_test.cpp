/*
 * Checks how the last-caller file is opened and how its records are fetched by number, counted
 * back from the newest. The tests put a file of 170-byte records on a temporary board;
 * OpenCallerFile then loads the newest one into the global CallerFile, and ReadCaller(k) replaces
 * that buffer. The global outlives a test, so the fixture closes and clears it both before and
 * after. A file that is missing, read-only or ends in a partial record must stop the program with
 * a given exit code.
 */
#include "bulletin/caller_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/board_fixture.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

constexpr const char* kFile = "DATA/LASTCALL.DAT";

CallerRecord Caller(int i) {
  testing::CallerFields fields;
  fields.name = "Caller " + std::to_string(i);
  return testing::MakeCaller(fields);
}

std::vector<CallerRecord> Callers(int n) {
  std::vector<CallerRecord> v;
  for (int i = 0; i < n; ++i) v.push_back(Caller(i));
  return v;
}

std::string Name(const CallerRecord& r) { return r.UserName.Get().Str(); }

class CallerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetTestMachine();
    // Closing comes before the reset: clearing CallerFile first would lose the handle of a file
    // still open.
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
    board_.Enter();
  }
  void TearDown() override {
    testing::CloseLeftOpen(CallerFile.File);
    CallerFile = {};
  }

  void Append(const CallerRecord& r) {
    std::ofstream out(board_.Path(kFile), std::ios::binary | std::ios::app);
    // The record's raw bytes are the file format, so CallerRecord has to stay 170 bytes long for
    // the positions these tests compute.
    out.write(reinterpret_cast<const char*>(&r), sizeof r);
  }

  testing::TempBoard board_;
};

TEST_F(CallerFileTest, ThreeRecordsNewestFirst) {
  board_.WriteCallers(Callers(3));
  OpenCallerFile();
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 2");
  int64_t pos = 0;
  ASSERT_EQ(FilePosBytes(CallerFile.File, pos), 0);
  // Loading the newest record leaves the position at the end of the file, byte 510.
  EXPECT_EQ(pos, 3 * 170);

  const char* expected[] = {"Caller 2", "Caller 1", "Caller 0"};
  for (int16_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(ReadCaller(k));
    EXPECT_EQ(Name(CallerFile.Buffer), expected[k - 1]);
  }
}

TEST_F(CallerFileTest, NoRecordOutsideOneToN) {
  board_.WriteCallers(Callers(3));
  OpenCallerFile();
  for (int16_t k : {0, 4, -1, -32768, 32767}) {
    EXPECT_FALSE(ReadCaller(k)) << k;
    // A refused fetch leaves the buffer as it was, here with the record that opening loaded.
    EXPECT_EQ(Name(CallerFile.Buffer), "Caller 2") << k;
  }
}

TEST_F(CallerFileTest, EmptyFileOpensAndHoldsNoRecord) {
  board_.WriteCallers({});
  OpenCallerFile();
  EXPECT_EQ(CallerFile.Buffer.UserName.Length, 0);
  EXPECT_FALSE(ReadCaller(1));
}

TEST_F(CallerFileTest, RecordsCountedAfreshForEveryFetch) {
  board_.WriteCallers(Callers(2));
  OpenCallerFile();
  ASSERT_TRUE(ReadCaller(1));
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 1");
  // Another node finishes a call: the later fetches shift by one.
  Append(Caller(2));
  // With three records now, number 2 is at index 3 - 2 = 1, which is Caller 1 again.
  ASSERT_TRUE(ReadCaller(2));
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 1");
  ASSERT_TRUE(ReadCaller(3));
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 0");
}

TEST_F(CallerFileTest, HugeFileOpensAtItsNewestRecord) {
  // A million records, sparse but for the newest.
  const off_t records = 1000000;
  { std::ofstream touch(board_.Path(kFile), std::ios::binary); }
  // Extends the file by a hole that reads as zeros: 999,999 blank records, so that Caller 7
  // becomes the millionth, at byte 169,999,830.
  ASSERT_EQ(truncate(board_.Path(kFile).c_str(), (records - 1) * 170), 0);
  Append(Caller(7));
  OpenCallerFile();
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 7");
  ASSERT_TRUE(ReadCaller(1));
  EXPECT_EQ(Name(CallerFile.Buffer), "Caller 7");
  ASSERT_TRUE(ReadCaller(32767));
  // 32767 is the largest number an int16_t can ask for; it lands in the hole, where the name's
  // length reads 0.
  EXPECT_EQ(CallerFile.Buffer.UserName.Length, 0);
}

struct FailureCase {
  const char* name;
  int whole_records;
  int extra_bytes;  // -1: no file at all
  bool read_only;
  int exit_code;
};

class CallerFileFailureTest : public CallerFileTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CallerFileFailureTest, StopsWithTheFileError) {
  const FailureCase& c = GetParam();
  if (c.extra_bytes >= 0) {
    // Two whole records and 5 bytes make 345 bytes, which is not a multiple of 170.
    std::string bytes(c.whole_records * 170 + c.extra_bytes, '\0');
    board_.WriteBytes(kFile, bytes);
  }
  if (c.read_only) {
    ASSERT_EQ(chmod(board_.Path(kFile).c_str(), 0444), 0);
  }
  EXPECT_EQ(testing::HaltCode(OpenCallerFile), c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Files, CallerFileFailureTest,
                         ::testing::Values(FailureCase{"Missing", 0, -1, false, 2},
                                           FailureCase{"PartialRecordAtTheEnd", 2, 5, false, 100},
                                           FailureCase{"OnlyAPartialRecord", 0, 169, false, 100},
                                           FailureCase{"ReadOnly", 3, 0, true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace owls
