// What a client sends on the sysop's console socket, after a greeting of any
// size: key frames, size frames and bytes of no frame, through the real
// socket, the frame reader, the key decoder and the renderer at whatever
// size was told. Never more keys than bytes sent; nothing drawn holds a NUL,
// which the client takes for the session's end; a broken frame or the
// client's end lets the console go, and the next client can attach.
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
  const std::string_view sent = input.Rest();

  const int client = Connect();
  const char greeting[] = {'A', char(rows >> 8), char(rows), char(cols >> 8), char(cols)};
  OWLS_FUZZ_REQUIRE(send(client, greeting, sizeof greeting, MSG_NOSIGNAL) == sizeof greeting);
  host::ServeConsole(0);
  OWLS_FUZZ_REQUIRE(host::TerminalOpen());
  std::string shown;
  std::vector<uint16_t> keys;
  for (size_t at = 0; at < sent.size() && host::TerminalOpen();) {
    const ssize_t n = send(client, sent.data() + at, sent.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) at += n;
    host::ServeConsole(0);
    host::ReadTerminalKeys(keys);
    host::DrawScreen(Screen(cursor));
    Drain(client, shown);
  }
  host::ServeConsole(0);
  host::ReadTerminalKeys(keys);
  OWLS_FUZZ_REQUIRE(keys.size() <= sent.size());
  if (host::TerminalOpen()) host::DrawScreen(Screen(cursor));
  Drain(client, shown);
  OWLS_FUZZ_REQUIRE(shown.find('\0') == std::string::npos);

  // The client goes: so does the console, and the socket takes the next.
  close(client);
  host::ServeConsole(0);
  OWLS_FUZZ_REQUIRE(!host::TerminalOpen());
  return 0;
}
