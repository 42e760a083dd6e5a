#include "bulletin/caller_file.h"

#include <algorithm>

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
  const int64_t at = records - k;
  CallerFileState& f = CallerFile;
  if (records == f.AheadRecords && at >= f.AheadFirst && at < f.AheadFirst + f.AheadCount) {
    f.Buffer = f.Ahead[at - f.AheadFirst];
    return true;
  }
  if (k < kCallerReadAhead / 4) {
    // A short bulletin reads record by record and leaves the block's pages
    // untouched, so a waiting node costs no more memory for it.
    Check(FileSeek(f.File, at));
    Check(FileRead(f.File, &f.Buffer));
    return true;
  }
  // This record and as many older ones as were shown before it, up to a
  // block: a thousand callers take 32 reads.
  const int64_t ahead = std::min<int64_t>(k, kCallerReadAhead);
  const int64_t first = std::max<int64_t>(0, at - (ahead - 1));
  f.AheadRecords = -1;  // a failed read leaves no block behind
  f.Ahead.resize(kCallerReadAhead);
  Check(FileSeek(f.File, first));
  Check(FileRead(f.File, f.Ahead.data(), static_cast<uint32_t>(at - first + 1)));
  f.AheadFirst = first;
  f.AheadCount = at - first + 1;
  f.AheadRecords = records;
  f.Buffer = f.Ahead[at - f.AheadFirst];
  return true;
}

}  // namespace owls
