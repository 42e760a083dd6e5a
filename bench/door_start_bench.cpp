// owls-door against owls alone, whole processes as a board runs them: the
// caller on a socket pair handed over as descriptor 3 (named as the handle
// of a DOOR32.SYS for owls-door, as OWLS_COM1=fd:3 for owls), timed from
// before the fork to the caller's first byte; medians and their ratio from
// one run, the two taking turns.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

extern char** environ;

namespace {

using namespace owls::bench;

void InitBoard(const fs::path& board) {
  std::string tool = OWLS_BOARD_TOOL, command = "init", dir = board.string();
  char* argv[] = {tool.data(), command.data(), dir.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, tool.c_str(), &quiet, nullptr, argv, environ) != 0 ||
      waitpid(pid, &status, 0) != pid || status != 0) {
    Fail("owls-board init failed");
  }
}

// Start to the first byte, then Enter and the rest, to the end.
double FirstByte(const Program& p) {
  Child c = Start(p, true);
  std::string got;
  if (ReadSome(c.caller, got, -1) <= 0) Fail(c.name + " sent nothing");
  const double ms = Ms(c.start);
  EnterAndEnd(c);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path board = LayOutDemoBoard("door-start-bench");
  InitBoard(board);
  const fs::path drop = board / "DOOR32.SYS";
  std::ofstream(drop) << "2\r\n3\r\n38400\r\nBench BBS\r\n1\r\nKarin Lindqvist\r\nKarin\r\n"
                         "50\r\n60\r\n1\r\n1\r\n";
  Program door{{OWLS_DOOR_TOOL, "--board", board.string(), drop.string(), "10"},
               {"OWLS_SCREEN=none", "PATH=/usr/bin:/bin"},
               board.string()};
  // owls alone on the node's files as owls-door lays them.
  FirstByte(door);
  Program owls = OwlsOn(board, "10");
  owls.env.push_back("OWLS_COM1=fd:3");
  FirstByte(owls);

  std::vector<double> through_door, alone;
  for (int i = 0; i < runs; ++i) {
    through_door.push_back(FirstByte(door));
    alone.push_back(FirstByte(owls));
  }
  const double d = Median(through_door), o = Median(alone);
  std::printf("caller on a socket pair, OWLS 1 10 on the demo board laid out by init, %d runs\n",
              runs);
  std::printf("  owls-door, start to the caller's first byte  median %.3f ms\n", d);
  std::printf("  owls alone, start to the caller's first byte median %.3f ms\n", o);
  std::printf("  ratio owls-door / owls                       %.2f\n", d / o);
  std::printf("  target: ratio <= 1.5                         %s\n",
              d / o <= 1.5 ? "met" : "NOT MET");
  fs::remove_all(board);
  return 0;
}
