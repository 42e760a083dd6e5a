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
// Open, and has taken every line since the start line: it keeps the
// sysop's messages.
bool SysopLogKeeps();

// The node the lines name from now on (0: not known).
void SetLogNode(int node);

// The run's first line: false with the reason when the log does not take
// it, which makes the log a bad setting. Opening for append cannot tell
// (/dev/full opens), and a probe would add bytes to a log all nodes share.
bool LogStartLine(std::string_view text, std::string& why);

// One line (a control becomes \xHH); UTF-8. The first line after the start
// line that the log does not take is noted for the sysop, once. True when
// the log took it.
bool LogForSysop(std::string_view text);

// One line in the log and, where the log did not keep it (or always, with
// stderr_too), on standard error unless that is the caller's line; in the
// system log when neither has it.
void SayForSysop(std::string_view text, bool stderr_is_callers_line, bool stderr_too);

}  // namespace owls::host
