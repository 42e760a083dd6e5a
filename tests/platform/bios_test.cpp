// What the emulated BIOS answers: the video adapter queries for each
// OWLS_VIDEO, the screen it shows, the retrace register, the machine model.
#include "platform/bios.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/io.h"
#include "platform/pc/system_config.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

using host::Video;

struct AdapterCase {
  Video video;
  const char* name;
  uint8_t mode;
  bool state_size;  // AX=1C00h answers AL=1Ch
  bool addressing;  // AH=12h BL=32h answers AL=12h
  int ega_bh;       // AH=12h BL=10h: -1 no answer, else BH
  uint16_t segment;
  bool status_port;  // 3DAh present
};

const AdapterCase kAdapters[] = {
    {Video::kVga, "vga", 3, true, true, 0, 0xB800, true},
    {Video::kEga, "ega", 3, false, false, 0, 0xB800, true},
    {Video::kEgaMono, "ega-mono", 7, false, false, 1, 0xB000, false},
    {Video::kMcga, "mcga", 3, false, true, -1, 0xB800, true},
    {Video::kCga, "cga", 3, false, false, -1, 0xB800, true},
    {Video::kMono, "mono", 7, false, false, -1, 0xB000, false},
};

Registers Call10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  Intr(0x10, r);
  return r;
}

TEST(VideoBios, AnswersAsEachAdapterWould) {
  for (const AdapterCase& a : kAdapters) {
    SCOPED_TRACE(a.name);
    host::Settings s;
    s.video = a.video;
    testing::ResetTestMachine(s);

    Registers mode = Call10(0x0F00);
    EXPECT_EQ(mode.al(), a.mode);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(MemByte(0x40, 0x49), a.mode);

    Registers state = Call10(0x1C00, 0, 0xFFFF);
    EXPECT_EQ(state.al() == 0x1C, a.state_size);

    Registers addressing = Call10(0x1200, 0x0032);
    EXPECT_EQ(addressing.al() == 0x12, a.addressing);

    Registers ega = Call10(0x1200, 0xFF10, 0xFFFF);
    if (a.ega_bh < 0) {
      EXPECT_EQ(ega.cx, 0xFFFF);
      EXPECT_EQ(ega.bh(), 0xFF);
    } else {
      EXPECT_NE(ega.cx, 0xFFFF);
      EXPECT_EQ(ega.bh(), a.ega_bh);
    }

    // The console writes where the adapter shows its text.
    WriteChar('Q');
    EXPECT_EQ(MemByte(a.segment, 0), 'Q');
    EXPECT_EQ(MemByte(a.segment, 1), 0x07);

    EXPECT_EQ(inp(0x3DA) != 0xFF, a.status_port);
  }
}

TEST(VideoBios, RowsOfTheScreen) {
  for (int rows : {25, 43, 50}) {
    SCOPED_TRACE(rows);
    host::Settings s;
    s.rows = rows;
    testing::ResetTestMachine(s);
    EXPECT_EQ(ScreenHeight(), rows);
    EXPECT_EQ(MemByte(0x40, 0x84), rows - 1);
    EXPECT_EQ(MemWord(0x40, 0x4A), 80);
    // The last cell of the last row is screen memory, blank on power-on.
    uint16_t last = uint16_t((rows * 80 - 1) * 2);
    EXPECT_EQ(MemByte(0xB800, last), ' ');
    EXPECT_EQ(MemByte(0xB800, last + 1), 0x07);
  }
}

TEST(VideoBios, CursorShapeAndPositionLiveInTheBiosData) {
  testing::ResetTestMachine();
  Registers set;
  set.ax = 0x0200;
  set.dx = 0x0A05;  // row 10, column 5
  Intr(0x10, set);
  EXPECT_EQ(WhereX(), 6);
  EXPECT_EQ(WhereY(), 11);

  GotoXY(20, 3);
  Registers get = Call10(0x0300);
  EXPECT_EQ(get.dh(), 2);
  EXPECT_EQ(get.dl(), 19);
  EXPECT_EQ(get.cx, 0x0607);

  Call10(0x0100, 0, 0x2000);  // start line with bit 5: no cursor
  EXPECT_EQ(MemWord(0x40, 0x60), 0x2000);
  EXPECT_EQ(Call10(0x0300).cx, 0x2000);
}

