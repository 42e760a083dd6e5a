// The door session's state, owned by start-up and shutdown and read and
// changed in place by the other door pieces.
#pragma once

#include <cstdint>

#include "door/records.h"
#include "platform/files.h"
#include "platform/text.h"

namespace owls {

struct PortRecord;

extern uint8_t NodeNumber;
extern Text BoardDir;            // ends in a backslash
extern NodeConfig Config;        // the node configuration, read only
extern DropRecord Drop;          // the drop record, written back by the shutdown
extern TextFile CaptureFile;     // open while Drop.CaptureOn
extern uint8_t PortIndex;
extern PortRecord* Port;         // nullptr in a local session
extern Text SessionEmulation;    // "ANS" or "ASC"
extern uint8_t ScreenRows;
extern uint32_t SessionStartTicks;
extern uint32_t LastKeyTicks;
extern uint32_t StatusRefreshTicks;
extern bool TimeWarningGiven;

// Back to the state at program start, for tests.
void ResetSession();

}  // namespace owls
