// A watcher's stream from the node as owls-sysop passes it on, read in two
// pieces cut where the input says: the same bytes on and the same title
// whatever the cut, what goes on is what came with the commands taken out
// and never opens one, and a title is never longer than its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "tools/owls_sysop/watch_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using owls::sysop::PassWatchStream;
  using owls::sysop::WatchStream;
  owls::fuzz::FuzzInput input(data, size);
  const uint16_t cut = input.Word();
  const std::string_view bytes = input.Rest();

  WatchStream whole, cut_stream;
  std::string out_whole, out_cut;
  PassWatchStream(whole, bytes, out_whole);
  const size_t at = cut % (bytes.size() + 1);
  PassWatchStream(cut_stream, bytes.substr(0, at), out_cut);
  PassWatchStream(cut_stream, bytes.substr(at), out_cut);
  OWLS_FUZZ_REQUIRE(out_whole == out_cut);
  OWLS_FUZZ_REQUIRE(whole.title == cut_stream.title);
  OWLS_FUZZ_REQUIRE(whole.title.size() <= 512);
  OWLS_FUZZ_REQUIRE(out_whole.find("\x1b]") == std::string::npos);
  // Nothing added, nothing moved: what goes on is a part of what came.
  size_t from = 0;
  for (const char c : out_whole) {
    from = bytes.find(c, from);
    OWLS_FUZZ_REQUIRE(from != std::string_view::npos);
    ++from;
  }
  return 0;
}
