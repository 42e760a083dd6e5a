// owls-board callers: the newest callers of a last-callers file for a web
// page or a script, texts as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"
#include "tools/owls_board/json_codec.h"

namespace owls::board {

// The newest `count` whole records of the file's bytes, newest first.
std::vector<CallerRecord> NewestCallers(std::string_view bytes, size_t count);

// One line a caller under a heading line, columns aligned.
std::string CallersText(const std::vector<CallerRecord>& callers);

// An array of one object a caller, the fields by their names.
Json CallersJson(const std::vector<CallerRecord>& callers);

}  // namespace owls::board
