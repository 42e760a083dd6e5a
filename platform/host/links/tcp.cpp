/*
 * Turns a host and port into socket addresses, and a connected socket back into a printable peer
 * name. Resolver errors and peer names share one formatter, so an address reads the same wherever
 * it is reported.
 */
#include "platform/host/links/tcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace owls::host {

std::string TcpName(const std::string& host, uint16_t port) {
  // A colon marks an IPv6 literal; unbracketed, its end and the port would run together. "::1"
  // with port 23 gives "[::1]:23".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

AddressList ResolveTcp(const std::string& host, uint16_t port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* list = nullptr;
  // An empty host goes in as null: with AI_PASSIVE that yields the wildcard address, without it
  // the loopback.
  const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(),
                             &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + TcpName(host, port) + ": " + gai_strerror(rc);
    return nullptr;
  }
  return AddressList(list);
}

std::string TcpPeer(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
    return "";
  }
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return "";
  }
  // Both families keep the port in network byte order, hence ntohs below.
  const in_port_t port = address.ss_family == AF_INET
                             ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                             : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port;
  return TcpName(host, ntohs(port));
}

void SetNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace owls::host
