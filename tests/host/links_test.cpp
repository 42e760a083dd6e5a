// The caller links against real peers: socket pairs, ptys, pipes and TCP on
// 127.0.0.1, driven through the SerialLine interface as the UART drives them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/events.h"
#include "platform/host/host_clock.h"
#include "platform/host/links/open_link.h"
#include "tests/support/line_peer.h"

namespace owls::host {
namespace {

constexpr double kPatience = 10;  // seconds before a test gives up on its peer

using pc::kLineCts;
using pc::kLineDcd;
using pc::kLineDsr;
using testing::LoopbackListener;
using testing::PeerReads;

bool Carrier(FdLink& link) { return link.ModemLines() & kLineDcd; }

// Pumps the link as the service points would, until done() or the patience
// runs out.
bool PumpUntil(FdLink& link, const std::function<bool()>& done) {
  const double give_up = MonotonicSeconds() + kPatience;
  // The condition is tested before the first pump, so one that already holds costs no pump at all.
  // SendAll relies on this to leave bytes gathered in the link.
  while (!done()) {
    if (MonotonicSeconds() > give_up) return false;
    link.Pump();
    usleep(100);
  }
  return true;
}

// On a time-out it returns the bytes that did come, so the caller's comparison shows how far the
// line got. It takes no more than count; later bytes stay in the link.
std::string ReceiveCount(FdLink& link, size_t count) {
  std::string got;
  PumpUntil(link, [&] {
    // c is an int because Receive gives -1 for nothing there, which must differ from the byte FFh.
    for (int c; got.size() < count && (c = link.Receive()) >= 0;) got += char(c);
    return got.size() == count;
  });
  return got;
}

// Send refuses a byte while the gather buffer is full, and the pumps between tries make room. A
// failed ASSERT leaves only this helper; the calling test goes on.
void SendAll(FdLink& link, const std::string& bytes) {
  for (char c : bytes) ASSERT_TRUE(PumpUntil(link, [&] { return link.Send(uint8_t(c)); }));
}

// poll also reports a hang-up or end of file, so true means that no byte came within 50 ms and
// that the link's end is still open.
bool PeerHasNothing(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 50) == 0;
}

// The whole text must go in a single write, so it has to fit the room the line has left.
void WritePeer(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// A link and the far end of its line.
struct Connected {
  std::unique_ptr<FdLink> link;
  int peer = -1;
  Connected() = default;
  // The source is left with -1, so its destructor does not close a descriptor that the new object
  // now owns.
  Connected(Connected&& o) : link(std::move(o.link)), peer(std::exchange(o.peer, -1)) {}
  ~Connected() {
    // The link goes first, while its peer is still open, so its closing work meets a line that has
    // a far end.
    link.reset();
    if (peer >= 0) close(peer);
  }
  // Leaves -1 behind, so the destructor does not close the same number again, which could by then
  // belong to another descriptor.
  void ClosePeer() { close(std::exchange(peer, -1)); }
};

// error is a reference, so it is read here after the opening call has filled it, although both are
// arguments of one call. EXPECT lets a null link go back to the caller.
std::unique_ptr<FdLink> Opened(std::unique_ptr<FdLink> link, const std::string& error) {
  EXPECT_TRUE(link) << error;
  return link;
}

Connected OverSocketPair(int type = SOCK_STREAM) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
  Connected c;
  std::string error;
  c.link = Opened(OpenDescriptorLink(sv[0], error), error);
  c.peer = sv[1];
  return c;
}

// The link has the slave side and the test the master, with the terminal's line discipline between
// them. Unless the link sets raw mode, bytes are echoed and translated on the way.
Connected OverPty() {
  int master, slave;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Connected c;
  std::string error;
  c.link = Opened(OpenDescriptorLink(slave, error), error);
  c.peer = master;
  return c;
}

// Closes the listener at once and keeps its number, so the port is known before anything listens
// there.
uint16_t FreePort() {
  uint16_t port;
  close(LoopbackListener(port));
  return port;
}

Connected OverConnect() {
  uint16_t port;
  const int listener = LoopbackListener(port);
  Connected c;
  std::string error;
  c.link = Opened(OpenConnectLink("127.0.0.1", port, error), error);
  // The system completes the connection while it waits in the listener's queue, so connecting and
  // accepting can follow each other on one thread.
  c.peer = accept(listener, nullptr, nullptr);
  close(listener);
  return c;
}

Connected OverListen() {
  const uint16_t port = FreePort();
  int client = -1;
  // The caller dials until the link listens.
  std::thread caller([&] {
    const double give_up = MonotonicSeconds() + kPatience;
    while (client < 0 && MonotonicSeconds() < give_up) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      // Dialling is refused until the link listens. A socket whose connect failed is closed, and
      // the next try, a millisecond later, uses a new one.
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        client = fd;
      } else {
        close(fd);
        usleep(1000);
      }
    }
  });
  Connected c;
  std::string error;
  c.link = Opened(OpenListenLink("127.0.0.1", port, error), error);
  // client is read only after the join, which makes the thread's write to it visible here.
  caller.join();
  c.peer = client;
  return c;
}

