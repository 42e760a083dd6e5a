// The video adapter, found once at start-up, and direct writes into text-mode
// screen memory (with retrace waits on a CGA, which would otherwise snow).
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

extern uint8_t AdapterType;  // 0 monochrome, 1 CGA, 2 EGA, 3 MCGA, 4 VGA
extern uint8_t VideoMode;    // as the BIOS reports it; 7 is monochrome text
extern uint16_t ScreenBase;  // B000h in mode 7, else B800h
extern bool AvoidSnow;       // a CGA: wait for a retrace before each cell

void InitVideo();
void SelectScreenBase();
uint8_t DetectAdapter();
uint8_t GetVideoMode();

// Byte offset of a cell (1-based) in the 80-column screen.
uint16_t ScreenOffset(uint8_t row, uint8_t column);

// Consecutive cells from (row, column); a long text runs on into the next row.
void WriteStrAttr(const Text& s, uint8_t row, uint8_t column, uint8_t attr);

// Back to the values at program start, for tests.
void ResetVideo();

}  // namespace owls
