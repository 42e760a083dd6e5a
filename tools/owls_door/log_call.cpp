/*
 * Makes a record of a finished call and adds it to the callers file. CallerRecordFor fills the
 * record from the drop record and the door's times; AppendCall writes it under the lock, so that
 * the size it checks still holds when it has to undo a partial write.
 */
#include "tools/owls_door/log_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/common/callers_lock.h"

namespace owls::door_tool {

namespace {

std::string Clock(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char text[16];
  strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

template <typename T>
T Held(double v, T most) {
  // The limits are tested before the cast, since casting a double that does not fit the integer
  // type is undefined. For int16_t, 40000 becomes 32767 and a negative count becomes 0.
  return v <= 0 ? 0 : v >= most ? most : static_cast<T>(v);
}

}  // namespace

CallerRecord CallerRecordFor(const DoorCall& call) {
  CallerRecord r{};
  const DropRecord& d = *call.laid;
  r.Node = static_cast<uint8_t>(call.node);
  r.UserName.Put(d.UserName.Get());
  r.Location.Put(d.UserDetail.Get());
  r.LogonTime.Put(Text(std::string_view(Clock(call.start))));
  r.LogoffTime.Put(Text(std::string_view(Clock(call.end))));
  const std::string rate =
      call.baud >= 300 && call.baud <= 115200 ? std::to_string(call.baud) : "Unkno";
  r.ConnectRate.Put(Text(std::string_view(rate)));
  r.CallCount = call.times_called;
  r.Uploads = Held<int16_t>(d.UploadCount, INT16_MAX);
  r.Downloads = Held<int16_t>(d.DownloadCount, INT16_MAX);
  r.UploadBytes = Held<int32_t>(d.UploadAmount * 1024, INT32_MAX);
  r.DownloadBytes = Held<int32_t>(d.DownloadAmount * 1024, INT32_MAX);
  return r;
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
