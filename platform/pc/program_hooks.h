// Seams of the program's start and end, for the platform and its tests (in
// platform/program.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace owls::pc {

// Thrown by a test's halt hook to unwind back to the test.
struct ProgramHalted {
  int code;
};

// Called instead of ending the process, after the exit chain; nullptr ends
// the process. A hook that returns ends the process too.
void SetHaltHook(void (*hook)(int code));

// args[0] is the program's name.
void SetCommandLine(const std::vector<std::string>& args);

// True once Halt has begun: the program is on its way out.
bool ProgramEnding();

// A line for the sysop (UTF-8) in the log. Where neither the log nor a
// terminal keeps it: on standard error, or in the system log when standard
// error is the caller's line.
void KeepSysopMessage(std::string_view line);

// Why the program ends, when not the session's own end: "signal SIGTERM".
void SetEndReason(const std::string& reason);

// The node of the command line (1-255, decimal or $ hexadecimal); 0 when it
// is not one.
int NodeOfCommandLine();

// From now on an allocation that cannot be met ends the program as run-time
// error 203 (heap overflow), never as an abort: the session's end, its screen
// and its line in the log still happen, in room set aside here.
void EndOnOutOfMemory();

// No exit steps, not halting, no command line, no hook.
void ResetProgram();

}  // namespace owls::pc
