// The telnet protocol on the caller's line (RFC 854, 855), as a door behind a
// telnet server speaks it: it offers to echo, suppresses go-ahead both ways
// and asks for binary both ways; of the client's own options it takes only
// window size and terminal type, which it keeps. Every other option is
// refused (RFC 1143's Q method keeps the answers from looping), and a
// subnegotiation counts only for an option both sides agreed to; the rest is
// dropped whole, so no option can ever change the caller's bytes. Commands
// never reach the door, an FFh byte of the door's reaches the caller once.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/links/byte_filter.h"

namespace owls::host {

class TelnetFilter : public ByteFilter {
 public:
  void Start(Bytes& to_host) override;
  void Outgoing(const uint8_t* data, size_t size, Bytes& to_host) override;
  void Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) override;

  // What the client told of itself; 0 and empty until it did.
  int WindowColumns() const { return columns_; }
  int WindowRows() const { return rows_; }
  const std::string& TerminalType() const { return terminal_type_; }

 private:
  // The longest subnegotiation acted on (a terminal type of 40 characters,
  // RFC 1091); a longer one is dropped, and holds no more memory than this.
  static constexpr size_t kSubnegotiationSize = 64;

  // One side of an option, RFC 1143. This side never asks to turn an option
  // off, so there is no WANTNO and no queue.
  enum class Side : uint8_t { kNo, kYes, kWantYes };
  enum class State : uint8_t { kData, kIac, kOption, kSb, kSbData, kSbIac };

  // A run of the caller's bytes, without IAC.
  void Data(const uint8_t* at, const uint8_t* end, Bytes& to_door);
  // The byte after an IAC.
  void Command(uint8_t byte);
  void Negotiate(uint8_t command, uint8_t option, Bytes& to_host);
  void KeepSubnegotiation(uint8_t byte);
  // At IAC SE: acted on when its option is agreed and it was whole.
  void Subnegotiation();

  std::array<Side, 256> us_{}, him_{};
  State state_ = State::kData;
  uint8_t command_ = 0;    // WILL, WONT, DO or DONT, waiting for its option
  bool after_cr_ = false;  // a NUL or LF now is the rest of a CR
  uint8_t sb_option_ = 0;
  bool sb_overflow_ = false;  // too long to hold: dropped at its end
  size_t sb_len_ = 0;
  std::array<uint8_t, kSubnegotiationSize> sb_{};
  int columns_ = 0, rows_ = 0;
  std::string terminal_type_;
};

}  // namespace owls::host
