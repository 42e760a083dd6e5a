#include "platform/host/links/descriptor_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace owls::host {

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void DescriptorModes::Take(const std::vector<int>& fds) {
  Restore();
  for (int fd : fds) {
    Saved s{fd, fcntl(fd, F_GETFL), false, {}};
    s.tty = isatty(fd) && tcgetattr(fd, &s.term) == 0;
    saved_.push_back(s);
  }
  for (const Saved& s : saved_) {
    if (s.flags != -1 && !IsSocket(s.fd)) fcntl(s.fd, F_SETFL, s.flags | O_NONBLOCK);
    if (s.tty) {
      // The door sends CR LF itself and wants every key, Ctrl-C included.
      termios raw = s.term;
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(s.fd, TCSANOW, &raw);
    }
  }
}

void DescriptorModes::Restore() {
  for (const Saved& s : saved_) {
    // TCSANOW: waiting for a dead terminal to drain would hang the end.
    if (s.tty) tcsetattr(s.fd, TCSANOW, &s.term);
    if (s.flags != -1) fcntl(s.fd, F_SETFL, s.flags);
  }
  saved_.clear();
}

}  // namespace owls::host
