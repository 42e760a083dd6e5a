// The emulated PC's backplane: the I/O bus, the points at which host links
// move bytes and interrupts are delivered, and the reset for tests.
#pragma once

#include <cstdint>

namespace owls::pc {

struct IoDevice {
  void* context = nullptr;
  uint8_t (*read)(void* context, uint16_t port) = nullptr;
  void (*write)(void* context, uint16_t port, uint8_t value) = nullptr;
};

// Ports first..first+count-1 reach the device; unmapped ports read FFh.
void MapIo(uint16_t first, uint16_t count, IoDevice device);
void UnmapIo(uint16_t first, uint16_t count);

// Run at every service point, before interrupts are looked at.
using Pump = void (*)(void* context);
void AddPump(Pump pump, void* context);
void RemovePump(Pump pump, void* context);

// The interrupt controllers: the vector of the highest pending unmasked
// request (which the controller then holds in service), or -1.
void SetInterruptAcknowledge(int (*acknowledge)());

// A service point: pumps run, then, with interrupts enabled, pending requests
// are delivered to their vectors' handlers with interrupts disabled.
void ServicePoint();

// Something changed that a waiting program may care about; a service point
// that finds nothing changed since the last one may let the host sleep.
void NoteActivity();

// Everything back to power-on, for tests.
void ResetMachine();

}  // namespace owls::pc
