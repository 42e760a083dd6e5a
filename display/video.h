// The video adapter, found once at start-up, and direct writes into text-mode
// screen memory (with retrace waits on a CGA, which would otherwise snow).
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

struct DisplayState {
  uint8_t AdapterType = 0;  // 0 monochrome, 1 CGA, 2 EGA, 3 MCGA, 4 VGA
  uint8_t VideoMode = 0;    // as the BIOS reports it; 7 is monochrome text
  uint16_t ScreenBase = 0;  // B000h in mode 7, else B800h
  bool AvoidSnow = false;   // a CGA: wait for a retrace before each cell
};
extern DisplayState Display;

void InitVideo();
void SelectScreenBase();
uint8_t DetectAdapter();
uint8_t GetVideoMode();

// Byte offset of a cell (1-based) in the 80-column screen.
uint16_t ScreenOffset(uint8_t row, uint8_t column);

// Consecutive cells from (row, column); a long text runs on into the next row.
void WriteStrAttr(const Text& s, uint8_t row, uint8_t column, uint8_t attr);

}  // namespace owls
