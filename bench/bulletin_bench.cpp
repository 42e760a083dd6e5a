// In process: the header, 1,000 caller lines and the footer into screen
// memory and the capture file, on a local session of the demo board.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bulletin/caller_file.h"
#include "bulletin/layout.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "display/video.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/host/settings.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_hooks.h"

namespace {

namespace fs = std::filesystem;
using namespace owls;

constexpr int kCallers = 1000;

// The demo board with its callers repeated to kCallers and capture on.
fs::path LayOutBoard() {
  fs::path dir = fs::temp_directory_path() / ("owls-bulletin-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + dir.string() + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  fs::path lastcall = dir / "DATA" / "LASTCALL.DAT";
  std::ifstream in(lastcall, std::ios::binary);
  std::string demo((std::istreambuf_iterator<char>(in)), {});
  std::ofstream out(lastcall, std::ios::binary | std::ios::trunc);
  for (int n = 0; n < kCallers; n += int(demo.size() / 170)) out << demo;
  std::fstream drop(dir / "NODE1" / "TNDOOR.1", std::ios::binary | std::ios::in | std::ios::out);
  drop.seekp(offsetof(DropRecord, CaptureOn));
  drop.put(1);
  return dir;
}

void BM_HeaderCallersFooter(benchmark::State& state) {
  fs::path board = LayOutBoard();
  host::Settings settings;
  settings.drive['C' - 'A'] = board.string();
  settings.screen = host::Settings::Screen::kNone;
  host::SetCurrentSettings(settings);
  pc::PowerOn(settings);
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
