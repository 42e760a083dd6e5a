// The sysop's function keys on the local keyboard, by scan code.
#pragma once

#include <cstdint>

namespace owls {

// Carries out the key; a scan code without a sysop action does nothing.
void RunSysopKey(uint8_t scan);

}  // namespace owls
