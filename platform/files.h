// DOS files on the host. Every operation returns 0 or the DOS error number;
// callers stop with RunError on a failure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace owls {

enum DosError : int {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrDiskRead = 100,   // short read
  kErrDiskWrite = 101,  // short write
  kErrFileNotOpen = 103,
};

// File attribute bits.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrVolume = 0x08;

int GetFileAttr(const Text& name, uint16_t& attr);

enum class ShareMode { kDefault, kDenyNone };

// A file of fixed-size records.
struct RecordFile {
  int handle = -1;
  uint32_t record_size = 0;
  int64_t position = 0;  // in bytes; reads and writes go there in one call
};

int FileReset(RecordFile& f, const Text& name, uint32_t record_size,
              ShareMode share = ShareMode::kDefault);  // read and write access
int FileRewrite(RecordFile& f, const Text& name, uint32_t record_size);
int FileRead(RecordFile& f, void* buffer, uint32_t records = 1);
int FileWrite(RecordFile& f, const void* buffer, uint32_t records = 1);
int FileSeek(RecordFile& f, int64_t record);
int FileSize(RecordFile& f, int64_t& records);
int FileSizeBytes(RecordFile& f, int64_t& bytes);
int FilePosBytes(RecordFile& f, int64_t& bytes);
int FileClose(RecordFile& f);

// Writes a whole file in one step: a new file beside it is put in its place,
// so a failure leaves the old one as it was.
int FileReplace(const Text& name, const void* data, uint32_t size);

// A text file opened for writing, buffered.
struct TextFile {
  int handle = -1;
  std::vector<uint8_t> buffer;  // made at the open, with room for one more text when full
  size_t used = 0;
};

int TextAppend(TextFile& f, const Text& name);
int TextRewrite(TextFile& f, const Text& name);
int TextWrite(TextFile& f, const Text& t);
int TextFlush(TextFile& f);
int TextClose(TextFile& f);

}  // namespace owls
