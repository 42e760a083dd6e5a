#include "platform/pc/bus.h"

#include <array>
#include <memory>

#include "platform/io.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

// Every port access looks here, so the lookup is two loads and no search.
// Ports go in pages of 256, and only a page with a device on it is ever
// allocated (two on a usual machine), which keeps the table small.
constexpr uint32_t kPorts = 0x10000, kPageSize = 256;
using Page = std::array<IoDevice, kPageSize>;
std::unique_ptr<Page> pages[kPorts / kPageSize];

const IoDevice* Find(uint16_t port) {
  const Page* page = pages[port / kPageSize].get();
  return page == nullptr ? nullptr : &(*page)[port % kPageSize];
}

// Ports first..first+count-1 that exist on the bus.
void Fill(uint16_t first, uint16_t count, const IoDevice& device) {
  uint32_t end = uint32_t(first) + count;
  if (end > kPorts) end = kPorts;
  for (uint32_t port = first; port < end; ++port) {
    std::unique_ptr<Page>& page = pages[port / kPageSize];
    if (page == nullptr) {
      if (device.read == nullptr && device.write == nullptr) continue;  // nothing to remove
      page = std::make_unique<Page>();
    }
    (*page)[port % kPageSize] = device;
  }
}

}  // namespace

void UnmapIo(uint16_t first, uint16_t count) { Fill(first, count, IoDevice{}); }

void MapIo(uint16_t first, uint16_t count, IoDevice device) { Fill(first, count, device); }

void ResetBus() {
  for (std::unique_ptr<Page>& page : pages) page.reset();
}

}  // namespace owls::pc

namespace owls {

uint8_t inp(uint16_t port) {
  pc::ServicePoint();
  const pc::IoDevice* d = pc::Find(port);
  if (d == nullptr || d->read == nullptr) return 0xFF;
  return d->read(d->context, port);
}

void outp(uint16_t port, uint8_t value) {
  const pc::IoDevice* d = pc::Find(port);
  if (d != nullptr && d->write != nullptr) d->write(d->context, port, value);
  pc::ServicePoint();
}

}  // namespace owls
