// The real program with a caller on the line, wired as boards wire it: a
// socket handed over as a descriptor, a pty on standard input and output, a
// TCP caller waited for. What the caller receives is checked byte for byte
// against the capture file and, through libvterm, cell by cell against the
// sysop's screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/caller_screen.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

constexpr const char* kPrompt = "Space to Resume";

enum class Wiring { kSocketPair, kPty, kListen };

class CallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // A remote session on COM1, capturing.
  void MakeRemote(bool status_line) const {
    DropRecord drop = board_.ReadDrop();
    drop.LocalMode = 0;
    drop.CaptureOn = 1;
    drop.StatusLineOn = status_line ? 1 : 0;
    board_.WriteDrop(drop);
    NodeConfig config;
    std::string bytes = board_.ReadBytes("CONFIG.1");
    ASSERT_EQ(bytes.size(), sizeof config);
    std::memcpy(&config, bytes.data(), sizeof config);
    ASSERT_EQ(config.ComPort, 1);
  }

  ProgramRun Run(const std::string& com1, const std::string& how_many) const {
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", how_many};
    run.env = board_.Environment();
    run.env["OWLS_COM1"] = com1;
    run.env["OWLS_SCREEN_DUMP"] = board_.Path("screen.bin");
    run.cwd = board_.NodeDir();
    return run;
  }

  std::string Capture() const { return board_.ReadBytes("NODE1/TNCAP1.CAP"); }

  // The sysop's final window against the caller's terminal of the same height.
  void ExpectSameScreens(const std::string& received, bool status_line) const {
    std::string dump = board_.ReadBytes("screen.bin");
    ASSERT_EQ(dump.size(), 4000u);
    const int top = status_line ? 3 : 1;
    CallerScreen caller(25 - (top - 1), 80);
    caller.Feed(received);
    for (int row = top; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        uint8_t ch = static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2]);
        uint8_t attr = static_cast<uint8_t>(dump[((row - 1) * 80 + col - 1) * 2 + 1]);
        CallerCell cell = caller.Cell(row - top + 1, col);
        ASSERT_EQ(cell.ch, Cp437CodePoint(ch)) << "sysop row " << row << " col " << col;
        if (ch == ' ') continue;
        // A bright-white code resets the caller's background; the sysop keeps it.
        uint8_t expected = (attr & 0x0F) == 0x0F ? 0x0F : attr;
        ASSERT_EQ(cell.attr, expected) << "sysop row " << row << " col " << col;
      }
    }
  }

  TempBoard board_;
};

// Where two byte streams part, with what each has there.
std::string Difference(const std::string& expected, const std::string& got) {
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  auto around = [at](const std::string& s) {
    return ::testing::PrintToString(s.substr(at < 20 ? 0 : at - 20, 40));
  };
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(got.size()) + "; first difference at byte " + std::to_string(at) +
         "\n  expected " + around(expected) + "\n  got      " + around(got);
}

struct WholeRun {
  const char* name;
  Wiring wiring;
  const char* how_many;
  bool status_line;
  bool same_screens = true;
  bool slow_reader = false;  // a small socket buffer, read a little at a time
  size_t callers = 0;        // the demo's callers repeated to this many; 0: as laid out
};
void PrintTo(const WholeRun& r, std::ostream* os) { *os << r.name; }

class WholeBulletin : public CallerFixture, public ::testing::WithParamInterface<WholeRun> {};

// Starts the program wired as asked, with the caller's end of the line.
std::unique_ptr<StartedProgram> Start(const WholeRun& p, ProgramRun run, int& caller_fd) {
  std::unique_ptr<StartedProgram> program;
  int fds[2];
  int size = 4096;
  switch (p.wiring) {
    case Wiring::kSocketPair:
      CallerSocketPair(fds);
      if (p.slow_reader) setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      run.env["OWLS_COM1"] = "fd:" + std::to_string(fds[1]);
      run.keep_fds = {fds[1]};
      program = std::make_unique<StartedProgram>(run);
      close(fds[1]);
      caller_fd = fds[0];
      break;
    case Wiring::kPty:
      CallerPty(&fds[0], &fds[1]);
      run.env["OWLS_COM1"] = "stdio";
      run.stdin_fd = fds[1];
      run.stdout_fd = -2;
      program = std::make_unique<StartedProgram>(run);
      close(fds[1]);
      caller_fd = fds[0];
      break;
    case Wiring::kListen:
      // Someone may take the free port first: the program then cannot listen.
      for (int attempt = 0; attempt < 3 && caller_fd < 0; ++attempt) {
        const uint16_t port = FreeLocalPort();
        run.env["OWLS_COM1"] = "listen:127.0.0.1:" + std::to_string(port);
        program = std::make_unique<StartedProgram>(run);
        caller_fd = ConnectWhenListening(port, *program);
      }
      break;
  }
  return program;
}

