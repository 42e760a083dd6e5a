#include "display/video.h"

#include "platform/bios.h"
#include "platform/io.h"

namespace owls {

DisplayState Display;

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint8_t kHorizontalRetrace = 0x01;  // also set during a vertical one
constexpr uint8_t kVerticalRetrace = 0x08;

// Waits until a cell can be stored without snow: at once during a vertical
// retrace, else at the start of the next horizontal one (one already under
// way may end before the store). Out of line: only a CGA waits.
[[gnu::noinline]] void WaitRetrace() {
  for (;;) {
    uint8_t status = inp(kCgaStatus);
    if (status & kVerticalRetrace) return;
    if (!(status & kHorizontalRetrace)) break;
  }
  while (!(inp(kCgaStatus) & kHorizontalRetrace)) {
  }
}

bool IsVga() {
  Registers r;
  r.ax = 0x1C00;  // video-state buffer size, all states
  r.cx = 0xFFFF;
  Intr(0x10, r);
  return r.al() == 0x1C;
}

bool IsMcga() {
  Registers r;
  r.ax = 0x1200;  // video addressing control: enable
  r.set_bl(0x32);
  Intr(0x10, r);
  return r.al() == 0x12;
}

// An EGA counts only when it drives the display of the current mode.
bool IsEga(uint8_t mode) {
  Registers r;
  r.ax = 0x1200;
  r.bx = 0xFF10;  // EGA information
  r.cx = 0xFFFF;
  Intr(0x10, r);
  if (r.cx == 0xFFFF || r.bh() > 1) return false;
  return (r.bh() == 1) == (mode == kMonoMode);
}

}  // namespace

uint8_t GetVideoMode() {
  Registers r;
  r.set_ah(0x0F);
  Intr(0x10, r);
  Display.VideoMode = r.al();
  return Display.VideoMode;
}

uint8_t DetectAdapter() {
  uint8_t mode = GetVideoMode();
  if (IsVga()) {
    Display.AdapterType = 4;
  } else if (IsMcga()) {
    Display.AdapterType = 3;
  } else if (IsEga(mode)) {
    Display.AdapterType = 2;
  } else {
    Display.AdapterType = mode == kMonoMode ? 0 : 1;
  }
  return Display.AdapterType;
}

void SelectScreenBase() {
  Display.ScreenBase = GetVideoMode() == kMonoMode ? 0xB000 : 0xB800;
  Display.AvoidSnow = DetectAdapter() == 1;
}

void InitVideo() {
  SelectScreenBase();
  GetVideoMode();
}

uint16_t ScreenOffset(uint8_t row, uint8_t column) {
  return static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
}

void WriteStrAttr(const Text& s, uint8_t row, uint8_t column, uint8_t attr) {
  uint16_t offset = ScreenOffset(row, column);
  const uint16_t high = static_cast<uint16_t>(attr << 8);
  // Read once, not again after every store into screen memory.
  const bool snow = Display.AvoidSnow;
  const uint16_t base = Display.ScreenBase;
  const uint8_t* c = s.Data();
  // Nothing runs between two stores unless a retrace is awaited before each.
  if (!snow) {
    SetMemWords(base, offset, c, attr, static_cast<uint16_t>(s.Length()));
    return;
  }
  for (const uint8_t* end = c + s.Length(); c != end; ++c) {
    WaitRetrace();
    SetMemWord(base, offset, *c | high);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

}  // namespace owls