struct LinkKind {
  const char* name;
  Connected (*open)();
};

// OverSocketPair has a parameter, though a defaulted one, so its type does not fit the open
// pointer and a lambda wraps it.
const LinkKind kKinds[] = {
    {"SocketPair", [] { return OverSocketPair(); }},
    {"Pty", OverPty},
    {"Connect", OverConnect},
    {"Listen", OverListen},
};

class EveryLink : public ::testing::TestWithParam<LinkKind> {
 protected:
  void SetUp() override {
    // c_ was opened while the fixture was being built. A fatal failure here skips the test body,
    // so the tests can use both ends unchecked.
    ASSERT_TRUE(c_.link);
    ASSERT_GE(c_.peer, 0);
  }
  // SIGHUP is remembered outside the link, so it is cleared before another test opens a new one.
  void TearDown() override { ForgetHangUpSignal(); }
  FdLink& link() { return *c_.link; }
  Connected c_ = GetParam().open();
};

TEST_P(EveryLink, CarriesBytesBothWaysWithCarrierUp) {
  EXPECT_EQ(link().ModemLines(), kLineDcd | kLineDsr | kLineCts);
  EXPECT_EQ(link().Receive(), -1);
  // The length is given because a C string would end at the zero byte: five letters, 00h and FFh
  // make 7. Both odd bytes must pass unchanged.
  WritePeer(c_.peer, std::string("hello\0\xff", 7));
  EXPECT_EQ(ReceiveCount(link(), 7), std::string("hello\0\xff", 7));
  SendAll(link(), "world\r\n");
  // Sent bytes may still be gathered in the link; without the flush the peer could wait for them
  // in vain.
  link().Flush();
  EXPECT_EQ(PeerReads(c_.peer, 7), "world\r\n");
}

TEST_P(EveryLink, PeerGoneDropsCarrierAndDiscardsOutput) {
  c_.ClosePeer();
  ASSERT_TRUE(PumpUntil(link(), [&] { return !Carrier(link()); }));
  // Only carrier drops. DSR and CTS stay up, as with a modem that is switched on but has no
  // caller.
  EXPECT_EQ(link().ModemLines(), kLineDsr | kLineCts);
  // More than the gather buffer holds: without carrier it all goes at once.
  for (int i = 0; i < 3 * FdLink::kGatherSize; ++i) ASSERT_TRUE(link().Send('x'));
  link().Flush();
  link().Pump();
  EXPECT_FALSE(Carrier(link()));
}

TEST_P(EveryLink, HangUpSignalDropsCarrier) {
  // These six bytes fit the gather buffer, so SendAll needs no pump and they are still in the link
  // when the signal comes. Neither the pump nor the flush may let them out.
  SendAll(link(), "unsent");
  raise(SIGHUP);
  link().Pump();
  EXPECT_FALSE(Carrier(link()));
  // Without carrier a byte is accepted and thrown away, so a door that goes on writing is not held
  // up.
  EXPECT_TRUE(link().Send('x'));
  link().Flush();
  EXPECT_TRUE(PeerHasNothing(c_.peer));
}

