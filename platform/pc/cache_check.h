// A value kept to save work, checked against a fresh recomputation at every
// use in the builds that define OWLS_CHECK_CACHES (every build but a
// release: the tests, the sanitizers, the fuzz targets); nothing in a release.
#pragma once

#ifdef OWLS_CHECK_CACHES
#include <cstdio>
#include <cstdlib>

#define OWLS_CHECK_CACHE(cached, fresh)                                                       \
  do {                                                                                        \
    if ((cached) != (fresh)) {                                                                \
      std::fprintf(stderr, "%s:%d: cached %s differs from %s\n", __FILE__, __LINE__, #cached, \
                   #fresh);                                                                   \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
#else
#define OWLS_CHECK_CACHE(cached, fresh) \
  do {                                  \
  } while (false)
#endif
