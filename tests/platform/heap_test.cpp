// The heap arena: where blocks come from, first fit, coalescing, the free
// count and the failure hook.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include "platform/pc/heap_arena.h"
#include "platform/pc/memory.h"
#include "tests/support/test_machine.h"

namespace owls {
namespace {

int64_t At(const void* p) { return pc::LinearOf(p); }

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetTestMachine(); }
};

TEST_F(HeapTest, FreeMemoryAsADosProgramWouldSee) {
  uint32_t avail = MemAvail();
  EXPECT_GT(avail, 400u * 1024);
  EXPECT_LT(avail, 640u * 1024);
  void* p = GetMem(100);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(At(p), 0x10000);
  EXPECT_LE(At(p) + 100, 0xA0000);
  EXPECT_EQ(MemAvail(), avail - 104);  // 8-byte granules
  FreeMem(p, 100);
  EXPECT_EQ(MemAvail(), avail);
}

TEST_F(HeapTest, FirstFitAndCoalescing) {
  void* a = GetMem(64);
  void* b = GetMem(32);
  void* c = GetMem(64);
  void* d = GetMem(16);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(At(b), At(a) + 64);
  FreeMem(a, 64);
  FreeMem(c, 64);
  // The first hole that fits: a's for 24 bytes, then c's for 48.
  void* e = GetMem(24);
  EXPECT_EQ(At(e), At(a));
  void* f = GetMem(48);
  EXPECT_EQ(At(f), At(c));
  FreeMem(e, 24);
  FreeMem(f, 48);
  // a, b and c join into one span of 160 bytes when b goes too.
  EXPECT_EQ(At(GetMem(96)), At(c) + 64 + 16);
  FreeMem(b, 32);
  void* g = GetMem(160);
  EXPECT_EQ(At(g), At(a));
}

TEST_F(HeapTest, TooBigAndFailureHook) {
  EXPECT_EQ(GetMem(MemAvail() + 1), nullptr);
  EXPECT_EQ(GetMem(0xFFFFFFFF), nullptr);
  uint32_t avail = MemAvail();
  void* all = GetMem(avail);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(MemAvail(), 0u);
  EXPECT_EQ(GetMem(1), nullptr);
  FreeMem(all, avail);

  pc::M().heap.allocations_left = 2;
  void* one = GetMem(10);
  void* two = GetMem(10);
  EXPECT_NE(one, nullptr);
  EXPECT_NE(two, nullptr);
  EXPECT_EQ(GetMem(10), nullptr);
  EXPECT_EQ(GetMem(10), nullptr);
  pc::M().heap.allocations_left = -1;
  EXPECT_NE(GetMem(10), nullptr);
}

TEST_F(HeapTest, FreeingWhatWasNotGivenIsARunTimeError) {
  static uint8_t outside[16];
  EXPECT_EQ(testing::HaltCode([&] { FreeMem(outside, 16); }), 204);
  void* p = GetMem(32);
  FreeMem(p, 32);
  EXPECT_EQ(testing::HaltCode([&] { FreeMem(p, 32); }), 204);  // twice
  FreeMem(nullptr, 10);                                        // nothing to do
}

}  // namespace
}  // namespace owls
