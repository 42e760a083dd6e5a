// The I/O bus behind inp and outp (platform/io.h): each port reaches the
// device mapped there; a port without one reads FFh and ignores writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace owls::pc {

struct IoDevice {
  void* context = nullptr;
  uint8_t (*read)(void* context, uint16_t port) = nullptr;
  void (*write)(void* context, uint16_t port, uint8_t value) = nullptr;
};

// Every port access looks here, so the lookup is two loads, no search and no
// test: a port without a device has the one that reads FFh and ignores
// writes. Ports go in pages of 256, and only a page with a device on it is
// ever allocated (two on a usual machine); the others share one page.
struct Bus {
  static constexpr uint32_t kPorts = 0x10000, kPageSize = 256, kPages = kPorts / kPageSize;
  using Page = std::array<IoDevice, kPageSize>;

  Bus();
  const IoDevice& Find(uint16_t port) const { return (*pages[port / kPageSize])[port % kPageSize]; }

  std::array<const Page*, kPages> pages;
  std::unique_ptr<Page> owned[kPages];  // the allocated pages behind `pages`
};

// Ports first..first+count-1 reach the device; unmapped ports read FFh.
void MapIo(Bus& bus, uint16_t first, uint16_t count, IoDevice device);
void UnmapIo(Bus& bus, uint16_t first, uint16_t count);

}  // namespace owls::pc
