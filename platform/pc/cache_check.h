// A value kept for speed beside the registers it is worked out from: test and
// sanitizer builds (OWLS_CHECK_CACHES, set by the build) check at every use
// that it equals a fresh recomputation; release builds compile the check out.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef OWLS_CHECK_CACHES
#define OWLS_CHECK_CACHES 0
#endif

namespace owls::pc {

constexpr bool kCheckCaches = OWLS_CHECK_CACHES != 0;

// Called as `if constexpr (kCheckCaches) CheckCache(...)`, so that a release
// build has neither the recomputation nor the message.
inline void CheckCache(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "stale cache: %s differs from a fresh recomputation\n", what);
  std::abort();
}

}  // namespace owls::pc
