// What a fuzz target shares: a promise of the piece that did not hold ends
// the run as a sanitizer's finding does, so that libFuzzer keeps the input
// and a replay of it fails.
#pragma once

#include <cstdio>
#include <cstdlib>

#define OWLS_FUZZ_REQUIRE(condition) \
  ((condition) ? void() : ::owls::fuzz::Broken(#condition, __FILE__, __LINE__))

namespace owls::fuzz {

[[noreturn]] inline void Broken(const char* promise, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: promise broken: %s\n", file, line, promise);
  std::abort();
}

}  // namespace owls::fuzz
