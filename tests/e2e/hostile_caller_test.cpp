// The real program with a hostile caller on a telnet line (and on a telnet
// line with UTF-8): at the start, during the header and at the pause prompt
// the caller sends negotiation storms, subnegotiations of every option,
// compressed data, bursts of megabytes, escape sequences cut at every byte
// and malformed UTF-8. The door never crashes, the caller gets exactly what
// the door meant to send (what it captured, the screen a calm caller gets)
// with only well-formed answers of the protocol around it, and the session
// ends within its limits.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "tests/support/board_fixture.h"
#include "tests/support/caller_line.h"
#include "tests/support/caller_screen.h"
#include "tests/support/compressed_payload.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

constexpr char kIac = '\xFF', kSb = '\xFA', kSe = '\xF0', kWill = '\xFB', kWont = '\xFC',
               kDo = '\xFD', kDont = '\xFE', kNop = '\xF1';
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;
constexpr const char* kPrompt = "Space to Resume";

std::string Iac(char command, uint8_t option) { return {kIac, command, static_cast<char>(option)}; }

// After any stream, the protocol is back at plain data: IAC NOP breaks off a
// subnegotiation or ends a command, the second one whatever the first met.
const std::string kCalm = std::string{kIac, kNop, kIac, kNop};

// Where in the session a burst goes out.
enum class Point { kStart, kHeader, kPrompt };

struct Burst {
  Point at;
  std::string bytes;
  size_t piece = 0;  // written this many bytes at a time, a pause between; 0: at once
};

// The caller's end of a socket: writes while it reads, so that neither side
// ever waits for the other.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller() { close(fd_); }

  // false once the door has hung up: the rest is not sent.
  bool Send(const std::string& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = piece ? std::min(piece, bytes.size() - at) : bytes.size() - at;
      size_t sent = 0;
      while (sent < n) {
        pollfd p{fd_, POLLIN | POLLOUT, 0};
        poll(&p, 1, 100);
        if (p.revents & (POLLIN | POLLHUP)) Read();
        if (!(p.revents & POLLOUT)) {
          if (ended_) return false;
          continue;
        }
        const ssize_t w =
            send(fd_, bytes.data() + at + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (w > 0) sent += w;
      }
      at += n;
      if (piece) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
  }
  // Reads until text has come, at or after byte from.
  bool ReadUntil(std::string_view text, double seconds, size_t from = 0) {
    return Pump([&] { return received_.find(text, from) != std::string::npos; }, seconds);
  }
  bool ReadToEnd(double seconds) {
    return Pump([&] { return ended_; }, seconds);
  }
  const std::string& received() const { return received_; }

 private:
  bool Pump(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (ended_ || std::chrono::steady_clock::now() > until) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) Read();
    }
    return true;
  }
  void Read() {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received_.append(buffer, n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ended_ = true;
  }

  int fd_;
  bool ended_ = false;
  std::string received_;
};

// The door's bytes in what the caller received, and every command the line
// sent checked to be one the door may send: an offer or acceptance of its
// own options, a refusal, or the request for the terminal type.
std::string DoorBytes(const std::string& wire, std::string& fault, size_t& commands) {
  const std::string ask_type = {kIac, kSb, static_cast<char>(kTtype), '\x01', kIac, kSe};
  std::string out;
  commands = 0;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != kIac) {
      out += wire[i];
      continue;
    }
    if (i + 1 < wire.size() && wire[i + 1] == kIac) {
      out += kIac;
      ++i;
      continue;
    }
    ++commands;
    if (wire.compare(i, ask_type.size(), ask_type) == 0) {
      i += ask_type.size() - 1;
      continue;
    }
    if (i + 2 >= wire.size()) {
      fault = "a command cut off at the end";
      return out;
    }
    const char command = wire[i + 1];
    const uint8_t option = static_cast<uint8_t>(wire[i + 2]);
    const bool ours = option == kEcho || option == kSga || option == kBinary;
    const bool his = option == kSga || option == kBinary || option == kNaws || option == kTtype;
    if (!(command == kWont || command == kDont || (command == kWill && ours) ||
          (command == kDo && his))) {
      fault = "IAC " + std::to_string(static_cast<uint8_t>(command)) + " " +
              std::to_string(option) + " at byte " + std::to_string(i);
      return out;
    }
    i += 2;
  }
  return out;
}

