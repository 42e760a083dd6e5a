// The telnet layer's cost per byte, each way: a caller's typing (text, line
// ends, now and then a doubled IAC or a command) into the door, and the
// door's output (text and colour sequences, now and then an FFh) out to the
// caller. Figures: bytes per second through one filter, in 4 KB reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/host/links/telnet_filter.h"

namespace {

using owls::host::Bytes;
using owls::host::TelnetFilter;

constexpr size_t kChunk = 4096;

// A chunk of what the caller sends, cut without regard to commands.
std::string CallersInput() {
  const std::string pieces[] = {"hello there",        "\r\n",     "\xFF\xFF", "\r",
                                std::string(1, '\0'), "\xFF\xF1", "yes",      "\xFF\xFD\x01",
                                " and more text"};
  std::string out;
  for (size_t i = 0; out.size() < kChunk; ++i) out += pieces[i % std::size(pieces)];
  out.resize(kChunk);
  return out;
}

std::string DoorsOutput() {
  const std::string line = "\x1b[1;33m03 John Smith       Oslo   12:34-12:59 \xFF 03:120K\r\n";
  std::string out;
  while (out.size() < kChunk) out += line;
  out.resize(kChunk);
  return out;
}

void BM_TelnetIncoming(benchmark::State& state) {
  TelnetFilter filter;
  Bytes opening, to_door, to_host;
  filter.Start(opening);
  const std::string input = CallersInput();
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  for (auto _ : state) {
    to_door.clear();
    to_host.clear();
    filter.Incoming(data, input.size(), to_door, to_host);
    benchmark::DoNotOptimize(to_door.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_TelnetIncoming);

void BM_TelnetOutgoing(benchmark::State& state) {
  TelnetFilter filter;
  Bytes opening, to_host;
  filter.Start(opening);
  const std::string output = DoorsOutput();
  const auto* data = reinterpret_cast<const uint8_t*>(output.data());
  for (auto _ : state) {
    to_host.clear();
    filter.Outgoing(data, output.size(), to_host);
    benchmark::DoNotOptimize(to_host.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_TelnetOutgoing);

}  // namespace

BENCHMARK_MAIN();
