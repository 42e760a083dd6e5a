/*
 * Takes the callers lock, writes the records to a temporary file, renames that over the old file
 * and syncs the directory, in this order. Up to the rename a failure removes the temporary file
 * and leaves the old one as it was.
 */
#include "tools/owls_board/callers_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/common/callers_lock.h"

namespace owls::board {

namespace {

// One write may take only part of the bytes, so the rest is offered again. With n at 0 it succeeds
// at once, which makes no records an empty file.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= static_cast<size_t>(w);
  }
  return true;
}

// The mode a new file gets where no old one is: what creat would give.
mode_t NewFileMode() {
  // The mask can only be read by setting it. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The steps under the lock; errno tells why one failed.
const char* Replace(const std::string& path, const std::vector<CallerRecord>& records) {
  struct stat old;
  const mode_t mode = stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : NewFileMode();
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot make a new file beside it";
  const auto* bytes = reinterpret_cast<const char*>(records.data());
  // mkostemp makes the file readable by its owner alone, hence the fchmod. The data is synced
  // before the rename, or a crash could leave the name on an incomplete file.
  bool written = fchmod(fd, mode) == 0 &&
                 WriteAll(fd, bytes, records.size() * sizeof(CallerRecord)) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  const char* failed = !written ? "cannot write the new file"
                       : rename(temp.c_str(), path.c_str()) != 0
                           ? "cannot put the new file in its place"
                           : nullptr;
  if (failed) {
    // unlink may change errno, which the caller turns into the reason.
    const int why = errno;
    unlink(temp.c_str());
    errno = why;
    return failed;
  }
  // The rename lasts only once the directory is on disk too.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) fsync(dfd), close(dfd);
  return nullptr;
}

}  // namespace

bool ReplaceCallersFile(const std::string& path, const std::vector<CallerRecord>& records,
                        std::string& error) {
  const int lock = owls::tools::LockCallersFile(path, error);
  if (lock < 0) return false;
  const char* failed = Replace(path, records);
  if (failed) error = path + ": " + failed + ": " + std::strerror(errno);
  close(lock);
  return failed == nullptr;
}

}  // namespace owls::board
