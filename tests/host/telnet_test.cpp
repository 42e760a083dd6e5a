// The telnet layer of a caller's line: its negotiation, what it takes out of
// the caller's input and what it escapes in the door's output; then over a
// socket pair, and with the system's telnet client on a pty.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/host/links/open_link.h"
#include "platform/host/links/telnet_filter.h"
#include "tests/support/compressed_payload.h"
#include "tests/support/line_peer.h"
#include "tests/support/telnet_client.h"

namespace owls::host {
namespace {

using testing::DoorReceives;
using testing::DoorSends;
using testing::LoopbackListener;
using testing::PeerReadsUntil;
using testing::PeerWrites;

// Commands and options, as bytes.
const std::string kIac = "\xFF", kSe = "\xF0", kNop = "\xF1", kDm = "\xF2", kBrk = "\xF3",
                  kIp = "\xF4", kAyt = "\xF6", kGa = "\xF9", kSb = "\xFA", kWill = "\xFB",
                  kWont = "\xFC", kDo = "\xFD", kDont = "\xFE";
// The count-and-character constructor is needed here: a literal "\0" would be read as a C string
// and give an empty string, and every command built with this option would come out a byte short.
const std::string kBinary(1, '\0'), kEcho = "\x01", kSga = "\x03", kTm = "\x06", kTtype = "\x18",
                                    kNaws = "\x1F", kLinemode = "\x22", kCompress2 = "\x56";
// The same byte as kBinary, named apart for use as data: the high half of a window size, the byte
// after a CR, the first byte of a terminal type reply.
const std::string kNul(1, '\0');

// What the line says first: we echo, go-ahead suppressed and binary both ways.
const std::string kOpening = kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kDo + kSga + kIac +
                             kWill + kBinary + kIac + kDo + kBinary;

// Goes by the range and not by a terminator, so zero bytes in the filter's output survive and can
// be compared with the expected strings.
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The two outputs of one Feed call: the input left for the door, and the answers the filter wants
// sent back to the caller. Nothing from an earlier Feed is in it, though the filter itself
// remembers earlier input.
struct Fed {
  std::string to_door, to_host;
};

// The caller's bytes into a filter that has opened the line, whole or a
// byte at a time.
Fed Feed(TelnetFilter& filter, const std::string& bytes, bool byte_at_a_time) {
  Bytes to_door, to_host;
  if (byte_at_a_time) {
    // Every call adds to the same two buffers, so the result can be compared with that of a whole
    // feed. Single bytes put a cut at each possible place, such as between IAC, DO and the option,
    // so the filter has to carry its state from call to call.
    for (uint8_t b : bytes) filter.Incoming(&b, 1, to_door, to_host);
  } else {
    filter.Incoming(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), to_door, to_host);
  }
  return {S(to_door), S(to_host)};
}

// The comparison is exact, so the order of the five three-byte commands is fixed along with their
// content. The other tests that call Start mostly ignore the opening, but need it sent: a later DO
// or WILL then counts as the reply to an offer and not as a new request.
TEST(TelnetFilter, OpensWithEchoGoAheadSuppressedAndBinary) {
  TelnetFilter filter;
  Bytes opening;
  filter.Start(opening);
  EXPECT_EQ(S(opening), kOpening);
}

// Follows the bytes that reach the door. In CR CR LF the first CR stands alone and the second
// swallows the LF, so two CRs remain. Once the caller has agreed to send binary, CR LF passes
// whole, until he withdraws it. In the broken-off subnegotiation "xy" is lost, IAC NOP ends it,
// "b" is text again, and the late IAC SE is taken out as a stray command, which leaves "abc".
TEST(TelnetFilter, TakesCommandsOutOfTheCallersInput) {
  const struct {
    const char* name;
    std::string from_caller, to_door;
  } cases[] = {
      {"text", "hello", "hello"},
      {"a doubled IAC is one FFh", "a" + kIac + kIac + "b",
       "a\xFF"
       "b"},
      {"commands",
       "a" + kIac + kNop + "b" + kIac + kAyt + kIac + kIp + kIac + kBrk + kIac + kGa + kIac + kDm +
           "c",
       "abc"},
      {"negotiation",
       "a" + kIac + kDo + kEcho + "b" + kIac + kWill + kNaws + kIac + kDont + kTm + "c", "abc"},
      {"a subnegotiation", "a" + kIac + kSb + kNaws + kNul + "P" + kNul + "\x18" + kIac + kSe + "b",
       "ab"},
      {"a subnegotiation of an option never agreed",
       kIac + kSb + kCompress2 + "zz" + kIac + kSe + "b", "b"},
      {"a command breaks a subnegotiation off",
       "a" + kIac + kSb + kNaws + "xy" + kIac + kNop + "b" + kIac + kSe + "c", "abc"},
      {"IAC inside a subnegotiation",
       kIac + kSb + kNaws + kNul + kIac + kIac + kNul + "\x18" + kIac + kSe + "b", "b"},
      {"a subnegotiation longer than the filter holds",
       kIac + kSb + "\x05" + std::string(20000, 'x') + kIac + kSe + "ok", "ok"},
      {"CR NUL", "a\r" + kNul + "b", "a\rb"},
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"a command between CR and LF", "a\r" + kIac + kNop + "\nb", "a\rb"},
      {"a CR before text", "\rx", "\rx"},
      {"LF and NUL alone", "a\nb" + kNul, "a\nb" + kNul},
      {"a binary client's CR LF", kIac + kWill + kBinary + "\r\n", "\r\n"},
      {"binary ended", kIac + kWill + kBinary + kIac + kWont + kBinary + "\r\n", "\r"},
  };
  for (const auto& c : cases) {
    for (bool byte_at_a_time : {false, true}) {
      // A new filter for each pass, since an agreed option or a pending CR would otherwise carry
      // over and change the next result.
      TelnetFilter filter;
      Bytes opening;
      filter.Start(opening);
      EXPECT_EQ(Feed(filter, c.from_caller, byte_at_a_time).to_door, c.to_door)
          << c.name << (byte_at_a_time ? ", a byte at a time" : "");
    }
  }
}

