#include "platform/pc/signal_end.h"

#include <signal.h>

#include <string>

#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/program.h"

namespace owls::pc {

void EndForSignal(int signal) {
  end_signal = 0;
  if (ProgramEnding()) return;  // already on the way out: that end stands
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
  if (WhereX() != 1) WriteLn();
  ShowSysopMessage(Text(std::string_view(std::string("OWLS ended by ") + name + ".")));
  SetEndReason(std::string("signal ") + name);
  // What a shell reports for a program its signal killed, so that the board
  // sees the same code as without the handler, though the exit chain ran.
  Halt(128 + signal);
}

}  // namespace owls::pc
