// Little-endian numbers, all in this header: integers and doubles as DOS
// files and the PC's memory hold them, least significant byte first, read and
// written a byte at a time, so that the bytes are the same on a big-endian host.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace owls {

template <typename T>
T LoadLe(const uint8_t* p) {
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 8);
    return std::bit_cast<T>(LoadLe<uint64_t>(p));
  } else {
    std::make_unsigned_t<T> v = 0;
    for (size_t i = sizeof(T); i-- > 0;) v = static_cast<decltype(v)>(v << 8 | p[i]);
    return static_cast<T>(v);
  }
}

template <typename T>
void StoreLe(uint8_t* p, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == 8);
    StoreLe(p, std::bit_cast<uint64_t>(value));
  } else {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i, v = static_cast<decltype(v)>(v >> 8)) p[i] = uint8_t(v);
  }
}

// A record's number field: its bytes as they lie in the file, used as a T.
template <typename T>
struct LeField {
  uint8_t Bytes[sizeof(T)];

  operator T() const { return LoadLe<T>(Bytes); }
  LeField& operator=(T value) {
    StoreLe(Bytes, value);
    return *this;
  }
};

}  // namespace owls
