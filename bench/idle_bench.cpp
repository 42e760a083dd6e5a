// Waiting for a key sleeps (OWLS_IDLE=sleep) instead of spinning as the PC
// did; busy output must not pay for that. The real program run as a board
// runs it, with sleep and with spin, medians and their ratios from one run:
//   - the whole bulletin, answered at once (wall time: should be equal),
//   - the pause prompt left waiting for a second (processor time: sleep
//     should be a small fraction of spin).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Runs the program with fd 0-2 on /dev/null and, for a caller, fd 3 on a
// socket pair whose other end is read to the end; with kill_after_ms > 0 it
// is stopped then (it would wait for ever).
Run RunOnce(const std::vector<std::string>& env, const std::string& cwd, int kill_after_ms,
            bool caller = false) {
  int pair[2] = {-1, -1};
  if (caller && socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(1);
  std::vector<std::string> args = {OWLS_BINARY, "1", "10"};
  std::vector<char*> argv, envp;
  std::vector<std::string> e = env;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (caller) {
      close(pair[0]);
      dup2(pair[1], 3);
      if (pair[1] != 3) close(pair[1]);
    }
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (kill_after_ms > 0) {
    usleep(kill_after_ms * 1000);
    kill(pid, SIGKILL);
  }
  if (caller) {
    close(pair[1]);
    char buffer[65536];
    while (read(pair[0], buffer, sizeof buffer) > 0) {
    }
    close(pair[0]);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (kill_after_ms == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    std::fprintf(stderr, "owls ended with status %d\n", status);
    std::exit(1);
  }
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* what, int runs, const char* measure, double sleep, double spin) {
  std::printf("%s, %d runs (%s)\n", what, runs, measure);
  std::printf("  OWLS_IDLE=sleep  median %.3f ms\n", sleep);
  std::printf("  OWLS_IDLE=spin   median %.3f ms\n", spin);
  std::printf("  ratio            %.3f\n", sleep / spin);
}

// The same board, the session a remote one on COM1.
void MakeRemote(const fs::path& board) {
  std::string drop = (board / "NODE1" / "TNDOOR.1").string();
  std::string tool = OWLS_BOARD_TOOL;
  std::string cmd = tool + " to-json " + drop + " | sed 's/\"LocalMode\": 1/\"LocalMode\": 0/' > " +
                    drop + ".json && " + tool + " from-json " + drop + ".json " + drop;
  if (std::system(cmd.c_str()) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  setvbuf(stdout, nullptr, _IONBF, 0);
  fs::path board = fs::temp_directory_path() / ("owls-idle-bench-" + std::to_string(getpid()));
  fs::remove_all(board);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + board.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::string node_dir = (board / "NODE1").string();
  std::vector<std::string> base = {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(),
                                   "OWLS_SCREEN=none"};

  auto compare = [&](const char* what, int n, bool caller, int kill_after_ms) {
    std::vector<double> sleep, spin;
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> env = base;
      if (kill_after_ms == 0) env.push_back("OWLS_KEYS=\\r");
      if (caller) env.push_back("OWLS_COM1=fd:3");
      env.push_back("OWLS_IDLE=sleep");
      Run r = RunOnce(env, node_dir, kill_after_ms, caller);
      sleep.push_back(kill_after_ms ? r.cpu_ms : r.wall_ms);
      env.back() = "OWLS_IDLE=spin";
      r = RunOnce(env, node_dir, kill_after_ms, caller);
      spin.push_back(kill_after_ms ? r.cpu_ms : r.wall_ms);
    }
    Report(what, n, kill_after_ms ? "processor time" : "wall time", Median(sleep), Median(spin));
  };
  int waits = std::max(3, runs / 10);
  compare("whole bulletin, OWLS 1 10, local", runs, false, 0);
  compare("pause prompt left waiting 1 s, local", waits, false, 1000);
  MakeRemote(board);
  compare("whole bulletin, OWLS 1 10, caller on a socket", runs, true, 0);
  compare("pause prompt left waiting 1 s, caller on a socket", waits, true, 1000);
  fs::remove_all(board);
  return 0;
}
