// The host's clocks, as the emulated PC's time-of-day count needs them.
#pragma once

namespace owls::host {

// Local wall-clock time of day, 0 up to 86400.
double SecondsSinceLocalMidnight();
// A clock that never jumps, for measuring intervals.
double MonotonicSeconds();

}  // namespace owls::host
