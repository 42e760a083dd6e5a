#include "platform/pc/signal_end.h"

#include <signal.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/host/signals.h"
#include "platform/pc/program_hooks.h"
#include "platform/program.h"

namespace owls::pc {

void EndOnSignal() {
  const int signal = host::PendingEndSignal();
  if (signal == 0) return;
  host::ForgetEndSignal();
  if (ProgramEnding()) return;  // already on the way out: that end stands
  char line[64];
  std::snprintf(line, sizeof line, "OWLS ended by %s.",
                signal == SIGINT   ? "SIGINT"
                : signal == SIGHUP ? "SIGHUP"
                                   : "SIGTERM");
  if (WhereX() != 1) WriteLn();
  WriteLn(line);
  if (StderrForSysop()) std::fprintf(stderr, "%s\n", line);
  // What a shell reports for a program its signal killed, so that the board
  // sees the same code as without the handler, though the exit chain ran.
  Halt(128 + signal);
}

}  // namespace owls::pc
