// The modes of the descriptors a link borrows, taken as found and put back
// at the end: non-blocking for anything that is not a socket (a socket gets
// MSG_DONTWAIT instead, leaving the shared file description alone), raw for
// a terminal.
#pragma once

#include <termios.h>

#include <vector>

namespace owls::host {

class DescriptorModes {
 public:
  // Notes every descriptor's modes before changing any, since two of them
  // may share one file description, then makes them fit for a link.
  void Take(const std::vector<int>& fds);
  // Puts every mode back as found; safe to call more than once.
  void Restore();

 private:
  struct Saved {
    int fd;
    int flags;
    bool tty;
    termios term;
  };
  std::vector<Saved> saved_;
};

bool IsSocket(int fd);

}  // namespace owls::host
