// Seams of the program's start and end, for the platform and its tests.
#pragma once

#include <string>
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

// Messages for the sysop go to standard error only when no screen shows them
// and the caller would not see them there.
bool StderrForSysop();

// No exit steps, not halting, no command line, no hook.
void ResetProgram();

}  // namespace owls::pc
