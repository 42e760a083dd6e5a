// Where the messages for the sysop go besides the screen.
#include "platform/host/sysop_note.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/host/cp437.h"
#include "platform/host/log.h"
#include "platform/host/sysop_log.h"
#include "platform/pc/program_hooks.h"
#include "platform/program.h"

namespace owls::pc {

void KeepSysopMessage(std::string_view line) {
  host::LogForSysop(line);
  if (StderrForSysop()) std::fprintf(stderr, "%s\n", host::OneLine(line).c_str());
}

}  // namespace owls::pc

namespace owls::host {
namespace {

std::vector<std::string> held;

}  // namespace

void NoteForSysop(const std::string& line) {
  if (std::find(held.begin(), held.end(), line) != held.end()) return;
  held.push_back(line);
  pc::KeepSysopMessage(line);
}

std::string HeldSysopNotes() {
  std::string out;
  for (const std::string& line : held) out += OneLine(line) + "\r\n";
  return out;
}

}  // namespace owls::host

namespace owls {

void ShowSysopMessage(const Text& message) {
  WriteLn(message);
  // Each of its screen lines, as the screen shows its glyphs.
  std::string_view rest = message.View();
  while (!rest.empty()) {
    const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    if (end > 0) pc::KeepSysopMessage(host::Cp437ToUtf8(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

}  // namespace owls
