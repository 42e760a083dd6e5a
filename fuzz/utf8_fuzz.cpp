// The UTF-8 filter both ways: what a caller types never gives the door more
// bytes than came, and answers nothing; whatever the door sends, in whatever
// pieces, reads back on a UTF-8 terminal as the same CP437 bytes, with a
// cursor home after each clear-screen and nothing else added.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/host/links/utf8_filter.h"

namespace {

// The door's bytes as the terminal should get them: ESC[H after each ESC[2J.
owls::host::Bytes WithHomes(const owls::host::Bytes& sent) {
  constexpr std::string_view kClear = "\x1B[2J";
  owls::host::Bytes out;
  for (size_t i = 0; i < sent.size(); ++i) {
    out.push_back(sent[i]);
    if (i + 1 >= kClear.size() &&
        std::equal(kClear.begin(), kClear.end(), sent.begin() + (i + 1 - kClear.size()))) {
      out.insert(out.end(), {0x1B, '[', 'H'});
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  owls::fuzz::FuzzInput input(data, size);
  owls::host::Utf8Filter door_side, terminal_side;
  owls::host::Bytes sent, read_back;
  while (!input.Empty()) {
    const uint8_t head = input.Byte();
    const std::string_view piece = input.Take(head & 0x7F);
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    if (head & 0x80) {
      // The door's bytes, and the caller's terminal typing back what it shows.
      owls::host::Bytes glyphs, none;
      door_side.Outgoing(bytes, piece.size(), glyphs);
      terminal_side.Incoming(glyphs.data(), glyphs.size(), read_back, none);
      sent.insert(sent.end(), bytes, bytes + piece.size());
    } else {
      owls::host::Bytes to_door, answers;
      door_side.Incoming(bytes, piece.size(), to_door, answers);
      OWLS_FUZZ_REQUIRE(to_door.size() <= piece.size());
      OWLS_FUZZ_REQUIRE(answers.empty());
    }
  }
  OWLS_FUZZ_REQUIRE(read_back == WithHomes(sent));
  return 0;
}
