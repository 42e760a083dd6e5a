// Acting on an ending signal at a service point: a one-line note for the
// sysop, then the exit chain (ports closed, capture flushed, screen dump
// written, terminal restored) and the exit code 128 + the signal's number.
#pragma once

#include "platform/pc/machine.h"

namespace owls::pc {

// Ends the program for the signal unless it is already ending.
[[gnu::cold]] void EndForSignal(int signal);

// Ends the program when an ending signal is pending and the program is not
// already ending; otherwise returns at once. Inline: every point looks.
inline void EndOnSignal(const Machine& machine) {
  if (const int signal = *machine.outside.events.end_signal; signal != 0) EndForSignal(signal);
}
inline void EndOnSignal() { EndOnSignal(M()); }

}  // namespace owls::pc
