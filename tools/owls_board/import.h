// owls-board import: a board's own records of its calls as last-callers
// records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"
#include "tools/common/imported_call.h"

namespace owls::board {

using tools::ImportTally;

constexpr size_t kDefaultKeep = 1000;

// The newest calls of the board at path (its directory, or Mystic's file),
// at most keep, newest last, and what was read for them. False with a
// reason naming the file; a board with no file of calls at all is one.
bool ImportCalls(std::string_view kind, const std::string& path, size_t keep,
                 std::vector<CallerRecord>& records, ImportTally& read, std::string& error);

// The one line an import tells the sysop once the records are in out: the
// calls read, from how many files or days, and how many were kept.
std::string ImportSummary(std::string_view kind, const ImportTally& read,
                          const std::vector<CallerRecord>& kept, const std::string& out);

}  // namespace owls::board
