// The board's last-callers file, read only, newest record last.
#pragma once

#include <cstdint>
#include <vector>

#include "door/records.h"
#include "platform/files.h"

namespace owls {

inline constexpr char kCallerFileName[] = "..\\DATA\\LASTCALL.DAT";

// Past the first few, records are read from the file in blocks, newest first
// as they are shown, each as long as what was shown before it (at most
// kCallerReadAhead); a block counts only while the file keeps the size it
// had when it was read.
inline constexpr int kCallerReadAhead = 64;

struct CallerFileState {
  RecordFile File;
  CallerRecord Buffer{};                   // the record last read
  std::vector<CallerRecord> Ahead;         // made at the first block
  int64_t AheadFirst = 0, AheadCount = 0;  // records AheadFirst.. in Ahead
  int64_t AheadRecords = -1;               // the file's records when they were read
};
extern CallerFileState CallerFile;

// Opens the file; it stays open at its end with the newest record in the
// buffer. A failure stops the program with the file error's number.
void OpenCallerFile();

// Reads the k-th newest record (1 the newest) into the buffer, taking the
// number of records afresh. Returns false, reading nothing, when there is no
// such record.
bool ReadCaller(int16_t k);

}  // namespace owls