struct Session {
  ProgramResult result;
  std::string wire;     // all the caller received
  std::string capture;  // what the door sent, as the caller receives it
  double seconds = 0;
};

class HostileCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    DropRecord drop = board_.ReadDrop();
    drop.LocalMode = 0;
    drop.CaptureOn = 1;
    board_.WriteDrop(drop);
  }

  // One session on fd:N with the options; the bursts at their points, then
  // Enter at the prompt unless told not to (the idle limit then ends it).
  Session Call(const std::string& options, const std::vector<Burst>& bursts, bool enter,
               double clock_rate) {
    const auto began = std::chrono::steady_clock::now();
    std::remove(board_.Path("NODE1/TNCAP1.CAP").c_str());
    int fds[2];
    CallerSocketPair(fds);
    ProgramRun run;
    run.args = {OWLS_BINARY, "1", "10"};
    run.env = board_.Environment();
    run.env["OWLS_COM1"] = "fd:" + std::to_string(fds[1]) + options;
    run.env["OWLS_CLOCK"] = "rate=" + std::to_string(clock_rate);
    run.cwd = board_.NodeDir();
    run.keep_fds = {fds[1]};
    StartedProgram program(run);
    close(fds[1]);
    Caller caller(fds[0]);
    bool open = true;
    for (Point point : {Point::kStart, Point::kHeader, Point::kPrompt}) {
      if (point == Point::kHeader) open = open && caller.ReadUntil("NIGHTOWLS", 20);
      if (point == Point::kPrompt) open = open && caller.ReadUntil(kPrompt, 20);
      for (const Burst& b : bursts) {
        if (b.at == point && open) open = caller.Send(b.bytes, b.piece);
      }
    }
    // Enter, again while the prompt stays: a caller's ESC just before it
    // takes the next two keys as the rest of its sequence.
    const size_t prompt = caller.received().rfind(kPrompt);
    for (int press = 0; enter && open && press < 5; ++press) {
      open = caller.Send("\r", 0) && !caller.ReadUntil("\b \b", 1, prompt);
    }
    caller.ReadToEnd(30);
    Session s;
    s.result = program.Wait(5);
    s.wire = caller.received();
    s.capture = WidenBackspaces(board_.ReadBytes("NODE1/TNCAP1.CAP"));
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return s;
  }

  TempBoard board_;
};

std::vector<std::string> Screen(const std::string& bytes) {
  CallerScreen screen;
  screen.Feed(bytes);
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(screen.RowText(row));
  return rows;
}

// Random bytes from the seed, none of them Enter or space (which would end
// the prompt), nor any of without.
std::string RandomBytes(std::mt19937& random, size_t n, const std::string& without = "") {
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    const char c = static_cast<char>(random() % 256);
    if (c != '\r' && c != ' ' && without.find(c) == std::string::npos) out += c;
  }
  return out;
}