// The filter speaks only when something changes. DONT ECHO straight after the opening merely
// declines our offer and gets silence; after DO ECHO it ends an agreed option and must be
// confirmed with WONT ECHO. Answering replies as if they were requests could set two ends
// answering each other without end.
TEST(TelnetFilter, AnswersTheCallersRequests) {
  const struct {
    const char* name;
    std::string from_caller, answer;
  } cases[] = {
      {"our offers taken",
       kIac + kDo + kEcho + kIac + kDo + kSga + kIac + kWill + kSga + kIac + kDo + kBinary + kIac +
           kWill + kBinary,
       ""},
      {"timing mark refused", kIac + kDo + kTm, kIac + kWont + kTm},
      {"line mode refused", kIac + kWill + kLinemode, kIac + kDont + kLinemode},
      {"the client's echo refused", kIac + kWill + kEcho, kIac + kDont + kEcho},
      {"our window size refused", kIac + kDo + kNaws, kIac + kWont + kNaws},
      {"the client's window size accepted", kIac + kWill + kNaws, kIac + kDo + kNaws},
      {"asked twice, answered once", kIac + kWill + kNaws + kIac + kWill + kNaws,
       kIac + kDo + kNaws},
      {"the terminal type accepted and asked for", kIac + kWill + kTtype,
       kIac + kDo + kTtype + kIac + kSb + kTtype + "\x01" + kIac + kSe},
      {"echo declined", kIac + kDont + kEcho, ""},
      {"echo taken, then withdrawn", kIac + kDo + kEcho + kIac + kDont + kEcho,
       kIac + kWont + kEcho},
      {"binary declined", kIac + kWont + kBinary, ""},
      {"binary taken, then withdrawn", kIac + kWill + kBinary + kIac + kWont + kBinary,
       kIac + kDont + kBinary},
      {"compression refused both ways", kIac + kWill + kCompress2 + kIac + kDo + kCompress2,
       kIac + kDont + kCompress2 + kIac + kWont + kCompress2},
      {"a subnegotiation gets no answer", kIac + kSb + kCompress2 + kIac + kSe, ""},
  };
  for (const auto& c : cases) {
    TelnetFilter filter;
    Bytes opening;
    filter.Start(opening);
    const Fed fed = Feed(filter, c.from_caller, false);
    EXPECT_EQ(fed.to_host, c.answer) << c.name;
    // Negotiation alone must leave nothing for the door, whichever way it was answered.
    EXPECT_EQ(fed.to_door, "") << c.name;
  }
}

