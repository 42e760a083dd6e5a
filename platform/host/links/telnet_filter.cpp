/*
 * Speaks telnet between the door's plain bytes and the host. Start makes the opening offers,
 * Outgoing escapes the door's bytes, and Incoming runs a state machine that parts the caller's
 * data from commands, putting data in one buffer and replies in another. Its state, a pending CR
 * and a half-collected subnegotiation are kept between calls, so a sequence may be split across
 * reads at any byte. The option states in us_ and him_ decide which requests need a reply, how
 * line ends are treated and whether a subnegotiation counts.
 */
#include "platform/host/links/telnet_filter.h"

#include <cstring>

namespace owls::host {

namespace {

constexpr uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                  kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;

// What this side does when the client asks (DO), and what it lets the client
// do (WILL); the client's echo never, the door echoes.
bool WeMay(uint8_t option) { return option == kEcho || option == kSga || option == kBinary; }
bool HeMay(uint8_t option) {
  return option == kSga || option == kBinary || option == kNaws || option == kTtype;
}

void Say(Bytes& to_host, uint8_t command, uint8_t option) {
  to_host.insert(to_host.end(), {kIac, command, option});
}

}  // namespace

// The offered options are marked kWantYes before the client can answer, so that Negotiate takes
// its agreement as the reply to these offers and does not answer it again.
void TelnetFilter::Start(Bytes& to_host) {
  const struct {
    uint8_t command, option;
  } kOffers[] = {{kWill, kEcho}, {kWill, kSga}, {kDo, kSga}, {kWill, kBinary}, {kDo, kBinary}};
  for (const auto& o : kOffers) {
    (o.command == kWill ? us_ : him_)[o.option] = Side::kWantYes;
    Say(to_host, o.command, o.option);
  }
}

void TelnetFilter::Outgoing(const uint8_t* data, size_t size, Bytes& to_host) {
  const uint8_t* const end = data + size;
  while (data < end) {
    const auto* iac = static_cast<const uint8_t*>(std::memchr(data, kIac, end - data));
    // The copied piece includes the IAC itself, so one more makes the pair: 65 255 66 leaves as 65
    // 255 255 66.
    const uint8_t* const stop = iac ? iac + 1 : end;
    to_host.insert(to_host.end(), data, stop);
    if (iac) to_host.push_back(kIac);  // doubled
    data = stop;
  }
}

void TelnetFilter::Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) {
  const uint8_t* const end = data + size;
  for (const uint8_t* at = data; at < end; ++at) {
    const uint8_t byte = *at;
    switch (state_) {
      case State::kData: {
        // The bytes up to the next IAC are the caller's, in one piece.
        const auto* iac = static_cast<const uint8_t*>(std::memchr(at, kIac, end - at));
        Data(at, iac ? iac : end, to_door);
        if (!iac) return;
        // Leaves at on the IAC; the loop's increment steps past it, and the next byte is read as
        // the command.
        at = iac;
        state_ = State::kIac;
        break;
      }
      case State::kIac:
        if (byte == kIac) {
          to_door.push_back(kIac);
          // An escaped 255 is data, so a CR before it no longer waits for its NUL or LF.
          after_cr_ = false;
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        Negotiate(command_, byte, to_host);
        state_ = State::kData;
        break;
      case State::kSb:
        sb_option_ = byte;
        sb_len_ = 0;
        sb_overflow_ = false;
        state_ = State::kSbData;
        break;
      case State::kSbData:
        if (byte == kIac) {
          state_ = State::kSbIac;
        } else {
          KeepSubnegotiation(byte);
        }
        break;
      case State::kSbIac:
        if (byte == kSe) {
          Subnegotiation();
          state_ = State::kData;
        } else if (byte == kIac) {
          KeepSubnegotiation(kIac);
          state_ = State::kSbData;
        } else {
          // A command inside a subnegotiation breaks it off: dropped, and
          // the command taken as one.
          Command(byte);
        }
        break;
    }
  }
}

void TelnetFilter::Data(const uint8_t* at, const uint8_t* end, Bytes& to_door) {
  // Outside binary a client ends a line with CR NUL or CR LF; the door wants
  // the CR alone.
  if (at == end) return;
  // The CR ended the previous piece, so its partner is dropped here: "A\r" then "\nB" reaches the
  // door as "A\r" and "B". This comes before the binary check, since the CR was received outside
  // binary.
  if (after_cr_ && (*at == 0 || *at == '\n')) ++at;
  after_cr_ = false;
  if (him_[kBinary] == Side::kYes) {
    to_door.insert(to_door.end(), at, end);
    return;
  }
  while (at < end) {
    const auto* cr = static_cast<const uint8_t*>(std::memchr(at, '\r', end - at));
    if (!cr) {
      to_door.insert(to_door.end(), at, end);
      return;
    }
    to_door.insert(to_door.end(), at, cr + 1);
    at = cr + 1;
    if (at == end) {
      // The partner may still be on its way; the CR is already delivered, and the next piece
      // decides.
      after_cr_ = true;
      return;
    }
    if (*at == 0 || *at == '\n') ++at;
  }
}

void TelnetFilter::Command(uint8_t byte) {
  switch (byte) {
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      command_ = byte;
      state_ = State::kOption;
      break;
    case kSb:
      state_ = State::kSb;
      break;
    default:
      // Interrupt, break, are-you-there, go-ahead and the rest mean nothing
      // to a door.
      state_ = State::kData;
      break;
  }
}

// Handles both directions with one set of rules: WILL and WONT concern the client's side, DO and
// DONT ours. A reply goes out only when a request changes a settled state, which keeps two ends
// from answering each other for ever. For example, DO ECHO after our WILL ECHO is silent, while
// WILL NAWS from kNo is answered with DO NAWS.
void TelnetFilter::Negotiate(uint8_t command, uint8_t option, Bytes& to_host) {
  const bool his = command == kWill || command == kWont;
  const bool on = command == kWill || command == kDo;
  Side& side = (his ? him_ : us_)[option];
  const uint8_t yes = his ? kDo : kWill, no = his ? kDont : kWont;
  if (on) {
    if (side == Side::kYes) return;
    if (side == Side::kNo && !(his ? HeMay(option) : WeMay(option))) {
      Say(to_host, no, option);
      return;
    }
    if (side == Side::kNo) Say(to_host, yes, option);
    side = Side::kYes;
    // The terminal type is told only when asked for.
    if (his && option == kTtype) {
      to_host.insert(to_host.end(), {kIac, kSb, kTtype, kTtypeSend, kIac, kSe});
    }
  } else {
    // A refusal of an offer still at kWantYes needs no answer; only switching off an option in use
    // is confirmed.
    if (side == Side::kYes) Say(to_host, no, option);
    side = Side::kNo;
  }
}

void TelnetFilter::KeepSubnegotiation(uint8_t byte) {
  if (sb_len_ < sb_.size()) {
    sb_[sb_len_++] = byte;
  } else {
    // The bytes that do not fit are dropped, and the flag makes Subnegotiation ignore the whole of
    // it rather than use a cut-off value.
    sb_overflow_ = true;
  }
}

void TelnetFilter::Subnegotiation() {
  // Counts only for an option the client has agreed to use.
  if (sb_overflow_ || him_[sb_option_] != Side::kYes) return;
  if (sb_option_ == kNaws && sb_len_ == 4) {
    // Two 16-bit numbers, high byte first: 0 80 0 24 gives 80 columns and 24 rows.
    columns_ = sb_[0] << 8 | sb_[1];
    rows_ = sb_[2] << 8 | sb_[3];
  } else if (sb_option_ == kTtype && sb_len_ >= 1 && sb_[0] == kTtypeIs) {
    // The first byte is the IS marker, so the name starts at the second; a length of 1 leaves it
    // empty.
    terminal_type_.assign(sb_.begin() + 1, sb_.begin() + sb_len_);
  }
}

}  // namespace owls::host
