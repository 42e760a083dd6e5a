// Program start and end: command line, environment, the exit chain and the
// run-time error report.
#pragma once

#include <cstdint>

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

// A message for the sysop (a start-up failure): written on the screen where
// the cursor stands, and kept where the sysop's messages are kept (the log;
// standard error when there is neither a terminal nor a log).
void ShowSysopMessage(const Text& message);

// Why the session ends, for the log and the sysop's console, and the seconds
// left that the drop file got back. An end without it is the normal end.
void NoteSessionEnd(const char* reason, int32_t seconds_left);

// The caller's name and seconds left, for the list of consoles; the log
// names the caller and the drop file read for him once, at once.
struct SessionFacts {
  Text caller;
  int32_t seconds_left;
};
void SetSessionFacts(SessionFacts (*facts)(), const Text& drop_file);

int ParamCount();
Text ParamStr(int i);  // 1-based; empty when missing

// Value of an environment variable; empty when unset.
Text GetEnv(const char* name);

}  // namespace owls
