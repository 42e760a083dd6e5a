// The PC's character set as the sysop's terminal draws it: every byte a
// glyph, control bytes included, so screen memory never reaches the terminal
// as a control. NUL is drawn blank, like a space; FFh is a no-break space.
#include "platform/host/cp437.h"

#include <unordered_map>

namespace owls::host {

namespace {

// clang-format off
constexpr const char* kGlyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00h
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10h
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20h
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30h
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40h
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50h
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60h
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70h
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80h
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90h
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0h
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0h
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0h
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0h
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0h
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",  // F0h
};
// clang-format on

}  // namespace

const char* Cp437Glyph(uint8_t byte) { return kGlyphs[byte]; }

bool Utf8Decoder::Feed(uint8_t byte) {
  if (needed > 0 && (byte & 0xC0) == 0x80) {
    code = code << 6 | (byte & 0x3F);
    return --needed == 0 && code >= least && code <= 0x10FFFF &&
           !(code >= 0xD800 && code <= 0xDFFF);
  }
  needed = 0;  // what came before was cut short: this byte starts afresh
  if (byte < 0x80) {
    code = byte;
    return true;
  }
  if ((byte & 0xE0) == 0xC0) {
    code = byte & 0x1F, needed = 1, least = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    code = byte & 0x0F, needed = 2, least = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    code = byte & 0x07, needed = 3, least = 0x10000;
  }
  return false;  // a lead byte waits for the rest; a stray byte is dropped
}

int Cp437Byte(uint32_t code) {
  static const std::unordered_map<uint32_t, uint8_t> bytes = [] {
    std::unordered_map<uint32_t, uint8_t> table;
    for (int byte = 1; byte < 256; ++byte) {  // NUL's blank is the space's
      Utf8Decoder decoder;
      for (const char* g = kGlyphs[byte]; *g; ++g) {
        if (decoder.Feed(static_cast<uint8_t>(*g))) table.emplace(decoder.code, byte);
      }
    }
    return table;
  }();
  const auto found = bytes.find(code);
  return found == bytes.end() ? -1 : found->second;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += kGlyphs[static_cast<uint8_t>(c)];
  return out;
}

std::string Utf8ToCp437(std::string_view text, char missing, int* unmapped) {
  std::string out;
  int lost = 0;
  Utf8Decoder decoder;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    const bool cut_short = decoder.needed > 0 && (byte & 0xC0) != 0x80;
    if (cut_short) ++lost, out += missing;
    if (decoder.Feed(byte)) {
      const int cp = Cp437Byte(decoder.code);
      if (cp < 0) ++lost;
      out += cp < 0 ? missing : static_cast<char>(cp);
    } else if (decoder.needed == 0) {
      ++lost, out += missing;  // a stray or malformed byte
    }
  }
  if (decoder.needed > 0) ++lost, out += missing;
  if (unmapped) *unmapped = lost;
  return out;
}

}  // namespace owls::host
