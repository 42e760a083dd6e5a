/*
 * Starts the emulated PC with a chosen adapter, lets InitVideo work out what is there, and checks
 * both its findings and the text that then reaches the screen. InitVideo leaves its results in the
 * global Display, which WriteStrAttr depends on, so each test that draws starts the machine and
 * calls InitVideo first. CellChar and CellAttr read the cells back independently of the code under
 * test.
 */
#include "display/video.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace owls {
namespace {

using testing::CellAttr;
using testing::CellChar;

// Display is a global that outlives a test; clearing it keeps one adapter's findings from passing
// for the next one's.
void StartMachine(host::Video video) {
  host::Settings settings;
  settings.video = video;
  testing::ResetTestMachine(settings);
  Display = {};
}

struct AdapterCase {
  const char* name;
  host::Video video;
  uint8_t adapter;
  uint8_t mode;
  uint16_t base;
  bool snow;
};

class AdapterTest : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterTest, DetectsAdapterScreenAndSnow) {
  const AdapterCase& c = GetParam();
  StartMachine(c.video);
  InitVideo();
  EXPECT_EQ(Display.AdapterType, c.adapter);
  EXPECT_EQ(Display.VideoMode, c.mode);
  EXPECT_EQ(Display.ScreenBase, c.base);
  EXPECT_EQ(Display.AvoidSnow, c.snow);

  // Direct writes land on the screen the adapter shows, snow waits or not.
  WriteStrAttr("Hi", 3, 5, 0x1E);
  EXPECT_EQ(CellChar(3, 5), 'H');
  EXPECT_EQ(CellChar(3, 6), 'i');
  EXPECT_EQ(CellAttr(3, 6), 0x1E);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterTest,
    ::testing::Values(AdapterCase{"vga", host::Video::kVga, 4, 3, 0xB800, false},
                      AdapterCase{"ega", host::Video::kEga, 2, 3, 0xB800, false},
                      AdapterCase{"ega_mono", host::Video::kEgaMono, 2, 7, 0xB000, false},
                      AdapterCase{"mcga", host::Video::kMcga, 3, 3, 0xB800, false},
                      AdapterCase{"cga", host::Video::kCga, 1, 3, 0xB800, true},
                      AdapterCase{"mono", host::Video::kMono, 0, 7, 0xB000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The offset is (row - 1) * 160 + (column - 1) * 2, so the last cell is 24 * 160 + 79 * 2 = 3998.
TEST(ScreenOffsetTest, CountsTwoBytesACellAndEightyCellsARow) {
  EXPECT_EQ(ScreenOffset(1, 1), 0);
  EXPECT_EQ(ScreenOffset(1, 80), 158);
  EXPECT_EQ(ScreenOffset(2, 1), 160);
  EXPECT_EQ(ScreenOffset(25, 80), 3998);
}

TEST(WriteStrAttrTest, RunsOnIntoTheNextRow) {
  StartMachine(host::Video::kVga);
  InitVideo();
  WriteStrAttr("ABCDE", 1, 78, 0x4F);
  const char* expected = "ABCDE";
  // Three characters fit from column 78; D and E continue at the start of row 2.
  const int cells[5][2] = {{1, 78}, {1, 79}, {1, 80}, {2, 1}, {2, 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CellChar(cells[i][0], cells[i][1]), expected[i]);
    EXPECT_EQ(CellAttr(cells[i][0], cells[i][1]), 0x4F);
  }
  EXPECT_EQ(CellChar(2, 3), ' ');
}

TEST(WriteStrAttrTest, EmptyTextWritesNothing) {
  StartMachine(host::Video::kVga);
  InitVideo();
  WriteStrAttr("", 1, 1, 0x4F);
  EXPECT_EQ(CellChar(1, 1), ' ');
  EXPECT_EQ(CellAttr(1, 1), 0x07);
}

}  // namespace
}  // namespace owls
