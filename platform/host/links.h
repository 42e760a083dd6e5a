// The caller's connections behind OWLS_COM1..OWLS_COM8, opened at start (the
// wiring room puts a UART on each) and flushed and closed at every end of the
// program.
#pragma once

#include <string>

#include "platform/pc/serial_line.h"

namespace owls::host {

// Opens the link of OWLS_COMn (n from 0, set) and keeps it to the end. A link
// that cannot be opened ends the program with exit code 1 and one line
// naming the setting.
pc::SerialLine& StartLink(int n);
// That line for another reason the link cannot be used, and the end.
[[noreturn]] void RefuseLink(int n, const std::string& why);

// Writes what the links have gathered, as far as the host takes it now; call
// before sleeping so that a waiting door has sent everything.
void FlushLinks();

// Flushes (giving a dead peer at most about a second), closes every link and
// puts back the descriptors' modes. Safe to call more than once.
void CloseLinks();

// Whether standard output / standard error is the caller's line (the same
// file, socket or terminal as a link's descriptor). Valid once the links
// are started.
bool StdoutIsCallerLine();
bool StderrIsCallerLine();

// Everything back to the start, for tests: links closed and gone (the UARTs
// on them first: a fresh machine), the hang-up signal forgotten.
void ResetLinks();

}  // namespace owls::host
