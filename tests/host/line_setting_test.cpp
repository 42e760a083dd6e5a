/*
 * Checks ParseLineSetting from both sides. Accepted texts are compared field by field with
 * settings built by hand; refused texts must give a reason on one line and leave the caller's port
 * as it was. Both tests are tables, so a new spelling is one more row. The wanted settings are
 * changed in place from row to row, so a row also carries what earlier rows set in the same
 * object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/settings.h"

namespace owls::host {
namespace {

using Kind = LineSetting::Kind;

struct GoodCase {
  std::string value;
  LineSetting want;
};

// Sets the kind alone. The other fields keep their defaults, so a comparison also shows that
// options absent from the text stay at theirs.
LineSetting Setting(Kind kind) {
  LineSetting s;
  s.kind = kind;
  return s;
}

TEST(LinkSpecTest, GoodValues) {
  std::vector<GoodCase> cases;
  cases.push_back({"stdio", Setting(Kind::kStdio)});
  LineSetting fd = Setting(Kind::kFd);
  fd.fd = 0;
  cases.push_back({"fd:0", fd});
  // push_back copied fd into the row above, so changing it here leaves that row alone.
  fd.fd = 17;
  fd.utf8 = true;
  cases.push_back({"fd:17,utf8", fd});
  LineSetting connect = Setting(Kind::kConnect);
  connect.host = "bbs.example";
  connect.port = 23;
  connect.telnet = true;
  connect.paced = true;
  cases.push_back({"connect:bbs.example:23,telnet,paced", connect});
  LineSetting listen = Setting(Kind::kListen);
  listen.host = "::1";
  listen.port = 65535;
  cases.push_back({"listen:[::1]:65535", listen});
  listen.host = "127.0.0.1";
  listen.port = 1;
  listen.uart = UartModel::k8250B;
  cases.push_back({"listen:127.0.0.1:1,uart=8250B", listen});
  LineSetting device = Setting(Kind::kDevice);
  device.path = "/dev/ttyS0";
  device.uart = UartModel::k16450;
  device.base = 0x2F8;
  device.irq = 3;
  cases.push_back({"/dev/ttyS0,uart=16450,base=2F8,irq=3", device});
  device.uart = UartModel::k16550;
  // Same address style as 2F8 above but with 0x and small letters, and with the options in another
  // order.
  device.base = 0x3E8;
  device.irq = 0;
  cases.push_back({"/dev/ttyS0,irq=0,base=0x3e8,uart=16550", device});
  device.uart = UartModel::k16550A;
  // The top of both ranges. The next values up, base=10000 and irq=16, are in the refused table.
  device.base = 0xFFFF;
  device.irq = 15;
  cases.push_back({"/dev/ttyS0,base=FFFFh,irq=15,uart=16550a", device});
  // uart is still k16550A from the row above while this text names none, so the row passes only if
  // that is the default model.
  device.base = 1;
  cases.push_back({"/dev/ttyS0,base=1,irq=15", device});

  for (const GoodCase& c : cases) {
    LineSetting got;
    std::string why;
    ASSERT_TRUE(ParseLineSetting(c.value, got, why)) << c.value << ": " << why;
    const LineSetting& w = c.want;
    EXPECT_EQ(got.kind, w.kind) << c.value;
    EXPECT_EQ(got.fd, w.fd) << c.value;
    EXPECT_EQ(got.host, w.host) << c.value;
    EXPECT_EQ(got.port, w.port) << c.value;
    EXPECT_EQ(got.path, w.path) << c.value;
    EXPECT_EQ(got.telnet, w.telnet) << c.value;
    EXPECT_EQ(got.utf8, w.utf8) << c.value;
    EXPECT_EQ(got.paced, w.paced) << c.value;
    EXPECT_EQ(got.uart, w.uart) << c.value;
    EXPECT_EQ(got.base, w.base) << c.value;
    EXPECT_EQ(got.irq, w.irq) << c.value;
  }
}

TEST(LinkSpecTest, BadValuesSayWhy) {
  const char* cases[] = {
      "",
      "stdin",
      "tty/S0",
      "/",
      "fd:",
      "fd:-1",
      "fd:x",
      "fd:99999999999999999999",
      "connect:",
      "connect:host",
      "connect::23",
      "connect:[]:23",
      "connect:host:0",
      "connect:host:65536",
      "connect:host:-1",
      "connect:host:23x",
      "listen:127.0.0.1:",
      "stdio,",
      "stdio,,telnet",
      "stdio,telnet,telnet",
      "stdio,irq=3,irq=4",
      "stdio,TELNET",
      "stdio,telnet=1",
      "stdio,raw",
      "stdio,uart=16550B",
      "stdio,uart=",
      "stdio,base=0",
      "stdio,base=10000",
      "stdio,base=3G8",
      "stdio,base=0x",
      "stdio,base=",
      "stdio,base=-3F8",
      "stdio,irq=16",
      "stdio,irq=-1",
      "stdio,irq=",
      "stdio,irq=0x3",
  };
  for (const char* value : cases) {
    LineSetting got;
    // A mark that no text in the table names as a port. It shows a half-parsed value, such as the
    // 0 of connect:host:0, being stored before the refusal.
    got.port = 7;
    std::string why;
    EXPECT_FALSE(ParseLineSetting(value, got, why)) << value;
    EXPECT_FALSE(why.empty()) << value;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_EQ(got.port, 7) << "a refused value leaves the setting alone: " << value;
  }
}

}  // namespace
}  // namespace owls::host
