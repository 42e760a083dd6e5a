// Waiting for a key sleeps (OWLS_IDLE=sleep) instead of spinning as the PC
// did; busy output must not pay for that. The real program run as a board
// runs it, with sleep and with spin, medians and their ratios from one run:
//   - the whole bulletin, answered at once (wall time: should be equal),
//   - the pause prompt left waiting for a second (processor time: sleep
//     should be a small fraction of spin),
//   - start to the first byte at a caller on a socket pair (aim: 5 ms or
//     less), beside starting /bin/true,
//   - the pause prompt left waiting 30 s, as a share of one core (aim: 0.5 %
//     or less with sleep), sleep and spin side by side,
//   - the peak resident memory of a whole local and a whole remote session
//     (aim: 4 MB or less).
#include <fcntl.h>
#include <poll.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
  long peak_kb = 0;
};

// The program started with fd 0-2 on /dev/null and, for a caller, fd 3 on a
// socket pair whose other end is kept here.
struct Child {
  pid_t pid = -1;
  int caller = -1;
  Clock::time_point start;
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, bool caller) {
  int pair[2] = {-1, -1};
  if (caller && socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(1);
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  Child c;
  c.start = Clock::now();
  c.pid = fork();
  if (c.pid == 0) {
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
  if (caller) {
    close(pair[1]);
    c.caller = pair[0];
  }
  return c;
}

// Reads the caller's line until the text has come.
void ReadUntil(const Child& c, const std::string& text) {
  std::string got;
  char buffer[65536];
  while (got.find(text) == std::string::npos) {
    ssize_t n = read(c.caller, buffer, sizeof buffer);
    if (n <= 0) std::exit(1);
    got.append(buffer, n);
  }
}

// Waits for the end (after killing the program, when asked), the caller's
// line read to its end meanwhile.
Run Reap(Child& c, bool kill_first) {
  if (kill_first) kill(c.pid, SIGKILL);
  if (c.caller >= 0) {
    char buffer[65536];
    while (read(c.caller, buffer, sizeof buffer) > 0) {
    }
    close(c.caller);
  }
  int status = 0;
  rusage usage{};
  wait4(c.pid, &status, 0, &usage);
  Run r;
  r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
  r.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  r.peak_kb = usage.ru_maxrss;
  if (!kill_first && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    std::fprintf(stderr, "owls ended with status %d\n", status);
    std::exit(1);
  }
  return r;
}

const std::vector<std::string> kArgs = {OWLS_BINARY, "1", "10"};

// With kill_after_ms > 0 the program is stopped then (it would wait for
// ever).
Run RunOnce(const std::vector<std::string>& env, const std::string& cwd, int kill_after_ms,
            bool caller = false) {
  Child c = Spawn(kArgs, env, cwd, caller);
  if (kill_after_ms > 0) usleep(kill_after_ms * 1000);
  return Reap(c, kill_after_ms > 0);
}

// Processor seconds used so far by a running process.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(const char* what, int runs, const char* measure, double sleep, double spin,
            const char* unit = "ms") {
  std::printf("%s, %d runs (%s)\n", what, runs, measure);
  std::printf("  OWLS_IDLE=sleep  median %.3f %s\n", sleep, unit);
  std::printf("  OWLS_IDLE=spin   median %.3f %s\n", spin, unit);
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

  // Peak memory of the whole sessions that sleep, local and remote.
  std::vector<double> peak_local, peak_remote;
  auto compare = [&](const char* what, int n, bool caller, int kill_after_ms) {
    std::vector<double> sleep, spin;
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> env = base;
      if (kill_after_ms == 0) env.push_back("OWLS_KEYS=\\r");
      if (caller) env.push_back("OWLS_COM1=fd:3");
      env.push_back("OWLS_IDLE=sleep");
      Run r = RunOnce(env, node_dir, kill_after_ms, caller);
      sleep.push_back(kill_after_ms ? r.cpu_ms : r.wall_ms);
      if (kill_after_ms == 0) (caller ? peak_remote : peak_local).push_back(r.peak_kb);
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

  // Start to the first byte at the caller (who then hangs up), beside a
  // process that does nothing started the same way.
  std::vector<double> first_byte, nothing;
  for (int i = 0; i < runs; ++i) {
    std::vector<std::string> env = base;
    env.push_back("OWLS_COM1=fd:3");
    Child c = Spawn(kArgs, env, node_dir, true);
    pollfd p{c.caller, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return 1;
    first_byte.push_back(std::chrono::duration<double, std::milli>(Clock::now() - c.start).count());
    Reap(c, true);
    Child t = Spawn({"/bin/true"}, {}, node_dir, false);
    nothing.push_back(Reap(t, false).wall_ms);
  }
  double first = Median(first_byte), start = Median(nothing);
  std::printf("start to the first byte at a caller on a socket pair, %d runs (wall time)\n", runs);
  std::printf("  owls             median %.3f ms (aim: 5 ms or less)\n", first);
  std::printf("  /bin/true ends   median %.3f ms\n", start);
  std::printf("  ratio            %.3f\n", first / start);

  // The prompt left standing 30 s, sleep and spin side by side.
  constexpr int kWaitSeconds = 30;
  constexpr int kPairs = 3;
  std::vector<Child> sleeping, spinning;
  for (int i = 0; i < kPairs; ++i) {
    for (bool spin : {false, true}) {
      std::vector<std::string> env = base;
      env.push_back("OWLS_COM1=fd:3");
      env.push_back(spin ? "OWLS_IDLE=spin" : "OWLS_IDLE=sleep");
      Child c = Spawn(kArgs, env, node_dir, true);
      ReadUntil(c, "Space to Resume");
      (spin ? spinning : sleeping).push_back(c);
    }
  }
  std::vector<double> at_prompt_sleep, at_prompt_spin;
  for (Child& c : sleeping) at_prompt_sleep.push_back(CpuSeconds(c.pid));
  for (Child& c : spinning) at_prompt_spin.push_back(CpuSeconds(c.pid));
  ::sleep(kWaitSeconds);
  std::vector<double> share_sleep, share_spin;
  for (int i = 0; i < kPairs; ++i) {
    share_sleep.push_back(100 * (CpuSeconds(sleeping[i].pid) - at_prompt_sleep[i]) / kWaitSeconds);
    share_spin.push_back(100 * (CpuSeconds(spinning[i].pid) - at_prompt_spin[i]) / kWaitSeconds);
    Reap(sleeping[i], true);
    Reap(spinning[i], true);
  }
  Report("pause prompt left waiting 30 s, caller on a socket, share of one core", kPairs,
         "processor time, aim with sleep: 0.5 % or less", Median(share_sleep), Median(share_spin),
         "%");

  std::printf("peak resident memory of a whole session, OWLS_IDLE=sleep, %d runs each\n", runs);
  std::printf("  local            median %.0f KB (aim: 4096 KB or less)\n", Median(peak_local));
  std::printf("  caller on socket median %.0f KB\n", Median(peak_remote));
  fs::remove_all(board);
  return 0;
}
