// The board's last-callers file, read only, newest record last.
#pragma once

#include <cstdint>

#include "door/records.h"
#include "platform/files.h"

namespace owls {

inline constexpr char kCallerFileName[] = "..\\DATA\\LASTCALL.DAT";

struct CallerFileState {
  RecordFile File;
  CallerRecord Buffer;  // the record last read
};
extern CallerFileState CallerFile;

// Opens the file; it stays open at its end with the newest record in the
// buffer. A failure stops the program with the file error's number.
void OpenCallerFile();

// Reads the k-th newest record (1 the newest) into the buffer, taking the
// number of records afresh. Returns false, reading nothing, when there is no
// such record.
bool ReadCaller(int16_t k);

// Closes the file and clears the buffer, for tests.
void ResetCallerFile();

}  // namespace owls
