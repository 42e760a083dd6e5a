// The records' number fields lie in the file least significant byte first,
// at their DOS offsets, whatever the host's byte order.
#include "door/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace owls {
namespace {

// Fills the number fields of the caller and drop records and compares each record's whole memory
// image with a string that is zero except at the listed offsets. A shifted field, a swapped byte
// or a stray write anywhere in the record therefore fails. The last test goes the other way, from
// raw bytes to numbers.
struct Placed {
  size_t at;
  std::string bytes;
};

template <typename Record>
std::string BytesOf(const Record& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

template <typename Record>
std::string Golden(std::initializer_list<Placed> placed) {
  // The string starts at full record size and each replacement covers as many bytes as it inserts,
  // so the length stays equal to BytesOf's.
  std::string out(sizeof(Record), '\0');
  for (const Placed& p : placed) out.replace(p.at, p.bytes.size(), p.bytes);
  return out;
}

TEST(Records, CallerNumbersAreLittleEndianAtTheirOffsets) {
  CallerRecord r{};
  r.CallCount = 0x01020304;
  r.Downloads = -2;
  r.Uploads = 0x0A0B;
  r.DownloadBytes = -100000;
  r.UploadBytes = 0x7FFFFFFF;
  // -100000 is 0xFFFE7960 in two's complement, hence the bytes 60 79 FE FF at 158.
  EXPECT_EQ(BytesOf(r), Golden<CallerRecord>({{138, "\x04\x03\x02\x01"},
                                              {154, "\xFE\xFF"},
                                              {156, "\x0B\x0A"},
                                              {158, "\x60\x79\xFE\xFF"},
                                              {162, "\xFF\xFF\xFF\x7F"}}));
  EXPECT_EQ(int32_t{r.CallCount}, 0x01020304);
  EXPECT_EQ(int16_t{r.Downloads}, -2);
  EXPECT_EQ(int32_t{r.DownloadBytes}, -100000);
}

TEST(Records, DropNumbersAreLittleEndianAtTheirOffsets) {
  DropRecord d{};
  d.UploadCount = 258;
  d.DownloadCount = -1;
  d.UploadAmount = 1.5;
  d.DownloadAmount = -2.0;
  d.TimeLeft = 3600;
  d.BaudRate = 115200;
  // Bytes that include a zero need an explicit length, since a string built from a bare literal
  // ends at the first zero. 258 is 0x0102, stored as 02 01 00 00.
  EXPECT_EQ(BytesOf(d),
            Golden<DropRecord>({{227, std::string("\x02\x01\x00\x00", 4)},
                                {231, "\xFF\xFF\xFF\xFF"},
                                {235, std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8)},
                                {243, std::string("\x00\x00\x00\x00\x00\x00\x00\xC0", 8)},
                                {368, std::string("\x10\x0E\x00\x00", 4)},
                                {1114, std::string("\x00\xC2\x01\x00", 4)}}));
  EXPECT_EQ(double{d.UploadAmount}, 1.5);
  EXPECT_EQ(int32_t{d.BaudRate}, 115200);
}

// A record read from a file's bytes gives the numbers those bytes mean.
TEST(Records, NumbersReadFromFileBytes) {
  std::string bytes(sizeof(CallerRecord), '\0');
  bytes.replace(138, 4, "\x78\x56\x34\x12");
  // The count 2 keeps the leading zero byte; 00 80 reads as 0x8000, which is -32768.
  bytes.replace(156, 2, "\x00\x80", 2);
  CallerRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  EXPECT_EQ(int32_t{r.CallCount}, 0x12345678);
  EXPECT_EQ(int16_t{r.Uploads}, -32768);
}

}  // namespace
}  // namespace owls
