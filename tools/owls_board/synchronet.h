// Synchronet's records of calls: the logoff lists data/logs/MMDDYY.lol and
// the logon list data/logon.jsonl, found through ctrl/main.ini.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/common/imported_call.h"

namespace owls::board {

using tools::ImportedCall;

// One line of a logoff list (its CR LF taken off): the alias in 25 columns,
// node, connection, logon HH:MM, logoff HH:MM, then minutes, posts read,
// posts, e-mails, feedback, uploads and downloads. Nothing for a line that
// is not of that form.
std::optional<ImportedCall> ParseLogoffLine(std::string_view line);

// The location of each alias in a logon list (one JSON object a line; the
// newest entry of an alias counts), keyed by LocationKey of the alias. Lines
// that are not such objects are passed over.
using Locations = std::unordered_map<std::string, std::string>;
Locations ParseLogonLocations(std::string_view bytes);

// How a CP437 alias is looked up: ASCII letters in capitals.
std::string LocationKey(std::string_view alias);

// The value of key in [section] of an ini text (names in any case).
std::optional<std::string> IniValue(std::string_view text, std::string_view section,
                                    std::string_view key);

// The board's calls, oldest first, at least `keep` of them when the lists
// hold that many (the newest days' lists are read first). False with a
// reason naming the file.
bool ImportSynchronet(const std::string& sbbs_dir, size_t keep, std::vector<ImportedCall>& calls,
                      std::string& error);

}  // namespace owls::board
