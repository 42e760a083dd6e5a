// The door's CP437 on a UTF-8 terminal: each byte goes out as its glyph,
// except the controls a terminal acts on and the bytes of ANSI sequences,
// which go as they are, a clear-screen followed by a cursor home (ANSI-BBS
// terminals home on ESC[2J, xterm-like ones do not); what the terminal types
// comes back as CP437, a character without a CP437 form or malformed UTF-8
// dropped.
#pragma once

#include "platform/host/cp437.h"
#include "platform/host/links/byte_filter.h"

namespace owls::host {

class Utf8Filter : public ByteFilter {
 public:
  void Outgoing(const uint8_t* data, size_t size, Bytes& to_host) override;
  void Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) override;

 private:
  // Where the outgoing bytes stand in an escape sequence: after ESC, just
  // after ESC [, after ESC [ 2, or further into a control sequence.
  enum class Escape : uint8_t { kNone, kEsc, kCsiOpen, kCsiTwo, kCsi } escape_ = Escape::kNone;
  Utf8Decoder decoder_;
};

}  // namespace owls::host
