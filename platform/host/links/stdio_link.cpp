#include <fcntl.h>
#include <unistd.h>

#include "platform/host/links/open_link.h"

namespace owls::host {

std::unique_ptr<FdLink> OpenStdioLink(std::string& error) {
  if (fcntl(STDIN_FILENO, F_GETFL) == -1 || fcntl(STDOUT_FILENO, F_GETFL) == -1) {
    error = "stdio: standard input or output is not open";
    return nullptr;
  }
  // Standard input and output stay open at the end: they are the board's.
  return std::make_unique<FdLink>(STDIN_FILENO, STDOUT_FILENO, false);
}

}  // namespace owls::host
