/*
 * Creates a file and writes all its bytes, going on after short writes and interrupts. O_EXCL
 * makes the test for an existing file and the creation one step.
 */
#include "tools/common/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace owls::tools {

NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) return NewFile::kThere;
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return NewFile::kFailed;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so the message below is given one.
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Kept before close, which may change errno.
  const int why = done < bytes.size() ? errno : 0;
  if (close(fd) != 0 || why != 0) {
    error = path + ": cannot write it: " + std::strerror(why != 0 ? why : errno);
    return NewFile::kFailed;
  }
  return NewFile::kWritten;
}

}  // namespace owls::tools
