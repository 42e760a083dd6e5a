#include "platform/host/sysop_note.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"
#include "platform/pc/program_hooks.h"

namespace owls::host {

void NoteForSysop(const std::string& line) {
  if (WhereX() != 1) WriteLn();
  WriteLn(Text(std::string_view(line)));
  if (pc::StderrForSysop()) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace owls::host
