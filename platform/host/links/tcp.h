// What the TCP links share: finding the addresses of HOST:PORT, and naming
// the peer of a connected socket.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace owls::host {

struct AddressListFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// passive: addresses to listen on. Empty with the reason when the name does
// not resolve.
AddressList ResolveTcp(const std::string& host, uint16_t port, bool passive, std::string& error);

// "HOST:PORT", with brackets around an IPv6 address.
std::string TcpName(const std::string& host, uint16_t port);

// The peer of a TCP socket as "HOST:PORT" (numeric); empty when fd is not
// a TCP socket with a peer.
std::string TcpPeer(int fd);

// Small writes (a key's echo) go out at once: the link gathers them itself.
void SetNoDelay(int fd);

}  // namespace owls::host
