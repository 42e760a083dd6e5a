// Terminal input bytes (xterm, VT220, rxvt, Linux console, tmux) turned into
// the keys a PC keyboard would have given: scan code << 8 | ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace owls::host {

// A sequence left unfinished this long is decided without its rest: a lone
// ESC is the Esc key.
constexpr double kKeySequenceTimeout = 0.1;

class KeyDecoder {
 public:
  // Takes one byte; appends the keys it completes.
  void Feed(uint8_t byte, std::vector<uint16_t>& keys);
  // Nothing more came in time: decides what is held.
  void Flush(std::vector<uint16_t>& keys);
  bool Pending() const { return !held_.empty() || skipping_; }
  void Reset();

 private:
  std::string held_;
  bool skipping_ = false;  // inside an over-long sequence, until its final byte
};

// The key a PC keyboard gives for a byte, as typed on its own: ASCII with the
// scan code of its key; 0 in the high byte for bytes above 127 (typed as
// Alt + keypad digits).
uint16_t AsciiKey(uint8_t byte);

}  // namespace owls::host
