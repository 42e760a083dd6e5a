/*
 * Opens a lock file beside the callers file and blocks in flock until no other descriptor holds
 * the lock, starting again when a signal interrupts the wait. The caller unlocks by closing the
 * descriptor.
 */
#include "tools/common/callers_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace owls::tools {

int LockCallersFile(const std::string& path, std::string& error) {
  const std::string lock_path = path + ".lock";
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = lock_path + ": " + std::strerror(errno);
    return -1;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = lock_path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace owls::tools
