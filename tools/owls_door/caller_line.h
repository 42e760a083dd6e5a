// The caller's line that owls-door gives the door as OWLS_COM1, and whether
// a descriptor is that line (so that nothing else is ever written there).
#pragma once

#include <functional>
#include <string>

#include "platform/host/settings.h"
#include "tools/owls_door/drop_files.h"

namespace owls::door_tool {

struct LineChoice {
  std::string given;    // --line, empty when not given
  bool telnet = false;  // --telnet
  bool utf8 = false;    // --utf8
  // OWLS_COMn as the sysop set it, empty when unset.
  std::function<std::string(int n)> com_setting;
  std::function<bool(int fd)> is_socket;
};

// The first rule that applies: --line; OWLS_COM1; a drop-file handle that
// is an open socket of this process (fd:N); the drop file's COM port n
// when OWLS_COMn is set; else stdio. Then ,telnet and ,utf8 when asked.
// drop is null for a guest.
std::string CallerLine(const LineChoice& choice, const BoardDrop* drop);

// The descriptor on which the line's caller is already there (stdio: 1,
// fd:N: N); -1 for a line that is opened or waited for.
int ConnectedFd(const host::LineSetting& line);

}  // namespace owls::door_tool
