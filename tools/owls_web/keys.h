// What a sysop's page sends on /ws/node/<n>, and the terminal bytes the
// node's key decoder (platform/host/key_decoder.h) reads as the sysop's
// keys, as owls-sysop on an xterm would send them.
//
//   "t TEXT"   text typed: each character the door has a glyph for
//   "k NAME"   one key by its name (KeySequence)
//   "take"     take the node's keyboard, when nobody holds it
//   "give"     give it back
#pragma once

#include <string>
#include <string_view>

namespace owls::web {

struct KeyMessage {
  enum Kind { kBad, kKeys, kTake, kGive } kind = kBad;
  std::string bytes;  // for kKeys: what goes to the node
};

KeyMessage ParseKeyMessage(std::string_view message);

// The bytes of a named key: enter, esc, backspace, tab, up, down, left,
// right, home, end, pgup, pgdn, f1-f10, shift-f1-f10, ctrl-f1-f10, alt-a
// to alt-z; empty for any other name.
std::string KeySequence(std::string_view name);

}  // namespace owls::web