TEST_F(HostileCaller, GetsWhatTheDoorMeansAndTheSessionEndsInItsLimits) {
  const unsigned seed = 8126;
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);

  // Every option asked for both ways, again and again, in random order.
  std::string storm;
  for (int i = 0; i < 4000; ++i) {
    const char commands[] = {kWill, kWont, kDo, kDont};
    storm += Iac(commands[random() % 4], static_cast<uint8_t>(random() % 256));
  }
  // A subnegotiation of every option, unasked, with random content (IAC
  // doubled inside, as the protocol wants), then the two that count.
  std::string every_sb;
  for (int option = 0; option < 256; ++option) {
    std::string content = RandomBytes(random, random() % 80);
    std::string escaped;
    for (char c : content) escaped += c == kIac ? std::string(2, kIac) : std::string(1, c);
    every_sb += std::string{kIac, kSb, static_cast<char>(option)} + escaped + kIac + kSe;
  }
  every_sb += Iac(kWill, kNaws) + std::string{kIac, kSb, static_cast<char>(kNaws), 0, 80, 0, 25} +
              kIac + kSe + Iac(kWill, kTtype) +
              std::string{kIac, kSb, static_cast<char>(kTtype), 0} + "ANSI\x1b[2J" + kIac + kSe;
  // Escape sequences cut at every byte, each piece on its own.
  std::string cut_escapes;
  for (const std::string seq : {"\x1b[A", "\x1b[1;5H", "\x1b[?25l", "\x1bOP", "\x1b]0;x\x07"}) {
    for (size_t n = 1; n <= seq.size(); ++n) cut_escapes += seq.substr(0, n);
  }
  // Malformed UTF-8: lone continuations, cut sequences, overlong forms,
  // surrogates, beyond U+10FFFF, and FEh and FFh (doubled, being IAC).
  const std::string bad_utf8 =
      "\x80\xbf\xc3\xe2\x94\xf0\x9f\x98\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xfe"
      "\xff\xff\xc3\xa9\xe2\x95\x94";

  // A never-ending subnegotiation: a megabyte that never reaches the door.
  const std::string endless = std::string{kIac, kSb, '\x56'} + RandomBytes(random, 1 << 20, "\xFF");

  const struct {
    const char* name;
    std::string options;
    std::vector<Burst> bursts;
    bool enter = true;  // false: nothing the caller sends reaches the door
  } cases[] = {
      {"a negotiation storm at every point",
       ",telnet",
       {{Point::kStart, storm}, {Point::kHeader, storm, 7}, {Point::kPrompt, storm}}},
      {"a subnegotiation of every option at every point",
       ",telnet",
       {{Point::kStart, every_sb}, {Point::kHeader, every_sb, 13}, {Point::kPrompt, every_sb}}},
      {"compression started at the prompt",
       ",telnet",
       {{Point::kPrompt, CompressionPayload() + kCalm}}},
      {"escape sequences cut at every byte",
       ",telnet,utf8",
       {{Point::kHeader, cut_escapes, 1}, {Point::kPrompt, cut_escapes, 1}}},
      {"malformed UTF-8",
       ",telnet,utf8",
       {{Point::kStart, bad_utf8}, {Point::kPrompt, bad_utf8, 1}}},
      {"a megabyte of random bytes before the header and at the prompt",
       ",telnet",
       {{Point::kStart, RandomBytes(random, 1 << 20) + kCalm},
        {Point::kPrompt, RandomBytes(random, 1 << 20) + kCalm}}},
      {"random bytes cut small, with UTF-8",
       ",telnet,utf8",
       {{Point::kHeader, RandomBytes(random, 20000) + kCalm, 61},
        {Point::kPrompt, RandomBytes(random, 200000) + kCalm}}},
      {"a subnegotiation that never ends", ",telnet", {{Point::kPrompt, endless}}, false},
  };

  // What a calm caller gets on each kind of line.
  std::map<std::string, std::string> calm;
  for (const std::string options : {",telnet", ",telnet,utf8"}) {
    const Session s = Call(options, {}, true, 20);
    ASSERT_EQ(s.result.exit_code, 0) << s.result.err;
    std::string fault;
    size_t commands;
    calm[options] = DoorBytes(s.wire, fault, commands);
    ASSERT_EQ(fault, "");
    if (options == ",telnet") {
      ASSERT_EQ(calm[options], s.capture);
    }
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The idle limit of 300 s is three seconds at a hundred times the clock.
    const Session s = Call(c.options, c.bursts, c.enter, c.enter ? 20 : 100);
    std::printf("%s: %.1f s\n", c.name, s.seconds);
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_EQ(s.result.err, "");  // no sanitizer report either
    EXPECT_LT(s.seconds, c.enter ? 15 : 10);
    std::string fault;
    size_t commands;
    const std::string door = DoorBytes(s.wire, fault, commands);
    EXPECT_EQ(fault, "");
    size_t sent_commands = 0;
    for (const Burst& b : c.bursts)
      sent_commands += std::count(b.bytes.begin(), b.bytes.end(), kIac);
    EXPECT_LE(commands, sent_commands + 5) << "answers only to what was asked";
    const std::string& expected = calm[c.options];
    if (c.options == ",telnet") {
      EXPECT_TRUE(door == s.capture) << "not what the door sent";
    }
    if (c.enter) {
      EXPECT_TRUE(door == expected) << "not what a calm caller gets";
      EXPECT_EQ(Screen(door), Screen(expected));
    } else {
      // The door waited at the prompt until the idle limit ended it.
      EXPECT_TRUE(expected.starts_with(door));
      EXPECT_NE(door.rfind(kPrompt), std::string::npos);
      EXPECT_TRUE(expected.substr(door.size()).starts_with("\b \b"));
    }
  }
}

