// In process: the header, 1,000 caller lines and the footer into screen
// memory and the capture file, on a local session of the demo board.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bulletin/caller_file.h"
#include "bulletin/layout.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "display/video.h"
#include "door/records.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/host/settings.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_hooks.h"
#include "platform/start.h"

namespace {

namespace fs = std::filesystem;
using namespace owls;

constexpr int kCallers = 1000;

void BM_HeaderCallersFooter(benchmark::State& state) {
  // The demo board with its callers repeated to kCallers and capture on.
  fs::path board = bench::LayOutDemoBoard("bulletin-bench");
  bench::RepeatCallers(board, kCallers);
  bench::PutDropByte(board, offsetof(DropRecord, CaptureOn), 1);
  host::Settings settings;
  settings.drive['C' - 'A'] = board.string();
  settings.screen = host::Settings::Screen::kNone;
  host::SetCurrentSettings(settings);
  PowerOn(settings);
  pc::SetCommandLine({"owls", "1", std::to_string(kCallers)});
  setenv("SYSTEM", "C:\\", 1);
  fs::current_path(board / "NODE1");
  InitVideo();
  InitPortInterface();
  uart::InitUartDriver();
  DoorInit();
  OpenCallerFile();
  for (auto _ : state) {
    ShowHeader();
    for (int16_t k = 1; k <= kCallers; ++k) ShowCaller(k);
    ShowFooter();
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(board);
}
BENCHMARK(BM_HeaderCallersFooter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
