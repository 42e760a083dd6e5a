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
void ConfigureVideo(Video adapter, int rows);
void ConfigureVideo(Machine& machine, Video adapter, int rows);  // one being made
Video VideoAdapter();

uint16_t ScreenSegment();  // B000h in mode 7, else B800h
int ScreenRows();
constexpr int kScreenColumns = 80;
uint8_t* ScreenCells();  // rows x 80 cells: character, attribute

// Cursor of page 0, 0-based, and whether its shape shows it.
int CursorRow();
int CursorColumn();
void SetCursor(int row, int column);
bool CursorVisible();

void VideoInterrupt(Registers& regs);

}  // namespace owls::pc
