// Mystic's last-ten-callers file, CALLERS.DAT: packed 896-byte records, its
// texts in CP437.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/common/imported_call.h"

namespace owls::board {

using tools::ImportedCall;
using tools::ImportTally;

constexpr size_t kMysticRecordSize = 896;

// The calls of a whole file, oldest first (by their date and time); records
// with an empty handle are unused and left out. False with a reason when the
// size is not a whole number of records.
bool ParseMysticCallers(std::string_view bytes, std::vector<ImportedCall>& calls,
                        std::string& error);

}  // namespace owls::board
