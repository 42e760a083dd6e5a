#include "platform/pc/machine.h"

#include <memory>
#include <utility>

#include "platform/host/console.h"
#include "platform/host/host_clock.h"
#include "platform/host/settings.h"
#include "platform/host/terminal.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/idle.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/signal_end.h"
#include "platform/pc/sysop_screen.h"
#include "platform/pc/system_config.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

int AcknowledgePics(void* pics) { return AcknowledgeInterrupt(*static_cast<PicPair*>(pics)); }

// The program's machine; a test may use one of its own.
Machine program_machine;

// A port access or a restore inside a handler or a pump is not another
// service point: the one under way finishes its work.
struct ServiceGuard {
  explicit ServiceGuard(ServiceList& s) : service(s) { service.in_service_point = true; }
  ~ServiceGuard() { service.in_service_point = false; }
  ServiceList& service;
};

[[gnu::noinline]] void VisitHost(ServiceList& service) {
  service.points_since_host_visit = 0;
  // Host time only when something runs on it.
  bool terminal = host::TerminalOpen();
  double now = (terminal || !TestClockInUse()) ? host::MonotonicSeconds() : 0;
  if (now >= host::console_look_at.load(std::memory_order_relaxed)) {
    const host::ConsoleNews news = host::ServeConsole(now);
    // A console that attached now is shown the whole screen at once.
    if (news.attached) ResetSysopScreen();
    // Its keys, read off the socket just now, are work for a waiting program.
    if (news.input) FeedKeyboard();
    terminal = host::TerminalOpen();
  }
  UpdateTickCount(now);
  for (size_t i = 0; i < service.pumps.size(); ++i) {
    service.pumps[i].first(service.pumps[i].second);
  }
  if (terminal) DrawSysopScreen(now, false);
}

void Serve(bool visit) {
  {
    Machine& m = M();
    ServiceGuard guard(m.service);
    if (visit) VisitHost(m.service);
    if (DeliverInterrupts(m.cpu)) NoteActivity();
  }
  // Past the guard, so that the exit chain's port accesses still move bytes.
  EndOnSignal();
}

}  // namespace

Machine* CurrentMachine = &program_machine;

Machine::Machine() {
  InstallPics(pics, bus);
  SetInterruptAcknowledge(cpu, AcknowledgePics, &pics, &pics.request);
}

void UseMachine(Machine& machine) { CurrentMachine = &machine; }

uint8_t* MemoryBytes() { return M().memory.bytes; }

void AddPump(Pump pump, void* context) { M().service.pumps.emplace_back(pump, context); }
void RemovePump(Pump pump, void* context) {
  std::erase(M().service.pumps, std::make_pair(pump, context));
}

void SetHostVisitInterval(int interval) {
  M().service.host_visit_interval = interval < 1 ? 1 : interval;
}

void ServeAtPoint(bool visit) { Serve(visit); }

void WaitingPoint() {
  if (!M().service.in_service_point) Serve(true);
}

void ResetMachine() {
  Machine& m = M();
  RemoveAllUarts();  // their lines learn nothing more of this machine
  std::destroy_at(&m);
  std::construct_at(&m);
  ResetVideoBios();
  ResetSystemConfig();
  ResetKeyboard();
  ResetHeap();
  ResetIdle();
  ResetSysopScreen();
  ResetConsole();
}

void PowerOn(const host::Settings& settings) {
  ResetMachine();
  SetHostVisitInterval(kPointsPerHostVisit);
  ConfigureVideo(settings.video, settings.rows);
  ResetConsole();
  QueueKeyText(settings.keys);
  SetIdleSleep(settings.idle_sleep);
  StartHostClock(settings.clock_start_set, settings.clock_start_seconds, settings.clock_rate);
}

}  // namespace owls::pc
