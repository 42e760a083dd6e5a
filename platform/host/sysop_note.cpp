/*
 * Holds each distinct note once, passes it on when first made, and returns them all in order on
 * request.
 */
#include "platform/host/sysop_note.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/links.h"
#include "platform/host/log.h"
#include "platform/host/sysop_log.h"
#include "platform/host/terminal.h"

namespace owls::host {
namespace {

std::vector<std::string> held;

}  // namespace

void NoteForSysop(const std::string& line) {
  if (std::find(held.begin(), held.end(), line) != held.end()) return;
  // Held before sending, since a failed log write can re-enter here with its own note, which then
  // follows this one.
  held.push_back(line);
  KeepSysopMessage(line);
}

void KeepSysopMessage(std::string_view line) {
  // TerminalOpen is also true with only console clients attached.
  if (TerminalOpen() && !TerminalIsConsole()) {
    LogForSysop(line);
  } else {
    SayForSysop(line, StderrIsCallerLine(), false);
  }
}

std::string HeldSysopNotes() {
  std::string out;
  for (const std::string& line : held) out += OneLine(line) + "\r\n";
  return out;
}

}  // namespace owls::host
