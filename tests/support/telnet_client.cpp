/*
 * Runs the telnet client as a child on a pseudo-terminal and gives the test the master side as a
 * CallerEnd. The object owns the child: either WaitExit reaps it or the destructor kills and reaps
 * it. TelnetWhenListening makes a new client for each attempt until one reports a connection.
 */
#include "tests/support/telnet_client.h"

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace owls::testing {

TelnetClient::TelnetClient(uint16_t port) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // forkpty makes the pty the child's controlling terminal and its fds 0 to 2, so the client
  // behaves as it does for a person.
  pid_ = forkpty(&master, nullptr, nullptr, &size);
  if (pid_ == 0) {
    const std::string port_text = std::to_string(port);
    const std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin");
    // No telnetrc of the user's can change the client.
    char* env[] = {const_cast<char*>(path.c_str()), const_cast<char*>("TERM=ansi"),
                   const_cast<char*>("HOME=/nonexistent"), nullptr};
    execle("/usr/bin/telnet", "telnet", "127.0.0.1", port_text.c_str(), nullptr, env);
    _exit(127);
  }
  terminal_ = std::make_unique<CallerEnd>(master);
}

TelnetClient::~TelnetClient() {
  // The test matters beyond tidiness: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool TelnetClient::WaitExit(double timeout_seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The pid is reaped and may be reused, so the destructor must no longer signal it.
      pid_ = -1;
      terminal_->ReadToEnd(1);  // what it wrote last is still in the pty
      return true;
    }
    terminal_->ReadAtLeast(terminal_->received().size() + 1, 0.05);  // keep its output moving
  }
  return false;
}

std::unique_ptr<TelnetClient> TelnetWhenListening(uint16_t port, StartedProgram& program,
                                                  double timeout_seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline && program.Running()) {
    auto client = std::make_unique<TelnetClient>(port);
    // Refused, the client says so and ends.
    if (client->terminal().ReadUntil("Connected to", 5)) return client;
    // Kills and reaps the refused client before the pause, so attempts do not pile up.
    client.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace owls::testing
