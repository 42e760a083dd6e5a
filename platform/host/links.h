// The caller's connections behind OWLS_COM1..OWLS_COM8, wired to the emulated
// UARTs at start and flushed and closed at every end of the program.
#pragma once

namespace owls::host {

// Opens the link of every OWLS_COMn that is set and installs a UART for it.
// A link that cannot be opened ends the program with exit code 1 and one line
// naming the setting.
void StartLinks();

// Writes what the links have gathered, as far as the host takes it now; call
// before sleeping so that a waiting door has sent everything.
void FlushLinks();

// Flushes (giving a dead peer at most about a second), closes every link and
// puts back the descriptors' modes. Safe to call more than once.
void CloseLinks();

// Whether standard output / standard error is the caller's line (the same
// file, socket or terminal as a link's descriptor). Valid after StartLinks.
bool StdoutIsCallerLine();
bool StderrIsCallerLine();

// Everything back to the start, for tests: links closed, their UARTs
// removed, the hang-up signal forgotten.
void ResetLinks();

}  // namespace owls::host
