// Synchronet's records of calls: the logoff lists data/logs/MMDDYY.lol and
// the logon lists, data/logon.jsonl and the daily event's logon.N.jsonl,
// where ctrl/main.ini puts them (without one, where the board has them as
// it comes).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/common/imported_call.h"

namespace owls::board {

using tools::ImportedCall;
using tools::ImportTally;

// One line of a logoff list (its CR LF taken off): the alias in 25 columns,
// node, connection, logon HH:MM, logoff HH:MM, then minutes, posts read,
// posts, e-mails, feedback, uploads and downloads. Nothing for a line that
// is not of that form.
std::optional<ImportedCall> ParseLogoffLine(std::string_view line);

// The location of each alias in a logon list (one JSON object a line; the
// newest entry of an alias counts), keyed by LocationKey of the alias as a
// logoff list's line has it. The board writes its users' fields as they are
// stored, CP437, or UTF-8: a line that is not UTF-8 is CP437, every text of
// it. Lines that are not such objects are passed over.
using Locations = std::unordered_map<std::string, std::string>;
Locations ParseLogonLocations(std::string_view bytes);

// How a CP437 alias is looked up: ASCII letters in capitals.
std::string LocationKey(std::string_view alias);

// The value of key in [section] of an ini text (names in any case).
std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key);

// The board's calls, oldest first, at least `keep` of them when the lists
// hold that many (the newest days' lists are read first), each with its
// alias's newest location. False with a reason naming the file, also when
// there is no logoff list at all.
bool ImportSynchronet(const std::string& sbbs_dir, size_t keep, std::vector<ImportedCall>& calls,
                      ImportTally& read, std::string& error);

}  // namespace owls::board
