// A demo board: DIR/CONFIG.1, DIR/NODE1/TNDOOR.1, DIR/DATA/LASTCALL.DAT.
#pragma once

#include <string>
#include <vector>

#include "door/records.h"

namespace owls::board {

NodeConfig DemoConfig();
DropRecord DemoDrop();
std::vector<CallerRecord> DemoCallers();  // ordinary callers, oldest first, the same every time

// Lays the board out in dir, which must be new or empty: an existing board
// is never laid over. False with a reason.
bool WriteDemoBoard(const std::string& dir, std::string& error);

}  // namespace owls::board
