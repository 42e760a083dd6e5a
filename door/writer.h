// The colour-code writer: every text the kit shows goes to the caller (port
// and capture file) and to the sysop's screen at once.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

struct WriterState {
  // The kit's own idea of the local cursor, in screen coordinates from 1.
  uint8_t TrackedColumn = 0;
  uint8_t TrackedRow = 0;

  // The background digit of the last background sequence sent: 0 for none
  // yet, a blank after a bright foreground (forces the next one out again).
  uint8_t LastBackground = 0;

  // Characters shown by the latest WriteCodes call, modulo 256.
  uint8_t LastVisibleCount = 0;
};
extern WriterState Writer;

void WriteCodes(const Text& s);      // attribute and clear-screen codes acted on
void WriteCodesLine(const Text& s);  // s and CR LF
void WriteRaw(const Text& s);        // unchanged; the local ANSI emulator shows it
void WriteRawLine(const Text& s);
void SendRemote(const Text& s);  // the port (unless local) and the capture file
void WriteText(const Text& s);   // SendRemote, then straight into screen memory

// Clears the console window and puts the tracked cursor at its top left.
void ClearLocalWindow();

void HideCursor();
void ShowCursor();
void PlaceCursor(uint8_t column, uint8_t row);  // screen coordinates, page 0

}  // namespace owls
