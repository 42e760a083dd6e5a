#include "platform/host/links/device_link.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"
#include "platform/host/sysop_note.h"

namespace owls::host {

namespace {

// Modem lines change slowly; one look this often spares a system call at
// every service point.
constexpr double kLinePollSeconds = 0.01;
// A speed this close to the programmed one is that speed (1047 for 110 bps).
constexpr double kSpeedTolerance = 0.01;
// The longest character on the line: start, 8 data, parity, 2 stop bits.
constexpr double kBitsPerCharacter = 12;

struct HostSpeed {
  double bps;
  speed_t code;
};
constexpr HostSpeed kHostSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134.5, B134},   {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The host speed nearest (by ratio) to what the divisor gives; the UART
// takes 0 as 65536.
const HostSpeed& NearestSpeed(double bps) {
  const HostSpeed* best = &kHostSpeeds[0];
  for (const HostSpeed& s : kHostSpeeds) {
    if (std::fabs(std::log(s.bps / bps)) < std::fabs(std::log(best->bps / bps))) best = &s;
  }
  return *best;
}

// Raw, receiver on, carrier watched, 9600 8N1 as the emulated UART starts;
// the sysop's own choice of hardware flow control (crtscts) is kept. The
// host's own XON/XOFF would put bytes on the caller's line, so it is off.
void MakeRaw(int fd, const termios& original) {
  termios t = original;
  cfmakeraw(&t);
  t.c_iflag &= ~(IXOFF | IXANY | INPCK);
  t.c_cflag = (t.c_cflag & ~(CLOCAL | kFormatFlags)) | CREAD | FormatFlags(0x03);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
}

// DTR and RTS as lines asks for, as TIOCM_* bits turned on and off.
void DriveLines(int fd, int lines) {
  int on = lines & (TIOCM_DTR | TIOCM_RTS);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  if (on) ioctl(fd, TIOCMBIS, &on);
  if (off) ioctl(fd, TIOCMBIC, &off);
}

}  // namespace

DeviceLink::DeviceLink(int fd, std::string path, const termios& original, int original_lines)
    : FdLink(fd, fd, false),
      fd_(fd),
      path_(std::move(path)),
      original_(original),
      original_lines_(original_lines),
      has_lines_(original_lines >= 0),
      lines_(std::max(original_lines, 0)) {
  MakeRaw(fd_, original_);
  SetControl(pc::kLineDtr | pc::kLineRts, false);
  PollLines();
}

DeviceLink::~DeviceLink() { Close(MonotonicSeconds()); }

uint8_t DeviceLink::ModemLines() {
  // A pty has no modem lines: FdLink's, high while the other end is open.
  if (!has_lines_) return FdLink::ModemLines();
  const bool carrier = (FdLink::ModemLines() & pc::kLineDcd) && (lines_ & TIOCM_CAR);
  return ((lines_ & TIOCM_CTS) ? pc::kLineCts : 0) | ((lines_ & TIOCM_DSR) ? pc::kLineDsr : 0) |
         ((lines_ & TIOCM_RNG) ? pc::kLineRi : 0) | (carrier ? pc::kLineDcd : 0);
}

void DeviceLink::SetControl(uint8_t lines, bool break_on) {
  Flush();  // what was sent before goes first
  if (has_lines_) {
    DriveLines(fd_,
               ((lines & pc::kLineDtr) ? TIOCM_DTR : 0) | ((lines & pc::kLineRts) ? TIOCM_RTS : 0));
  }
  if (break_on != break_on_) {
    ioctl(fd_, break_on ? TIOCSBRK : TIOCCBRK);
    break_on_ = break_on;
  }
}

void DeviceLink::SetFormat(uint16_t divisor, uint8_t lcr) {
  FdLink::SetFormat(divisor, lcr);
  Flush();
  termios t;
  if (tcgetattr(fd_, &t) != 0) return;  // hung up
  const double bps = 115200.0 / (divisor == 0 ? 65536 : divisor);
  const HostSpeed& speed = NearestSpeed(bps);
  if (std::fabs(speed.bps / bps - 1) > kSpeedTolerance) {
    NoteForSysop(path_ + ": " + std::to_string(std::lround(bps)) + " bps cannot be set; " +
                 std::to_string(std::lround(speed.bps)) + " bps used");
  }
  cfsetispeed(&t, speed.code);
  cfsetospeed(&t, speed.code);
  bps_ = speed.bps;
  t.c_cflag = (t.c_cflag & ~kFormatFlags) | FormatFlags(lcr);
  tcsetattr(fd_, TCSANOW, &t);
}

tcflag_t FormatFlags(uint8_t lcr) {
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tcflag_t flags = kSizes[lcr & 0x03];
  if (lcr & 0x04) flags |= CSTOPB;
  if (lcr & 0x08) {
    // Even parity select clear: odd, or with stick parity a mark bit.
    flags |= PARENB | ((lcr & 0x10) ? 0 : PARODD) | ((lcr & 0x20) ? CMSPAR : 0);
  }
  return flags;
}

void DeviceLink::Pump() {
  FdLink::Pump();
  if (has_lines_ && MonotonicSeconds() >= next_poll_) PollLines();
}

void DeviceLink::PollLines() {
  if (!has_lines_ || !(FdLink::ModemLines() & pc::kLineDcd)) return;
  next_poll_ = MonotonicSeconds() + kLinePollSeconds;
  int now = 0;
  if (ioctl(fd_, TIOCMGET, &now) != 0) {
    if (errno == EIO) HangUp();  // the kernel hung the line up
    return;
  }
  if ((lines_ & TIOCM_CAR) && !(now & TIOCM_CAR)) HangUp();
  lines_ = now;
}

void DeviceLink::Drain(double deadline) {
  // What a pty was given is the other end's input already: flushing it
  // would take it from the caller.
  if (!has_lines_) return;
  // Bytes the device still holds go out at the speed they were sent at,
  // given the time they need; what cannot go (CTS held low) would hold up
  // the close, so it is dropped.
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    const double until = std::max(deadline, MonotonicSeconds() + queued * kBitsPerCharacter / bps_);
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicSeconds() < until) {
      usleep(10000);
    }
  }
  tcflush(fd_, TCOFLUSH);
}

