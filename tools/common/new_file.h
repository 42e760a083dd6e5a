// Writing a board's file only where there is none: what a sysop laid out or
// edited is never replaced.
#pragma once

#include <string>
#include <string_view>

namespace owls::tools {

enum class NewFile { kWritten, kThere, kFailed };

// Creates path with bytes (mode 0644 less the umask) unless something of
// that name is there already. kFailed with one line naming the file and why.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace owls::tools