// The retrace wait: bit 3 goes ahead at once; otherwise wait out a
// horizontal retrace under way, then wait for the next one to begin.
TEST(VideoBios, RetraceWaitsEndOnAColourAdapter) {
  host::Settings s;
  s.video = Video::kCga;
  testing::ResetTestMachine(s);
  bool saw_vertical = false, saw_horizontal = false, saw_display = false;
  for (int i = 0; i < 1000; ++i) {
    uint8_t v = inp(0x3DA);
    saw_vertical |= (v & 0x08) != 0;
    saw_horizontal |= (v & 0x09) == 0x01;
    saw_display |= (v & 0x01) == 0;
  }
  EXPECT_TRUE(saw_vertical && saw_horizontal && saw_display);

  for (int cell = 0; cell < 100; ++cell) {
    int reads = 0;
    for (;;) {
      uint8_t v = inp(0x3DA);
      ++reads;
      if (v & 0x08) break;
      if (v & 0x01) continue;
      while ((inp(0x3DA) & 0x01) == 0) ASSERT_LT(++reads, 100);
      break;
    }
    ASSERT_LT(reads, 100);
  }
}

Registers Call15() {
  Registers r;
  r.ax = 0xC000;
  Intr(0x15, r);
  return r;
}

TEST(SystemConfig, AnAtThatIsNotAPs2ByDefault) {
  testing::ResetTestMachine();
  EXPECT_EQ(MemByte(0xF000, 0xFFFE), 0xFC);
  Registers r = Call15();
  ASSERT_EQ(r.flags & kCarryFlag, 0);
  ASSERT_FALSE(r.es == 0 && r.bx == 0);
  EXPECT_EQ(MemWord(r.es, r.bx), 8);  // table length
  EXPECT_EQ(MemByte(r.es, r.bx + 2), 0xFC);
  EXPECT_EQ(MemByte(r.es, r.bx + 3), 0x01);
}

TEST(SystemConfig, MachinesTestsCanChoose) {
  struct Case {
    uint8_t model, submodel;
    bool service;
  };
  for (Case c : {Case{0xF8, 0x00, true}, Case{0xFC, 0x04, true}, Case{0xFC, 0x81, true},
                 Case{0xFE, 0x00, false}}) {
    SCOPED_TRACE(int(c.model));
    testing::ResetTestMachine();
    pc::SetMachineModel(pc::M(), c.model, c.submodel, c.service);
    EXPECT_EQ(MemByte(0xF000, 0xFFFE), c.model);
    Registers r = Call15();
    if (!c.service) {
      EXPECT_NE(r.flags & kCarryFlag, 0);
      EXPECT_EQ(r.ah(), 0x86);
      continue;
    }
    EXPECT_EQ(r.flags & kCarryFlag, 0);
    EXPECT_EQ(MemByte(r.es, r.bx + 2), c.model);
    EXPECT_EQ(MemByte(r.es, r.bx + 3), c.submodel);
  }
}

// A run of words lands where one SetMemWord each would put it, the offset
// wrapping inside its segment and the address at 1 MiB, and nothing past it.
TEST(Memory, ARunOfWordsStoresAsSingleWordsWould) {
  const struct {
    const char* name;
    uint16_t segment, offset;
  } cases[] = {
      {"screen", 0xB800, 0x0100},
      {"offset wraps", 0x2000, 0xFFFC},
      {"odd offset wraps", 0x2000, 0xFFFD},
      {"past 1 MiB", 0xFFFF, 0x000C},
  };
  const uint8_t low[] = {'a', 'b', 'c', 'd'};
  const uint16_t count = sizeof low;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetTestMachine();
    const uint16_t after = uint16_t(c.offset + 2 * count);
    SetMemByte(c.segment, after, 0x55);
    SetMemWords(c.segment, c.offset, low, 0x1E, count);
    for (uint16_t i = 0; i < count; ++i) {
      EXPECT_EQ(MemWord(c.segment, uint16_t(c.offset + 2 * i)), low[i] | 0x1E00) << i;
    }
    EXPECT_EQ(MemByte(c.segment, after), 0x55);
  }
}

}  // namespace
}  // namespace owls
