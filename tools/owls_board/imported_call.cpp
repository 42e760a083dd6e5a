/*
 * Fits a call read from another board into the fixed fields of a last-callers record, and brings a
 * board's UTF-8 text to CP437. A time below zero means unknown and leaves its field blank.
 */
#include "tools/owls_board/imported_call.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/host/cp437.h"

namespace owls::board {

namespace {

// Clamps instead of cutting bits off: 40000 uploads become 32767 in an int16_t, where a plain cast
// would give -25536.
template <typename T>
T Held(int64_t v) {
  return static_cast<T>(
      std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <int Size>
void Put(TextSlot<Size>& slot, std::string_view text) {
  slot.Put(Text(text));
}

}  // namespace

std::string ClockText(int seconds) {
  // Hours wrap at midnight: 90000 seconds leave 3600, shown as 01:00:00.
  seconds %= 24 * 3600;
  char s[16];
  std::snprintf(s, sizeof s, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return s;
}

CallerRecord ToCallerRecord(const ImportedCall& call) {
  CallerRecord r{};
  r.Node = Held<uint8_t>(call.node);
  Put(r.UserName, call.name);
  Put(r.Location, call.location);
  if (call.logon >= 0) Put(r.LogonTime, ClockText(call.logon));
  if (call.logoff >= 0) Put(r.LogoffTime, ClockText(call.logoff));
  Put(r.ConnectRate, call.rate);
  r.CallCount = call.calls;
  r.Uploads = Held<int16_t>(call.uploads);
  r.Downloads = Held<int16_t>(call.downloads);
  r.UploadBytes = Held<int32_t>(call.upload_bytes);
  r.DownloadBytes = Held<int32_t>(call.download_bytes);
  return r;
}

// Text that does not decode as UTF-8 is returned byte for byte, since it may be in CP437 already.
std::string BoardText(std::string_view text) {
  host::Utf8Decoder decoder;
  bool beyond_ascii = false;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (decoder.needed > 0 && (byte & 0xC0) != 0x80) return std::string(text);
    if (decoder.Feed(byte)) {
      beyond_ascii |= decoder.code >= 0x80;
    } else if (decoder.needed == 0) {
      return std::string(text);  // not UTF-8
    }
  }
  // A sequence cut off at the end also counts as not UTF-8; pure ASCII needs no conversion.
  if (decoder.needed > 0 || !beyond_ascii) return std::string(text);
  return host::Utf8ToCp437(text);
}

}  // namespace owls::board
