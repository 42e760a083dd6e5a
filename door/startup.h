// The door kit's entry and exit: start-up from the board's environment and
// files, the port set-up, the fatal-error screen and the shutdown.
#pragma once

#include "platform/text.h"

namespace owls {

// Notes the session's start and runs DoorStartup; returns only when the
// session is ready, every failure ends the program.
void DoorInit();
void DoorStartup();

// Closes Port if open and opens it again with the session's buffers and line.
void ReopenPort();

// Clears the screen, shows the banner and the message, ends with exit code 0.
[[noreturn]] void FatalError(const Text& message);

// Closes the capture file, writes the drop file back with the time left,
// drains and closes the port. The caller then ends the program.
void DoorShutdown();

}  // namespace owls
