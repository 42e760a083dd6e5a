#include "platform/program.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/signal_end.h"

namespace owls::pc {
namespace {

struct ProgramState {
  std::vector<std::string> args;
  std::vector<ExitStep> steps;
  // Index of the first step not yet started. Halt moves it on before the call, so a step that
  // calls Halt is not run again.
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
ProgramHost program_host;

// A noted reason wins over the code; without one, 1 gives "bad setting" and 0 "normal end".
std::string EndReason(int code) {
  if (!program.end_reason.empty()) return program.end_reason;
  return code == 1 ? "bad setting" : "normal end";
}

}  // namespace

void SetProgramHost(const ProgramHost& host) { program_host = host; }

bool CurrentSessionFacts(SessionFacts& facts) {
  if (program.facts == nullptr) return false;
  facts = program.facts();
  return true;
}

void KeepSysopMessage(std::string_view line) {
  if (program_host.keep_message != nullptr) program_host.keep_message(line);
}
void SetEndReason(const std::string& reason) { program.end_reason = reason; }

// Takes decimal, or hex after a dollar sign: "$1F" gives 31. Trailing characters, overflow or a
// value outside 1 to 255 give 0.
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

// True from the start of Halt, so the exit steps already see it.
bool ProgramEnding() { return program.ending; }
void SetHaltHook(void (*hook)(int code)) { program.halt_hook = hook; }
void SetCommandLine(const std::vector<std::string>& args) { program.args = args; }
void ResetProgram() { program = {}; }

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
    if (pc::program_host.last_steps != nullptr) {
      pc::program_host.last_steps(
          {code, pc::EndReason(code), program.written_back, program.seconds_left});
    }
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
  const std::string file =
      pc::program_host.file_failure != nullptr ? pc::program_host.file_failure(code) : "";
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
    if (end > 0 && pc::program_host.keep_screen_line != nullptr) {
      pc::program_host.keep_screen_line(rest.substr(0, end));
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

// The seconds are logged only because written_back is set here. A later RunError replaces the
// reason but not the seconds.
void NoteSessionEnd(const char* reason, int32_t seconds_left) {
  program.end_reason = reason;
  program.written_back = true;
  program.seconds_left = seconds_left;
}

void SetSessionFacts(SessionFacts (*facts)(), const Text& drop_file) {
  program.facts = facts;
  if (pc::program_host.session_known != nullptr) pc::program_host.session_known(facts(), drop_file);
}

// The program's own name is not counted, and an empty list gives 0 rather than -1.
int ParamCount() { return program.args.empty() ? 0 : int(program.args.size()) - 1; }

Text ParamStr(int i) {
  if (i < 0 || i >= int(program.args.size())) return Text();
  return Text(std::string_view(program.args[i]));
}

Text GetEnv(const char* name) {
  // Null when unset, which must not reach Text, as its constructor takes the string's length.
  const char* value = std::getenv(name);
  return value == nullptr ? Text() : Text(value);
}

}  // namespace owls
