#include "platform/pc/machine.h"

#include <utility>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/host_clock.h"
#include "platform/host/settings.h"
#include "platform/host/terminal.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/cpu.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/idle.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/signal_end.h"
#include "platform/pc/sysop_screen.h"
#include "platform/pc/system_config.h"
#include "platform/pc/uart.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {
namespace {

std::vector<std::pair<Pump, void*>> pumps;
bool in_service_point = false;

// A port access or a restore inside a handler or a pump is not another
// service point: the one under way finishes its work.
struct ServiceGuard {
  ServiceGuard() { in_service_point = true; }
  ~ServiceGuard() { in_service_point = false; }
};

int points_since_host_visit = 0;
int host_visit_interval = 1;

void VisitHost() {
  points_since_host_visit = 0;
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
  for (size_t i = 0; i < pumps.size(); ++i) pumps[i].first(pumps[i].second);
  if (terminal) DrawSysopScreen(now, false);
}

void Serve(bool visit) {
  {
    ServiceGuard guard;
    if (visit) VisitHost();
    if (DeliverInterrupts()) NoteActivity();
  }
  // Past the guard, so that the exit chain's port accesses still move bytes.
  EndOnSignal();
}

}  // namespace

void AddPump(Pump pump, void* context) { pumps.emplace_back(pump, context); }
void RemovePump(Pump pump, void* context) { std::erase(pumps, std::make_pair(pump, context)); }

void SetHostVisitInterval(int interval) { host_visit_interval = interval < 1 ? 1 : interval; }

// Most points neither visit the host nor find a request: they only count
// and look for a signal.
void ServicePoint() {
  if (in_service_point) return;
  bool visit = ++points_since_host_visit >= host_visit_interval;
  if (visit || InterruptDue()) {
    Serve(visit);
  } else {
    EndOnSignal();
  }
}

void WaitingPoint() {
  if (!in_service_point) Serve(true);
}

void ResetMachine() {
  RemoveAllUarts();  // a chip left from before would hold its interrupt line
  pumps.clear();
  in_service_point = false;
  points_since_host_visit = 0;
  host_visit_interval = 1;
  ResetMemory();
  ResetBus();
  ResetCpu();
  InstallPics();
  ResetClock();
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
