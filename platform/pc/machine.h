// The emulated PC's backplane: the points at which host links move bytes and
// interrupts are delivered, power-on, and the reset for tests. The I/O bus
// is in bus.h.
#pragma once

namespace owls::host {
struct Settings;
}

namespace owls::pc {

// Run at every service point, before interrupts are looked at.
using Pump = void (*)(void* context);
void AddPump(Pump pump, void* context);
void RemovePump(Pump pump, void* context);

// The interrupt controllers: the vector of the highest pending unmasked
// request (which the controller then holds in service), or -1. Controllers
// that keep their output to the CPU in `request` are asked only while it is
// true, so that a point with nothing requested costs one load; without it
// they are asked at every point.
void SetInterruptAcknowledge(int (*acknowledge)(), const bool* request = nullptr);

// A service point: pumps run, then, with interrupts enabled, pending requests
// are delivered to their vectors' handlers with interrupts disabled.
void ServicePoint();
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

// Everything back to power-on, for tests: a VGA of 25 rows, an AT, the test
// clock at 0, empty keyboard, free heap, interrupts enabled, and on the bus
// only the 8259A pair and the CGA status register of a colour adapter.
void ResetMachine();

// Power-on for a run: ResetMachine, then the adapter and rows, the keys, the
// idle mode and the host clock from the settings.
void PowerOn(const host::Settings& settings);

}  // namespace owls::pc
