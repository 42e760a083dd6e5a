// Acting on an ending signal at a service point: a one-line note for the
// sysop, then the exit chain (ports closed, capture flushed, screen dump
// written, terminal restored) and the exit code 128 + the signal's number.
#pragma once

namespace owls::pc {

// Ends the program when an ending signal is pending and the program is not
// already ending; otherwise returns at once.
void EndOnSignal();

}  // namespace owls::pc
