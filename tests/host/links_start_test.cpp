// Wiring the links at start: a UART for each OWLS_COMn at its address, the
// one-line refusal of a link that cannot be opened, and whether standard
// output and error are the caller's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host/links.h"
#include "platform/host/settings.h"
#include "platform/io.h"
#include "platform/start.h"
#include "platform/uart_registers.h"
#include "tests/support/test_machine.h"

namespace owls::host {
namespace {

// A UART answers: an empty line status reads 60h, an empty bus FFh.
bool UartAt(uint16_t base) { return inp(base + uart_reg::kLsr) != 0xFF; }

// Only kind and fd are filled in; a caller that wants another address than the port's own sets
// base afterwards.
LineSetting Fd(int fd) {
  LineSetting s;
  s.kind = LineSetting::Kind::kFd;
  s.fd = fd;
  return s;
}

LineSetting Stdio() {
  LineSetting s;
  s.kind = LineSetting::Kind::kStdio;
  return s;
}

class StartLinksTest : public ::testing::Test {
 protected:
  // The address test also calls this by hand after each round, so it has to bear a second run when
  // gtest calls it again with nothing left to undo.
  void TearDown() override {
    testing::FreshMachine();  // the UARTs go before their links
    ResetLinks();
  }
};

TEST_F(StartLinksTest, EachPortGetsAUartAtItsAddress) {
  // A base_setting of -1 leaves the port at its usual address. The last row moves COM1 to 2E8h,
  // where COM4 would sit, so 3F8h must then be empty.
  const struct {
    int com;  // 0-based
    int base_setting;
    uint16_t base;
  } cases[] = {
      {0, -1, 0x3F8},  {1, -1, 0x2F8},  {2, -1, 0x3E8},  {3, -1, 0x2E8},    {4, -1, 0x4220},
      {5, -1, 0x4228}, {6, -1, 0x5220}, {7, -1, 0x5228}, {0, 0x2E8, 0x2E8},  // moved by ,base=
  };
  for (const auto& c : cases) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Settings settings;
    settings.com[c.com] = Fd(sv[0]);
    settings.com[c.com].base = c.base_setting;
    testing::ResetTestMachine(settings);
    StartCallerLinks();
    // All eight addresses are probed, not just the expected one, so a UART at a wrong place or one
    // left from the round before fails too.
    for (uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228}) {
      EXPECT_EQ(UartAt(base), base == c.base) << "COM" << c.com + 1 << " at " << std::hex << base;
    }
    // gtest tears down only after the whole test, but the next round must start without this
    // round's UART and link.
    TearDown();
    close(sv[1]);
  }
}

TEST_F(StartLinksTest, AnUnsetPortHasNoUart) {
  testing::ResetTestMachine(Settings());
  StartCallerLinks();
  EXPECT_FALSE(UartAt(0x3F8));
}

