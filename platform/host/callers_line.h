// Whether a descriptor is where a caller's line is, from the settings alone,
// so that it can be told before the links are open.
#pragma once

#include "platform/host/settings.h"

namespace owls::host {

// The same file, pipe or socket as the line's descriptor, or the same
// terminal by another name.
bool IsCallersLine(int fd, const LineSetting& line);
// The same for any of the lines.
bool IsCallersLine(int fd, const LineSetting (&com)[8]);

// The lines as far as the environment's OWLS_COMn tell, for when a setting
// was bad: a value that does not parse counts as the line it begins like.
void LinesAsSet(LineSetting (&com)[8]);

}  // namespace owls::host
