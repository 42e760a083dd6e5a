#include "tools/common/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace owls::tools {

int OpenRegularFile(const std::string& path, struct stat& st, std::string& error) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; to a
  // regular file it means nothing.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace owls::tools