void DeviceLink::Close(double deadline) {
  if (Closed()) return;
  if (break_on_) ioctl(fd_, TIOCCBRK);  // it would hold the queue
  // Without carrier what the device still holds is as good as gone.
  if (has_lines_ && !(FdLink::ModemLines() & pc::kLineDcd)) tcflush(fd_, TCOFLUSH);
  FdLink::Close(deadline);  // drains, then puts the termios back
  // Put back once more here, which tells a dead descriptor: a hang-up leaves
  // it so, but the port keeps what was set on it, and a fresh one reaches it.
  // A pty whose other end is gone is gone too.
  if (!RestoreOn(fd_) && has_lines_) {
    const int again = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again >= 0) {
      RestoreOn(again);
      close(again);
    }
  }
  close(fd_);
}

bool DeviceLink::RestoreOn(int fd) {
  if (break_on_) ioctl(fd, TIOCCBRK);
  if (tcsetattr(fd, TCSANOW, &original_) != 0 && errno == EIO) return false;
  if (has_lines_) DriveLines(fd, original_lines_);
  return true;
}

std::unique_ptr<FdLink> OpenDeviceLink(const std::string& path, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode)) {
    error = path + " is not a character device";
    return nullptr;
  }
  // Not our controlling terminal: the board's session keeps its own, and a
  // lost carrier is a dropped DCD here, not a signal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios original;
  if (tcgetattr(fd, &original) != 0) {
    close(fd);
    error = path + " is not a serial device";
    return nullptr;
  }
  int lines = -1;
  if (ioctl(fd, TIOCMGET, &lines) != 0) lines = -1;  // a pty
  return std::make_unique<DeviceLink>(fd, path, original, lines);
}

}  // namespace owls::host
