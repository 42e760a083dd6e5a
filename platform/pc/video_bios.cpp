#include "platform/pc/video_bios.h"

#include "platform/pc/bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"

namespace owls::pc {
namespace {

bool MonoDisplay(const VideoState& video) {
  return video.adapter == Video::kMono || video.adapter == Video::kEgaMono;
}
bool IsEga(const VideoState& video) {
  return video.adapter == Video::kEga || video.adapter == Video::kEgaMono;
}
uint16_t ScreenSegment(const VideoState& video) { return video.mode == 7 ? 0xB000 : 0xB800; }

uint16_t Bda(const Machine& m, uint16_t offset) { return MemoryWord(m.memory, kBiosData, offset); }
void SetBda(const Machine& m, uint16_t offset, uint16_t value) {
  SetMemoryWord(m.memory, kBiosData, offset, value);
}

// The status register at 3DAh: bit 0 while the beam is in a retrace, bit 3
// in a vertical one. Each read moves the beam on, so that a program waiting
// for a retrace, or for the end of one, sees it come.
uint8_t ReadStatus(void* video, uint16_t) {
  uint32_t n = static_cast<VideoState*>(video)->status_reads++;
  if (n % 64 >= 60) return 0x09;  // vertical retrace
  return n % 4 == 3 ? 0x01 : 0x00;
}

void VideoSubsystemConfig(const VideoState& video, Registers& regs) {
  switch (regs.bl()) {
    case 0x10:  // EGA information
      if (IsEga(video) || video.adapter == Video::kVga) {
        regs.set_bh(MonoDisplay(video) ? 1 : 0);
        regs.set_bl(0x03);                               // 256 KiB
        regs.cx = MonoDisplay(video) ? 0x000B : 0x0009;  // feature bits, switch settings
      }
      break;
    case 0x32:  // video addressing control
      if (video.adapter == Video::kVga || video.adapter == Video::kMcga) regs.set_al(0x12);
      break;
  }
}

}  // namespace

void ConfigureVideo(Machine& m, Video adapter, int rows) {
  VideoState& video = m.video;
  const MemoryBlock& memory = m.memory;
  video = {};
  video.adapter = adapter;
  video.rows = rows;
  video.mode = MonoDisplay(video) ? 7 : 3;
  uint8_t* cells = MemoryAt(memory, ScreenSegment(video), 0);
  for (int i = 0; i < rows * kScreenColumns; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = 0x07;
  }
  *MemoryAt(memory, kBiosData, kBdaVideoMode) = video.mode;
  SetBda(m, kBdaColumns, kScreenColumns);
  SetBda(m, kBdaPageSize, rows == 25 ? 0x1000 : rows * kScreenColumns * 2);
  SetBda(m, kBdaCrtcPort, video.mode == 7 ? 0x3B4 : 0x3D4);
  *MemoryAt(memory, kBiosData, kBdaRowsMinus1) = uint8_t(rows - 1);
  for (int page = 0; page < 8; ++page) SetBda(m, kBdaCursorPos + 2 * page, 0);
  SetBda(m, kBdaCursorShape, video.mode == 7 ? 0x0B0C : 0x0607);
  UnmapIo(m.bus, 0x3DA, 1);
  if (!MonoDisplay(video)) MapIo(m.bus, 0x3DA, 1, IoDevice{&video, ReadStatus, nullptr});
}

uint16_t ScreenSegment(const Machine& m) { return ScreenSegment(m.video); }
uint8_t* ScreenCells(const Machine& m) { return MemoryAt(m.memory, ScreenSegment(m.video), 0); }

int CursorRow(const Machine& m) { return Bda(m, kBdaCursorPos) >> 8; }
int CursorColumn(const Machine& m) { return Bda(m, kBdaCursorPos) & 0xFF; }
void SetCursor(Machine& m, int row, int column) {
  SetBda(m, kBdaCursorPos, uint16_t(row << 8 | column));
}
// Start line bit 5 switches the cursor off.
bool CursorVisible(const Machine& m) { return (Bda(m, kBdaCursorShape) & 0x2000) == 0; }

void VideoInterrupt(Machine& m, Registers& regs) {
  const VideoState& video = m.video;
  switch (regs.ah()) {
    case 0x01:  // cursor shape: CH start line, CL end line
      SetBda(m, kBdaCursorShape, regs.cx);
      break;
    case 0x02:  // cursor position of page BH
      SetBda(m, kBdaCursorPos + 2 * (regs.bh() & 7), regs.dx);
      break;
    case 0x03:
      regs.dx = Bda(m, kBdaCursorPos + 2 * (regs.bh() & 7));
      regs.cx = Bda(m, kBdaCursorShape);
      break;
    case 0x0F:  // current mode, columns, active page
      regs.set_al(video.mode);
      regs.set_ah(kScreenColumns);
      regs.set_bh(0);
      break;
    case 0x12:
      VideoSubsystemConfig(video, regs);
      break;
    case 0x1C:  // video state buffer size, in 64-byte blocks
      if (video.adapter == Video::kVga && regs.al() == 0x00) {
        regs.set_al(0x1C);
        regs.bx = 0x000D;
      }
      break;
  }
}

}  // namespace owls::pc
