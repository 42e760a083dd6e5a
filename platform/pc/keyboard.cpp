/*
 * Keys pass through two queues: a host-side deque, then a ring of words in the emulated BIOS data
 * area, whose head and tail are offsets kept in that same memory. PushKey, QueueKeyText and
 * FeedKeyboard append to the deque and let MoveWaitingKeys fill the ring, so keys keep their
 * order. TakeBufferedKey advances the head and refills the freed room. EmptyKeyboardBuffer has to
 * set the pointers before the ring is used.
 */
#include "platform/pc/keyboard.h"

#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/bios.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory.h"

namespace owls::pc {
namespace {

std::deque<uint16_t>& Waiting() { return M().keyboard.waiting; }

uint16_t Head() { return MemWord(kBiosData, kBdaKeyboardHead); }
uint16_t Tail() { return MemWord(kBiosData, kBdaKeyboardTail); }
void SetPointer(uint16_t which, uint16_t value) {
  uint8_t* p = MemoryAt(kBiosData, which);
  p[0] = value & 0xFF;
  p[1] = value >> 8;
}
// From the last slot, 0x3C, the pointer goes back to 0x1E.
uint16_t Next(uint16_t pointer) {
  pointer += 2;
  return pointer >= kBdaKeyboardBufferEnd ? kBdaKeyboardBuffer : pointer;
}

// As the keyboard interrupt stores a key: the buffer is full when one more
// key would make the tail meet the head.
bool MoveWaitingKeys() {
  bool moved = false;
  // With head 0x1E and tail 0x3C the ring holds 15 keys; a sixteenth would make the pointers
  // equal, which means empty.
  while (!Waiting().empty() && Next(Tail()) != Head()) {
    uint16_t tail = Tail();
    uint8_t* slot = MemoryAt(kBiosData, tail);
    slot[0] = Waiting().front() & 0xFF;
    slot[1] = Waiting().front() >> 8;
    Waiting().pop_front();
    SetPointer(kBdaKeyboardTail, Next(tail));
    moved = true;
  }
  if (moved) NoteActivity();
  return moved;
}

}  // namespace

void PushKey(uint8_t ascii, uint8_t scan) {
  Waiting().push_back(uint16_t(scan << 8 | ascii));
  MoveWaitingKeys();
}

void QueueKeyText(std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t c = keys[i];
    // 0 then 0x48 gives 0x4800; a 0 that ends the text is queued as the word 0.
    if (c == 0 && i + 1 < keys.size()) {
      Waiting().push_back(uint16_t(uint8_t(keys[++i]) << 8));
    } else {
      Waiting().push_back(c);
    }
  }
  MoveWaitingKeys();
}

bool FeedKeyboard() {
  const KeySource& keys = M().outside.keys;
  std::vector<uint16_t> typed;
  keys.take_keys(keys.context, typed);
  Waiting().insert(Waiting().end(), typed.begin(), typed.end());
  // True also when only older waiting keys moved in.
  return MoveWaitingKeys();
}

bool KeyInBuffer() { return Head() != Tail(); }

uint16_t PeekBufferedKey() { return KeyInBuffer() ? MemWord(kBiosData, Head()) : 0; }

uint16_t TakeBufferedKey() {
  if (!KeyInBuffer()) return 0;
  uint16_t head = Head();
  uint16_t key = MemWord(kBiosData, head);
  SetPointer(kBdaKeyboardHead, Next(head));
  MoveWaitingKeys();
  NoteActivity();  // a key taken is work to do
  return key;
}

int KeysWaitingOutsideBuffer() { return int(Waiting().size()); }

// Works on the machine given, not on M(), because Machine's constructor calls it; keys in the
// deque stay.
void EmptyKeyboardBuffer(Machine& m) {
  for (auto [which, value] : {std::pair{kBdaKeyboardHead, kBdaKeyboardBuffer},
                              {kBdaKeyboardTail, kBdaKeyboardBuffer},
                              {kBdaKeyboardStart, kBdaKeyboardBuffer},
                              {kBdaKeyboardEnd, kBdaKeyboardBufferEnd}}) {
    uint8_t* p = MemoryAt(m.memory, kBiosData, which);
    p[0] = value & 0xFF;
    p[1] = value >> 8;
  }
}

}  // namespace owls::pc