INSTANTIATE_TEST_SUITE_P(Links, EveryLink, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A record socket shows how many writes the link made.
TEST(GatheredWrites, ABurstIsOneWrite) {
  Connected c = OverSocketPair(SOCK_SEQPACKET);
  std::string burst;
  for (int i = 0; i < FdLink::kGatherSize; ++i) burst += char('a' + i % 26);
  for (char ch : burst) ASSERT_TRUE(c.link->Send(uint8_t(ch)));
  // Full: the transmitter stays busy until the host has taken the burst.
  EXPECT_FALSE(c.link->Send('!'));
  c.link->Pump();
  // PumpUntil stops at the first Send that succeeds, so exactly one '!' is queued, and it leaves
  // as a record of its own.
  ASSERT_TRUE(PumpUntil(*c.link, [&] { return c.link->Send('!'); }));
  c.link->Flush();

  // Twice the burst, because a record socket cuts off what does not fit: with a buffer of just the
  // burst's size, a longer record would go unseen.
  char record[2 * FdLink::kGatherSize];
  EXPECT_EQ(recv(c.peer, record, sizeof record, 0), ssize_t(burst.size()));
  EXPECT_EQ(std::string(record, burst.size()), burst);
  EXPECT_EQ(recv(c.peer, record, sizeof record, 0), 1);
  EXPECT_EQ(record[0], '!');
}

// A layer that breaks its promise and hands the door three bytes for each
// one read: the link still overruns nothing and loses nothing.
class Tripling : public ByteFilter {
 public:
  void Outgoing(const uint8_t* data, size_t size, Bytes& to_host) override {
    to_host.insert(to_host.end(), data, data + size);
  }
  void Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes&) override {
    for (size_t i = 0; i < size; ++i) to_door.insert(to_door.end(), 3, data[i]);
  }
};

TEST(Filters, MoreBytesThanWereReadAllReachTheDoor) {
  Connected c = OverSocketPair(SOCK_SEQPACKET);
  c.link->AddFilter(std::make_unique<Tripling>());
  std::string read_at_once, tripled;
  for (int i = 0; i < 4096; ++i) {
    read_at_once += char('a' + i % 26);
    tripled += std::string(3, char('a' + i % 26));
  }
  // One record of 4096 bytes becomes 12288 for the door, in the order aaabbbccc, so a single read
  // yields three times what it took from the line.
  ASSERT_EQ(send(c.peer, read_at_once.data(), read_at_once.size(), 0), 4096);
  EXPECT_EQ(ReceiveCount(*c.link, tripled.size()), tripled);
  c.link->Pump();
  EXPECT_EQ(c.link->Receive(), -1);
}

// Offers bytes until the link has refused them for a while: the peer's
// buffers and the gather buffer are full. The number offered.
size_t OfferUntilStalled(FdLink& link, uint8_t (*byte)(size_t)) {
  size_t offered = 0;
  double refused_since = -1;
  // 16777216 bytes is a cap for a line that never refuses. A result below it means that the line
  // did stall.
  while (offered < (1u << 24)) {
    if (link.Send(byte(offered))) {
      ++offered;
      refused_since = -1;
      continue;
    }
    // One refusal is not a stall, since the next pump may make room. Only 0.2 seconds without an
    // accepted byte end the loop; each accepted byte sets the start back to -1.
    if (refused_since < 0) refused_since = MonotonicSeconds();
    if (MonotonicSeconds() - refused_since > 0.2) break;
    link.Pump();
  }
  return offered;
}

// Repeats every 251 bytes, out of step with buffers sized in powers of two, so a lost or doubled
// block shows as a shift. Byte 36 is 252 % 251 = 1.
uint8_t Pattern(size_t i) { return uint8_t(i * 7 % 251); }