// The peak resident size of a running process, in KB.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// A caller who asks for an option the door refuses, again and again, and
// never reads the refusals: the door stops reading him while they wait, so
// he holds no more memory than a calm caller, and the node still ends by its
// limits (the idle limit here, three seconds at a hundred times the clock).
TEST_F(HostileCaller, ACallerWhoNeverReadsTheRefusalsHoldsNoMoreMemory) {
  std::string asks;
  for (int i = 0; i < 4096; ++i) asks += Iac(kDo, 5);
  const struct {
    const char* name;
    bool tcp;
  } wirings[] = {{"a socket pair", false}, {"TCP", true}};
  for (const auto& w : wirings) {
    SCOPED_TRACE(w.name);
    long calm_kb = 0;
    for (const bool flood : {false, true}) {
      SCOPED_TRACE(flood ? "flood" : "calm");
      ProgramRun run;
      run.args = {OWLS_BINARY, "1", "10"};
      run.env = board_.Environment();
      run.env["OWLS_CLOCK"] = "rate=100";
      std::remove(board_.Path("owls.log").c_str());
      run.env["OWLS_LOG"] = board_.Path("owls.log");
      // Freed blocks not held back by the sanitizer: the peak is what the
      // door keeps, not what it has been through.
      std::string& sanitizer = run.env["ASAN_OPTIONS"];
      sanitizer += std::string(sanitizer.empty() ? "" : ":") + "quarantine_size_mb=0";
      run.cwd = board_.NodeDir();
      std::unique_ptr<StartedProgram> program;
      int fd = -1;
      if (w.tcp) {
        const uint16_t port = FreeLocalPort();
        run.env["OWLS_COM1"] = "listen:127.0.0.1:" + std::to_string(port) + ",telnet";
        program = std::make_unique<StartedProgram>(run);
        fd = ConnectWhenListening(port, *program);
      } else {
        int fds[2];
        CallerSocketPair(fds);
        run.env["OWLS_COM1"] = "fd:" + std::to_string(fds[1]) + ",telnet";
        run.keep_fds = {fds[1]};
        program = std::make_unique<StartedProgram>(run);
        close(fds[1]);
        fd = fds[0];
      }
      ASSERT_GE(fd, 0);
      {
        Caller caller(dup(fd));
        ASSERT_TRUE(caller.ReadUntil(kPrompt, 20));
      }
      long peak_kb = PeakKb(program->Pid());
      size_t sent = 0;
      while (program->Running()) {
        const ssize_t n =
            flood ? send(fd, asks.data(), asks.size(), MSG_DONTWAIT | MSG_NOSIGNAL) : 0;
        if (n > 0) sent += n;
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peak_kb = std::max(peak_kb, PeakKb(program->Pid()));
      }
      close(fd);
      const ProgramResult r = program->Wait(5);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string log = ReadFile(board_.Path("owls.log"));
      EXPECT_NE(log.rfind("end: idle limit"), std::string::npos) << log;
      std::printf("%s, %s: peak %ld KB, %zu bytes sent\n", w.name, flood ? "flood" : "calm",
                  peak_kb, sent);
      if (!flood) calm_kb = peak_kb;
      // What the kernel's buffers and a gather hold, and the allocator's slack.
      if (flood) {
        EXPECT_LT(peak_kb, calm_kb + 8192);
      }
    }
  }
}

}  // namespace
}  // namespace owls::testing
