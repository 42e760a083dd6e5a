// owls-web's server: one thread, Boost.Beast over Asio for HTTP and
// WebSockets (plain, or TLS with the sysop's certificate), inotify for the
// callers file and the consoles directory, slow work (the door's run, a
// password's check, asking the consoles) on pools of its own.
#pragma once

#include "tools/owls_web/options.h"

namespace owls::web {

// Runs until a signal ends it; the exit code.
int Serve(const Options& options);

}  // namespace owls::web
