#include "platform/pc/machine.h"

#include <utility>

#include "platform/pc/signal_end.h"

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

[[gnu::noinline]] void VisitHost(Machine& m) {
  const Outside& outside = m.outside;
  m.service.points_since_host_visit = 0;
  // Host time only when something runs on it.
  const bool shown = outside.screen.open(outside.screen.context);
  const double now =
      (shown || !m.clock.test) ? outside.clock.monotonic_seconds(outside.clock.context) : 0;
  const ScreenNews news = outside.screen.news(outside.screen.context, now);
  // A viewer that came now is shown the whole screen at once.
  if (news.attached) m.sysop_screen = {};
  // Its keys, read just now, are work for a waiting program.
  if (news.input) FeedKeyboard(m);
  UpdateTickCount(m, now);
  for (size_t i = 0; i < m.service.pumps.size(); ++i) {
    m.service.pumps[i].first(m.service.pumps[i].second);
  }
  DrawSysopScreen(m, now, false);
}

void Serve(bool visit) {
  {
    Machine& m = M();
    ServiceGuard guard(m.service);
    if (visit) VisitHost(m);
    if (DeliverInterrupts(m.cpu)) NoteActivity(m);
  }
  // Past the guard, so that the exit chain's port accesses still move bytes.
  EndOnSignal();
}

}  // namespace

Machine* CurrentMachine = &program_machine;

Machine::Machine() {
  InstallPics(pics, bus);
  SetInterruptAcknowledge(cpu, AcknowledgePics, &pics, &pics.request);
  ConfigureVideo(*this, Video::kVga, 25);
  StartConsole(*this);
  SetMachineModel(*this, kModelAt, 0x01, true);
  EmptyKeyboardBuffer(*this);
}

void UseMachine(Machine& machine) { CurrentMachine = &machine; }

uint8_t* MemoryBytes() { return M().memory.bytes; }

void AddPump(Machine& m, Pump pump, void* context) { m.service.pumps.emplace_back(pump, context); }
void RemovePump(Machine& m, Pump pump, void* context) {
  std::erase(m.service.pumps, std::make_pair(pump, context));
}

void SetHostVisitInterval(Machine& m, int interval) {
  m.service.host_visit_interval = interval < 1 ? 1 : interval;
}

void WorkAtPoint() {
  const ServiceList& service = M().service;
  const bool visit = service.points_since_host_visit >= service.host_visit_interval;
  if (visit || InterruptDue()) {
    Serve(visit);
  } else {
    EndOnSignal();
  }
}

void WaitingPoint() {
  if (!M().service.in_service_point) Serve(true);
}

}  // namespace owls::pc
