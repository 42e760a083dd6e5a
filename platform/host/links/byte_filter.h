// A layer of the caller's line between the door's bytes and the host's: the
// telnet protocol, the UTF-8 terminal. Layers stack from the door outward;
// each turns what comes from the door's side into what goes on toward the
// host, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace owls::host {

using Bytes = std::vector<uint8_t>;

class ByteFilter {
 public:
  virtual ~ByteFilter() = default;
  // What the layer says by itself when the line starts (an opening
  // negotiation), appended to to_host.
  virtual void Start(Bytes& to_host) { (void)to_host; }
  // Bytes on their way to the caller, in the layer's form, appended to to_host.
  virtual void Outgoing(const uint8_t* data, size_t size, Bytes& to_host) = 0;
  // Bytes from the caller: what goes on toward the door is appended to
  // to_door (never more bytes than were given), answers the layer owes the
  // peer to to_host.
  virtual void Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes& to_host) = 0;
};

}  // namespace owls::host
