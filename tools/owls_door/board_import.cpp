/*
 * Runs the owls-board program from the directory ProgramDir gives as a child process, to rebuild a
 * callers file from another board's records. The parent collects the child's stderr through a pipe
 * until it closes, then waits for the exit status and turns a failure into a one-line error.
 */
#include "tools/owls_door/board_import.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/log.h"
#include "tools/common/program_dir.h"

namespace owls::door_tool {

bool RunImport(const std::string& kind, const std::string& path, const std::string& callers_file,
               std::string& error) {
  const std::string tool = tools::ProgramDir() + "/owls-board";
  std::vector<std::string> args = {tool, "import", kind, path, callers_file};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change before execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::string("cannot run the import: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(tool.c_str(), argv.data());
    dprintf(STDERR_FILENO, "%s: %s\n", tool.c_str(), std::strerror(errno));
    _exit(127);
  }
  // With the parent's own write end open, read would never report the end.
  close(err[1]);
  std::string said;
  char buf[512];
  for (;;) {
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is still read but dropped, so the child cannot block on a full pipe.
    if (said.size() < 4096) said.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  if (pid < 0) {
    error = std::string("cannot run the import: ") + std::strerror(errno);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  error = "import " + kind + " failed (" +
          (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status))) +
          ")" + (said.empty() ? "" : ": " + host::OneLine(said.substr(0, said.find('\n'))));
  return false;
}

}  // namespace owls::door_tool
