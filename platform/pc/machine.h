// The emulated PC: one machine record that owns its memory, clock and
// keyboard state, its bus, its CPU's interrupt state, the 8259A pair, the
// UARTs and the service list; the points at which host links move bytes and
// interrupts are delivered; power-on, and the reset for tests.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/signal_end.h"
#include "platform/pc/uart.h"

namespace owls::host {
struct Settings;
}

namespace owls::pc {

// Run at every service point, before interrupts are looked at.
using Pump = void (*)(void* context);

struct ServiceList {
  std::vector<std::pair<Pump, void*>> pumps;
  bool in_service_point = false;
  int points_since_host_visit = 0;
  int host_visit_interval = 1;
};

// A machine as it is made: memory all zero, the test clock at 0, the 8259A
// pair on the bus and asked by the CPU, interrupts enabled, no UART (the
// reset and power-on lay out the BIOS data and the rest). Its parts point at
// each other: it stays where it was made.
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
};

// The machine the platform's face (inp, outp, the interrupt flag, the UARTs
// installed) reaches: the program's own, or the one a test uses.
extern Machine* CurrentMachine;
inline Machine& M() { return *CurrentMachine; }
void UseMachine(Machine& machine);

void AddPump(Pump pump, void* context);
void RemovePump(Pump pump, void* context);

// Whether a point would run a handler now.
inline bool InterruptDue() { return M().cpu.enabled && *M().cpu.request; }

// The work of a point that visits the host or has a request to deliver.
void ServeAtPoint(bool visit);

// A service point: pumps run, then, with interrupts enabled, pending requests
// are delivered to their vectors' handlers with interrupts disabled. Inline:
// every port access is one, and most neither visit the host nor find a
// request, so they only count and look for a signal.
inline void ServicePoint() {
  ServiceList& service = M().service;
  if (service.in_service_point) return;
  bool visit = ++service.points_since_host_visit >= service.host_visit_interval;
  if (visit || InterruptDue()) {
    ServeAtPoint(visit);
  } else {
    EndOnSignal();
  }
}

// A service point at which the program may be waiting for the host (a tick
// count read, a keyboard test, the idle wait): the host is always visited.
void WaitingPoint();
// At the other points the clock, the pumps and the sysop screen are visited
// every `interval` points, since a port access costs far less than a look at
// the host; interrupts are delivered at every point. PowerOn sets
// kPointsPerHostVisit; ResetMachine and the test machine set 1, so that a
// test scripting the host sees it visited at every point.
constexpr int kPointsPerHostVisit = 256;
void SetHostVisitInterval(int interval);

// Something changed that a waiting program may care about; a service point
// that finds nothing changed since the last one may let the host sleep.
void NoteActivity();

// A sleeping wait ends no later than this many host seconds from now (a
// paced line that has a byte due, say); forgotten after the next sleep.
void WakeWithin(double seconds);

// Everything back to power-on, for tests: a fresh machine in place of the
// current one (its UARTs gone), a VGA of 25 rows, an AT, the test
// clock at 0, empty keyboard, free heap, interrupts enabled, and on the bus
// only the 8259A pair and the CGA status register of a colour adapter.
void ResetMachine();

// Power-on for a run: ResetMachine, then the adapter and rows, the keys, the
// idle mode and the host clock from the settings.
void PowerOn(const host::Settings& settings);

}  // namespace owls::pc
