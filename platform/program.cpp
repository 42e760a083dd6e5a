#include "platform/program.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/host/console.h"
#include "platform/host/cp437.h"
#include "platform/host/dos_names.h"
#include "platform/host/events.h"
#include "platform/host/file_failure.h"
#include "platform/host/host_clock.h"
#include "platform/host/links.h"
#include "platform/host/log.h"
#include "platform/host/settings.h"
#include "platform/host/sysop_log.h"
#include "platform/host/sysop_note.h"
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
  std::string end_reason;  // empty: the normal end
  bool written_back = false;
  int32_t seconds_left = 0;
  SessionFacts (*facts)() = nullptr;
};
ProgramState program;

std::string EndReason(int code) {
  if (!program.end_reason.empty()) return program.end_reason;
  return code == 1 ? "bad setting" : "normal end";
}

// The console list's fields: node, caller, time left.
std::string ConsoleFacts() {
  std::string line = std::to_string(NodeOfCommandLine()) + "\t";
  if (program.facts == nullptr) return line + "-\t-";
  const SessionFacts facts = program.facts();
  return line + host::Cp437ToUtf8(facts.caller.View()) + "\t" +
         std::to_string(facts.seconds_left / 60) + " min";
}

// A UART goes on sending what it holds after its port is closed, as the chip
// would; give a slow line up to a second to take it before the links close.
void LetUartsFinish() {
  const double deadline = host::MonotonicSeconds() + 1.0;
  while (AnyUartSending() && host::MonotonicSeconds() < deadline) {
    WaitingPoint();
    if (AnyUartSending()) host::WaitForEvent(1);
  }
}

// The final screen stays on the terminal's normal screen as text, with the
// notes that no screen showed; an attached console is told how it ended.
void CloseSysopScreen(const std::string& end) {
  if (!host::TerminalOpen()) return;
  std::string after = host::ScreenText(CurrentScreenImage(M())) + host::HeldSysopNotes();
  if (host::TerminalIsConsole()) {
    after += "node " + std::to_string(NodeOfCommandLine()) + ": " + end + "\r\n";
  }
  host::CloseTerminal(after);
}

void RunPlatformLastSteps(int code) {
  DrawSysopScreen(M(), host::MonotonicSeconds(), true);
  LetUartsFinish();
  host::CloseLinks();
  const std::string& dump = host::CurrentSettings().screen_dump;
  bool dumped = dump.empty() || host::WriteScreenDump(dump, CurrentScreenImage(M()));
  const std::string end = EndReason(code) + ", exit code " + std::to_string(code);
  CloseSysopScreen(end);
  if (!dumped) KeepSysopMessage("OWLS_SCREEN_DUMP: cannot write " + dump);
  host::LogForSysop("end: " + end +
                    (program.written_back
                         ? ", time left " + std::to_string(program.seconds_left) + " s written back"
                         : ", drop file not written back"));
  host::RemoveConsoleSocket();
}

}  // namespace

void KeepSysopMessage(std::string_view line) {
  // A console may be gone before anyone reads it; a terminal keeps its lines.
  if (host::TerminalOpen() && !host::TerminalIsConsole()) {
    host::LogForSysop(line);
  } else {
    host::SayForSysop(line, host::StderrIsCallerLine(), false);
  }
}
void SetEndReason(const std::string& reason) { program.end_reason = reason; }

int NodeOfCommandLine() {
  if (program.args.size() < 2) return 0;
  std::string_view arg = program.args[1];
  const bool hex = arg.starts_with('$');
  if (hex) arg.remove_prefix(1);
  int node = 0;
  auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), node, hex ? 16 : 10);
  if (arg.empty() || error != std::errc() || end != arg.data() + arg.size()) return 0;
  return node >= 1 && node <= 255 ? node : 0;
}

namespace {

constexpr int kHeapOverflow = 203;
// Enough for the end's own allocations: the exit chain, the screen dump, the
// log's end line.
constexpr size_t kEndReserve = 256 * 1024;
char* end_reserve = nullptr;

void OnOutOfMemory() {
  // Out of room again on the way out: nothing more can be done safely.
  if (end_reserve == nullptr) std::_Exit(kHeapOverflow);
  delete[] end_reserve;
  end_reserve = nullptr;
  RunError(kHeapOverflow);
}

}  // namespace

void EndOnOutOfMemory() {
  if (end_reserve == nullptr) end_reserve = new char[kEndReserve];
  std::set_new_handler(OnOutOfMemory);
}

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
    pc::RunPlatformLastSteps(code);
  }
  if (program.halt_hook != nullptr) program.halt_hook(code);
  std::fflush(nullptr);
  std::exit(code);
}

// The screen shows the report alone; the sysop's line adds the file and
// the host's reason when a file operation failed.
void RunError(int code) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at 0000:0000", code);
  if (WhereX() != 1) WriteLn();
  WriteLn(Text(line) + ".");
  const std::string file = host::FileFailureFor(code);
  pc::KeepSysopMessage(std::string(line) + (file.empty() ? "." : file));
  pc::SetEndReason("run-time error");
  Halt(code);
}

void ShowSysopMessage(const Text& message) {
  WriteLn(message);
  // Each of its screen lines, as the screen shows its glyphs.
  std::string_view rest = message.View();
  while (!rest.empty()) {
    const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    if (end > 0) pc::KeepSysopMessage(host::Cp437ToUtf8(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

void NoteSessionEnd(const char* reason, int32_t seconds_left) {
  program.end_reason = reason;
  program.written_back = true;
  program.seconds_left = seconds_left;
}

void SetSessionFacts(SessionFacts (*facts)(), const Text& drop_file) {
  program.facts = facts;
  host::SetConsoleFacts(pc::ConsoleFacts);
  std::string path;
  host::ResolveDosName(drop_file, path);
  host::LogForSysop("caller: " + host::Cp437ToUtf8(facts().caller.View()) + ", drop file " +
                    host::DosNameForLog(drop_file, path));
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
