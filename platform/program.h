// Program start and end: command line, environment, the exit chain and the
// run-time error report.
#pragma once

#include "platform/text.h"

namespace owls {

using ExitStep = void (*)();

// Steps run once, in the order they were added, at every end of the program;
// the platform's own last steps (screen dump, terminal restore) follow them.
void AddExitStep(ExitStep step);

// Ends the program with an exit code after the exit chain.
[[noreturn]] void Halt(int code);

// The run-time error report on the sysop screen, then Halt(code).
[[noreturn]] void RunError(int code);

int ParamCount();
Text ParamStr(int i);  // 1-based; empty when missing

// Value of an environment variable; empty when unset.
Text GetEnv(const char* name);

}  // namespace owls
