// A real serial device (or a pty) as the caller's line. FdLink moves the
// bytes; this sets the speed and format the driver programs, drives DTR, RTS
// and break, reads CTS, DSR, DCD and RI, and puts the device's own settings
// back at the end.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/host/links/fd_link.h"

namespace owls::host {

class DeviceLink : public FdLink {
 public:
  // fd: the device at path, open non-blocking; original and original_lines
  // (TIOCM_* bits, -1 when it has none: a pty): its settings as found.
  DeviceLink(int fd, std::string path, const termios& original, int original_lines);
  ~DeviceLink() override;

  uint8_t ModemLines() override;
  void SetControl(uint8_t lines, bool break_on) override;
  void SetFormat(uint16_t divisor, uint8_t lcr) override;
  void Pump() override;
  // Puts back the device's termios, DTR and RTS, through a fresh descriptor
  // when a hang-up killed this one.
  void Close(double deadline) override;

 private:
  // Waits (bounded by the time the queue needs) for the device to send it.
  void Drain(double deadline) override;
  void PollLines();
  // Puts back what was found on fd; false when fd is dead (a hang-up).
  bool RestoreOn(int fd);

  int fd_;
  std::string path_;
  termios original_;
  int original_lines_;
  bool has_lines_;  // a real port; a pty has no modem lines
  int lines_ = 0;   // the last TIOCMGET
  double next_poll_ = 0;
  bool break_on_ = false;
  double bps_ = 9600;  // as set, for the drain at the end
};

// The c_cflag bits among kFormatFlags that a line control value asks for:
// data bits, stop bits, parity (mark and space through CMSPAR).
constexpr tcflag_t kFormatFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
tcflag_t FormatFlags(uint8_t lcr);

}  // namespace owls::host
