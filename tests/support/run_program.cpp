/*
 * Starts programs with a chosen environment, directory and descriptors, and collects what they
 * write. RunProgram makes the pipes, lets SpawnProgram fork and exec, then reads both outputs
 * until they close or the deadline passes, and reaps the child last. RunBoardTool is a short way
 * into it, with CleanEnvironment as the whole environment.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace owls::testing {

namespace {

constexpr size_t kMostFdsAs = 8;

}  // namespace

std::map<std::string, std::string> CleanEnvironment() {
  std::map<std::string, std::string> env;
  if (const char* p = std::getenv("PATH")) env["PATH"] = p;
  if (const char* h = std::getenv("HOME")) env["HOME"] = h;
  // The sanitizers' own settings, so that a report reaches the test's output.
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* s = std::getenv(v)) env[v] = s;
  }
  return env;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

pid_t SpawnProgram(const ProgramRun& run, int in, int out, int err) {
  std::vector<std::string> env_strings;
  // The strings are all built before pointers to them are taken, since growth of the vector could
  // move them.
  for (auto& [k, v] : run.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.args;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Checked before the fork, because the child's array on the stack has room for this many.
  if (run.fds_as.size() > kMostFdsAs) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets RunProgram's kill(-pid) reach the program's children as well.
    setpgid(0, 0);
    if (run.stdin_fd >= 0) in = run.stdin_fd;
    if (run.stdout_fd >= 0) out = run.stdout_fd;
    if (run.stdout_fd == -2) out = in;
    // dup2 leaves close-on-exec off on the new number, so the pipes live on as 0 to 2 while their
    // first numbers close at the exec.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : run.keep_fds) fcntl(fd, F_SETFD, 0);
    // Out of the way first, so that one's new number cannot close another
    // (on the stack: nothing is allocated after a fork).
    int moved[kMostFdsAs];
    // With {5, 6} and {6, 5}, a plain dup2(5, 6) would lose the old 6. Copies numbered from 100 up
    // keep both.
    for (size_t i = 0; i < run.fds_as.size(); ++i) {
      moved[i] = fcntl(run.fds_as[i].first, F_DUPFD_CLOEXEC, 100);
    }
    for (size_t i = 0; i < run.fds_as.size(); ++i) dup2(moved[i], run.fds_as[i].second);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails; 127 is the shell's code for a command not found.
    _exit(127);
  }
  return pid;
}

std::string FindProgram(const std::string& name) {
  std::stringstream path(CleanEnvironment()["PATH"]);
  for (std::string dir; std::getline(path, dir, ':');) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return name;
}

std::vector<std::string> ForTarget(const std::string& program) {
  if (std::string(OWLS_EMULATOR).empty()) return {program};
  return {FindProgram(OWLS_EMULATOR), program};
}

ProgramResult RunBoardTool(const std::vector<std::string>& args, const std::string& cwd) {
  ProgramRun run;
  run.args = {OWLS_BOARD_TOOL};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.env = CleanEnvironment();
  run.cwd = cwd;
  return RunProgram(run);
}

ProgramResult RunProgram(const ProgramRun& run) {
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  if (run.stdin_fd < 0 && pipe2(in_pipe, O_CLOEXEC) != 0) std::abort();
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  pid_t pid = SpawnProgram(run, in_pipe[0], out_pipe[1], err_pipe[1]);
  // The parent drops the child's ends, or its reads would not come to an end when the program
  // does.
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProgramResult r;
  if (in_pipe[1] >= 0) {
    if (!run.stdin_data.empty()) {
      ssize_t n = write(in_pipe[1], run.stdin_data.data(), run.stdin_data.size());
      (void)n;
    }
    close(in_pipe[1]);
  }
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(run.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    // Worked out anew on each round, so steady output cannot push the deadline back.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      r.timed_out = true;
      // The status read below then gives signal SIGKILL and leaves exit_code at -1.
      kill(-pid, SIGKILL);
      break;
    }
    // A time-out or an interrupted poll goes round again, where the deadline is looked at.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor, and the clean-up below does not close it twice.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, n);
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace owls::testing
