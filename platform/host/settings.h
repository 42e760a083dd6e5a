// The wiring to the real world, read from OWLS_* environment variables and
// checked once at start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/models.h"

namespace owls::host {

// The machine's own kinds: the settings choose the parts it is built with.
using pc::UartModel;
using pc::Video;

struct LineSetting {
  enum class Kind { kNone, kStdio, kFd, kConnect, kListen, kDevice } kind = Kind::kNone;
  int fd = -1;       // fd:N
  std::string host;  // connect:, listen:
  uint16_t port = 0;
  std::string path;  // a serial device
  bool telnet = false, utf8 = false, paced = false;
  UartModel uart = UartModel::k16550A;
  int base = -1;  // -1: the driver's default address for the port
  int irq = -1;
  std::string given;  // the value as set, options and all, for the log
};

struct Settings {
  LineSetting com[8];
  enum class Screen { kAuto, kTty, kNone, kSocket } screen = Screen::kAuto;
  std::string screen_socket;  // socket:PATH
  std::string screen_dump;
  std::string log;        // OWLS_LOG
  std::string drive[26];  // OWLS_DRIVE_A..Z; A and B stay empty
  Video video = Video::kVga;
  int rows = 25;
  bool clock_start_set = false;
  uint32_t clock_start_seconds = 0;  // time of day
  double clock_rate = 1.0;
  std::string keys;  // decoded: bytes, with 0 followed by a scan code for an extended key
  bool idle_sleep = true;
};

// Reads and checks every setting; on a bad value returns false with one line
// that names the setting and says why.
bool LoadSettings(Settings& out, std::string& error);
const Settings& CurrentSettings();
void SetCurrentSettings(const Settings& s);

// OWLS_COMn values: "stdio", "fd:N", "connect:HOST:PORT", "listen:HOST:PORT",
// a device path; then ",telnet", ",utf8", ",paced", ",uart=...", ",base=HEX", ",irq=N".
bool ParseLineSetting(std::string_view value, LineSetting& out, std::string& why);

}  // namespace owls::host