TEST_P(WholeBulletin, CallerGetsTheCaptureAndTheSysopsScreen) {
  const WholeRun& p = GetParam();
  MakeRemote(p.status_line);
  if (p.callers > 0) board_.RepeatCallers(p.callers);
  int fd = -1;
  std::unique_ptr<StartedProgram> program = Start(p, Run("", p.how_many), fd);
  ASSERT_GE(fd, 0) << program->Wait().err;
  CallerEnd caller(fd);
  if (p.slow_reader) {
    caller.SetReadChunk(256);
    caller.SetReadPause(5);
  }

  ASSERT_TRUE(caller.ReadUntil(kPrompt)) << caller.received().size() << " bytes\n"
                                         << program->Wait(1).err;
  caller.Type("\r");
  EXPECT_TRUE(caller.ReadToEnd()) << "the line stays open";
  ProgramResult r = program->Wait();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (p.wiring != Wiring::kPty) {
    EXPECT_EQ(r.out, "");
  }

  // Every byte the caller got, and nothing else: the capture with each
  // backspace as BS SP BS, the prompt's rub-out included.
  std::string capture = Capture();
  ASSERT_NE(capture.find('\b'), std::string::npos);
  std::string expected = WidenBackspaces(capture);
  ASSERT_TRUE(caller.received() == expected) << Difference(expected, caller.received());

  if (p.same_screens) ExpectSameScreens(caller.received(), p.status_line);
}

// The sysop's screen wraps a line that fills all 80 columns at once, so the
// line end after it leaves a blank row; the caller's terminal wraps only at
// the next character. The 39th demo caller's line is such a line: the
// scrolling runs stop before it, and the runs of every caller compare bytes
// only. The slow caller takes less than the door sends, so that the transmit
// buffer fills up again and again: every byte must still arrive.
INSTANTIATE_TEST_SUITE_P(
    Wirings, WholeBulletin,
    ::testing::Values(WholeRun{"SocketTen", Wiring::kSocketPair, "10", true},
                      WholeRun{"SocketScrolling", Wiring::kSocketPair, "38", false},
                      WholeRun{"SocketScrollingStatus", Wiring::kSocketPair, "38", true},
                      WholeRun{"PtyTen", Wiring::kPty, "10", false},
                      WholeRun{"PtyScrolling", Wiring::kPty, "38", true},
                      WholeRun{"TcpTen", Wiring::kListen, "10", true},
                      WholeRun{"TcpScrolling", Wiring::kListen, "38", false},
                      WholeRun{"SocketEveryCaller", Wiring::kSocketPair, "0", true, false},
                      WholeRun{"SlowCaller", Wiring::kSocketPair, "0", true, false, true, 200}),
    [](const ::testing::TestParamInfo<WholeRun>& info) { return std::string(info.param.name); });

// Keys the caller typed ahead at the prompt are taken one poll after the
// other, however many wait: Enter after a thousand of them ends the bulletin
// at once, on a plain line and on a telnet line.
TEST_F(CallerFixture, KeysTypedAheadAreTakenAtOnce) {
  MakeRemote(false);
  for (const std::string options : {"", ",telnet"}) {
    SCOPED_TRACE(options);
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun run = Run("fd:" + std::to_string(fds[1]) + options, "10");
    run.keep_fds = {fds[1]};
    StartedProgram program(run);
    close(fds[1]);
    CallerEnd caller(fds[0]);
    ASSERT_TRUE(caller.ReadUntil(kPrompt));
    caller.Type(std::string(1000, 'x') + "\r");
    EXPECT_TRUE(caller.ReadToEnd(10));
    const ProgramResult r = program.Wait(5);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

// A caller who goes while the bulletin is still being sent.
struct HangUpCase {
  const char* name;
  bool half_close;  // stops sending but still reads what comes
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class CallerHangsUp : public CallerFixture, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(CallerHangsUp, ProgramEndsAndSendsNoMore) {
  MakeRemote(true);
  board_.RepeatCallers(1000);
  DropRecord drop = board_.ReadDrop();
  drop.TimeLeft = 3600;
  board_.WriteDrop(drop);

  int fds[2];
  CallerSocketPair(fds);
  // A small socket buffer, so that most of the bulletin is still to come.
  int size = 4096;
  ASSERT_EQ(setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  ProgramRun run = Run("fd:" + std::to_string(fds[1]), "1000");
  run.keep_fds = {fds[1]};
  // A hundred times faster, so that the shutdown's bounded drain is short.
  run.env["OWLS_CLOCK"] = "rate=100";
  StartedProgram program(run);
  close(fds[1]);
  CallerEnd caller(fds[0]);

  caller.SetReadChunk(100);
  for (size_t want = 100; want <= 300; want += 100) {
    ASSERT_TRUE(caller.ReadAtLeast(want));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  if (GetParam().half_close) {
    caller.ShutdownWrite();
    caller.SetReadChunk(65536);
    EXPECT_TRUE(caller.ReadToEnd());
  } else {
    caller.Close();
  }
  ProgramResult r = program.Wait(10);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The whole bulletin went to the capture; the caller got only a start of it.
  std::string sent = WidenBackspaces(Capture());
  ASSERT_GT(sent.size(), size_t{100000});
  EXPECT_LT(caller.received().size(), sent.size() / 2);
  EXPECT_EQ(sent.compare(0, caller.received().size(), caller.received()), 0)
      << "the caller got bytes that were not sent in that order";

  // The lost carrier ended the session: the drop file went back with the
  // time that was left.
  EXPECT_LT(board_.ReadDrop().TimeLeft, 3600);
}

INSTANTIATE_TEST_SUITE_P(Ways, CallerHangsUp,
                         ::testing::Values(HangUpCase{"Closes", false},
                                           HangUpCase{"StopsSending", true}),
                         [](const ::testing::TestParamInfo<HangUpCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace owls::testing
