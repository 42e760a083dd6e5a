// The BIOS keyboard buffer: 16 words at 0040:001E, room for 15 keys. Keys
// that do not fit yet wait in a queue of the host's, so none is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

namespace owls::pc {

struct Machine;

struct KeyboardState {
  std::deque<uint16_t> waiting;  // keys typed or scripted the buffer had no room for yet
};

// A key as the BIOS keeps it: scan code << 8 | ASCII.
void PushKey(Machine& machine, uint8_t ascii, uint8_t scan);
// Decoded OWLS_KEYS text: each byte a key; 0 then a byte is an extended key
// with that scan code.
void QueueKeyText(Machine& machine, std::string_view keys);

// Takes the key source's keys (the sysop's) and moves waiting keys into the buffer as
// room allows; true when a key came into the buffer.
bool FeedKeyboard(Machine& machine);
bool KeyInBuffer(const Machine& machine);
uint16_t PeekBufferedKey(const Machine& machine);  // 0 when the buffer is empty
uint16_t TakeBufferedKey(Machine& machine);        // 0 when the buffer is empty
int KeysWaitingOutsideBuffer(const Machine& machine);

// The buffer's pointers as the BIOS sets them at power-on: empty.
void EmptyKeyboardBuffer(Machine& machine);

}  // namespace owls::pc
