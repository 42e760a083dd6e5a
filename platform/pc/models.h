// Which parts a machine is built with: the UART model of each port and the
// video adapter. The settings name them and the machine is built with them,
// so the host includes this header and nothing of the chips behind it.
#pragma once

#include <cstdint>

namespace owls::pc {

// 8250B: no scratch register. 16450: scratch, no FIFO. 16550: the FIFO bits
// of IIR read 10 when enabled, no FIFO in use. 16550A: 16-byte FIFOs.
enum class UartModel : uint8_t { k8250B, k16450, k16550, k16550A };

enum class Video { kVga, kEga, kEgaMono, kMcga, kCga, kMono };

}  // namespace owls::pc