TEST(TelnetFilter, KeepsTheWindowSizeAndTerminalType) {
  TelnetFilter filter;
  Bytes opening;
  filter.Start(opening);
  // A window size is two 16-bit numbers, high byte first: 00h 84h is 132 columns and 00h 2Bh is 43
  // rows. The zero byte before "ANSI-BBS" marks a terminal type reply and is not part of the name
  // kept.
  Feed(filter,
       kIac + kWill + kNaws + kIac + kSb + kNaws + kNul + "\x84" + kNul + "\x2B" + kIac + kSe +
           kIac + kWill + kTtype + kIac + kSb + kTtype + kNul + "ANSI-BBS" + kIac + kSe,
       false);
  EXPECT_EQ(filter.WindowColumns(), 132);
  EXPECT_EQ(filter.WindowRows(), 43);
  EXPECT_EQ(filter.TerminalType(), "ANSI-BBS");
}

TEST(TelnetFilter, RefusesEveryOptionItDidNotOffer) {
  // Taken from the client: go-ahead, binary, window size, terminal type;
  // done here on request: echo, go-ahead, binary.
  const std::string his = kSga + kBinary + kNaws + kTtype, ours = kEcho + kSga + kBinary;
  // An int counter, because a uint8_t would wrap at 255 and never end the loop. At 255 the option
  // byte equals IAC and must still be read as an option, so WILL is answered with FFh FEh FFh.
  for (int option = 0; option < 256; ++option) {
    const std::string o(1, static_cast<char>(option));
    TelnetFilter filter;
    Bytes opening;
    filter.Start(opening);
    const Fed will = Feed(filter, kIac + kWill + o, false);
    // Sent to the same filter after the WILL, so this also shows that the two directions of an
    // option are kept apart: for the terminal type, WILL is accepted and DO is still refused.
    const Fed does = Feed(filter, kIac + kDo + o, false);
    const bool offered = ours.find(o) != std::string::npos;  // asked for at the start
    const bool he_may = his.find(o) != std::string::npos;
    // The opening already sent DO for these two, so the client's WILL is a reply and gets no
    // answer. Echo is not among them: it was offered only as ours, and a WILL ECHO from the client
    // is refused.
    const bool asked = o == kSga || o == kBinary;
    const std::string ask_type = o == kTtype ? kIac + kSb + kTtype + "\x01" + kIac + kSe : "";
    EXPECT_EQ(will.to_host, asked ? "" : kIac + (he_may ? kDo : kDont) + o + ask_type) << option;
    EXPECT_EQ(does.to_host, offered ? "" : kIac + kWont + o) << option;
  }
}

