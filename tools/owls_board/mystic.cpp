#include "tools/owls_board/mystic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/little_endian.h"
#include "tools/common/board_text.h"

namespace owls::board {

namespace {

// Offsets in the record; each String[n] is a length byte and n bytes.
constexpr size_t kDateTime = 0, kNewUser = 4, kNode = 72, kHandle = 77, kCity = 108;
constexpr size_t kHandleRoom = 30, kCityRoom = 25;

std::string PascalString(const uint8_t* p, size_t room) {
  return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], room));
}

// Seconds since midnight of a DOS packed date and time (the date in the high
// word, the time in the low, two-second steps); -1 when it is no real time.
int DosClock(uint32_t packed) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const unsigned day = date & 31, month = (date >> 5) & 15;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, half_seconds = time & 31;
  if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || half_seconds > 29) {
    return -1;
  }
  return static_cast<int>(hour * 3600 + minute * 60 + half_seconds * 2);
}

}  // namespace

bool ParseMysticCallers(std::string_view bytes, std::vector<ImportedCall>& calls,
                        std::string& error) {
  if (bytes.size() % kMysticRecordSize != 0) {
    error = "size " + std::to_string(bytes.size()) + " is not a whole number of " +
            std::to_string(kMysticRecordSize) + "-byte caller records";
    return false;
  }
  std::vector<std::pair<uint32_t, ImportedCall>> found;
  for (size_t at = 0; at < bytes.size(); at += kMysticRecordSize) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    ImportedCall call;
    // CP437 always, also where its bytes happen to form UTF-8 ("├⌐" is not "é").
    call.name = tools::Cp437BoardText(PascalString(r + kHandle, kHandleRoom));
    if (call.name.empty()) continue;
    call.location = tools::Cp437BoardText(PascalString(r + kCity, kCityRoom));
    const auto packed = LoadLe<uint32_t>(r + kDateTime);
    call.logon = DosClock(packed);
    call.node = r[kNode];
    call.calls = r[kNewUser] != 0 ? 1 : 2;
    found.emplace_back(packed, std::move(call));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : found) calls.push_back(std::move(f.second));
  return true;
}

}  // namespace owls::board
