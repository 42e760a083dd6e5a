// Start-up of the packaged binaries: OWLS 1 50 on the demo board, run from
// the unpacked Debian package and from the build tree in one run,
// alternately, medians and their ratio.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

using namespace owls::bench;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path deb;
  // The version is part of the prefix, so packages of other versions lying in build are passed
  // over.
  const std::string prefix = std::string("owls_") + OWLS_VERSION + "_";
  for (const auto& entry : fs::directory_iterator(fs::path(OWLS_SOURCE_DIR) / "build")) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix) && name.ends_with(".deb")) deb = entry.path();
  }
  if (deb.empty()) Fail("no build/" + prefix + "*.deb: build it with make deb");
  fs::path board = LayOutDemoBoard("package");
  const fs::path unpacked = board / "unpacked";
  // The package is unpacked, not installed, and inside the board, so the final remove_all takes it
  // away too. The full path is needed because Start uses execve, which searches no PATH.
  WaitClean(Start(Program{{"/usr/bin/dpkg-deb", "-x", deb, unpacked}, {}, "/"}, false));

  RepeatCallers(board, 1000000);
  Program built = OwlsOn(board, "50");
  built.env.push_back("OWLS_KEYS=\\r");
  Program packaged = built;
  // Only the program's path differs; arguments, environment and directory are the same for both.
  packaged.args[0] = unpacked / "usr/bin/owls";
  std::vector<double> built_ms, packaged_ms;
  for (int i = 0; i < runs; ++i) {
    // Taking turns within the loop spreads any drift in the machine's speed over both series.
    packaged_ms.push_back(WaitClean(Start(packaged, false)).wall_ms);
    built_ms.push_back(WaitClean(Start(built, false)).wall_ms);
  }
  double p = Median(packaged_ms), b = Median(built_ms);
  std::printf("local bulletin, OWLS 1 50, 1,000,000 callers, %d runs\n", runs);
  std::printf("  %s\n", deb.filename().c_str());
  std::printf("  packaged   median %.3f ms\n", p);
  std::printf("  build tree median %.3f ms\n", b);
  // Above 1 the packaged binary is the slower: 2.2 ms against 2.0 ms gives 1.10.
  std::printf("  ratio      %.2f\n", p / b);
  fs::remove_all(board);
  return 0;
}
