/*
 * Runs a door session whose input comes from a script. StartSession makes a fresh machine, writes
 * the records to the board, runs door start-up with a UART on the scripted line, and then puts two
 * wrappers over the port's functions. After that, a read of the modem status first runs one script
 * step, and a look for a character may move the clock. The steps, the wrappers and InputSession
 * share one caller at file scope, so one session can run at a time, and Script and TakeSent need
 * StartSession before them.
 */
#include "tests/support/input_session.h"

#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include "comm/port.h"
#include "comm/timer.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/writer.h"
#include "platform/console.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/uart.h"
#include "tests/support/door_start.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace owls::testing {

namespace {

// The caller on the line of COM1, and what happens before each poll.
struct Caller {
  ScriptedLine line;
  std::deque<PollStep> script;
  bool tick_while_empty = false;
  bool hang_up_after_script = false;
  // The port's own functions, kept so that the wrappers can pass the call on.
  uint8_t (*read_modem_status)(PortRef) = nullptr;
  bool (*char_ready)(PortRef) = nullptr;
};
Caller* caller = nullptr;

// A poll looks at the carrier first: the next step happens just before.
uint8_t ReadModemStatus(PortRef port) {
  if (!caller->script.empty()) {
    // Taken off the queue before it runs, so StepsLeft no longer counts a step that is running.
    PollStep step = std::move(caller->script.front());
    caller->script.pop_front();
    step();
  } else if (caller->hang_up_after_script) {
    caller->line.HangUp();
  }
  return caller->read_modem_status(port);
}

bool CharReady(PortRef port) {
  bool ready = caller->char_ready(port);
  // The answer was fetched before the clock moves, so the tick shows from the next look on.
  if (!ready && caller->tick_while_empty) AdvanceTicks(1);
  return ready;
}

std::string DropName(const TempBoard& board) {
  return "NODE" + std::to_string(board.Node()) + "/TNDOOR." + std::to_string(board.Node());
}

}  // namespace

PollStep Remote(std::string_view bytes) {
  // Copied, since the step runs later, when the view's bytes may be gone.
  std::string b(bytes);
  return [b] { caller->line.Type(b); };
}

PollStep Local(std::string_view keys) {
  std::string k(keys);
  return [k] { PushKeys(k); };
}

PollStep Extended(uint8_t scan) {
  return [scan] { PushExtendedKey(scan); };
}

PollStep Ticks(uint32_t n) {
  return [n] { AdvanceTicks(n); };
}

PollStep HangUp() {
  return [] { caller->line.HangUp(); };
}

InputSession::InputSession() {
  config = MakeConfig(board_.Node());
  drop = MakeDrop();
  drop.StatusLineOn = 0;
  drop.LocalMode = 0;
}

InputSession::~InputSession() {
  // The machine goes first because its UART points at caller->line. The capture file is closed
  // before the record that holds its handle is cleared.
  FreshMachine();
  CloseLeftOpen(Session.CaptureFile);
  Session = {};
  delete caller;
  caller = nullptr;
}

void InputSession::StartSession(uint32_t clock_ticks) {
  FreshMachine();
  delete caller;
  caller = new Caller();
  caller->tick_while_empty = tick_while_empty_;
  caller->hang_up_after_script = hang_up_after_script_;
  ResetForDoorStart(host::Settings(), clock_ticks);
  board_.Enter();
  board_.WriteConfig(config);
  board_.WriteDrop(drop);
  pc::SetCommandLine({"OWLS", std::to_string(board_.Node()), "10"});
  pc::InstallUart(pc::M(), 0x3F8, 4, pc::UartModel::k16550A, &caller->line);
  // A halt with code 0 counts as a failure too: HaltCode is empty only when DoorInit returns.
  if (HaltCode([] { DoorInit(); })) throw std::runtime_error("door start-up failed");

  // Saved before the wrappers go in; the other way round they would call themselves.
  caller->read_modem_status = PortInterface.PortOps.ReadModemStatus;
  caller->char_ready = PortInterface.PortOps.CharReady;
  PortInterface.PortOps.ReadModemStatus = ReadModemStatus;
  PortInterface.PortOps.CharReady = CharReady;
  // Output starts at the top of the window.
  GotoXY(1, 1);
  Writer.TrackedColumn = 1;
  Writer.TrackedRow = FlagOn(Session.Drop.StatusLineOn) ? 3 : 1;
  // Drops what start-up sent, so a test's first TakeSent holds its own output.
  TakeSent();
}

void InputSession::Script(std::initializer_list<PollStep> steps) {
  caller->script.insert(caller->script.end(), steps.begin(), steps.end());
}

size_t InputSession::StepsLeft() const { return caller->script.size(); }
size_t InputSession::RemoteWaiting() const {
  return caller->line.Waiting() + (Session.Port != nullptr ? Session.Port->InCount : 0);
}
void InputSession::TickWhileLineEmpty(bool on) {
  // Remembered for the next StartSession, and passed to a caller already there.
  tick_while_empty_ = on;
  if (caller != nullptr) caller->tick_while_empty = on;
}

void InputSession::HangUpAfterScript(bool on) {
  hang_up_after_script_ = on;
  if (caller != nullptr) caller->hang_up_after_script = on;
}

std::string InputSession::TakeSent() {
  if (Session.Port != nullptr) DrainOutput(Session.Port, 100);
  return caller->line.TakeSent();
}

std::optional<int> InputSession::Halts(const std::function<void()>& body) {
  // StartSession left a drop file here; without it, WrittenDrop can read only one that body wrote.
  std::filesystem::remove(board_.Path(DropName(board_)));
  return HaltCode(body);
}

DropRecord InputSession::WrittenDrop() const {
  std::string bytes = board_.ReadBytes(DropName(board_));
  if (bytes.size() != sizeof(DropRecord)) throw std::runtime_error("drop file of a wrong size");
  DropRecord d;
  std::memcpy(&d, bytes.data(), sizeof d);
  return d;
}

}  // namespace owls::testing
