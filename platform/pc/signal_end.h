// Acting on an ending signal at a service point (EndForSignal, in
// platform/program.cpp with the program's other ends): a one-line note for
// the sysop, then the exit chain (ports closed, capture flushed, screen dump
// written, terminal restored) and the exit code 128 + the signal's number.
#pragma once

#include <csignal>

namespace owls::pc {

// The ending signal that came and was not acted on yet, or 0. Whoever
// catches the signals notes them here (the wiring room gives it to the
// host); a flag rather than a call, since every point looks. It is the
// program's, not a machine's: a signal ends the program.
inline volatile std::sig_atomic_t end_signal = 0;

// Ends the program for the signal unless it is already ending.
[[gnu::cold]] void EndForSignal(int signal);

// Ends the program when an ending signal is pending and the program is not
// already ending; otherwise returns at once. Inline: every point looks.
inline void EndOnSignal() {
  if (const int signal = end_signal; signal != 0) EndForSignal(signal);
}

}  // namespace owls::pc
