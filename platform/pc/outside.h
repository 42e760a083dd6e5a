// What the machine needs from outside it, besides each UART's serial line
// (serial_line.h) and the ending signal's flag (signal_end.h): a clock, a
// wait for events, a key source and a screen sink. Plain records of function
// pointers and a context, installed by the wiring room (platform/start.cpp);
// a machine as it is made has inert ones (no time passes, no key comes,
// nothing is drawn), which is what a test machine wants. None is on the path
// of a port access or of an uneventful service point.
#pragma once

#include <cstdint>
#include <vector>

namespace owls::pc {

struct TimeSource {
  void* context = nullptr;
  // Seconds from an arbitrary fixed start; never goes back.
  double (*monotonic_seconds)(void*) = [](void*) { return 0.0; };
  // Seconds since local midnight, from the real-time clock.
  double (*seconds_since_local_midnight)(void*) = [](void*) { return 0.0; };
};

// The rates a host clock may drive the time-of-day count at (OWLS_CLOCK). A
// wait is told whole milliseconds and may end up to one late; the door acts
// on whole seconds of its own, 18 ticks at the fewest. Above the highest
// rate a millisecond would be a whole door second, so a limit could fire a
// second late and the end of the time write back less than none. Below the
// lowest, a day of ticks (the longest a wait is asked to last) would be more
// milliseconds than a wait can be told. Checked against the count in clock.cpp.
constexpr double kMinClockRate = 0.05;
constexpr double kMaxClockRate = 988;

struct EventWait {
  void* context = nullptr;
  // Sends what the serial lines have gathered, as far as the host takes it.
  void (*flush)(void*) = [](void*) {};
  // Returns when the host has something for the machine, or after
  // timeout_ms milliseconds.
  void (*wait)(void*, int timeout_ms) = [](void*, int) {};
};

struct KeySource {
  void* context = nullptr;
  // Keys typed since the last call, as BIOS keys (scan code << 8 | ASCII).
  void (*take_keys)(void*, std::vector<uint16_t>& keys) = [](void*, std::vector<uint16_t>&) {};
};

// The emulated screen as the sysop's terminal and the screen dump take it.
struct ScreenImage {
  const uint8_t* cells = nullptr;  // character, attribute; row by row
  int rows = 25;
  int cols = 80;
  int cursor_row = 0;  // 0-based
  int cursor_col = 0;
  bool cursor_visible = true;
};

// What a host visit found besides time: a viewer that came (the whole
// screen is to be drawn) and keys that arrived.
struct ScreenNews {
  bool attached = false;
  bool input = false;
};

struct ScreenSink {
  void* context = nullptr;
  // Whether anything shows the screen now.
  bool (*open)(void*) = [](void*) { return false; };
  // Redraws what changed since the last draw, and the cursor.
  void (*draw)(void*, const ScreenImage& image) = [](void*, const ScreenImage&) {};
  // Asked at every host visit, with the host time when the visit read it.
  ScreenNews (*news)(void*, double now) = [](void*, double) { return ScreenNews{}; };
};

struct Outside {
  TimeSource clock;
  EventWait events;
  KeySource keys;
  ScreenSink screen;
};

}  // namespace owls::pc
