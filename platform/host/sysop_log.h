// This run's lines in OWLS_LOG: the start, every message shown to the
// sysop, the end. Nothing is written while no log is open.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/settings.h"

namespace owls::host {

// False with the reason when the log cannot be opened, or when it is where
// a caller's line is: the log is never the caller's line.
bool OpenSysopLog(const std::string& path, const LineSetting (&com)[8], std::string& error);
bool SysopLogOpen();

// The node the lines name from now on (0: not known).
void SetLogNode(int node);

// One line (a control becomes \xHH); UTF-8.
void LogForSysop(std::string_view text);

}  // namespace owls::host
