// A one-line note for the sysop from the wiring (a speed the host cannot set
// exactly), shown where the platform shows messages for the sysop: on the
// console, and on standard error when no screen shows it and the caller
// would not see it there.
#pragma once

#include <string>

namespace owls::host {

void NoteForSysop(const std::string& line);

}  // namespace owls::host
