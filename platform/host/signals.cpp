#include "platform/host/signals.h"

#include <signal.h>

#include <initializer_list>

#include "platform/host/events.h"

namespace owls::host {

namespace {

volatile std::sig_atomic_t* pending_end_signal = nullptr;

// Only a note and a wake-up: what ending involves (files, the terminal, the
// caller's line) is not safe inside a handler.
void OnEndSignal(int signal) {
  if (*pending_end_signal == 0) *pending_end_signal = signal;
  WakeFromSignal();
}

}  // namespace

void CatchEndSignals(volatile std::sig_atomic_t& pending) {
  pending_end_signal = &pending;
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a caller to dial in is cut short too.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // Ignored at start (nohup, a shell's background job): it stays so.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace owls::host
