// The video adapter as its BIOS answers (int 10h), the screen memory it
// shows, and the CGA status register at 3DAh.
#pragma once

#include <cstdint>

#include "platform/bios.h"
#include "platform/pc/models.h"

namespace owls::pc {

struct Machine;

struct VideoState {
  Video adapter = Video::kVga;
  int rows = 25;
  uint8_t mode = 3;
  uint32_t status_reads = 0;
};

// Sets the adapter and screen height and puts the screen into its text mode
// (3, or 7 for the monochrome ones): blank, cursor home, underline cursor.
void ConfigureVideo(Machine& machine, Video adapter, int rows);

uint16_t ScreenSegment(const Machine& machine);  // B000h in mode 7, else B800h
constexpr int kScreenColumns = 80;
uint8_t* ScreenCells(const Machine& machine);  // video.rows x 80 cells: character, attribute

// Cursor of page 0, 0-based, and whether its shape shows it.
int CursorRow(const Machine& machine);
int CursorColumn(const Machine& machine);
void SetCursor(Machine& machine, int row, int column);
bool CursorVisible(const Machine& machine);

void VideoInterrupt(Machine& machine, Registers& regs);

}  // namespace owls::pc
