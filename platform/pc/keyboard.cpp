/*
 * Passes keys to the program through the ring buffer in the BIOS data area, with an unbounded
 * queue, waiting, behind it. PushKey, QueueKeyText and FeedKeyboard append to that queue, and
 * MoveWaitingKeys moves keys on while the ring has room. TakeBufferedKey frees a slot and refills
 * it at once, so keys keep their order and a long burst is not cut off.
 */
#include "platform/pc/keyboard.h"

#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/memory.h"

namespace owls::pc {
namespace {

uint16_t Head(const Machine& m) { return MemoryWord(m.memory, kBiosData, kBdaKeyboardHead); }
uint16_t Tail(const Machine& m) { return MemoryWord(m.memory, kBiosData, kBdaKeyboardTail); }
// Pointers are offsets in the BIOS data segment, two bytes a key, and go back to the buffer's
// start at its end.
uint16_t Next(uint16_t pointer) {
  pointer += 2;
  return pointer >= kBdaKeyboardBufferEnd ? kBdaKeyboardBuffer : pointer;
}

// As the keyboard interrupt stores a key: the buffer is full when one more
// key would make the tail meet the head.
bool MoveWaitingKeys(Machine& m) {
  std::deque<uint16_t>& waiting = m.keyboard.waiting;
  bool moved = false;
  // Equal pointers mean empty, so one slot always stays unused.
  while (!waiting.empty() && Next(Tail(m)) != Head(m)) {
    uint16_t tail = Tail(m);
    SetMemoryWord(m.memory, kBiosData, tail, waiting.front());
    waiting.pop_front();
    SetMemoryWord(m.memory, kBiosData, kBdaKeyboardTail, Next(tail));
    moved = true;
  }
  if (moved) NoteActivity(m);
  return moved;
}

}  // namespace

void PushKey(Machine& m, uint8_t ascii, uint8_t scan) {
  m.keyboard.waiting.push_back(uint16_t(scan << 8 | ascii));
  MoveWaitingKeys(m);
}

void QueueKeyText(Machine& m, std::string_view keys) {
  std::deque<uint16_t>& waiting = m.keyboard.waiting;
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t c = keys[i];
    // A NUL announces a scan code: bytes 00h 3Bh queue 3B00h. A NUL at the very end is queued as
    // plain 0.
    if (c == 0 && i + 1 < keys.size()) {
      waiting.push_back(uint16_t(uint8_t(keys[++i]) << 8));
    } else {
      waiting.push_back(c);
    }
  }
  MoveWaitingKeys(m);
}

bool FeedKeyboard(Machine& m) {
  const KeySource& keys = m.outside.keys;
  std::vector<uint16_t> typed;
  keys.take_keys(keys.context, typed);
  m.keyboard.waiting.insert(m.keyboard.waiting.end(), typed.begin(), typed.end());
  // Tells whether a key entered the ring, not whether one was typed: with the ring full, new keys
  // wait and this is false.
  return MoveWaitingKeys(m);
}

bool KeyInBuffer(const Machine& m) { return Head(m) != Tail(m); }

uint16_t PeekBufferedKey(const Machine& m) {
  return KeyInBuffer(m) ? MemoryWord(m.memory, kBiosData, Head(m)) : 0;
}

uint16_t TakeBufferedKey(Machine& m) {
  if (!KeyInBuffer(m)) return 0;
  uint16_t head = Head(m);
  uint16_t key = MemoryWord(m.memory, kBiosData, head);
  SetMemoryWord(m.memory, kBiosData, kBdaKeyboardHead, Next(head));
  MoveWaitingKeys(m);
  NoteActivity(m);  // a key taken is work to do
  return key;
}

int KeysWaitingOutsideBuffer(const Machine& m) { return int(m.keyboard.waiting.size()); }

// Resets the ring alone; keys in waiting stay and enter it at the next move.
void EmptyKeyboardBuffer(Machine& m) {
  for (auto [which, value] : {std::pair{kBdaKeyboardHead, kBdaKeyboardBuffer},
                              {kBdaKeyboardTail, kBdaKeyboardBuffer},
                              {kBdaKeyboardStart, kBdaKeyboardBuffer},
                              {kBdaKeyboardEnd, kBdaKeyboardBufferEnd}}) {
    SetMemoryWord(m.memory, kBiosData, which, value);
  }
}

}  // namespace owls::pc
