// A one-line note for the sysop from the wiring (a speed the host cannot set
// exactly). Kept once, however often it is made: in the log, on standard
// error when the sysop reads messages there, and on a terminal's normal
// screen after the final screen, where no clear-screen can wipe it unseen.
#pragma once

#include <string>
#include <string_view>

namespace owls::host {

void NoteForSysop(const std::string& line);

// A line for the sysop (UTF-8) in the log while a terminal shows the screen;
// otherwise, since a console may be gone before anyone reads it, where
// SayForSysop puts a line (sysop_log.h). The program keeps its messages so.
void KeepSysopMessage(std::string_view line);

// The notes kept, CR LF after each, for the normal screen at the end.
std::string HeldSysopNotes();

}  // namespace owls::host
