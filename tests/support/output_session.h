// A door session ready for output in a test: the test machine, video
// detected, the door and comm subsystems at their start, an ANSI caller
// on a port that only records what it is given.
#pragma once

#include <string>

#include "platform/host/settings.h"

namespace owls::testing {

// No status line, no capture, not local; the tracked and console cursors at
// the top left of a full-screen window.
void StartOutputSession(const host::Settings& settings = host::Settings());

// Every byte handed to PutChar since the session started (or last taken).
std::string TakePortBytes();

}  // namespace owls::testing
