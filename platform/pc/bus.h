// The I/O bus behind inp and outp (platform/io.h): each port reaches the
// device mapped there; a port without one reads FFh and ignores writes.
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

// No device on any port.
void ResetBus();

}  // namespace owls::pc
