// owls-board init DIR: an OWLS board directory for a foreign board, which
// owls-door fills node by node.
#pragma once

#include <string>

#include "door/records.h"

namespace owls::board {

// The templates: the demo's colours and macros with the port at COM1's
// own address; a remote guest of 60 minutes at security 10, ANSI.
NodeConfig ConfigTemplate();
DropRecord DropTemplate();

// Lays out what is missing of DIR: CONFIG.TPL, TNDOOR.TPL, an empty
// DATA/LASTCALL.DAT and SETUP.TXT; what is there is kept, so the sysop's
// edits and callers stay. `report` gets the set-up text; false with a reason.
bool InitBoard(const std::string& dir, std::string& report, std::string& error);

// The command: prints the set-up text; exit codes as the tool's (0, 1 bad
// input, 2 usage).
int RunInit(int argc, char** argv);

}  // namespace owls::board
