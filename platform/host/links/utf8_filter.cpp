#include "platform/host/links/utf8_filter.h"

#include <cstring>
#include <unordered_map>

#include "platform/host/terminal.h"

namespace owls::host {

namespace {

// Bytes a terminal acts on rather than shows; they cross as themselves.
bool IsLineControl(uint8_t byte) {
  switch (byte) {
    case 0x00:  // NUL
    case 0x07:  // BEL
    case 0x08:  // BS
    case 0x09:  // TAB
    case 0x0A:  // LF
    case 0x0C:  // FF
    case 0x0D:  // CR
    case 0x1B:  // ESC
      return true;
    default:
      return false;
  }
}

// The byte whose glyph the character is, of those that go out as glyphs;
// -1 when there is none.
int Cp437Byte(uint32_t code) {
  static const std::unordered_map<uint32_t, uint8_t> bytes = [] {
    std::unordered_map<uint32_t, uint8_t> table;
    for (int byte = 0; byte < 256; ++byte) {
      if (IsLineControl(byte)) continue;
      Utf8Decoder decoder;
      for (const char* g = Cp437Glyph(byte); *g; ++g) {
        if (decoder.Feed(static_cast<uint8_t>(*g))) table.emplace(decoder.code, byte);
      }
    }
    return table;
  }();
  const auto found = bytes.find(code);
  return found == bytes.end() ? -1 : found->second;
}

}  // namespace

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

void Utf8Filter::Outgoing(const uint8_t* data, size_t size, Bytes& to_host) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (escape_ == Escape::kEsc && byte == '[') {
      escape_ = Escape::kCsi;
      to_host.push_back(byte);
      continue;
    }
    // Inside ESC [ every byte below 80h belongs to the sequence, controls
    // included, as a terminal takes them; a final byte ends it.
    if (escape_ == Escape::kCsi && byte < 0x80 && byte != 0x1B) {
      if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::kNone;
      to_host.push_back(byte);
      continue;
    }
    escape_ = byte == 0x1B ? Escape::kEsc : Escape::kNone;
    if (IsLineControl(byte)) {
      to_host.push_back(byte);
    } else {
      const char* glyph = Cp437Glyph(byte);
      to_host.insert(to_host.end(), glyph, glyph + std::strlen(glyph));
    }
  }
}

void Utf8Filter::Incoming(const uint8_t* data, size_t size, Bytes& to_door, Bytes&) {
  for (size_t i = 0; i < size; ++i) {
    if (!decoder_.Feed(data[i])) continue;
    const int byte =
        decoder_.code < 0x80 ? static_cast<int>(decoder_.code) : Cp437Byte(decoder_.code);
    if (byte >= 0) to_door.push_back(static_cast<uint8_t>(byte));
  }
}

}  // namespace owls::host
