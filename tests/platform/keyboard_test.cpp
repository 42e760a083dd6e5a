// The BIOS keyboard buffer and the keys that wait for room in it.
#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

// The BIOS data area keeps the offsets of the next key to read at 40:1A and of the next free word
// at 40:1C.
uint16_t Head() { return MemWord(0x40, 0x1A); }
uint16_t Tail() { return MemWord(0x40, 0x1C); }

TEST(Keyboard, FifteenKeysInTheBufferTheRestWaitWithoutLoss) {
  testing::ResetTestMachine();
  EXPECT_EQ(Head(), 0x1E);
  EXPECT_EQ(Tail(), 0x1E);
  std::string typed = "abcdefghijklmnopqrstuvwxyz";
  testing::PushKeys(typed);
  // Adding 32 keeps the difference positive once the tail has wrapped below the head. Here 0x3C -
  // 0x1E is 30 bytes. Equal pointers mean empty, so one of the 16 words stays free.
  EXPECT_EQ((Tail() - Head() + 32) % 32, 30);  // 15 words
  EXPECT_EQ(MemWord(0x40, Head()), 'a');
  EXPECT_EQ(pc::KeysWaitingOutsideBuffer(pc::M()), int(typed.size()) - 15);

  std::string read;
  while (KeyPressed()) {
    read += char(ReadKey());
    // Stops the loop if keys were ever repeated without end.
    ASSERT_LE(read.size(), typed.size());
  }
  EXPECT_EQ(read, typed);
  // The pointers went round the 16-word ring.
  EXPECT_GE(Head(), 0x1E);
  EXPECT_LT(Head(), 0x3E);
  EXPECT_EQ(Head(), Tail());
}

TEST(Keyboard, ScriptedKeysDecodeExtendedOnes) {
  host::Settings s;
  s.keys = std::string("x\0\x44\r", 4) + std::string(1, '\0');  // x, F10, Enter, a lone 0
  testing::ResetTestMachine(s);
  const uint16_t expected[] = {'x', 0x4400, '\r', 0};
  for (uint16_t key : expected) {
    ASSERT_TRUE(pc::KeyInBuffer(pc::M()));
    EXPECT_EQ(pc::TakeBufferedKey(pc::M()), key);
  }
  EXPECT_FALSE(pc::KeyInBuffer(pc::M()));
  // An empty buffer also gives 0, so only KeyInBuffer tells it from the lone 0 key.
  EXPECT_EQ(pc::TakeBufferedKey(pc::M()), 0);
}

TEST(Keyboard, ReadKeyTakesExtendedKeysInTwoCalls) {
  testing::ResetTestMachine();
  // Twenty keys exceed the buffer's fifteen, so the later ones must arrive intact from outside it.
  for (int i = 0; i < 20; ++i) testing::PushExtendedKey(uint8_t(0x3B + i % 10));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), 0x3B + i % 10);
  }
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
}  // namespace owls
