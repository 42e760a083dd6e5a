/*
 * Resolves the host and tries its addresses in turn; the first that accepts becomes the link, one
 * socket serving both directions. If none does, the error gives the reason the last attempt
 * failed.
 */
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/links/open_link.h"
#include "platform/host/links/tcp.h"

namespace owls::host {

std::unique_ptr<FdLink> OpenConnectLink(const std::string& host, uint16_t port,
                                        std::string& error) {
  AddressList addresses = ResolveTcp(host, port, false, error);
  if (!addresses) return nullptr;
  int failure = 0;
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      SetNoDelay(fd);
      return std::make_unique<FdLink>(fd, fd, true);
    }
    // Taken before close, which may overwrite errno.
    failure = errno;
    close(fd);
  }
  error = "cannot connect to " + TcpName(host, port) + ": " + std::strerror(failure);
  return nullptr;
}

}  // namespace owls::host