TEST(GatheredWrites, APeerThatStopsReadingLosesNothing) {
  Connected c = OverSocketPair();
  const int small = 4096;
  setsockopt(c.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  size_t offered = OfferUntilStalled(*c.link, Pattern);
  ASSERT_LT(offered, 1u << 24);
  // A full line is not a lost caller: carrier must stay up.
  EXPECT_TRUE(Carrier(*c.link));

  // The peer reads again; everything arrives, in order.
  const size_t total = offered + 10000;
  std::string got;
  ASSERT_TRUE(PumpUntil(*c.link, [&] {
    while (offered < total && c.link->Send(Pattern(offered))) ++offered;
    // The last bytes may not fill the gather buffer, so they are flushed on each round.
    c.link->Flush();
    char buf[65536];
    // Link and peer share this thread. A recv that waited would stop the pumping that has to bring
    // the bytes.
    const ssize_t n = recv(c.peer, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, n);
    return got.size() == total;
  }));
  for (size_t i = 0; i < total; ++i) ASSERT_EQ(uint8_t(got[i]), Pattern(i)) << "at " << i;
}

// A byte that comes just after a look found nothing is read as soon as the
// wait says the descriptor is readable, not at the link's next look.
TEST(GatheredWrites, AByteTheWaitFoundIsReadAtOnce) {
  testing::PeerLine line = testing::OpenPeerLine({});
  ASSERT_TRUE(line.link);
  FdLink& link = *line.link;
  testing::PeerWrites(line.peer, "a");
  WaitForEvent(1000);
  link.Pump();
  ASSERT_EQ(link.Receive(), 'a');
  link.Pump();  // finds nothing
  testing::PeerWrites(line.peer, "k");
  WaitForEvent(1000);
  link.Pump();
  EXPECT_EQ(link.Receive(), 'k');
}

TEST(HangUp, BytesBeforeTheEndAreStillHandedOver) {
  Connected c = OverSocketPair();
  // The text and the end of the line are both waiting before the link first looks, so noticing the
  // end must not cost the bytes ahead of it.
  WritePeer(c.peer, "bye");
  c.ClosePeer();
  EXPECT_EQ(ReceiveCount(*c.link, 3), "bye");
  EXPECT_TRUE(PumpUntil(*c.link, [&] { return !Carrier(*c.link); }));
}

TEST(HangUp, AResetDropsCarrier) {
  Connected c = OverConnect();
  // Lingering switched on with zero seconds makes close send a TCP reset instead of an orderly
  // end, so the link meets an error and not end of file.
  const linger abort_on_close{1, 0};
  setsockopt(c.peer, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  c.ClosePeer();
  EXPECT_TRUE(PumpUntil(*c.link, [&] { return !Carrier(*c.link); }));
}

// A child process running body; its exit code, or 128 + the signal that
// killed it.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HangUp, WritingToAClosedPeerIsNoSignal) {
  int sv[2], pipe_fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Both far ends are closed before the fork, so the child inherits no copy of them and its writes
  // find nobody there.
  close(sv[1]);
  close(pipe_fds[0]);
  for (int fd : {sv[0], pipe_fds[1]}) {
    // The default action of SIGPIPE would kill the child.
    EXPECT_EQ(Wait(Spawn([fd] {
                // Set before the link is opened: the child may have inherited another action, and
                // anything the link itself arranges about the signal stays in force.
                signal(SIGPIPE, SIG_DFL);
                std::string error;
                auto link = OpenDescriptorLink(fd, error);
                for (char ch : std::string("lost")) link->Send(uint8_t(ch));
                link->Flush();
                return Carrier(*link) ? 1 : 0;
              })),
              0);
  }
  close(sv[0]);
  close(pipe_fds[1]);
}

// The descriptor's modes while the link has it and after.
struct Modes {
  int flags;
  termios term;
};
// term starts zeroed, so on a pipe or a socket, where tcgetattr fails, the modes before and after
// still compare as equal.
Modes ModesOf(int fd) {
  Modes m{fcntl(fd, F_GETFL), {}};
  tcgetattr(fd, &m.term);
  return m;
}
// Compares the four flag words only; control characters and speeds are left out.
bool SameTerminalModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

TEST(Modes, ATerminalIsRawWhileLinkedAndPutBackAfter) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const Modes before = ModesOf(slave);
  std::string error;
  // The link closes the duplicate it was given, while slave stays open here to look at the modes
  // during and after.
  auto link = OpenDescriptorLink(dup(slave), error);  // shares slave's file description
  const Modes during = ModesOf(slave);
  EXPECT_TRUE(during.flags & O_NONBLOCK);
  EXPECT_FALSE(during.term.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(during.term.c_oflag & OPOST);
  // Raw: LF is not turned into CR LF, Ctrl-C is a byte.
  SendAll(*link, "a\nb");
  link->Flush();
  EXPECT_EQ(PeerReads(master, 3), "a\nb");
  // In a terminal's usual modes 03h would raise an interrupt and CR would arrive as LF; both must
  // come through as they are.
  WritePeer(master, "\x03\r");
  EXPECT_EQ(ReceiveCount(*link, 2), "\x03\r");

  // Close takes a moment on the monotonic clock, not a length of time: here, one second from now.
  link->Close(MonotonicSeconds() + 1);
  const Modes after = ModesOf(slave);
  EXPECT_EQ(after.flags, before.flags);
  EXPECT_TRUE(SameTerminalModes(after.term, before.term));
  close(slave);
  close(master);
}

TEST(Modes, ASocketsSharedDescriptionIsLeftAlone) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int flags = fcntl(sv[0], F_GETFL);
  std::string error;
  auto link = OpenDescriptorLink(dup(sv[0]), error);
  // O_NONBLOCK belongs to the file description, so setting it would show through every duplicate,
  // even in other processes. A socket can be asked not to wait call by call instead.
  EXPECT_EQ(fcntl(sv[0], F_GETFL), flags);
  link.reset();
  EXPECT_EQ(fcntl(sv[0], F_GETFL), flags);
  close(sv[0]);
  close(sv[1]);
}

