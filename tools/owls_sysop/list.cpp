// One line a console: node, caller, time left, who holds the keyboard (or
// free), how many watch, path.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/log.h"
#include "tools/owls_sysop/console_client.h"

namespace owls::sysop {

int List(const std::string& dir) {
  std::error_code error;
  std::vector<std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.is_socket()) sockets.push_back(entry.path().string());
  }
  if (error) {
    std::fprintf(stderr, "owls-sysop: %s: %s\n", host::OneLine(dir).c_str(),
                 error.message().c_str());
    return kExitFailed;
  }
  std::sort(sockets.begin(), sockets.end());
  for (const std::string& path : sockets) {
    std::string why;
    const int fd = ConnectConsole(path, "L", why);
    std::string line;
    if (fd >= 0 && ReadAnswer(fd, why)) {
      for (char c; recv(fd, &c, 1, 0) == 1 && c != '\n';) line += c;
      // Tabs apart, what the node says stands as one plain line.
      std::string shown;
      for (char c : line) shown += c == '\t' ? std::string("\t") : host::OneLine({&c, 1});
      std::printf("node %s\t%s\n", shown.c_str(), host::OneLine(path).c_str());
    } else {
      std::printf("%s: %s\n", host::OneLine(path).c_str(), why.c_str());
    }
    if (fd >= 0) close(fd);
  }
  return kExitOk;
}

}  // namespace owls::sysop
