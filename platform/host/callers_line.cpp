/*
 * Compares what fstat and stat report about a descriptor and a configured line, so no device is
 * opened to get the answer. LinesAsSet fills an array of lines from the environment, which the
 * array form of IsCallersLine can then search.
 */
#include "platform/host/callers_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace owls::host {
namespace {

bool SameFile(int fd, const struct stat& other) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  // Two device nodes can have different inodes yet lead to one terminal, so character devices are
  // matched by device number.
  if (S_ISCHR(st.st_mode) && S_ISCHR(other.st_mode)) return st.st_rdev == other.st_rdev;
  return st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

bool SameFileAsFd(int fd, int other) {
  struct stat st {};
  return fstat(other, &st) == 0 && SameFile(fd, st);
}

}  // namespace

bool IsCallersLine(int fd, const LineSetting& line) {
  struct stat st {};
  switch (line.kind) {
    case LineSetting::Kind::kStdio:
      return SameFileAsFd(fd, STDIN_FILENO) || SameFileAsFd(fd, STDOUT_FILENO);
    case LineSetting::Kind::kFd:
      return SameFileAsFd(fd, line.fd);
    case LineSetting::Kind::kDevice:
      // stat follows symbolic links, so a link to the device matches too; a missing path matches
      // nothing.
      return stat(line.path.c_str(), &st) == 0 && SameFile(fd, st);
    default:
      return false;
  }
}

bool IsCallersLine(int fd, const LineSetting (&com)[8]) {
  for (const LineSetting& line : com) {
    if (IsCallersLine(fd, line)) return true;
  }
  return false;
}

void LinesAsSet(LineSetting (&com)[8]) {
  for (int n = 0; n < 8; ++n) {
    const char* value = std::getenv(("OWLS_COM" + std::to_string(n + 1)).c_str());
    // Unset or empty leaves the entry as the caller passed it.
    if (value == nullptr || *value == '\0') continue;
    std::string why;
    if (ParseLineSetting(value, com[n], why)) continue;
    const std::string_view v(value);
    // Clears anything the failed parse may have left; an unrecognised beginning keeps these
    // defaults.
    com[n] = LineSetting{};
    if (v.starts_with("stdio")) {
      com[n].kind = LineSetting::Kind::kStdio;
    } else if (v.starts_with("fd:")) {
      com[n].kind = LineSetting::Kind::kFd;
      com[n].fd = std::atoi(value + 3);
    } else if (v.starts_with("/")) {
      com[n].kind = LineSetting::Kind::kDevice;
      // "/dev/ttyS0,x" gives "/dev/ttyS0"; without a comma the whole value is the path.
      com[n].path = std::string(v.substr(0, v.find(',')));
    }
  }
}

}  // namespace owls::host