// A child with its own standard descriptors; its exit code, or 128 + the
// signal that ended it.
int InChild(const std::function<int()>& body) {
  // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
  // inherited. A gtest failure inside body is not seen by the parent; only the low eight bits of
  // the result come back.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Collects until 100 ms pass with nothing to read, or until end of file or a read error, so it
// also ends while someone still holds the other end open.
std::string Drain(int fd) {
  std::string got;
  char buf[4096];
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

TEST(StartLinksRefusal, ALinkThatCannotBeUsedEndsTheProgramWithOneLine) {
  // Moved to 2F8h, COM2's usual address, so that the second case collides although COM2 itself has
  // no base set.
  LineSetting on_com1 = Fd(0);
  on_com1.base = 0x2F8;
  const struct {
    LineSetting com1, com2;
    std::string says;
  } cases[] = {
      {LineSetting(), Fd(1000), "OWLS_COM2: fd:1000 is not an open descriptor\n"},
      {on_com1, Fd(0), "OWLS_COM2: its UART at 2F8h overlaps OWLS_COM1's at 2F8h\n"},
  };
  for (const auto& c : cases) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    // The child redirects its own standard error and leaves the test's alone. A start that does
    // not halt gives 0, which fails the check for 1.
    const int code = InChild([&] {
      dup2(err[1], STDERR_FILENO);
      Settings settings;
      settings.com[0] = c.com1;
      settings.com[1] = c.com2;
      testing::ResetTestMachine(settings);
      return testing::HaltCode(StartCallerLinks).value_or(0);
    });
    // With the parent's write end closed, Drain meets end of file at once instead of waiting out
    // its 100 ms.
    close(err[1]);
    EXPECT_EQ(code, 1) << c.says;
    EXPECT_EQ(Drain(err[0]), c.says);
    close(err[0]);
  }
}

// COM1 is a usable terminal and COM2 is refused: whatever the start did to the terminal for COM1
// has to be undone before the program ends.
TEST(StartLinksRefusal, NothingOfItReachesTheCallerAndTheTerminalIsPutBack) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  tcgetattr(slave, &before);
  const int code = InChild([&] {
    // Standard error is the terminal as well, so a refusal written there would turn up at the
    // master.
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    Settings settings;
    settings.com[0] = Stdio();
    settings.com[1] = Fd(1000);
    testing::ResetTestMachine(settings);
    return testing::HaltCode(StartCallerLinks).value_or(0);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Drain(master), "");
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(slave);
  close(master);
}

struct Wiring {
  const char* name;
  // Sets the child's descriptors 0, 1 and 2 and the settings.
  void (*wire)(Settings& settings);
  bool stdout_is_caller, stderr_is_caller;
};

// Runs in the child only. The far end stays open on purpose until the child exits, as closing it
// would hang up the line.
void SocketOn(std::initializer_list<int> fds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  for (int fd : fds) dup2(sv[0], fd);
}

void PtyOn(std::initializer_list<int> fds, bool reopen_for_stderr) {
  int master, slave;
  openpty(&master, &slave, nullptr, nullptr, nullptr);
  for (int fd : fds) dup2(slave, fd);
  // The same terminal opened again by its name: another file description.
  if (reopen_for_stderr) dup2(open(ttyname(slave), O_RDWR | O_NOCTTY), STDERR_FILENO);
}

void PipeOnStderr() {
  int p[2];
  pipe(p);
  dup2(p[1], STDERR_FILENO);
}

// The rows separate being the caller's line from merely resembling it: a second pty or another
// socket does not count, while the same terminal opened twice does.
const Wiring kWirings[] = {
    {"SocketOnAllThree",
     [](Settings& s) {
       SocketOn({0, 1, 2});
       s.com[0] = Stdio();
     },
     true, true},
    {"StderrElsewhere",
     [](Settings& s) {
       SocketOn({0, 1});
       PipeOnStderr();
       s.com[0] = Stdio();
     },
     true, false},
    {"PtyReopenedForStderr",
     [](Settings& s) {
       PtyOn({0, 1}, true);
       s.com[0] = Stdio();
     },
     true, true},
    {"StderrAnotherPty",
     [](Settings& s) {
       PtyOn({0, 1}, false);
       PtyOn({2}, false);
       s.com[0] = Stdio();
     },
     true, false},
    {"CallerOnASocketOfItsOwn",
     [](Settings& s) {
       int sv[2];
       socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
       s.com[0] = Fd(sv[0]);
       SocketOn({1, 2});
     },
     false, false},
};

class CallerLine : public ::testing::TestWithParam<Wiring> {};

TEST_P(CallerLine, IsRecognisedOnStandardOutputAndError) {
  // wire replaces descriptors 0 to 2, hence the child. The answers travel in its exit code, 1 for
  // output and 2 for error: StderrElsewhere gives 1, SocketOnAllThree 3.
  const int answers = InChild([] {
    Settings settings;
    GetParam().wire(settings);
    testing::ResetTestMachine(settings);
    StartCallerLinks();
    return (StdoutIsCallerLine() ? 1 : 0) | (StderrIsCallerLine() ? 2 : 0);
  });
  EXPECT_EQ(answers, (GetParam().stdout_is_caller ? 1 : 0) | (GetParam().stderr_is_caller ? 2 : 0));
}

INSTANTIATE_TEST_SUITE_P(Links, CallerLine, ::testing::ValuesIn(kWirings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace owls::host
