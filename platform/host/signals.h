// The signals that end the program from outside. SIGTERM and SIGINT are only
// noted (and the sleeper woken): the program ends at its next service point,
// through the exit chain, never inside the handler. SIGPIPE is ignored, so a
// closed peer is an error code. SIGHUP is the caller's line's (fd_link.h).
#pragma once

namespace owls::host {

// Takes SIGTERM and SIGINT and ignores SIGPIPE. Called before the sysop's
// terminal opens, so that the terminal leaves these two to the exit chain.
void CatchEndSignals();

// The first ending signal that came and was not yet forgotten, or 0.
int PendingEndSignal();

// For tests: as if none had come.
void ForgetEndSignal();

}  // namespace owls::host
