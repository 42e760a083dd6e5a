/*
 * Lays out a throwaway demo board on disk, runs programs against it as child processes and
 * measures them. A run goes from a Program to Start, which forks it and hands back a Child, then
 * through reads on the caller's socket, and ends in Wait or WaitClean, which reap the process;
 * each Child is therefore waited for once. CpuSeconds, PssKb and StatusField read /proc, so they
 * must be called before that. Most failures end the whole bench through Fail, so callers have few
 * results to check.
 */
#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "door/records.h"

namespace owls::bench {

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

fs::path LayOutDemoBoard(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("owls-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + dir.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) Fail("cannot lay out the demo board");
  return dir;
}

void PutDropByte(const fs::path& board, size_t offset, uint8_t value) {
  // Opening for both in and out keeps the existing bytes; out alone would truncate the file. A
  // failed open or seek leaves the stream failed, so the one test after put covers them too.
  std::fstream drop(board / "NODE1" / "TNDOOR.1", std::ios::in | std::ios::out | std::ios::binary);
  drop.seekp(static_cast<std::streamoff>(offset));
  drop.put(static_cast<char>(value));
  if (!drop) Fail("cannot write the drop file");
}

void RepeatCallers(const fs::path& board, long records) {
  fs::path lastcall = board / "DATA" / "LASTCALL.DAT";
  std::ifstream in(lastcall, std::ios::binary);
  std::string demo((std::istreambuf_iterator<char>(in)), {});
  const long per = static_cast<long>(demo.size() / sizeof(CallerRecord));
  if (per == 0) Fail("the demo board has no callers");
  std::ofstream out(lastcall, std::ios::binary | std::ios::trunc);
  // Whole copies until the last, which is cut to fit: with 4 demo callers and 10 records wanted,
  // it writes 4, 4 and 2.
  for (long n = 0; n < records; n += per) {
    out.write(demo.data(), std::min(per, records - n) * sizeof(CallerRecord));
  }
  if (!out) Fail("cannot write the last-callers file");
}

Program OwlsOn(const fs::path& board, const std::string& how_many) {
  return {{OWLS_BINARY, "1", how_many},
          {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(), "OWLS_SCREEN=none"},
          (board / "NODE1").string()};
}

Child Start(const Program& p, bool caller) {
  int pair[2] = {-1, -1};
  if (caller && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
  // execve takes pointers to writable strings, so argv and envp point into these copies, which
  // must stay unchanged until the exec.
  std::vector<std::string> a = p.args, e = p.env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  Child c;
  c.name = p.args[0];
  c.start = Clock::now();
  c.pid = fork();
  if (c.pid == 0) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (caller) {
      dup2(pair[1], 3);
      fcntl(3, F_SETFD, 0);  // kept across exec, whatever number pair[1] had
    }
    if (chdir(p.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (c.pid < 0) Fail("fork");
  if (caller) {
    // The parent must drop its copy of the program's end, or the caller's end would never read end
    // of file when the program exits.
    close(pair[1]);
    c.caller = pair[0];
  }
  return c;
}

Ended Wait(const Child& c) {
  Ended e;
  rusage usage{};
  // wait4 gives the usage of this one child, where getrusage would add up all children reaped so
  // far.
  wait4(c.pid, &e.status, 0, &usage);
  e.wall_ms = Ms(c.start);
  e.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  e.peak_kb = usage.ru_maxrss;
  return e;
}

Ended WaitClean(const Child& c) {
  Ended e = Wait(c);
  if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0) {
    Fail(c.name + " ended with status " + std::to_string(e.status));
  }
  return e;
}

double CpuSeconds(pid_t pid) {
  // The scheduler's own count, in nanoseconds: the clock ticks of /proc/PID/stat
  // (10 ms) would round a waiting node's few milliseconds away.
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(f >> ns)) Fail("no /proc/PID/schedstat");
  return double(ns) / 1e9;
}

long PssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string name;
  long kb = 0;
  while (f >> name) {
    // The name must match whole, so Pss_Anon: and the like are passed over.
    if (name == "Pss:" && f >> kb) return kb;
    f.ignore(1 << 10, '\n');
  }
  return -1;
}

long ReadSome(int fd, std::string& into, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  // A read error counts as the end of the line too.
  if (n <= 0) return 0;
  into.append(buffer, n);
  return n;
}

void ReadUntil(int fd, std::string& into, const std::string& text, size_t from, int bound_ms) {
  const Clock::time_point start = Clock::now();
  while (into.find(text, from) == std::string::npos) {
    // The poll bound starts afresh with each read, so a line that keeps trickling is stopped only
    // by the elapsed time.
    if (ReadSome(fd, into, bound_ms) <= 0 || Ms(start) > bound_ms) {
      Fail("the line ended or went quiet before \"" + text + "\"");
    }
  }
}

long StatusField(pid_t pid, const std::string& name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  long n = -1;
  while (f >> field) {
    if (field == name && f >> n) return n;
    f.ignore(1 << 10, '\n');
  }
  return -1;
}

Ended EnterAndEnd(const Child& c) {
  if (write(c.caller, "\r", 1) != 1) Fail("the caller could not type");
  std::string rest;
  // Reading to the end keeps the program from blocking on a full socket before it exits.
  for (long n; (n = ReadSome(c.caller, rest, 5000)) != 0;) {
    if (n < 0) Fail("the line went quiet after Enter");
  }
  close(c.caller);
  return WaitClean(c);
}

}  // namespace owls::bench
