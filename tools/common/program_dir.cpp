/*
 * Reads the link to the running executable and cuts it at the last slash: /usr/bin/owls gives
 * /usr/bin, /owls gives /.
 */
#include "tools/common/program_dir.h"

#include <unistd.h>

#include <climits>

namespace owls::tools {

std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string self(path, static_cast<size_t>(n));
  const size_t slash = self.find_last_of('/');
  return slash == std::string::npos ? "." : self.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace owls::tools
