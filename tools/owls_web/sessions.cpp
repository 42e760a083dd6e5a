/*
 * Makes random session tokens, keeps the sessions they open, and counts failed logins. Open
 * returns the token but stores the session under its hash, so Find and Close hash what they are
 * given before looking it up. LoginLimit refuses nothing itself: the caller asks Wait before a
 * login and reports a bad one through Failed. Nothing here reads a clock or locks, so callers pass
 * now from one monotonic clock and must not overlap calls.
 */
#include "tools/owls_web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <string>

namespace owls::web {
namespace {

// A session lasts this long after its last use.
constexpr double kSessionSeconds = 8 * 3600;

std::string Hex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 chars, and pop_back leaves 64.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

// The table holds no token itself, so a lookup's timing tells nothing of one.
std::string KeyOf(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return Hex(hash, sizeof hash);
}

}  // namespace

std::string RandomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return Hex(bytes, sizeof bytes);
}

bool TokensEqual(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both, so sizes must match first.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sessions::Open(double now, std::string& csrf) {
  // Sessions never used again are dropped here, at the next login.
  std::erase_if(by_key_, [now](const auto& entry) { return entry.second.until <= now; });
  const std::string token = RandomToken();
  csrf = RandomToken();
  by_key_[KeyOf(token)] = Session{csrf, now + kSessionSeconds};
  return token;
}

const Session* Sessions::Find(std::string_view token, double now) {
  auto it = by_key_.find(KeyOf(token));
  if (it == by_key_.end()) return nullptr;
  if (it->second.until <= now) {
    by_key_.erase(it);
    return nullptr;
  }
  it->second.until = now + kSessionSeconds;
  // Points into the map, so it dangles once Open, Find or Close erases this entry.
  return &it->second;
}

void Sessions::Close(std::string_view token) { by_key_.erase(KeyOf(token)); }

void LoginLimit::Age(Count& count, double now) {
  if (now - count.since >= kFailureWindow) count = Count{0, now};
}

double LoginLimit::Wait(const std::string& address, double now) {
  Age(overall_, now);
  // With 20 failures in a window begun at 100, a call at 130 gives 30.
  double wait = overall_.failures >= kFailuresOverall ? overall_.since + kFailureWindow - now : 0;
  auto it = by_address_.find(address);
  if (it != by_address_.end()) {
    Age(it->second, now);
    if (it->second.failures >= kFailuresPerAddress) {
      wait = std::max(wait, it->second.since + kFailureWindow - now);
    }
  }
  return wait;
}

void LoginLimit::Failed(const std::string& address, double now) {
  // Addresses whose window has passed are forgotten, so the table stays small.
  std::erase_if(by_address_,
                [now](const auto& entry) { return now - entry.second.since >= kFailureWindow; });
  Count& count = by_address_.try_emplace(address, Count{0, now}).first->second;
  Age(count, now);
  ++count.failures;
  Age(overall_, now);
  ++overall_.failures;
}

}  // namespace owls::web
