/*
 * Holds each of the 256 bytes to one printable UTF-8 character, then compares chosen glyphs and
 * converts text in both directions. The sweep over all bytes finds malformed or duplicate glyphs
 * but would pass two swapped ones, which the literal glyphs are there to catch. Malformed and
 * unmappable input is checked for both its replacement and its count.
 */
#include "platform/host/cp437.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace owls::host {
namespace {

TEST(Cp437Test, EveryByteHasAGlyphAndNoneIsAControl) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    const std::string glyph = Cp437Glyph(b);
    ASSERT_FALSE(glyph.empty()) << b;
    for (unsigned char c : glyph) {
      EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b << " carries a control";
    }
    // Well-formed UTF-8, one character, and no C1 control (U+0080..U+009F).
    unsigned char lead = glyph[0];
    // Stray continuation bytes and the overlong leads 0xC0 and 0xC1 get length 0, which no glyph
    // that passed the empty check can match.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    EXPECT_EQ(glyph.size(), length) << b;
    EXPECT_FALSE(lead == 0xC2 && static_cast<unsigned char>(glyph[1]) < 0xA0) << b;
    if (b != 0) seen.insert(glyph);
  }
  EXPECT_EQ(seen.size(), 255u) << "distinct, NUL aside";
  EXPECT_STREQ(Cp437Glyph(0), " ");  // NUL shows as a blank, like a space
}

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    int byte;
    const char* glyph;
  } cases[] = {
      {0x01, "☺"}, {0x03, "♥"}, {0x0D, "♪"}, {0x1B, "←"},        {0x1F, "▼"},
      {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},        {0xB0, "░"},
      {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"},        {0xE6, "µ"},
      {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Cp437Glyph(c.byte), c.glyph) << c.byte;
}

TEST(Cp437Test, TextsBothWays) {
  // Starts at 1 because NUL shares its glyph with the space and cannot be told from it on the way
  // back.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << b;
  }
  EXPECT_EQ(Cp437ToUtf8("Bj\x94rn \x8Fngstr\x94m"), "Björn Ångström");
  const struct {
    const char* utf8;
    const char* cp437;
    // Counts replacements, not bytes: a whole four-byte character is 1, two stray bytes are 2.
    int unmapped;
  } cases[] = {
      {"Björn Ångström", "Bj\x94rn \x8Fngstr\x94m", 0},
      {"Zoë € 1", "Zo\x89 ? 1", 1},        // no euro in CP437
      {"a\xC3", "a?", 1},                  // cut short at the end
      {"a\xC3z", "a?z", 1},                // cut short before a letter
      {"\xFF\x80x", "??x", 2},             // stray bytes
      {"\xC0\xAF", "?", 1},                // overlong slash
      {"\xF0\x9F\x98\x80 ok", "? ok", 1},  // beyond the first plane
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the count is written even when it is 0.
    int unmapped = -1;
    EXPECT_EQ(Utf8ToCp437(c.utf8, '?', &unmapped), c.cp437) << c.utf8;
    EXPECT_EQ(unmapped, c.unmapped) << c.utf8;
  }
}

}  // namespace
}  // namespace owls::host
