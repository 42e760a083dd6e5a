// The host's clocks, as the emulated PC's time-of-day count needs them.
#pragma once

namespace owls::host {

// Seconds since midnight of the local time zone, from the real-time clock.
double SecondsSinceLocalMidnight();
// Seconds from an arbitrary fixed start; never goes back.
double MonotonicSeconds();

}  // namespace owls::host
