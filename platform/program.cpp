#include "platform/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/events.h"
#include "platform/host/host_clock.h"
#include "platform/host/links.h"
#include "platform/host/settings.h"
#include "platform/host/terminal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/sysop_screen.h"
#include "platform/pc/uart.h"

namespace owls::pc {
namespace {

struct ProgramState {
  std::vector<std::string> args;
  std::vector<ExitStep> steps;
  size_t next_step = 0;
  bool last_steps_done = false;
  void (*halt_hook)(int) = nullptr;
  bool ending = false;
};
ProgramState program;

// A UART goes on sending what it holds after its port is closed, as the chip
// would; give a slow line up to a second to take it before the links close.
void LetUartsFinish() {
  const double deadline = host::MonotonicSeconds() + 1.0;
  while (AnyUartSending() && host::MonotonicSeconds() < deadline) {
    WaitingPoint();
    if (AnyUartSending()) host::WaitForEvent(1);
  }
}

void RunPlatformLastSteps() {
  DrawSysopScreen(host::MonotonicSeconds(), true);
  LetUartsFinish();
  host::CloseLinks();
  const std::string& dump = host::CurrentSettings().screen_dump;
  bool dumped = dump.empty() || host::WriteScreenDump(dump, CurrentScreenImage());
  host::RestoreTerminal();
  if (!dumped && StderrForSysop())
    std::fprintf(stderr, "OWLS_SCREEN_DUMP: cannot write %s\n", dump.c_str());
}

}  // namespace

bool StderrForSysop() { return !host::TerminalOpen() && !host::StderrIsCallerLine(); }
bool ProgramEnding() { return program.ending; }
void SetHaltHook(void (*hook)(int code)) { program.halt_hook = hook; }
void SetCommandLine(const std::vector<std::string>& args) { program.args = args; }
void ResetProgram() { program = {}; }

}  // namespace owls::pc

namespace owls {

using pc::program;

void AddExitStep(ExitStep step) { program.steps.push_back(step); }

// A step that ends the program itself goes on with the steps after it, so
// that each runs once whatever happens.
void Halt(int code) {
  program.ending = true;
  while (program.next_step < program.steps.size()) program.steps[program.next_step++]();
  if (!program.last_steps_done) {
    program.last_steps_done = true;
    pc::RunPlatformLastSteps();
  }
  if (program.halt_hook != nullptr) program.halt_hook(code);
  std::fflush(nullptr);
  std::exit(code);
}

void RunError(int code) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at 0000:0000.", code);
  if (WhereX() != 1) WriteLn();
  WriteLn(line);
  if (pc::StderrForSysop()) std::fprintf(stderr, "%s\n", line);
  Halt(code);
}

int ParamCount() { return program.args.empty() ? 0 : int(program.args.size()) - 1; }

Text ParamStr(int i) {
  if (i < 0 || i >= int(program.args.size())) return Text();
  return Text(std::string_view(program.args[i]));
}

Text GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? Text() : Text(value);
}

}  // namespace owls
