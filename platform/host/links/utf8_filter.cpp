#include "platform/host/links/utf8_filter.h"

#include <cstring>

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

}  // namespace

void Utf8Filter::Outgoing(const uint8_t* data, size_t size, Bytes& to_host) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (escape_ == Escape::kEsc && byte == '[') {
      escape_ = Escape::kCsiOpen;
      to_host.push_back(byte);
      continue;
    }
    // Inside ESC [ every byte below 80h belongs to the sequence, controls
    // included, as a terminal takes them; a final byte ends it.
    const bool in_csi =
        escape_ == Escape::kCsiOpen || escape_ == Escape::kCsiTwo || escape_ == Escape::kCsi;
    if (in_csi && byte < 0x80 && byte != 0x1B) {
      to_host.push_back(byte);
      if (byte >= 0x40 && byte <= 0x7E) {
        if (escape_ == Escape::kCsiTwo && byte == 'J') {
          to_host.insert(to_host.end(), {0x1B, '[', 'H'});
        }
        escape_ = Escape::kNone;
      } else {
        escape_ = escape_ == Escape::kCsiOpen && byte == '2' ? Escape::kCsiTwo : Escape::kCsi;
      }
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
    // A glyph of a control byte is not that control: the controls cross as
    // themselves, so only they mean them.
    const int byte =
        decoder_.code < 0x80 ? static_cast<int>(decoder_.code) : Cp437Byte(decoder_.code);
    if (byte >= 0 && (decoder_.code < 0x80 || !IsLineControl(byte))) {
      to_door.push_back(static_cast<uint8_t>(byte));
    }
  }
}

}  // namespace owls::host