// A subnegotiation must be for an option agreed at that moment, have the right length and fit what
// is held. Otherwise it is dropped whole: a type of 100 letters leaves the type empty, not cut
// short. Zero columns and an empty type mean that nothing was taken.
TEST(TelnetFilter, ActsOnASubnegotiationOnlyForAnAgreedOption) {
  const std::string naws = kIac + kSb + kNaws + kNul + "\x84" + kNul + "\x2B" + kIac + kSe;
  const std::string ttype = kIac + kSb + kTtype + kNul + "ANSI" + kIac + kSe;
  const struct {
    const char* name;
    std::string from_caller;
    int columns;
    std::string type;
  } cases[] = {
      {"unasked", naws + ttype, 0, ""},
      {"refused by the client", kIac + kWill + kNaws + kIac + kWont + kNaws + naws, 0, ""},
      {"agreed", kIac + kWill + kNaws + naws + kIac + kWill + kTtype + ttype, 132, "ANSI"},
      {"a window size of the wrong length",
       kIac + kWill + kNaws + kIac + kSb + kNaws + "\x01\x02\x03" + kIac + kSe, 0, ""},
      {"a terminal type longer than is held",
       kIac + kWill + kTtype + kIac + kSb + kTtype + kNul + std::string(100, 'T') + kIac + kSe, 0,
       ""},
  };
  for (const auto& c : cases) {
    TelnetFilter filter;
    Bytes opening;
    filter.Start(opening);
    // The "ok" behind each case shows that the filter is back to plain text after a dropped
    // subnegotiation and has not swallowed what follows.
    EXPECT_EQ(Feed(filter, c.from_caller + "ok", false).to_door, "ok") << c.name;
    EXPECT_EQ(filter.WindowColumns(), c.columns) << c.name;
    EXPECT_EQ(filter.TerminalType(), c.type) << c.name;
  }
}

TEST(TelnetFilter, NeverInflatesTheCallersInput) {
  const std::string deflated = testing::DeflatedCrs();
  const std::string payload = testing::CompressionPayload();
  // Checks the test data first. The payload is a five-byte empty subnegotiation for compression
  // and then the deflated bytes, so 126 in all leaves 121 that must reach the door unchanged.
  ASSERT_EQ(payload, kIac + kSb + kCompress2 + kIac + kSe + deflated);
  ASSERT_EQ(payload.size(), 126u);
  for (bool byte_at_a_time : {false, true}) {
    TelnetFilter filter;
    Bytes opening;
    filter.Start(opening);
    const Fed fed = Feed(filter, payload, byte_at_a_time);
    EXPECT_EQ(fed.to_door, deflated);
    EXPECT_EQ(fed.to_host, "");
  }
}

// Random streams rich in commands: never more bytes to the door than came,
// the same whether they come whole or a byte at a time, and every answer a
// whole negotiation of three bytes.
TEST(TelnetFilter, KeepsItsPromisesOnRandomStreams) {
  // The seed is fixed, and mt19937 gives the same numbers on every platform, so a failing run
  // number can be reproduced. A new seed gives other streams.
  const unsigned seed = 20261225;
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  const std::string alphabet =
      kIac + kSb + kSe + kWill + kWont + kDo + kDont + kNop + kNaws + kTtype + kBinary + "\r\nab";
  for (int run = 0; run < 2000; ++run) {
    std::string stream;
    const size_t length = random() % 200;
    for (size_t i = 0; i < length; ++i) {
      // Three bytes in four come from the alphabet of commands, which makes long negotiations and
      // broken-off ones frequent; the fourth may be any byte at all.
      stream +=
          random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256);
    }
    TelnetFilter whole, bytewise;
    Bytes opening;
    whole.Start(opening);
    bytewise.Start(opening);
    const Fed a = Feed(whole, stream, false), b = Feed(bytewise, stream, true);
    ASSERT_LE(a.to_door.size(), stream.size()) << run;
    ASSERT_EQ(a.to_door, b.to_door) << run;
    ASSERT_EQ(a.to_host, b.to_host) << run;
    // Only negotiation, and the one request for the terminal type.
    const std::string ask_type = kIac + kSb + kTtype + "\x01" + kIac + kSe;
    // Walks the answers one at a time. The terminal type request must be tried first, since its
    // second byte, FAh, would fail the check for WILL to DONT below. For FF FD 18 FF FA 18 01 FF
    // F0 the position goes 0, 3, 9 and ends exactly at the size.
    for (size_t at = 0; at < a.to_host.size();) {
      if (a.to_host.compare(at, ask_type.size(), ask_type) == 0) {
        at += ask_type.size();
        continue;
      }
      ASSERT_EQ(a.to_host[at], kIac[0]) << run;
      ASSERT_LT(at + 2, a.to_host.size()) << run;
      // Without the cast FBh could be a negative char and fail the comparison.
      ASSERT_GE(static_cast<uint8_t>(a.to_host[at + 1]), 0xFB) << run;
      at += 3;
    }
  }
}

