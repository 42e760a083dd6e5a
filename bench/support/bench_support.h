// What the benchmarks share: the demo board laid out and edited, the real
// program run as a board runs it, and the figures taken of the runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace owls::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Says what went wrong, after the bench's name, and ends the bench.
[[noreturn]] void Fail(const std::string& what);

double Ms(Clock::time_point from, Clock::time_point to = Clock::now());

// The middle value (the upper one of an even count).
double Median(std::vector<double> v);

// `owls-board demo` in a fresh temporary directory owls-NAME-PID.
fs::path LayOutDemoBoard(const std::string& name);

// One byte of node 1's drop file, at a field's offset, as in
// PutDropByte(board, offsetof(DropRecord, LocalMode), 0).
void PutDropByte(const fs::path& board, size_t offset, uint8_t value);

// The last-callers file made `records` records long, of the demo's callers
// over and over.
void RepeatCallers(const fs::path& board, long records);

struct Program {
  std::vector<std::string> args, env;  // args[0] is the program
  std::string cwd;
};

// `owls 1 HOW_MANY` in node 1 of the board: drive C: the board, SYSTEM C:\,
// no screen.
Program OwlsOn(const fs::path& board, const std::string& how_many);

// A started program: fd 0-2 on /dev/null and, with a caller, fd 3 the
// program's end of a socket pair whose other end is `caller`.
struct Child {
  pid_t pid = -1;
  int caller = -1;
  Clock::time_point start;  // just before the fork
  std::string name;
};

Child Start(const Program& p, bool caller);

struct Ended {
  int status = 0;
  double wall_ms = 0;  // from the start to the end
  double cpu_ms = 0;   // user and system
  long peak_kb = 0;    // resident
};

// Waits for the end; the caller's end of the line is left open.
Ended Wait(const Child& c);

// As Wait, and Fail unless the program exited with 0.
Ended WaitClean(const Child& c);

// Processor seconds (user and system) a running process has used so far.
double CpuSeconds(pid_t pid);

// A running process's proportional set size, in KB (its share of the pages
// it shares with others).
long PssKb(pid_t pid);

// Reads what comes within ms (-1: however long it takes) onto `into`: the
// bytes read, 0 at the end of the line, -1 when nothing came.
long ReadSome(int fd, std::string& into, int ms);

// Reads onto `into` until `text` has come at or after `from` (Fail when the
// line ends, or bound_ms pass first).
void ReadUntil(int fd, std::string& into, const std::string& text, size_t from = 0,
               int bound_ms = 10000);

// A number from /proc/PID/status, as StatusField(pid, "VmHWM:") (in KB);
// -1 when the process or the field is not there.
long StatusField(pid_t pid, const std::string& name);

// Enter at the prompt, then the rest up to the end of the line and of the
// process (Fail when the line goes quiet for 5 s first, or the exit is not 0).
Ended EnterAndEnd(const Child& c);

}  // namespace owls::bench
