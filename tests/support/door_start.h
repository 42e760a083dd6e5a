// The machine as the program's start leaves it just before door start-up:
// the test machine, every subsystem at its start, video detected, the port
// interface and the UART driver in place.
#pragma once

#include <cstdint>

#include "platform/host/settings.h"

namespace owls::testing {

// Every door subsystem's record fresh, as at the program's start; a capture
// file a test left open is closed first.
void FreshDoorRecords();

void ResetForDoorStart(const host::Settings& settings = host::Settings(), uint32_t ticks = 0);

}  // namespace owls::testing