TEST(TelnetFilter, DoublesIacInTheDoorsOutput) {
  std::string every, escaped;
  for (int b = 0; b < 256; ++b) {
    every += static_cast<char>(b);
    // Only FFh grows, so 256 bytes become 257. A CR goes out bare, with no NUL added, and the
    // filter needs no Start for this direction.
    escaped += b == 0xFF ? kIac + kIac : std::string(1, static_cast<char>(b));
  }
  TelnetFilter filter;
  Bytes out;
  filter.Outgoing(reinterpret_cast<const uint8_t*>(every.data()), every.size(), out);
  EXPECT_EQ(S(out), escaped);
}

TEST(TelnetLine, OverASocketPair) {
  LineSetting options;
  options.telnet = true;
  testing::PeerLine line = testing::OpenPeerLine(options);
  ASSERT_TRUE(line.link);
  FdLink& link = *line.link;

  // The literal is split because a hex escape takes every hex digit after it: "\xFFB" would be
  // read as one escape, too large for a char.
  ASSERT_TRUE(DoorSends(link,
                        "A\xFF"
                        "B"));
  EXPECT_EQ(PeerReadsUntil(line.peer, "B"), kOpening + "A" + kIac + kIac + "B");

  PeerWrites(line.peer, kIac + kDo + kEcho + kIac + kWill + kNaws + "x" + kIac + kAyt + kIac +
                            kIac + kIac + kSb + kNaws + kNul + "P" + kNul + "\x19" + kIac + kSe +
                            "\r" + kNul);
  // Three bytes are left of all that was written: the "x", one FFh from the doubled IAC, and the
  // CR without its NUL.
  EXPECT_EQ(DoorReceives(link, 3), "x\xFF\r");
  // The answer to WILL NAWS was made while the door's input was read, so it is flushed before the
  // peer looks for it. DO ECHO only takes up our offer, so no reply stands ahead of it.
  link.Flush();
  EXPECT_EQ(PeerReadsUntil(line.peer, kIac + kDo + kNaws), kIac + kDo + kNaws);
  PeerWrites(line.peer, ".");
  EXPECT_EQ(DoorReceives(link, 1), ".");  // and nothing of the commands before it
}

// A caller who asks again and again for an option the door refuses, and
// never reads: the line stops reading him while the refusals wait, so what
// he gets in holds no more than the sockets' buffers and a gather; once he
// reads, every ask has its refusal and the line goes on.
TEST(TelnetLine, ACallerWhoSendsWithoutReadingIsReadNoFurther) {
  LineSetting options;
  options.telnet = true;
  testing::PeerLine line = testing::OpenPeerLine(options);
  ASSERT_TRUE(line.link);
  FdLink& link = *line.link;
  link.Flush();
  ASSERT_EQ(PeerReadsUntil(line.peer, kOpening), kOpening);
  // An ask and its refusal are both three bytes, so refusals pile up as fast as asks are read. The
  // option is one the filter neither offers nor accepts.
  const std::string ask = kIac + kDo + "\x05", refusal = kIac + kWont + "\x05";
  std::string asks;
  for (int i = 0; i < 1024; ++i) asks += ask;

  size_t sent = 0;
  for (int round = 0; round < 5000; ++round) {
    // MSG_DONTWAIT keeps the test from hanging once the line stops reading. The rounds offer up to
    // 5000 times 3072 bytes, 15,360,000 in all, so a line that read on regardless would run far
    // ahead of one that stops.
    const ssize_t n = send(line.peer, asks.data(), asks.size(), MSG_DONTWAIT);
    if (n > 0) sent += n;
    link.Pump();
  }
  // The system has the last word on buffer sizes, so the limit is worked out from what the sockets
  // report.
  int peer_buffer = 0, door_buffer = 0;
  socklen_t size = sizeof(int);
  getsockopt(line.peer, SOL_SOCKET, SO_SNDBUF, &peer_buffer, &size);
  getsockopt(link.OutFd(), SOL_SOCKET, SO_SNDBUF, &door_buffer, &size);
  EXPECT_LT(sent, 2u * (peer_buffer + door_buffer) + 2 * FdLink::kGatherSize);

  // The rest of a cut ask, and a key behind them all, sent as the line
  // takes them again.
  std::string rest = asks.substr(0, (3 - sent % 3) % 3) + "x";
  const size_t asked = (sent + 2) / 3;
  std::string answers;
  EXPECT_TRUE(testing::PumpUntil(link, [&] {
    const ssize_t n = send(line.peer, rest.data(), rest.size(), MSG_DONTWAIT);
    if (n > 0) rest.erase(0, n);
    char buffer[65536];
    const ssize_t got = recv(line.peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) answers.append(buffer, got);
    // The order matters: Receive takes the byte it returns, so it is called only once everything
    // is sent and all refusals are in. Called earlier, it could use up the "x" in a round that
    // does not yet count as done.
    return rest.empty() && answers.size() >= asked * refusal.size() && link.Receive() == 'x';
  }));
  std::string expected;
  for (size_t i = 0; i < asked; ++i) expected += refusal;
  // Compared inside EXPECT_TRUE so that a failure prints two counts and not both long binary
  // strings.
  EXPECT_TRUE(answers == expected)
      << answers.size() << " bytes of answers for " << asked << " asks";
}

