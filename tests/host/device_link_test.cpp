// A serial device as the caller's line, played by a pty pair: the test holds
// the master as the modem and reads the slave's settings back.
#include "platform/host/links/device_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"
#include "platform/host/sysop_note.h"
#include "platform/pc/machine.h"
#include "platform/pc/video_bios.h"
#include "tests/support/line_peer.h"
#include "tests/support/terminal_modes.h"
#include "tests/support/test_machine.h"

namespace owls::host {
namespace {

constexpr double kPatience = 10;  // seconds before a test gives up on the modem

bool PumpUntil(FdLink& link, const std::function<bool()>& done) {
  const double give_up = MonotonicSeconds() + kPatience;
  while (!done()) {
    if (MonotonicSeconds() > give_up) return false;
    link.Pump();
    usleep(100);
  }
  return true;
}

// The first row of the emulated screen, where a note lands after a reset.
std::string TopRow() {
  std::string row;
  for (int c = 0; c < 80; ++c) row += char(pc::ScreenCells(pc::M())[2 * c]);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class DeviceLine : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FreshMachine();
    ASSERT_EQ(openpty(&modem_, &slave_, nullptr, nullptr, nullptr), 0);
    path_ = ttyname(slave_);
  }
  void TearDown() override {
    link_.reset();
    if (modem_ >= 0) close(modem_);
    close(slave_);
  }

  void Open() {
    std::string error;
    link_ = OpenDeviceLink(path_, error);
    ASSERT_TRUE(link_) << error;
  }
  termios Settings() const {
    termios t;
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }
  std::string ModemReads(size_t count) const {
    return testing::PeerReads(modem_, count, kPatience);
  }

  int modem_ = -1, slave_ = -1;
  std::string path_;
  std::unique_ptr<FdLink> link_;
};

TEST_F(DeviceLine, RawWhileLinkedAndExactlyAsFoundAfter) {
  // Settings of the sysop's own, so that putting back is seen.
  termios mine = Settings();
  cfsetispeed(&mine, B2400);
  cfsetospeed(&mine, B2400);
  mine.c_cflag = (mine.c_cflag & ~CSIZE) | CS7 | PARENB | CLOCAL;
  mine.c_iflag |= IXOFF;
  mine.c_cc[VMIN] = 4;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mine), 0);
  const termios before = Settings();
  ASSERT_EQ(cfgetospeed(&before), speed_t(B2400));

  Open();
  const termios during = Settings();
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(during.c_oflag & OPOST);
  EXPECT_FALSE(during.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP));
  EXPECT_FALSE(during.c_cflag & CLOCAL) << "carrier must count";
  EXPECT_TRUE(during.c_cflag & CREAD);
  // 9600 8N1, as the emulated UART starts.
  EXPECT_EQ(cfgetospeed(&during), speed_t(B9600));
  EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

  link_->SetFormat(3, 0x1B);
  link_->SetControl(pc::kLineRts, true);
  link_->SetControl(pc::kLineDtr | pc::kLineRts, false);
  link_->Close(MonotonicSeconds() + 1);
  EXPECT_TRUE(testing::SameModes(before, Settings()));
}

TEST_F(DeviceLine, SpeedAndFormatAsTheDriverProgramsThem) {
  // Newer kernels keep every pty at 8 bits without parity; what a pty does
  // keep is read back, the rest is checked on the flags asked for.
  termios probe = Settings();
  probe.c_cflag = (probe.c_cflag & ~CSIZE) | CS7 | PARENB;
  tcsetattr(slave_, TCSANOW, &probe);  // refused where nothing else changes
  const bool pty_keeps_size = (Settings().c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB);
  const tcflag_t kept = kFormatFlags & ~(pty_keeps_size ? 0 : CSIZE | PARENB);
  Open();
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    speed_t speed;
    tcflag_t format;
  } cases[] = {
      {1, 0x03, B115200, CS8},
      {2, 0x3B, B57600, CS8 | PARENB | CMSPAR},           // space
      {3, 0x07, B38400, CS8 | CSTOPB},                    // 8N2
      {6, 0x0A, B19200, CS7 | PARENB | PARODD},           // 7O1
      {12, 0x1A, B9600, CS7 | PARENB},                    // 7E1
      {48, 0x01, B2400, CS6},                             //
      {96, 0x2A, B1200, CS7 | PARENB | PARODD | CMSPAR},  // mark
      {384, 0x1F, B300, CS8 | PARENB | CSTOPB},           // 8E2
      {1047, 0x00, B110, CS5},                            // 110.03 bps is 110
      {857, 0x04, B134, CS5 | CSTOPB},                    // 134.4 is 134.5
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "divisor " << c.divisor << " lcr " << int(c.lcr));
    EXPECT_EQ(FormatFlags(c.lcr), c.format);
    link_->SetFormat(c.divisor, c.lcr);
    const termios t = Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & kept, c.format & kept);
    EXPECT_FALSE(t.c_cflag & CLOCAL);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "exact speeds need no note";
  EXPECT_EQ(TopRow(), "");
}

