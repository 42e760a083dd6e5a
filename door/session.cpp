/*
 * Defines the globals that the door pieces share and puts them back to their initial values on
 * request.
 */
#include "door/session.h"

#include "door/capture.h"

namespace owls {

uint8_t NodeNumber = 0;
Text BoardDir;
NodeConfig Config{};
DropRecord Drop{};
TextFile CaptureFile;
uint8_t PortIndex = 0;
PortRecord* Port = nullptr;
Text SessionEmulation;
uint8_t ScreenRows = 0;
uint32_t SessionStartTicks = 0;
uint32_t LastKeyTicks = 0;
uint32_t StatusRefreshTicks = 0;
bool TimeWarningGiven = false;

void ResetSession() {
  NodeNumber = 0;
  BoardDir = Text();
  Config = NodeConfig{};
  Drop = DropRecord{};
  // CaptureFile goes through ResetCapture, since an open handle has to be closed before the record
  // is overwritten.
  ResetCapture();
  PortIndex = 0;
  Port = nullptr;
  SessionEmulation = Text();
  ScreenRows = 0;
  SessionStartTicks = 0;
  LastKeyTicks = 0;
  StatusRefreshTicks = 0;
  TimeWarningGiven = false;
}

}  // namespace owls
