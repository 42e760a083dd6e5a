// owls-board import: a board's own records of its calls as last-callers
// records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"

namespace owls::board {

constexpr size_t kDefaultKeep = 1000;

// Whether the importer of this kind exists: synchronet, enigma, mystic.
bool IsImportKind(std::string_view kind);

// The newest calls of the board at path (its directory, or Mystic's file),
// at most keep, newest last. False with a reason naming the file.
bool ImportCalls(std::string_view kind, const std::string& path, size_t keep,
                 std::vector<CallerRecord>& records, std::string& error);

}  // namespace owls::board
