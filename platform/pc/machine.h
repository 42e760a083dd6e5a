// The emulated PC: one machine record that owns every piece of its state
// (memory, clock, keyboard, bus, CPU, 8259A pair, UARTs, video BIOS,
// console, heap, idle wait, model, sysop screen) and what it was given from
// outside; the points at which host links move bytes and interrupts are
// delivered.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/cpu.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/idle.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/outside.h"
#include "platform/pc/pic.h"
#include "platform/pc/signal_end.h"
#include "platform/pc/sysop_screen.h"
#include "platform/pc/system_config.h"
#include "platform/pc/uart.h"
#include "platform/pc/video_bios.h"

namespace owls::pc {

// Run at every service point, before interrupts are looked at.
using Pump = void (*)(void* context);

struct ServiceList {
  std::vector<std::pair<Pump, void*>> pumps;
  bool in_service_point = false;
  int points_since_host_visit = 0;
  int host_visit_interval = 1;
};

// A machine as it is made is one at power-on: the test clock at 0, a VGA of
// 25 rows in its text mode with the console on the whole screen, an AT, an
// empty keyboard, the heap all free, interrupts enabled, and on the bus only
// the 8259A pair (asked by the CPU) and the CGA status register; no UART,
// nothing from outside (inert stand-ins, outside.h). Its parts point at each
// other: it stays where it was made.
struct Machine {
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  MemoryBlock memory;
  ClockState clock;
  KeyboardState keyboard;
  Bus bus;
  CpuInterrupts cpu;
  PicPair pics;
  std::array<Uart, kMaxUarts> uarts{};  // a record with no line is free
  ServiceList service;
  VideoState video;
  SystemConfig system;
  ConsoleState console;
  HeapArena heap;
  IdleState idle;
  SysopScreenState sysop_screen;
  Outside outside;
};

// The machine the platform's face (inp, outp, the interrupt flag, the UARTs
// installed) reaches: the program's own, or the one a test uses.
extern Machine* CurrentMachine;
inline Machine& M() { return *CurrentMachine; }
void UseMachine(Machine& machine);

void AddPump(Machine& machine, Pump pump, void* context);
void RemovePump(Machine& machine, Pump pump, void* context);

// Whether a point would ask the controllers for a handler now.
inline bool InterruptDue() {
  const Machine& m = M();
  PairRequest(m.pics);  // where caches are checked, the pair's INT is checked here
  return m.cpu.enabled && *m.cpu.request;
}

// Counts a service point and tells whether it has more to do: visit the
// host, deliver a request or act on an ending signal. Inside a handler or a
// pump a port access or a restore is not another point: the one under way
// finishes its work.
inline bool PointHasWork() {
  ServiceList& service = M().service;
  if (service.in_service_point) return false;
  return ++service.points_since_host_visit >= service.host_visit_interval || InterruptDue() ||
         end_signal != 0;
}

// That work, for a point PointHasWork counted.
void WorkAtPoint();

// A service point: pumps run, then, with interrupts enabled, pending requests
// are delivered to their vectors' handlers with interrupts disabled. Inline:
// every port access is one, and most neither visit the host nor find a
// request, so they only count and look for a signal.
inline void ServicePoint() {
  if (PointHasWork()) WorkAtPoint();
}

// A service point at which the program may be waiting for the host (a tick
// count read, a keyboard test, the idle wait): the host is always visited.
void WaitingPoint();
// At the other points the clock, the pumps and the sysop screen are visited
// every `interval` points, since a port access costs far less than a look at
// the host; interrupts are delivered at every point. PowerOn sets
// kPointsPerHostVisit; a machine as made and the test machine have 1, so
// that a test scripting the host sees it visited at every point.
constexpr int kPointsPerHostVisit = 256;
void SetHostVisitInterval(Machine& machine, int interval);

// Something changed that a waiting program may care about; a service point
// that finds nothing changed since the last one may let the host sleep.
inline void NoteActivity(Machine& m) { ++m.idle.activity; }

}  // namespace owls::pc
