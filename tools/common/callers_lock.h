// The lock that every tool which changes a board's last-callers file holds
// while it does: an import replacing the file and a launcher appending a
// call must not cross, or the call lands in the file just replaced.
#pragma once

#include <string>

namespace owls::tools {

// Waits for and takes the lock of the callers file at path (a file of its
// own beside it, "<path>.lock", made when missing: the callers file itself
// is replaced by rename, so it cannot carry the lock). The descriptor holds
// the lock until it is closed; -1 with a reason when it cannot be had.
int LockCallersFile(const std::string& path, std::string& error);

}  // namespace owls::tools
