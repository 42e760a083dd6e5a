// Byte I/O to the emulated PC's ports, in pc/bus.cpp beside the bus it
// reaches. A port with no device reads FFh.
#pragma once

#include <cstdint>

namespace owls {

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

}  // namespace owls
