// A watcher's stream from the node on its way to this terminal: the titles
// the node sends (who holds the keyboard) taken out for the status row, and
// where, between the node's sequences and glyphs, the row may be drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace owls::sysop {

struct WatchStream {
  enum class State : uint8_t { kText, kEscape, kIntermediate, kCsi, kOsc, kOscEscape };
  State state = State::kText;
  int utf8_left = 0;  // continuation bytes of a glyph still to come
  std::string osc;    // an operating system command's text so far
  std::string title;  // the last title the node sent
  bool title_changed = false;
  bool erased = false;  // an erase went by: the status row is to be drawn again
};

// Appends to `out` what of `in` goes on to the terminal: all but the
// operating system commands (ESC ], up to BEL or ESC \).
void PassWatchStream(WatchStream& stream, std::string_view in, std::string& out);

// Whether the stream stands between the node's sequences and glyphs, where
// bytes of this program's own may go.
bool BetweenSequences(const WatchStream& stream);

}  // namespace owls::sysop