TEST(Close, FlushesWhatIsGatheredAndGivesUpOnADeadPeer) {
  Connected live = OverSocketPair();
  SendAll(*live.link, "last words");
  live.link->Close(MonotonicSeconds() + 1);
  EXPECT_EQ(PeerReads(live.peer, 10), "last words");
  EXPECT_EQ(PeerReads(live.peer, 1), "");  // owned: closed after

  // A peer that never reads: Close gives up at the deadline.
  Connected stuck = OverSocketPair();
  // Leaves the line full with bytes still gathered, so Close has something it cannot deliver
  // within its 0.1 seconds.
  OfferUntilStalled(*stuck.link, Pattern);
  stuck.link->Close(MonotonicSeconds() + 0.1);
  EXPECT_TRUE(stuck.link->Closed());
}

// Standard input and output as a board's stdio door gives them: the child
// says ">" when its link is open, echoes a line in capitals, then closes.
int EchoLineOnStdio() {
  std::string error;
  auto link = OpenStdioLink(error);
  if (!link) return 2;
  link->Send('>');
  link->Flush();
  std::string line;
  if (!PumpUntil(*link, [&] {
        for (int c; (c = link->Receive()) >= 0;) line += char(c);
        return !line.empty() && line.back() == '\n';
      })) {
    return 3;
  }
  for (char& ch : line) ch = char(toupper(ch));
  for (char ch : line) {
    if (!PumpUntil(*link, [&] { return link->Send(uint8_t(ch)); })) return 4;
  }
  // Close sends what is still gathered, so the loop above needs no flush after it.
  link->Close(MonotonicSeconds() + kPatience);
  return 0;
}

struct StdioWiring {
  const char* name;
  // Fills the child's fd 0 and 1, and the parent's ends: where it writes and
  // reads. Every descriptor is kept by the parent to look at afterwards.
  void (*make)(int child[2], int parent[2]);
};

const StdioWiring kStdioWirings[] = {
    {"Pipes",
     [](int child[2], int parent[2]) {
       int in[2], out[2];
       ASSERT_EQ(pipe(in), 0);
       ASSERT_EQ(pipe(out), 0);
       // Pipes run one way, so two are crossed: the child reads in and writes out, and the parent
       // holds the opposite ends. The other wirings use one descriptor for both directions.
       child[0] = in[0], parent[0] = in[1];
       child[1] = out[1], parent[1] = out[0];
     }},
    {"Pty",
     [](int child[2], int parent[2]) {
       int master, slave;
       ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
       child[0] = child[1] = slave;
       parent[0] = parent[1] = master;
     }},
    {"Socket",
     [](int child[2], int parent[2]) {
       int sv[2];
       ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
       child[0] = child[1] = sv[0];
       parent[0] = parent[1] = sv[1];
     }},
};

class StdioLink : public ::testing::TestWithParam<StdioWiring> {};

