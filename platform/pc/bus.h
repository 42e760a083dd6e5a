// The I/O bus behind inp/outp (the map is in machine.h).
#pragma once

namespace owls::pc {

// No device on any port.
void ResetBus();

}  // namespace owls::pc
