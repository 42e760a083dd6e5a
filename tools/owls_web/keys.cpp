#include "tools/owls_web/keys.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/host/cp437.h"

namespace owls::web {
namespace {

// xterm's function keys: F1-F4 as SS3 P-S, F5-F10 as CSI n ~; with a
// modifier (2 Shift, 5 Ctrl) as CSI 1;m P-S and CSI n;m ~.
std::string FunctionKey(int f, int modifier) {
  static constexpr std::array<int, 6> kTilde = {15, 17, 18, 19, 20, 21};
  if (f <= 4) {
    const char final = static_cast<char>('P' + f - 1);
    return modifier == 0 ? std::string("\x1bO") + final
                         : "\x1b[1;" + std::to_string(modifier) + final;
  }
  const std::string n = std::to_string(kTilde[f - 5]);
  return modifier == 0 ? "\x1b[" + n + "~" : "\x1b[" + n + ";" + std::to_string(modifier) + "~";
}

// The F-key a name ends in, 1-10; 0 when it is not one.
int FunctionNumber(std::string_view s) {
  if (s == "f10") return 10;
  return s.size() == 2 && s[0] == 'f' && s[1] >= '1' && s[1] <= '9' ? s[1] - '0' : 0;
}

// The characters of a typed text that are glyphs of the door's own, each
// as its glyph's UTF-8 (which the decoder reads as the CP437 byte);
// controls, characters without a CP437 form and malformed UTF-8 are left out.
std::string TypedText(std::string_view text) {
  std::string out;
  host::Utf8Decoder decoder;
  for (char c : text) {
    if (!decoder.Feed(static_cast<uint8_t>(c))) continue;
    const int byte = host::Cp437Byte(decoder.code);
    if (byte >= 0x20 && byte != 0x7F) out += host::Cp437Glyph(static_cast<uint8_t>(byte));
  }
  return out;
}

}  // namespace

std::string KeySequence(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPlain = {{
      {"enter", "\r"},
      {"esc", "\x1b"},
      {"backspace", "\x7f"},
      {"tab", "\t"},
      {"up", "\x1b[A"},
      {"down", "\x1b[B"},
      {"right", "\x1b[C"},
      {"left", "\x1b[D"},
      {"home", "\x1b[H"},
      {"end", "\x1b[F"},
      {"pgup", "\x1b[5~"},
      {"pgdn", "\x1b[6~"},
  }};
  for (const auto& [key, bytes] : kPlain) {
    if (name == key) return std::string(bytes);
  }
  if (int f = FunctionNumber(name)) return FunctionKey(f, 0);
  if (name.starts_with("shift-")) {
    if (int f = FunctionNumber(name.substr(6))) return FunctionKey(f, 2);
  }
  if (name.starts_with("ctrl-")) {
    if (int f = FunctionNumber(name.substr(5))) return FunctionKey(f, 5);
  }
  if (name.size() == 5 && name.starts_with("alt-") && name[4] >= 'a' && name[4] <= 'z') {
    return std::string("\x1b") + name[4];
  }
  return {};
}

KeyMessage ParseKeyMessage(std::string_view message) {
  if (message == "take") return {KeyMessage::kTake, {}};
  if (message == "give") return {KeyMessage::kGive, {}};
  if (message.size() < 2 || message[1] != ' ') return {};
  const std::string_view rest = message.substr(2);
  std::string bytes;
  if (message[0] == 't') bytes = TypedText(rest);
  if (message[0] == 'k') bytes = KeySequence(rest);
  if (bytes.empty()) return {};
  return {KeyMessage::kKeys, std::move(bytes)};
}

}  // namespace owls::web