TEST_P(StdioLink, EchoesALineAndPutsTheModesBack) {
  int child[2], parent[2];
  GetParam().make(child, parent);
  // Parent and child share these file descriptions, so a flag or mode that the child leaves
  // changed can still be seen here after it has ended.
  const Modes before[2] = {ModesOf(child[0]), ModesOf(child[1])};
  const pid_t pid = Spawn([&] {
    dup2(child[0], STDIN_FILENO);
    dup2(child[1], STDOUT_FILENO);
    return EchoLineOnStdio();
  });
  // Typed once the line is raw, so that no terminal echoes or translates.
  EXPECT_EQ(PeerReads(parent[1], 1), ">");
  WritePeer(parent[0], "hello\r\n");
  EXPECT_EQ(PeerReads(parent[1], 7), "HELLO\r\n");
  // The child must have ended before the modes are read, or they could still be the raw ones.
  EXPECT_EQ(Wait(pid), 0);
  for (int i = 0; i < 2; ++i) {
    const Modes after = ModesOf(child[i]);
    EXPECT_EQ(after.flags, before[i].flags) << "fd " << i;
    EXPECT_TRUE(SameTerminalModes(after.term, before[i].term)) << "fd " << i;
  }
  for (int fd : {child[0], child[1], parent[0], parent[1]}) close(fd);
}

TEST_P(StdioLink, EndOfInputDropsCarrier) {
  int child[2], parent[2];
  GetParam().make(child, parent);
  const pid_t pid = Spawn([&] {
    dup2(child[0], STDIN_FILENO);
    dup2(child[1], STDOUT_FILENO);
    // The child drops its inherited copies too. Holding the parent's end itself, it would keep its
    // own line open and never see the end.
    for (int fd : {child[0], child[1], parent[0], parent[1]}) close(fd);
    std::string error;
    auto link = OpenStdioLink(error);
    return PumpUntil(*link, [&] { return !Carrier(*link); }) ? 0 : 1;
  });
  // The child's line ends when the parent lets go of its end.
  for (int fd : {child[0], child[1], parent[0], parent[1]}) close(fd);
  EXPECT_EQ(Wait(pid), 0);
}

TEST(StdioLinkPipes, NobodyReadingOutputDropsCarrier) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Closed before the fork, so nobody can read the output. in[1] stays open, so input never ends
  // and the loss shows on the output side alone, without a byte being sent.
  close(out[0]);
  const pid_t pid = Spawn([&] {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    std::string error;
    auto link = OpenStdioLink(error);
    return PumpUntil(*link, [&] { return !Carrier(*link); }) ? 0 : 1;
  });
  EXPECT_EQ(Wait(pid), 0);
  for (int fd : {in[0], in[1], out[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Links, StdioLink, ::testing::ValuesIn(kStdioWirings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Open, RefusesWhatCannotBeOpened) {
  uint16_t busy_port;
  // Kept open to the end of the test, so busy_port is taken when the link tries to listen;
  // closed_port was let go, so nobody answers there.
  const int busy = LoopbackListener(busy_port);
  const uint16_t closed_port = FreePort();
  LineSetting closed_fd;
  closed_fd.kind = LineSetting::Kind::kFd;
  closed_fd.fd = 1000;
  LineSetting refused;
  refused.kind = LineSetting::Kind::kConnect;
  refused.host = "127.0.0.1";
  refused.port = closed_port;
  LineSetting in_use;
  in_use.kind = LineSetting::Kind::kListen;
  in_use.host = "127.0.0.1";
  in_use.port = busy_port;
  LineSetting device;
  device.kind = LineSetting::Kind::kDevice;
  // A directory. ParseLineSetting refuses this text, so the setting is built by hand to reach the
  // check made at opening.
  device.path = "/";

  const struct {
    LineSetting setting;
    std::string says;
  } cases[] = {
      {closed_fd, "fd:1000 is not an open descriptor"},
      {refused, "cannot connect to 127.0.0.1:" + std::to_string(closed_port)},
      {in_use, "cannot listen on 127.0.0.1:" + std::to_string(busy_port)},
      {device, "/ is not a character device"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(OpenLink(c.setting, error), nullptr) << c.says;
    // Looks for the text inside the message, which leaves room for a further reason from the
    // system; it must still be one line.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  close(busy);
}

}  // namespace
}  // namespace owls::host
