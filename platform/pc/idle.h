// Waiting without burning the host's processor: when the program keeps
// asking for keys or ticks and nothing at all happens, sleep until the next
// tick or host event.
#pragma once

#include <cstdint>
#include <optional>

namespace owls::pc {

struct Machine;

struct IdleState {
  bool sleep = false;  // whether waiting sleeps (OWLS_IDLE=sleep) or spins
  uint64_t activity = 0;
  uint64_t seen = 0;
  int quiet = 0;
  double wake_at = -1;  // monotonic host seconds; negative: no limit asked for
  // The tick the program wakes at, told at activity wake_tick_activity: it
  // holds while nothing else happens.
  bool wake_tick_told = false;
  uint32_t wake_tick = 0;
  uint64_t wake_tick_activity = 0;
};

// Called by the key test and the tick read after their service point.
void IdlePoint(Machine& machine);

// The next sleep ends when the tick count reaches count, rather than a few
// ticks from now, unless anything happens first.
void WakeAtTickCount(IdleState& idle, uint32_t count);
// The tick told, while it still holds: nothing has happened since.
std::optional<uint32_t> ToldWakeTick(const IdleState& idle);

}  // namespace owls::pc
