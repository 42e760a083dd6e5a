// Test seams of the program's start and end.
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

// No exit steps, not halting, no command line, no hook.
void ResetProgram();

}  // namespace owls::pc