TEST_F(DeviceLine, NonStandardDivisorTakesTheNearestSpeedWithANote) {
  Open();
  const struct {
    uint16_t divisor;
    speed_t speed;
    const char* note;
  } cases[] = {
      {7, B19200, ": 16457 bps cannot be set; 19200 bps used"},
      {4, B38400, ": 28800 bps cannot be set; 38400 bps used"},
      {5, B19200, ": 23040 bps cannot be set; 19200 bps used"},
      {0, B50, ": 2 bps cannot be set; 50 bps used"},  // the UART's 65536
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "divisor " << c.divisor);
    testing::FreshMachine();
    ::testing::internal::CaptureStderr();
    link_->SetFormat(c.divisor, 0x03);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string note = path_ + c.note;
    EXPECT_EQ(err, note + "\n");
    EXPECT_EQ(TopRow(), "") << "kept for after the final screen, which a clear would wipe";
    EXPECT_NE(HeldSysopNotes().find(note + "\r\n"), std::string::npos);
    // The same speed programmed again: the note is not made twice.
    ::testing::internal::CaptureStderr();
    link_->SetFormat(c.divisor, 0x03);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const termios t = Settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
  }
}

TEST_F(DeviceLine, CarriesBytesBothWaysWithCarrierUp) {
  Open();
  // A pty has no modem lines: they stand high while the modem is there.
  EXPECT_EQ(link_->ModemLines(), pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
  ASSERT_EQ(write(modem_, "hi\0\xff\r", 5), 5);
  std::string got;
  ASSERT_TRUE(PumpUntil(*link_, [&] {
    for (int c; (c = link_->Receive()) >= 0;) got += char(c);
    return got.size() == 5;
  }));
  EXPECT_EQ(got, std::string("hi\0\xff\r", 5));
  for (char c : std::string("ok\n\x03")) ASSERT_TRUE(link_->Send(uint8_t(c)));
  link_->Flush();
  EXPECT_EQ(ModemReads(4), "ok\n\x03") << "raw: no CR added, Ctrl-C a byte";
  // The last words before the end reach the caller too.
  for (char c : std::string("bye")) ASSERT_TRUE(link_->Send(uint8_t(c)));
  link_->Close(MonotonicSeconds() + 1);
  EXPECT_EQ(ModemReads(3), "bye");
}

TEST_F(DeviceLine, ModemGoneDropsCarrierAndDiscardsOutput) {
  Open();
  close(std::exchange(modem_, -1));
  ASSERT_TRUE(PumpUntil(*link_, [&] { return !(link_->ModemLines() & pc::kLineDcd); }));
  // More than the gather buffer holds: without carrier it all goes at once.
  for (int i = 0; i < 3 * FdLink::kGatherSize; ++i) ASSERT_TRUE(link_->Send('x'));
  link_->Flush();
  link_->Close(MonotonicSeconds() + 1);
  EXPECT_TRUE(link_->Closed());
}

TEST(DeviceOpen, RefusesWhatIsNoSerialDevice) {
  const std::string file =
      std::filesystem::temp_directory_path() / ("owls-device-" + std::to_string(getpid()));
  std::fclose(std::fopen(file.c_str(), "w"));
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {"/dev/owls-no-such-device", "/dev/owls-no-such-device: No such file or directory"},
      {file, file + " is not a character device"},
      {"/", "/ is not a character device"},
      {"/dev/null", "/dev/null is not a serial device"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(OpenDeviceLink(c.path, error), nullptr) << c.path;
    EXPECT_EQ(error, c.says);
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace owls::host
