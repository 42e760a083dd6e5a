#include "platform/pc/machine.h"

#include <utility>
#include <vector>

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

}  // namespace

void AddPump(Pump pump, void* context) { pumps.emplace_back(pump, context); }

void RemovePump(Pump pump, void* context) { std::erase(pumps, std::make_pair(pump, context)); }

void ServicePoint() {
  if (in_service_point) return;
  {
    ServiceGuard guard;
    // Host time only when something runs on it.
    bool terminal = host::TerminalOpen();
    double now = (terminal || !TestClockInUse()) ? host::MonotonicSeconds() : 0;
    UpdateTickCount(now);
    for (size_t i = 0; i < pumps.size(); ++i) pumps[i].first(pumps[i].second);
    if (DeliverInterrupts()) NoteActivity();
    if (terminal) DrawSysopScreen(now, false);
  }
  // Past the guard, so that the exit chain's port accesses still move bytes.
  EndOnSignal();
}

void ResetMachine() {
  pumps.clear();
  in_service_point = false;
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
  ConfigureVideo(settings.video, settings.rows);
  ResetConsole();
  QueueKeyText(settings.keys);
  SetIdleSleep(settings.idle_sleep);
  StartHostClock(settings.clock_start_set, settings.clock_start_seconds, settings.clock_rate);
}

}  // namespace owls::pc
