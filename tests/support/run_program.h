// Runs a built program as a board would: its own environment, working
// directory and descriptors, with a bound on how long it may take.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace owls::testing {

struct ProgramRun {
  std::vector<std::string> args;           // args[0] is the program
  std::map<std::string, std::string> env;  // the whole environment
  std::string cwd;
  std::string stdin_data;     // written to a pipe on fd 0, then closed
  int stdin_fd = -1;          // or this descriptor as fd 0 (and 1 when stdout_fd is -2)
  int stdout_fd = -1;         // -1: captured; -2: the same as stdin_fd
  std::vector<int> keep_fds;  // other descriptors the program inherits as they are
  // Descriptors the program gets as other numbers: {descriptor, its number there}.
  std::vector<std::pair<int, int>> fds_as;
  double timeout_seconds = 20;
};

struct ProgramResult {
  int exit_code = -1;  // -1 when killed by a signal or the time-out
  int signal = 0;
  bool timed_out = false;
  std::string out, err;
};

ProgramResult RunProgram(const ProgramRun& run);

// owls-board with args, in cwd, from a clean environment.
ProgramResult RunBoardTool(const std::vector<std::string>& args, const std::string& cwd);

// Forks and execs run (stdin_data and the time-out aside) in a process group
// of its own: fd 0 is run.stdin_fd or else in, fd 1 run.stdout_fd (-2: fd 0)
// or else out, fd 2 err.
pid_t SpawnProgram(const ProgramRun& run, int in, int out, int err);

// The program's path by PATH, which execve does not search; the name itself
// when it is not found.
std::string FindProgram(const std::string& name);

// A program built for the machine the tests are built for, as this host
// starts it: the program itself, or in a cross tree the emulator and it.
std::vector<std::string> ForTarget(const std::string& program);

// The environment a test starts from: PATH and HOME only, no OWLS_ setting.
std::map<std::string, std::string> CleanEnvironment();

std::string ReadFile(const std::string& path);

}  // namespace owls::testing
