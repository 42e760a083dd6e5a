/*
 * Turns a call gathered from another board into a fixed-size last-callers record. Texts go through
 * the slots, and numbers too large for their field are held at its limit.
 */
#include "tools/common/imported_call.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace owls::tools {

namespace {

template <typename T>
T Held(int64_t v) {
  // A plain cast would wrap: 70000 uploads in an int16_t become 32767 here, not 4464.
  return static_cast<T>(
      std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <int Size>
void Put(TextSlot<Size>& slot, std::string_view text) {
  slot.Put(Text(text));
}

}  // namespace

std::string ClockText(int seconds) {
  // 90061 becomes 3661, shown as 01:01:01.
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
  // An unknown time, -1, leaves the slot as r{} made it.
  if (call.logon >= 0) Put(r.LogonTime, ClockText(call.logon));
  if (call.logoff >= 0) Put(r.LogoffTime, ClockText(call.logoff));
  Put(r.ConnectRate, call.rate);
  r.CallCount = call.calls;
  r.CarrierLost = call.carrier_lost ? 1 : 0;
  r.Uploads = Held<int16_t>(call.uploads);
  r.Downloads = Held<int16_t>(call.downloads);
  r.UploadBytes = Held<int32_t>(call.upload_bytes);
  r.DownloadBytes = Held<int32_t>(call.download_bytes);
  return r;
}

}  // namespace owls::tools
