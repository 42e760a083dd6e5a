#include "tools/owls_sysop/watch_stream.h"

#include <string>
#include <string_view>

namespace owls::sysop {
namespace {

constexpr char kEsc = '\x1b';
// A title longer than any the node sends is cut there.
constexpr size_t kMostOsc = 512;

using State = WatchStream::State;

void EndOsc(WatchStream& s) {
  // Window titles: "0;" and "2;".
  if (s.osc.size() >= 2 && (s.osc[0] == '0' || s.osc[0] == '2') && s.osc[1] == ';') {
    const std::string title = s.osc.substr(2);
    s.title_changed = s.title_changed || title != s.title;
    s.title = title;
  }
  s.osc.clear();
  s.state = State::kText;
}

void Text(WatchStream& s, char c, std::string& out) {
  const auto byte = static_cast<uint8_t>(c);
  if (c == kEsc) {
    s.utf8_left = 0;
    s.state = State::kEscape;  // passed on once it is known not to be a command's
    return;
  }
  if (byte >= 0xC0) {
    s.utf8_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  } else if (byte >= 0x80 && s.utf8_left > 0) {
    --s.utf8_left;
  } else {
    s.utf8_left = 0;
  }
  out += c;
}

}  // namespace

void PassWatchStream(WatchStream& s, std::string_view in, std::string& out) {
  for (const char c : in) {
    switch (s.state) {
      case State::kText:
        Text(s, c, out);
        break;
      case State::kEscape:
        if (c == ']') {
          s.state = State::kOsc;
          break;
        }
        if (c == kEsc) break;  // the new one begins anew, the first does nothing
        out += kEsc;
        out += c;
        s.state = c == '['                 ? State::kCsi
                  : c >= 0x20 && c <= 0x2F ? State::kIntermediate
                                           : State::kText;
        break;
      case State::kIntermediate:
      case State::kCsi:
        // An escape abandons the sequence for a new one, as a terminal does.
        if (c == kEsc) {
          s.state = State::kEscape;
          break;
        }
        out += c;
        if (s.state == State::kCsi && c >= 0x40 && c <= 0x7E) {
          s.erased = s.erased || c == 'J';
          s.state = State::kText;
        } else if (s.state == State::kIntermediate && (c < 0x20 || c > 0x2F)) {
          s.state = State::kText;
        }
        break;
      case State::kOsc:
        if (c == '\a') {
          EndOsc(s);
        } else if (c == kEsc) {
          s.state = State::kOscEscape;
        } else if (s.osc.size() < kMostOsc) {
          s.osc += c;
        }
        break;
      case State::kOscEscape:
        EndOsc(s);
        // ESC \ ends it; any other escape ends it and begins anew.
        if (c != '\\') {
          s.state = State::kEscape;
          PassWatchStream(s, std::string_view(&c, 1), out);
        }
        break;
    }
  }
}

bool BetweenSequences(const WatchStream& s) { return s.state == State::kText && s.utf8_left == 0; }

}  // namespace owls::sysop
