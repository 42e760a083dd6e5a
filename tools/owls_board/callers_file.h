// Replacing a board's last-callers file whole, safely for its readers and
// for the other tools that change it.
#pragma once

#include <string>
#include <vector>

#include "door/records.h"

namespace owls::board {

// Writes the records (oldest first) as the file at path: under the callers
// file's lock, into a new file beside it that is synced and then renamed
// over the old one, so that a reader which has the old file open goes on
// reading its whole records and one that opens the name gets the new file.
// The new file keeps the old one's permissions. New files that a writer
// killed on the way left beside it ("<name>." and six letters or digits,
// regular, this user's) are removed first. False with a reason.
bool ReplaceCallersFile(const std::string& path, const std::vector<CallerRecord>& records,
                        std::string& error);

}  // namespace owls::board
