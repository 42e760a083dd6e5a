// The serial path in one process, unpaced: writer -> PutChar -> ring buffer
// -> interrupt service -> UART -> host link -> socket pair. The emulated PC
// is started as the program starts it and the port opened by door start-up;
// the caller's end of the pair is read between batches. Figures: bytes the
// link handed to the host per second, and the link's write system calls per
// 4 KB (counted by a shim around send and write on the link's descriptor).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bulletin/spine.h"
#include "comm/timer.h"
#include "door/records.h"
#include "door/session.h"
#include "door/writer.h"
#include "platform/host/links.h"
#include "platform/program.h"
#include "platform/start.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

int LinkFd = -1;
long LinkWrites = 0;
long LinkBytes = 0;

ssize_t Counted(int fd, ssize_t result) {
  if (fd == LinkFd) {
    ++LinkWrites;
    if (result > 0) LinkBytes += result;
  }
  return result;
}

}  // namespace

// The link's only ways to the host; every other caller goes straight through.
extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
  return Counted(fd, syscall(SYS_sendto, fd, buf, n, flags, nullptr, 0));
}
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  return Counted(fd, syscall(SYS_write, fd, buf, n));
}

namespace {

int CallerFd = -1;
fs::path Board;
long CallerBytes = 0;

using owls::bench::Fail;

// Platform start and door start-up as the program runs them, the caller on
// a socket pair handed over as fd:N.
void StartSession() {
  // The demo board with node 1 as a remote session on COM1, capture off.
  Board = owls::bench::LayOutDemoBoard("serial-bench");
  owls::bench::PutDropByte(Board, offsetof(owls::DropRecord, LocalMode), 0);
  owls::bench::PutDropByte(Board, offsetof(owls::DropRecord, CaptureOn), 0);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) Fail("socketpair");
  int size = 4 << 20;  // room for a whole batch between reads
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  CallerFd = pair[0];
  LinkFd = pair[1];
  setenv("SYSTEM", "C:\\", 1);
  setenv("OWLS_DRIVE_C", Board.c_str(), 1);
  setenv("OWLS_COM1", ("fd:" + std::to_string(LinkFd)).c_str(), 1);
  setenv("OWLS_SCREEN", "none", 1);
  if (chdir((Board / "NODE1").c_str()) != 0) Fail("chdir");
  static char program[] = "owls", node[] = "1", how_many[] = "10";
  static char* argv[] = {program, node, how_many, nullptr};
  owls::StartPlatform(3, argv);
  owls::StartUp();
  if (owls::Session.Port == nullptr) Fail("door start-up opened no port");
}

void ReadCaller() {
  char buffer[1 << 16];
  ssize_t n;
  while ((n = recv(CallerFd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) CallerBytes += n;
}

// Runs one text through `write` per iteration; reading the caller's end every
// so many iterations is left out of the time.
template <void (*WriteOut)(const owls::Text&)>
void SerialPath(benchmark::State& state, const owls::Text& text) {
  constexpr int kBatch = 256;
  ReadCaller();
  const long writes = LinkWrites, bytes = LinkBytes;
  int n = 0;
  for (auto _ : state) {
    WriteOut(text);
    if (++n == kBatch) {
      n = 0;
      state.PauseTiming();
      ReadCaller();
      state.ResumeTiming();
    }
  }
  const double sent = static_cast<double>(LinkBytes - bytes);
  const double calls = static_cast<double>(LinkWrites - writes);
  state.counters["MB/s"] = benchmark::Counter(sent / 1e6, benchmark::Counter::kIsRate);
  state.counters["writes/4KB"] = calls * 4096 / sent;
  // Everything still queued goes out before the next run.
  owls::DrainOutput(owls::Session.Port, 100);
  owls::host::FlushLinks();
  ReadCaller();
}

// Plain text: the port path alone.
void BM_SendRemote(benchmark::State& state) {
  std::string s;
  while (s.size() < 253) s += "The quick brown fox jumps over the lazy dog. ";
  s.resize(253);
  s += "\r\n";
  SerialPath<owls::SendRemote>(state, owls::Text(std::string_view(s)));
}
BENCHMARK(BM_SendRemote)->UseRealTime();

// A caller line's worth of colour codes: the writer, the local screen and the port.
void BM_WriteCodes(benchmark::State& state) {
  std::string s;
  while (s.size() < 240) s += "@X03Nd @X07Name of caller @X06Location @X1E12:34 @X01- ";
  s.resize(240);
  SerialPath<owls::WriteCodesLine>(state, owls::Text(std::string_view(s)));
}
BENCHMARK(BM_WriteCodes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  StartSession();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("caller received %ld bytes, the link sent %ld in %ld writes (%.3f per 4 KB)\n",
              CallerBytes, LinkBytes, LinkWrites, LinkWrites * 4096.0 / LinkBytes);
  fs::remove_all(Board);
  if (CallerBytes != LinkBytes) Fail("the caller did not get every byte the link sent");
  owls::Halt(0);
}
