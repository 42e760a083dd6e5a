// The UTF-8 layer of a caller's line: the door's CP437 out as glyphs, the
// terminal's UTF-8 back as CP437, controls and ANSI sequences untouched.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/links/utf8_filter.h"
#include "platform/host/terminal.h"
#include "tests/support/line_peer.h"

namespace owls::host {
namespace {

std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The output of every call gathers in one buffer, so whole and bytewise runs compare alike. The
// caller owns the filter, so a second call with it continues the same stream.
std::string Out(Utf8Filter& filter, const std::string& door, bool byte_at_a_time = false) {
  Bytes to_host;
  const auto* data = reinterpret_cast<const uint8_t*>(door.data());
  if (byte_at_a_time) {
    for (size_t i = 0; i < door.size(); ++i) filter.Outgoing(data + i, 1, to_host);
  } else {
    filter.Outgoing(data, door.size(), to_host);
  }
  return S(to_host);
}

// Each use also checks that ordinary input draws no answers from the filter.
std::string In(Utf8Filter& filter, const std::string& typed, bool byte_at_a_time = false) {
  Bytes to_door, answers;
  const auto* data = reinterpret_cast<const uint8_t*>(typed.data());
  if (byte_at_a_time) {
    for (size_t i = 0; i < typed.size(); ++i) filter.Incoming(data + i, 1, to_door, answers);
  } else {
    filter.Incoming(data, typed.size(), to_door, answers);
  }
  EXPECT_TRUE(answers.empty());
  return S(to_door);
}

TEST(Utf8Filter, TheUpperHalfGoesOutAsGlyphsAndComesBack) {
  // An int, since a uint8_t would wrap from FFh to 0 and the loop would never end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    Utf8Filter filter;
    const std::string byte(1, static_cast<char>(b));
    const std::string glyph = Out(filter, byte);
    EXPECT_EQ(glyph, Cp437Glyph(b)) << std::hex << b;
    // The way back takes what the filter really sent, so two bytes sharing a glyph would fail
    // here.
    EXPECT_EQ(In(filter, glyph), byte) << std::hex << b;
  }
}

TEST(Utf8Filter, ControlsAndAnsiSequencesPassAsTheyAre) {
  // The controls case gives its length because a plain literal would end at its leading NUL.
  // "\x1B" and "c" stand apart because c is a hex digit and would join the escape. The same byte
  // can go both ways: 0Eh passes raw between ESC[ and the final H, and becomes ♫ after it.
  const struct {
    const char* name;
    std::string door, terminal;
  } cases[] = {
      {"the line's controls", std::string("\0\a\b\t\n\f\r\x1B", 8),
       std::string("\0\a\b\t\n\f\r\x1B", 8)},
      {"other low bytes are glyphs", "\x01\x0E\x1A\x7F", "☺♫→⌂"},
      {"colours", "\x1B[1;33;40m\xB0\x1B[0m", "\x1B[1;33;40m░\x1B[0m"},
      {"erase, cursor and private modes", "\x1B[J\x1B[5;10H\x1B[K\x1B[?25l",
       "\x1B[J\x1B[5;10H\x1B[K\x1B[?25l"},
      {"a control inside a sequence", "\x1B[1\x0E;2H\x0E", "\x1B[1\x0E;2H♫"},
      {"an upper byte ends a sequence",
       "\x1B[1\xDB"
       "m",
       "\x1B[1█m"},
      {"ESC ESC [", "\x1B\x1B[0m\xDB", "\x1B\x1B[0m█"},
      {"ESC then another",
       "\x1B"
       "c\xDB",
       "\x1B"
       "c█"},
      {"after a final byte", "\x1B[m\x01", "\x1B[m☺"},
  };
  for (const auto& c : cases) {
    // A sequence split between calls must come out as it does in one, so the filter has to
    // remember where in it the last call ended.
    for (bool byte_at_a_time : {false, true}) {
      Utf8Filter filter;
      EXPECT_EQ(Out(filter, c.door, byte_at_a_time), c.terminal)
          << c.name << (byte_at_a_time ? ", a byte at a time" : "");
    }
  }
}

// ANSI-BBS terminals home the cursor on ESC[2J, xterm-like ones only clear:
// the line adds the home, and to nothing else.
TEST(Utf8Filter, AClearScreenIsFollowedByACursorHome) {
  // Only a lone parameter 2 counts: ESC[22J, ESC[?2J and ESC[2;J pass unchanged, as does a 2 with
  // a control byte before the J.
  const struct {
    const char* name;
    std::string door, terminal;
  } cases[] = {
      {"the clear", "a\x1B[2Jb", "a\x1B[2J\x1B[Hb"},
      {"twice", "\x1B[2J\x1B[2J", "\x1B[2J\x1B[H\x1B[2J\x1B[H"},
      {"after ESC", "\x1B\x1B[2J", "\x1B\x1B[2J\x1B[H"},
      {"after a sequence cut by ESC", "\x1B[1\x1B[2J", "\x1B[1\x1B[2J\x1B[H"},
      {"other erases", "\x1B[J\x1B[0J\x1B[1J\x1B[2K\x1B[22J\x1B[12J\x1B[?2J\x1B[2;J",
       "\x1B[J\x1B[0J\x1B[1J\x1B[2K\x1B[22J\x1B[12J\x1B[?2J\x1B[2;J"},
      {"a control inside", "\x1B[2\x0EJ", "\x1B[2\x0EJ"},
      {"an upper byte ends the sequence", "\x1B[2\xDBJ", "\x1B[2█J"},
  };
  for (const auto& c : cases) {
    // Both ends are included, so either piece may be empty. The six bytes of the first case give
    // seven cuts; in the one before J, the second call sees no more than "Jb" and must still add
    // the home.
    for (size_t cut = 0; cut <= c.door.size(); ++cut) {
      Utf8Filter filter;
      std::string cut_once = Out(filter, c.door.substr(0, cut));
      cut_once += Out(filter, c.door.substr(cut));
      EXPECT_EQ(cut_once, c.terminal) << c.name << ", cut at " << cut;
    }
    Utf8Filter filter;
    EXPECT_EQ(Out(filter, c.door, true), c.terminal) << c.name << ", a byte at a time";
  }
}

TEST(Utf8Filter, InputBecomesCp437) {
  // What has no CP437 byte is dropped and the text around it kept: the b after a lone C3h is no
  // continuation, so the half character goes and the b stays. In the last case the second C3h
  // starts afresh and C3 A9 is é, 82h. ♪ is the glyph of 0Dh, so turning it back would press
  // Enter.
  const struct {
    const char* name;
    std::string typed, door;
  } cases[] = {
      {"ASCII and controls", "ab\r\x1B[A\x7F\x03", "ab\r\x1B[A\x7F\x03"},
      {"accents and lines", "é░╔ÿ", "\x82\xB0\xC9\x98"},
      {"a glyph of a low byte", "☺♫", "\x01\x0E"},
      {"no CP437 form", "a€b😀c", "abc"},
      {"the glyph of a control is no key", "•♪◙", ""},
      {"a stray continuation",
       "a\x80\xBF"
       "b",
       "ab"},
      {"a sequence cut short",
       "a\xC3"
       "b\xE2\x96"
       "c",
       "abc"},
      {"overlong forms",
       "\xC0\x81\xC1\xBF\xE0\x82\x82\xF0\x80\x82\x82"
       "a",
       "a"},
      {"surrogates and beyond U+10FFFF",
       "\xED\xA0\x80\xF4\x90\x80\x80"
       "a",
       "a"},
      {"bytes UTF-8 never has",
       "\xF8\xFE\xFF"
       "a",
       "a"},
      {"a lead byte cuts a sequence", "\xC3\xC3\xA9", "\x82"},
  };
  for (const auto& c : cases) {
    for (bool byte_at_a_time : {false, true}) {
      Utf8Filter filter;
      EXPECT_EQ(In(filter, c.typed, byte_at_a_time), c.door)
          << c.name << (byte_at_a_time ? ", a byte at a time" : "");
    }
  }
}

TEST(Utf8Line, UnderTelnetOverASocketPair) {
  LineSetting options;
  options.utf8 = true;
  options.telnet = true;
  testing::PeerLine line = testing::OpenPeerLine(options);
  ASSERT_TRUE(line.link);
  // An FFh is a no-break space in UTF-8, which never holds an IAC.
  ASSERT_TRUE(testing::DoorSends(*line.link,
                                 "\x82\xFF"
                                 "\x1B[0m."));
  const std::string got = testing::PeerReadsUntil(line.peer, ".");
  // Searched for, not compared whole, since telnet's negotiation may come ahead of the text.
  EXPECT_NE(got.find("é\xC2\xA0\x1B[0m."), std::string::npos);
  // The telnet commands must be taken out before UTF-8 is decoded, so that C3 and A9 meet as é,
  // 82h; decoded first, the FFh would cut the character.
  testing::PeerWrites(line.peer, "\xFF\xF1\xC3\xFF\xF1\xA9\r\n");  // a command inside a character
  EXPECT_EQ(testing::DoorReceives(*line.link, 2), "\x82\r");
}

// The home is the UTF-8 line's: on every other line the door's clear
// reaches the caller as it is.
TEST(Utf8Line, OnlyAUtf8LineAddsTheHomeToAClear) {
  // All four pairings are tried, which shows that the home depends on utf8 alone.
  const struct {
    bool telnet, utf8;
    std::string caller_gets;
  } cases[] = {
      {false, false, "a\x1B[2Jb."},
      {true, false, "a\x1B[2Jb."},
      {false, true, "a\x1B[2J\x1B[Hb."},
      {true, true, "a\x1B[2J\x1B[Hb."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.telnet ? "telnet" : "raw") + (c.utf8 ? ", utf8" : ""));
    LineSetting options;
    options.telnet = c.telnet;
    options.utf8 = c.utf8;
    testing::PeerLine line = testing::OpenPeerLine(options);
    ASSERT_TRUE(line.link);
    ASSERT_TRUE(testing::DoorSends(*line.link, "a\x1B[2Jb."));
    const std::string got = testing::PeerReadsUntil(line.peer, ".");
    // A telnet line opens with its negotiation.
    EXPECT_TRUE(c.telnet ? got.ends_with(c.caller_gets) : got == c.caller_gets) << got;
  }
}

}  // namespace
}  // namespace owls::host
