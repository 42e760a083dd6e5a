// Waiting without burning the host's processor: when the program keeps
// asking for keys or ticks and nothing at all happens, sleep until the next
// tick or host event.
#pragma once

#include <cstdint>
#include <optional>

namespace owls::pc {

// Whether waiting sleeps (OWLS_IDLE=sleep) or spins.
void SetIdleSleep(bool sleep);

// Called by the key test and the tick read after their service point.
void IdlePoint();

// The next sleep ends when the tick count reaches count, rather than a few
// ticks from now, unless anything happens first.
void WakeAtTickCount(uint32_t count);
// The tick told, while it still holds: nothing has happened since.
std::optional<uint32_t> ToldWakeTick();

void ResetIdle();

}  // namespace owls::pc
