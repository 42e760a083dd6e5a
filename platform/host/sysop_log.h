// This run's lines in OWLS_LOG: the start, every message shown to the
// sysop, the end. Nothing is written while no log is open.
#pragma once

#include <string>
#include <string_view>

namespace owls::host {

// False with the reason when the log cannot be opened.
bool OpenSysopLog(const std::string& path, std::string& error);
bool SysopLogOpen();

// The node the lines name from now on (0: not known).
void SetLogNode(int node);

// One line (a control becomes \xHH); UTF-8.
void LogForSysop(std::string_view text);

}  // namespace owls::host
