#include "platform/pc/bus.h"

#include <array>
#include <memory>

#include "platform/io.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

// Every port access looks here, so the lookup is two loads, no search and no
// test: a port without a device has the one that reads FFh and ignores
// writes. Ports go in pages of 256, and only a page with a device on it is
// ever allocated (two on a usual machine); the others share one page.
constexpr uint32_t kPorts = 0x10000, kPageSize = 256, kPages = kPorts / kPageSize;
using Page = std::array<IoDevice, kPageSize>;

uint8_t ReadNothing(void*, uint16_t) { return 0xFF; }
void WriteNothing(void*, uint16_t, uint8_t) {}
constexpr IoDevice kNoDevice{nullptr, ReadNothing, WriteNothing};

constexpr Page kNoDevices = [] {
  Page p;
  p.fill(kNoDevice);
  return p;
}();

using PageTable = std::array<const Page*, kPages>;
constexpr PageTable kNoPages = [] {
  PageTable t;
  t.fill(&kNoDevices);
  return t;
}();

PageTable pages = kNoPages;
std::unique_ptr<Page> owned[kPages];  // the allocated pages behind `pages`

const IoDevice& Find(uint16_t port) { return (*pages[port / kPageSize])[port % kPageSize]; }

// Ports first..first+count-1 that exist on the bus.
void Fill(uint16_t first, uint16_t count, IoDevice device) {
  if (device.read == nullptr) device.read = ReadNothing;
  if (device.write == nullptr) device.write = WriteNothing;
  const bool none = device.read == ReadNothing && device.write == WriteNothing;
  uint32_t end = uint32_t(first) + count;
  if (end > kPorts) end = kPorts;
  for (uint32_t port = first; port < end; ++port) {
    std::unique_ptr<Page>& page = owned[port / kPageSize];
    if (page == nullptr) {
      if (none) continue;  // nothing there to remove
      page = std::make_unique<Page>(kNoDevices);
      pages[port / kPageSize] = page.get();
    }
    (*page)[port % kPageSize] = device;
  }
}

}  // namespace

void UnmapIo(uint16_t first, uint16_t count) { Fill(first, count, kNoDevice); }

void MapIo(uint16_t first, uint16_t count, IoDevice device) { Fill(first, count, device); }

void ResetBus() {
  pages = kNoPages;
  for (std::unique_ptr<Page>& page : owned) page.reset();
}

}  // namespace owls::pc

namespace owls {

uint8_t inp(uint16_t port) {
  pc::ServicePoint();
  const pc::IoDevice& d = pc::Find(port);
  return d.read(d.context, port);
}

void outp(uint16_t port, uint8_t value) {
  const pc::IoDevice& d = pc::Find(port);
  d.write(d.context, port, value);
  pc::ServicePoint();
}

}  // namespace owls
