// ENiGMA½'s records of calls: the user event log of db/system.sqlite3 and
// the users of db/user.sqlite3, read while the board may be running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/imported_call.h"

namespace owls::board {

using tools::ImportedCall;
using tools::ImportTally;

// A time as the board writes it, "YYYY-MM-DDTHH:MM:SS[.fff][Z|+HH:MM]" (a
// blank for the T and an offset without its colon are taken too): the
// seconds since 1970 in UTC, for ordering, and the day (since 1970) and the
// time of day as written.
struct BoardTime {
  int64_t utc = 0, day = 0;
  int clock = 0;
};
bool ParseBoardTime(std::string_view text, BoardTime& time);

// A count or number of the board's values: a whole number, as digits or
// as a number with a fraction or an exponent that is still whole ("3.0",
// "1.0e+15": how SQLite writes a JavaScript number stored as a float).
// Nothing for another text, a negative number or a fraction ("2.5").
std::optional<int64_t> ParseCount(std::string_view text);

// The finished sessions (a logoff entry), oldest logoff first, at most keep;
// all of them, and the days of their logoffs, counted in read. Both
// databases are opened read-only. False with a reason naming the file.
bool ImportEnigma(const std::string& enigma_dir, size_t keep, std::vector<ImportedCall>& calls,
                  ImportTally& read, std::string& error);

}  // namespace owls::board
