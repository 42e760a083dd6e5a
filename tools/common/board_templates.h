// Where `owls-board init` lays an OWLS board for a foreign board, and where
// owls-door finds it: the templates of every node's files beside the
// node directories it makes on demand.
#pragma once

namespace owls::tools {

inline constexpr const char* kConfigTemplate = "CONFIG.TPL";  // every node's CONFIG.<n>
inline constexpr const char* kDropTemplate = "TNDOOR.TPL";    // every node's TNDOOR.<n>
inline constexpr const char* kCallersFile = "DATA/LASTCALL.DAT";
inline constexpr const char* kSetupText = "SETUP.TXT";  // what to put in the board's door set-up

}  // namespace owls::tools
