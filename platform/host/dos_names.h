// DOS file names on the host file system.
#pragma once

#include <string>

#include "platform/text.h"

namespace owls::host {

// Finds the host path of a DOS name. Both "\" and "/" separate, a doubled
// separator counts as one; "X:" goes through the drive's setting; a name
// without a drive is on drive C: when it starts with a separator and relative
// to the host's current directory otherwise. Each component matches a host
// entry exactly, else ignoring ASCII case.
//
// Returns 0 when the entry exists; kErrFileNotFound (2) when only the last
// component is missing, with path set to where it would be created;
// kErrPathNotFound (3) for anything else (unset drive, a missing or non-
// directory component on the way, ".." above a drive's root, a NUL byte).
int ResolveDosName(const Text& name, std::string& path);

}  // namespace owls::host
