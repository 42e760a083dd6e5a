// What a client sends on the sysop's console socket, after a greeting of any
// size and any name, to hold the keyboard or to watch: key frames, size
// frames and bytes of no frame, through the real socket, the greeting and
// frame readers, the key decoder and the renderer at whatever size was
// told, with another client of the other kind beside it or not. Never more
// keys than bytes sent, none from a watcher; nothing drawn holds a NUL,
// which the client takes for the session's end; a broken frame or the
// client's end lets that client go and no other, and the next can attach.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/host/console.h"
#include "platform/host/console_views.h"
#include "platform/host/terminal.h"

namespace owls {
namespace {

char g_dir[] = "/tmp/owls-console-fuzz-XXXXXX";

// The one socket of this process, made at the first input and gone with it.
const std::string& SocketPath() {
  static const std::string path = [] {
    OWLS_FUZZ_REQUIRE(mkdtemp(g_dir) != nullptr);
    std::string made = std::string(g_dir) + "/node1.sock";
    std::string error;
    OWLS_FUZZ_REQUIRE(host::OpenConsoleSocket(made, error));
    std::atexit([] {
      host::RemoveConsoleSocket();
      rmdir(g_dir);
    });
    return made;
  }();
  return path;
}

int Connect() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, SocketPath().c_str());
  OWLS_FUZZ_REQUIRE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  return fd;
}

// Every byte value in every colour, so that each glyph is drawn.
host::ScreenImage Screen(uint8_t cursor) {
  static std::vector<uint8_t> cells = [] {
    std::vector<uint8_t> c(25 * 80 * 2);
    for (size_t i = 0; i < c.size(); i += 2) {
      c[i] = static_cast<uint8_t>(i / 2);
      c[i + 1] = static_cast<uint8_t>(i / 2 * 7);
    }
    return c;
  }();
  host::ScreenImage image;
  image.cells = cells.data();
  image.cursor_row = cursor % 25;
  image.cursor_col = cursor % 80;
  return image;
}

size_t Attached() {
  size_t n = 0;
  for (const host::ConsoleView& view : host::ConsoleViews()) n += view.fd >= 0;
  return n;
}

void Drain(int fd, std::string& into) {
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) into.append(buffer, n);
}

}  // namespace
}  // namespace owls

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls;
  fuzz::FuzzInput input(data, size);
  // Rows and columns of any size, 0 and 65535 among them.
  const uint16_t rows = input.Word(), cols = input.Word();
  const uint8_t cursor = input.Byte();
  const uint8_t flags = input.Byte();
  const bool watch = flags & 1, beside = flags & 2;
  const std::string_view name = input.Take(input.Byte());
  const std::string_view sent = input.Rest();

  // The other kind of client, attached first, which never reads.
  const int other = beside ? Connect() : -1;
  if (beside) {
    const char greeting[] = {watch ? 'A' : 'W', 0, 25, 0, 80};
    OWLS_FUZZ_REQUIRE(send(other, greeting, sizeof greeting, MSG_NOSIGNAL) == sizeof greeting);
    host::ServeConsole(0);
  }
  const int client = Connect();
  std::string greeting;
  if (!name.empty()) greeting = "N" + std::string(1, char(name.size())) + std::string(name);
  greeting += {watch ? 'W' : 'A', char(rows >> 8), char(rows), char(cols >> 8), char(cols)};
  OWLS_FUZZ_REQUIRE(send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL) ==
                    ssize_t(greeting.size()));
  host::ServeConsole(0);
  OWLS_FUZZ_REQUIRE(host::TerminalOpen());
  const size_t both = beside ? 2 : 1;
  OWLS_FUZZ_REQUIRE(Attached() == both);
  std::string shown;
  std::vector<uint16_t> keys;
  for (size_t at = 0; at < sent.size() && Attached() == both;) {
    const ssize_t n = send(client, sent.data() + at, sent.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) at += n;
    host::ServeConsole(0);
    host::ReadTerminalKeys(keys);
    host::DrawScreen(Screen(cursor));
    Drain(client, shown);
  }
  host::ServeConsole(0);
  host::ReadTerminalKeys(keys);
  OWLS_FUZZ_REQUIRE(keys.size() <= (watch ? 0 : sent.size()));
  if (host::TerminalOpen()) host::DrawScreen(Screen(cursor));
  Drain(client, shown);
  OWLS_FUZZ_REQUIRE(shown.find('\0') == std::string::npos);

  // The client goes, and only it; with the other gone too, so does the
  // console, and the socket takes the next.
  close(client);
  host::ServeConsole(0);
  OWLS_FUZZ_REQUIRE(Attached() == both - 1);
  if (beside) close(other);
  host::ServeConsole(0);
  OWLS_FUZZ_REQUIRE(!host::TerminalOpen());
  return 0;
}
