// Where this program is installed: owls, owls-board and owls-door sit side
// by side (all in /usr/bin, say) and find each other there.
#pragma once

#include <string>

namespace owls::tools {

// The directory of the running program (from /proc/self/exe); "." when
// it cannot be told.
std::string ProgramDir();

}  // namespace owls::tools
