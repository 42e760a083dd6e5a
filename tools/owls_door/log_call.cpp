#include "tools/owls_door/log_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/common/callers_lock.h"
#include "tools/common/imported_call.h"

namespace owls::door_tool {

namespace {

int TimeOfDay(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// A KB amount of the drop record (a double the template may hold as
// anything) in bytes.
int64_t Bytes(double kb) {
  constexpr double kMost = double{INT32_MAX};
  return kb > 0 ? static_cast<int64_t>(kb * 1024 < kMost ? kb * 1024 : kMost) : 0;
}

}  // namespace

CallerRecord CallerRecordFor(const DoorCall& call) {
  const DropRecord& d = *call.drop;
  tools::ImportedCall c;
  c.node = call.node;
  c.name = d.UserName.Get().Str();
  c.location = d.UserDetail.Get().Str();
  c.logon = TimeOfDay(call.start);
  c.logoff = TimeOfDay(call.end);
  // A telnet caller's connection as the importers name it, not the speed a
  // telnet board writes for its doors.
  if (call.telnet) {
    c.rate = "Telnet";
  } else if (call.baud >= 300 && call.baud <= 115200) {
    c.rate = std::to_string(call.baud);
  }
  if (call.times_called > 0) c.calls = call.times_called;
  c.carrier_lost = d.CarrierLost != 0;
  c.uploads = d.UploadCount;
  c.downloads = d.DownloadCount;
  c.upload_bytes = Bytes(d.UploadAmount);
  c.download_bytes = Bytes(d.DownloadAmount);
  return tools::ToCallerRecord(c);
}

bool AppendCall(const std::string& callers_file, const CallerRecord& record, std::string& error) {
  const int lock = tools::LockCallersFile(callers_file, error);
  if (lock < 0) return false;
  bool ok = false;
  // The file is not created here, and a symbolic link in its place makes the open fail.
  const int fd = open(callers_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = callers_file + ": " + std::strerror(errno);
  } else if (st.st_size % sizeof record != 0) {
    // One more record would sit across the others' borders.
    error = callers_file + ": " + std::to_string(st.st_size) +
            " bytes is not a whole number of records; the call is not added";
  } else {
    ssize_t n;
    do n = write(fd, &record, sizeof record);
    while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(sizeof record);
    if (!ok) {
      error = callers_file + ": " + (n < 0 ? std::strerror(errno) : "short write");
      // Cuts the file back to its size before the write, or the part left behind would make the
      // next call fail the whole-records check.
      if (n > 0 && ftruncate(fd, st.st_size) != 0) error += ", and a part of a record is left";
    }
  }
  if (fd >= 0) close(fd);
  // The lock goes last, after the file is closed and any partial record has been cut away.
  close(lock);
  return ok;
}

}  // namespace owls::door_tool
