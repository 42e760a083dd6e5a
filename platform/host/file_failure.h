// The file operation that failed last, for the log line of the run-time
// error it ends in: the DOS name, its host path and the host's reason. The
// screen shows the run-time error alone.
#pragma once

#include <string>

#include "platform/text.h"

namespace owls::host {

// The names a handle was opened with, kept until it is closed, so that a
// failed read or write names its file.
void NoteOpenFile(int handle, const Text& name, const std::string& path);
void ForgetOpenFile(int handle);

// A failure with a DOS error code: of a name (path empty when it has none on
// the host), or of an open handle's file; why is the host's reason. Each
// returns the code.
int FileFailed(int code, const Text& name, const std::string& path, const std::string& why);
int HandleFailed(int code, int handle, const std::string& why);

// ": NAME (PATH): WHY" when the last failure had this code and a name, else
// empty: a run-time error of another kind names no file.
std::string FileFailureFor(int code);

// "NAME (PATH)" for the log: a DOS name (CP437) in UTF-8, and its host path,
// made absolute, when it has one.
std::string DosNameForLog(const Text& name, const std::string& path);

}  // namespace owls::host
