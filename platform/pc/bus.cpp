#include "platform/pc/bus.h"

#include <vector>

#include "platform/io.h"
#include "platform/pc/machine.h"

namespace owls::pc {
namespace {

struct Range {
  uint32_t first, end;  // ports first..end-1
  IoDevice device;
};
// Few devices sit on the bus; a short list beats a 64K table.
std::vector<Range> ranges;

const Range* Find(uint16_t port) {
  for (const Range& r : ranges) {
    if (port >= r.first && port < r.end) return &r;
  }
  return nullptr;
}

}  // namespace

void UnmapIo(uint16_t first, uint16_t count) {
  uint32_t end = uint32_t(first) + count;
  std::vector<Range> kept;
  for (const Range& r : ranges) {
    if (r.end <= first || r.first >= end) {
      kept.push_back(r);
      continue;
    }
    if (r.first < first) kept.push_back(Range{r.first, first, r.device});
    if (r.end > end) kept.push_back(Range{end, r.end, r.device});
  }
  ranges.swap(kept);
}

void MapIo(uint16_t first, uint16_t count, IoDevice device) {
  UnmapIo(first, count);
  if (count != 0) ranges.push_back(Range{first, uint32_t(first) + count, device});
}

void ResetBus() { ranges.clear(); }

}  // namespace owls::pc

namespace owls {

uint8_t inp(uint16_t port) {
  pc::ServicePoint();
  const pc::Range* r = pc::Find(port);
  if (r == nullptr || r->device.read == nullptr) return 0xFF;
  return r->device.read(r->device.context, port);
}

void outp(uint16_t port, uint8_t value) {
  const pc::Range* r = pc::Find(port);
  if (r != nullptr && r->device.write != nullptr) r->device.write(r->device.context, port, value);
  pc::ServicePoint();
}

}  // namespace owls
