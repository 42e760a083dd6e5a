/*
 * Waits for one TCP caller and turns the accepted socket into a link. The host and port are
 * resolved, the first address that binds and listens is used, and accept then blocks until a
 * caller comes or a signal ends the wait. The listener is closed on success and failure alike.
 */
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/links/open_link.h"
#include "platform/host/links/tcp.h"
#include "platform/pc/signal_end.h"

namespace owls::host {

namespace {

// The first address that takes a listener, or -1 with errno.
int Listen(const addrinfo* addresses) {
  int failure = 0;
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) return fd;
    failure = errno;
    close(fd);
  }
  // Put back because close may have changed errno, and the message in OpenListenLink is built from
  // it.
  errno = failure;
  return -1;
}

}  // namespace

std::unique_ptr<FdLink> OpenListenLink(const std::string& host, uint16_t port, std::string& error) {
  AddressList addresses = ResolveTcp(host, port, true, error);
  if (!addresses) return nullptr;
  const int listener = Listen(addresses.get());
  if (listener < 0) {
    error = "cannot listen on " + TcpName(host, port) + ": " + std::strerror(errno);
    return nullptr;
  }
  PrepareLinkSignals();  // a hang-up while waiting ends the wait
  int fd;
  // The SIGHUP handler is installed without SA_RESTART, so the signal interrupts accept4 with
  // EINTR; an EINTR without a hang-up goes round again.
  do {
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) pc::EndOnSignal();  // SIGTERM or SIGINT: the program ends now
  } while (fd < 0 && errno == EINTR && !HangUpSignalled());
  // Saved before close can overwrite it.
  const int failure = errno;
  close(listener);
  if (fd < 0) {
    error = "no caller on " + TcpName(host, port) + ": " +
            (failure == EINTR ? "hung up while waiting" : std::strerror(failure));
    return nullptr;
  }
  SetNoDelay(fd);
  return std::make_unique<FdLink>(fd, fd, true);
}

}  // namespace owls::host
