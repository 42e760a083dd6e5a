// The signals that end the program from outside. SIGTERM and SIGINT (and
// SIGHUP while no caller's line has taken it, fd_link.h) are only noted and
// the sleeper woken: the program ends at its next service point, through the
// exit chain, never inside the handler. SIGPIPE is ignored, so that a closed
// peer is an error code.
#pragma once

#include <csignal>

namespace owls::host {

// Takes SIGTERM, SIGINT and SIGHUP, each unless it was ignored when the
// program started, and ignores SIGPIPE. Called before the sysop's terminal
// opens, so that the terminal leaves these to the exit chain, and before the
// links, so that a caller's line takes SIGHUP as its hang-up. A signal that
// comes while `pending` holds 0 is noted there; whoever reads it puts 0 back
// once it acts.
void CatchEndSignals(volatile std::sig_atomic_t& pending);

}  // namespace owls::host
