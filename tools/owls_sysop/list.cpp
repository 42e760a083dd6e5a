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

// The sockets are gathered and sorted before the first is asked, and entries is cleared only once
// the directory was read, so a failure leaves the caller's list as it was. A console that cannot
// be opened keeps its entry, with why filled and no fields.
bool ListConsoles(const std::string& dir, std::vector<ConsoleEntry>& entries, std::string& error) {
  std::error_code failed;
  std::vector<std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
    if (entry.is_socket()) sockets.push_back(entry.path().string());
  }
  if (failed) {
    error = failed.message();
    return false;
  }
  std::sort(sockets.begin(), sockets.end());
  entries.clear();
  for (const std::string& path : sockets) {
    ConsoleEntry& e = entries.emplace_back();
    e.path = path;
    const int fd = OpenConsole(path, "L", e.why);
    if (fd >= 0) {
      std::string line;
      // The receive timeout set when the connection was made still holds here, so a node that
      // stalls before its newline ends the loop and what came so far is used.
      for (char c; recv(fd, &c, 1, 0) == 1 && c != '\n';) line += c;
      // Tabs apart, what the node says stands as plain lines.
      e.fields.emplace_back();
      // Even an empty line leaves one empty field, so an entry without fields can only be one
      // whose console did not open; List relies on that. "3\tAnn\t12" gives three fields.
      for (char c : line) {
        if (c == '\t') {
          e.fields.emplace_back();
        } else {
          e.fields.back() += host::OneLine({&c, 1});
        }
      }
      close(fd);
    }
  }
  return true;
}

int List(const std::string& dir) {
  std::vector<ConsoleEntry> entries;
  std::string error;
  if (!ListConsoles(dir, entries, error)) {
    std::fprintf(stderr, "owls-sysop: %s: %s\n", host::OneLine(dir).c_str(), error.c_str());
    return kExitFailed;
  }
  for (const ConsoleEntry& e : entries) {
    if (e.fields.empty()) {
      std::printf("%s: %s\n", host::OneLine(e.path).c_str(), e.why.c_str());
      continue;
    }
    std::string line = e.fields[0];
    for (size_t i = 1; i < e.fields.size(); ++i) line += "\t" + e.fields[i];
    std::printf("node %s\t%s\n", line.c_str(), host::OneLine(e.path).c_str());
  }
  return kExitOk;
}

}  // namespace owls::sysop
