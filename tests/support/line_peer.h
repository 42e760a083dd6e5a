// A caller link over a socket pair, opened as a board's setting names it,
// the test holding the caller's end; and the pumping the service points do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/links/fd_link.h"
#include "platform/host/settings.h"

namespace owls::testing {

struct PeerLine {
  std::unique_ptr<host::FdLink> link;
  int peer = -1;  // the caller's end

  PeerLine() = default;
  PeerLine(PeerLine&& other);
  ~PeerLine();
};

// fd:N with the options of setting (telnet, utf8, paced) over a socket pair.
PeerLine OpenPeerLine(const host::LineSetting& options);

// Pumps the link as the service points would until done() or patience runs out.
bool PumpUntil(host::FdLink& link, const std::function<bool()>& done, double patience = 10);
// The door sends bytes, each offered until the line takes it.
bool DoorSends(host::FdLink& link, std::string_view bytes);
// What reaches the door, until count bytes came or patience ran out.
std::string DoorReceives(host::FdLink& link, size_t count);

// The caller's end: what arrives until text is among it (the whole), or
// everything that came within patience.
std::string PeerReadsUntil(int fd, std::string_view text, double patience = 10);
void PeerWrites(int fd, std::string_view bytes);
// What arrives on fd until count bytes came, it stopped sending, or patience ran out.
std::string PeerReads(int fd, size_t count, double patience = 10);

// A listener on 127.0.0.1 at a port of the system's choosing.
int LoopbackListener(uint16_t& port);

}  // namespace owls::testing
