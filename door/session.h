// The door session's state, owned by start-up and shutdown and read and
// changed in place by the other door pieces.
#pragma once

#include <cstdint>

#include "door/records.h"
#include "platform/files.h"
#include "platform/text.h"

namespace owls {

struct PortRecord;

// All zero, empty or none at program start.
struct SessionState {
  uint8_t NodeNumber = 0;
  Text BoardDir;                     // ends in a backslash
  NodeConfig Config{};               // the node configuration, read only
  DropRecord Drop{};                 // the drop record, written back by the shutdown
  TextFile CaptureFile;              // open while Drop.CaptureOn
  bool CaptureClosedAtExit = false;  // the exit step that closes it is in the chain
  uint8_t PortIndex = 0;
  PortRecord* Port = nullptr;  // nullptr in a local session
  Text SessionEmulation;       // "ANS" or "ASC"
  uint8_t ScreenRows = 0;
  uint32_t SessionStartTicks = 0;
  uint32_t LastKeyTicks = 0;
  uint32_t StatusRefreshTicks = 0;
  bool TimeWarningGiven = false;
};
extern SessionState Session;

}  // namespace owls
