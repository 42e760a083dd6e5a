#include "bulletin/caller_file.h"

#include <cstring>

#include "platform/program.h"

namespace owls {

CallerFileState CallerFile;

namespace {

constexpr int64_t kRecordSize = sizeof(CallerRecord);

void Check(int result) {
  if (result != 0) RunError(result);
}

}  // namespace

void OpenCallerFile() {
  // Opened for read and write (a read-only file is refused with 5), though
  // nothing is ever written.
  Check(FileReset(CallerFile.File, kCallerFileName, kRecordSize));
  // Reading every record in turn would leave only this behind: the file at
  // its end with the newest record in the buffer, or a short read (100) on a
  // partial record at the end. Reading just the record that holds the last
  // byte gives the same result in one read, however long the file is.
  int64_t bytes = 0;
  Check(FileSizeBytes(CallerFile.File, bytes));
  if (bytes == 0) return;
  Check(FileSeek(CallerFile.File, (bytes - 1) / kRecordSize));
  Check(FileRead(CallerFile.File, &CallerFile.Buffer));
}

bool ReadCaller(int16_t k) {
  int64_t records = 0;  // afresh: another node may have appended since
  Check(FileSize(CallerFile.File, records));
  if (k < 1 || k > records) return false;
  Check(FileSeek(CallerFile.File, records - k));
  Check(FileRead(CallerFile.File, &CallerFile.Buffer));
  return true;
}

void ResetCallerFile() {
  if (CallerFile.File.handle >= 0) FileClose(CallerFile.File);
  CallerFile.File = RecordFile();
  std::memset(&CallerFile.Buffer, 0, sizeof CallerFile.Buffer);
}

}  // namespace owls
