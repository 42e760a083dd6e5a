// Length-prefixed byte strings of at most 255 characters, all in this header,
// as the PC runtime kept them. Bytes pass unchanged: no code page, no
// terminator.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace owls {

class Text {
 public:
  static constexpr int kMax = 255;

  Text() = default;
  // Inline, so that the length of a literal is known when compiling.
  [[gnu::always_inline]] Text(const char* s) { Assign(s, std::strlen(s)); }
  Text(std::string_view s) { Assign(s.data(), s.size()); }
  Text(const uint8_t* s, size_t n) { Assign(reinterpret_cast<const char*>(s), n); }

  int Length() const { return len_; }
  bool Empty() const { return len_ == 0; }
  const uint8_t* Data() const { return ch_; }

  // 1-based, as the documents count; position 0 or past the end reads 0.
  uint8_t At(int i) const { return (i >= 1 && i <= len_) ? ch_[i - 1] : 0; }
  void Set(int i, uint8_t c) {
    if (i >= 1 && i <= len_) ch_[i - 1] = c;
  }

  // Appending beyond 255 characters cuts the rest off.
  Text& operator+=(const Text& t) { return Append(reinterpret_cast<const char*>(t.ch_), t.len_); }
  Text& operator+=(uint8_t c) { return Append(reinterpret_cast<const char*>(&c), 1); }
  Text& operator+=(char c) { return Append(&c, 1); }
  Text& operator+=(const char* s) { return Append(s, std::strlen(s)); }
  // Into a text of its own, which the caller's result becomes: copying a
  // whole text back out costs more than its few characters.
  friend Text operator+(const Text& a, const Text& b) {
    Text r;
    r.Assign(reinterpret_cast<const char*>(a.ch_), a.len_);
    r += b;
    return r;
  }

  void Resize(int n) {
    if (n < 0) n = 0;
    if (n > kMax) n = kMax;
    if (n > len_) std::memset(ch_ + len_, ' ', n - len_);
    len_ = static_cast<uint8_t>(n);
  }
  // Characters from..from+count-1 (1-based), clipped to the text.
  Text Copy(int from, int count) const {
    Text r;
    if (from < 1) from = 1;
    if (from > len_ || count <= 0) return r;
    if (count > len_ - from + 1) count = len_ - from + 1;
    r.Assign(reinterpret_cast<const char*>(ch_ + from - 1), count);
    return r;
  }

  std::string_view View() const { return {reinterpret_cast<const char*>(ch_), len_}; }
  std::string Str() const { return std::string(View()); }
  bool operator==(const Text& o) const { return Equals(o.ch_, o.len_); }
  // Inline, so that a literal's few bytes are compared in place.
  [[gnu::always_inline]] bool operator==(const char* s) const {
    return Equals(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
  }

 private:
  bool Equals(const uint8_t* s, size_t n) const { return len_ == n && std::memcmp(ch_, s, n) == 0; }
  Text& Append(const char* s, size_t n) {
    size_t room = kMax - len_;
    if (n > room) n = room;
    std::memcpy(ch_ + len_, s, n);
    len_ = static_cast<uint8_t>(len_ + n);
    return *this;
  }
  void Assign(const char* s, size_t n) {
    len_ = 0;
    Append(s, n);
  }

  uint8_t len_ = 0;
  // Only the first len_ bytes are ever read; not clearing the rest keeps a
  // one-character text as cheap as the character.
  uint8_t ch_[kMax];
};

}  // namespace owls
