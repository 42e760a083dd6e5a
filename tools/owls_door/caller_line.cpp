/*
 * Settles the caller's line by trying each source only while the text is still empty, then puts
 * the asked options on its end.
 */
#include "tools/owls_door/caller_line.h"

#include <unistd.h>

namespace owls::door_tool {

namespace {

// A match counts only when a comma or the end of the line follows it, so ",telnetx" does not stop
// telnet from being added.
void AddOption(std::string& line, const char* option) {
  const std::string with = std::string(",") + option;
  // "...,telnet" or "...,telnet,..." already there
  for (size_t at = line.find(with); at != std::string::npos; at = line.find(with, at + 1)) {
    const size_t end = at + with.size();
    if (end == line.size() || line[end] == ',') return;
  }
  line += with;
}

}  // namespace

std::string CallerLine(const LineChoice& choice, const BoardDrop* drop) {
  std::string line = choice.given;
  if (line.empty()) line = choice.com_setting(1);
  if (line.empty() && drop != nullptr && drop->handle > 0 && choice.is_socket(drop->handle)) {
    line = "fd:" + std::to_string(drop->handle);
  }
  // COM1 (and DOOR32.SYS's serial comm type) is OWLS_COM1's, above.
  if (line.empty() && drop != nullptr && drop->com_port >= 2 && drop->com_port <= 8) {
    // An unset OWLS_COMn gives an empty text here too, so a port number alone does not pick a line
    // and stdio follows.
    line = choice.com_setting(drop->com_port);
  }
  if (line.empty()) line = "stdio";
  if (choice.telnet) AddOption(line, "telnet");
  if (choice.utf8) AddOption(line, "utf8");
  return line;
}

int ConnectedFd(const host::LineSetting& line) {
  switch (line.kind) {
    case host::LineSetting::Kind::kStdio:
      return STDOUT_FILENO;
    case host::LineSetting::Kind::kFd:
      return line.fd;
    default:
      return -1;
  }
}

}  // namespace owls::door_tool
