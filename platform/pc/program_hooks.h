// Seams of the program's start and end, for the platform and its tests (in
// platform/program.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program.h"

namespace owls::pc {

// How the program ends, for the platform's last steps.
struct ProgramEnd {
  int code;
  std::string reason;  // "normal end", "bad setting", "signal SIGTERM", ...
  bool written_back;   // the drop file got the seconds left back
  int32_t seconds_left;
};

// What the program's messages and its end need from the host, filled by the
// wiring room (platform/start.cpp), so that the program itself knows no
// host. An entry left empty does nothing.
struct ProgramHost {
  // Keeps a line for the sysop (UTF-8), as KeepSysopMessage says.
  void (*keep_message)(std::string_view line) = nullptr;
  // Keeps a line of a message the screen shows (CP437, as on the screen).
  void (*keep_screen_line)(std::string_view line) = nullptr;
  // The failed file operation's host path and reason behind run-time error
  // `code`, for its line; empty when none.
  std::string (*file_failure)(int code) = nullptr;
  // The session's caller and drop file are known (SetSessionFacts).
  void (*session_known)(const SessionFacts& facts, const Text& drop_file) = nullptr;
  // The platform's last steps, once, after the exit chain.
  void (*last_steps)(const ProgramEnd& end) = nullptr;
};

// Kept across ResetProgram: it is the wiring, not the program's state.
void SetProgramHost(const ProgramHost& host);

// The caller and seconds left as now, once SetSessionFacts gave them (false
// before).
bool CurrentSessionFacts(SessionFacts& facts);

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
// error is the caller's line (the host's keep_message).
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

// No exit steps, not halting, no command line, no hook, no session; the
// program's host stays as wired.
void ResetProgram();

}  // namespace owls::pc
