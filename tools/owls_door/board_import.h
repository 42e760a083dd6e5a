// --import KIND:PATH: `owls-board import` run before the door starts, so
// that the bulletin shows the board's own callers.
#pragma once

#include <string>

namespace owls::door_tool {

// Runs the owls-board beside this program: import KIND PATH CALLERS_FILE as a child
// (no shell; its standard input and output on /dev/null). False with the
// line it wrote, or why it could not run.
bool RunImport(const std::string& kind, const std::string& path, const std::string& callers_file,
               std::string& error);

}  // namespace owls::door_tool
