// A one-line note for the sysop from the wiring (a speed the host cannot set
// exactly). Kept once, however often it is made: in the log, on standard
// error when the sysop reads messages there, and on a terminal's normal
// screen after the final screen, where no clear-screen can wipe it unseen.
#pragma once

#include <string>

namespace owls::host {

void NoteForSysop(const std::string& line);

// The notes kept, CR LF after each, for the normal screen at the end.
std::string HeldSysopNotes();

}  // namespace owls::host