TEST(TelnetLine, TheDeflatedPayloadAtThePromptReachesTheDoorAsItIs) {
  LineSetting options;
  options.telnet = true;
  testing::PeerLine line = testing::OpenPeerLine(options);
  ASSERT_TRUE(line.link);
  const std::string deflated = testing::DeflatedCrs();
  PeerWrites(line.peer, testing::CompressionPayload() + "!");
  // The "!" marks the end: it must come right after the last deflated byte, so lost or added bytes
  // before it would show.
  EXPECT_EQ(DoorReceives(*line.link, deflated.size() + 1), deflated + "!");
  line.link->Pump();
  EXPECT_EQ(line.link->Receive(), -1);  // and not one inflated byte more
}

// Here a real client does the negotiating. The second case also checks conversion both ways: the
// door's 82h appears as é on the client's terminal, and a typed é reaches the door as the single
// byte 82h.
TEST(TelnetLine, WithTheSystemsTelnetClient) {
  const struct {
    const char* name;
    bool utf8, paced;
    std::string door_sends, client_shows;
    std::string typed, door_gets;
  } cases[] = {
      {"telnet", false, false,
       "A\xFF"
       "B",
       "A\xFF"
       "B",
       "x\r", "x\r"},
      {"telnet, utf8 and paced", true, true,
       "\xC9\xCD\xBB\x82"
       "B",
       "╔═╗éB", "é\r", "\x82\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t port;
    const int listener = LoopbackListener(port);
    testing::TelnetClient client(port);
    pollfd p{listener, POLLIN, 0};
    // Waits at most ten seconds for the client to connect, so that a client which fails to start
    // fails the test and does not leave accept4 blocked.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    LineSetting setting;
    setting.kind = LineSetting::Kind::kFd;
    setting.fd = fd;
    setting.telnet = true;
    setting.utf8 = c.utf8;
    setting.paced = c.paced;
    std::string error;
    std::unique_ptr<FdLink> link = OpenLink(setting, error);
    ASSERT_TRUE(link) << error;

    ASSERT_TRUE(DoorSends(*link, c.door_sends));
    ASSERT_TRUE(client.terminal().ReadUntil(c.client_shows)) << client.terminal().received();
    // A doubled IAC on the client's screen would mean that the escape was shown and not undone.
    EXPECT_EQ(client.terminal().received().find("A\xFF\xFF"), std::string::npos);
    client.terminal().Type(c.typed);
    // The client's own answers to the negotiation come first; none reaches the door.
    EXPECT_EQ(DoorReceives(*link, c.door_gets.size()), c.door_gets);
    // Dropping the link must close the connection, as that is what lets the client exit. WaitExit
    // before this would have nothing to wait for.
    link.reset();
    EXPECT_TRUE(client.WaitExit());
  }
}

}  // namespace
}  // namespace owls::host
