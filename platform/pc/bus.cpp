/*
 * Sends each port access through a table of 256-port pages to the read or write function mapped
 * there. The pages start out as one shared page of devices that do nothing, and mapping a device
 * swaps in a private copy of it. Pending work runs before a read takes its value, but after a
 * write has reached its device.
 */
#include "platform/pc/bus.h"

#include "platform/io.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

uint8_t ReadNothing(void*, uint16_t) { return 0xFF; }
void WriteNothing(void*, uint16_t, uint8_t) {}
constexpr IoDevice kNoDevice{nullptr, ReadNothing, WriteNothing};

constexpr Bus::Page kNoDevices = [] {
  Bus::Page p;
  p.fill(kNoDevice);
  return p;
}();

// Ports first..first+count-1 that exist on the bus.
void Fill(Bus& bus, uint16_t first, uint16_t count, IoDevice device) {
  // A missing half gets the do-nothing function, so Read and outp can call through the pointer
  // untested.
  if (device.read == nullptr) device.read = ReadNothing;
  if (device.write == nullptr) device.write = WriteNothing;
  const bool none = device.read == ReadNothing && device.write == WriteNothing;
  // The end needs more than 16 bits: FFF0h plus 20h gives 10010h, cut here to 10000h, instead of
  // wrapping to low ports.
  uint32_t end = uint32_t(first) + count;
  if (end > Bus::kPorts) end = Bus::kPorts;
  for (uint32_t port = first; port < end; ++port) {
    std::unique_ptr<Bus::Page>& page = bus.owned[port / Bus::kPageSize];
    if (page == nullptr) {
      if (none) continue;  // nothing there to remove
      page = std::make_unique<Bus::Page>(kNoDevices);
      bus.pages[port / Bus::kPageSize] = page.get();
    }
    (*page)[port % Bus::kPageSize] = device;
  }
}

}  // namespace

Bus::Bus() { pages.fill(&kNoDevices); }

void UnmapIo(Bus& bus, uint16_t first, uint16_t count) { Fill(bus, first, count, kNoDevice); }

void MapIo(Bus& bus, uint16_t first, uint16_t count, IoDevice device) {
  Fill(bus, first, count, device);
}

}  // namespace owls::pc

namespace owls {
namespace {

uint8_t Read(uint16_t port) {
  const pc::IoDevice& d = pc::M().bus.Find(port);
  return d.read(d.context, port);
}

// Apart, so that the common read keeps nothing across a call.
[[gnu::noinline]] uint8_t ReadAfterWork(uint16_t port) {
  pc::WorkAtPoint();
  return Read(port);
}

}  // namespace

uint8_t inp(uint16_t port) {
  if (pc::PointHasWork()) [[unlikely]]
    return ReadAfterWork(port);
  return Read(port);
}

void outp(uint16_t port, uint8_t value) {
  const pc::IoDevice& d = pc::M().bus.Find(port);
  d.write(d.context, port, value);
  pc::ServicePoint();
}

}  // namespace owls
