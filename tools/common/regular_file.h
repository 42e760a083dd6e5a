// Opening a file that a board names or writes: a FIFO or a device put where
// the file belongs would hold the open, or the reads, for ever.
#pragma once

#include <sys/stat.h>

#include <string>

namespace owls::tools {

// Opens path for reading (close-on-exec, never as a controlling terminal)
// without waiting for a writer, and keeps it only when it is a regular file;
// a symbolic link is followed. st is then its status. -1 with one line
// naming the file ("PATH is not a regular file", or why it cannot be opened).
int OpenRegularFile(const std::string& path, struct stat& st, std::string& error);

}  // namespace owls::tools
