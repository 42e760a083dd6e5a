#include <gtest/gtest.h>

#include "platform/host/log.h"

namespace owls::host {
namespace {

TEST(OneLineTest, ControlsAndMalformedBytesAreEscapedCharactersKept) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\nb\r\x1B[2J\x7F", "a\\x0Ab\\x0D\\x1B[2J\\x7F"},
      {"Björn ■ ╔═╗", "Björn ■ ╔═╗"},       // whole characters stay
      {"\xC2\x9Bm", "\\xC2\\x9Bm"},         // C1 CSI, as UTF-8
      {"\x9Bm", "\\x9Bm"},                  // a lone C1 byte
      {"\xC2\xA0!", "\xC2\xA0!"},           // U+00A0 is no control
      {"\xC3\xC3\xA9", "\\xC3\xC3\xA9"},    // cut short, then é
      {"\xE2\x96", "\\xE2\\x96"},           // cut short at the end
      {"\xC0\xAF", "\\xC0\\xAF"},           // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"\xFF\xFE", "\\xFF\\xFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace owls::host
