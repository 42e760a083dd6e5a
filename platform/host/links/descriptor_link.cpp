/*
 * Makes a link of a descriptor the process already holds, for both directions, once F_GETFL shows
 * it open.
 */
#include <fcntl.h>

#include "platform/host/links/open_link.h"

namespace owls::host {

std::unique_ptr<FdLink> OpenDescriptorLink(int fd, std::string& error) {
  if (fd < 0 || fcntl(fd, F_GETFL) == -1) {
    error = "fd:" + std::to_string(fd) + " is not an open descriptor";
    return nullptr;
  }
  return std::make_unique<FdLink>(fd, fd, true);
}

}  // namespace owls::host
