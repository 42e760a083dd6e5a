#include "platform/start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/links.h"
#include "platform/host/settings.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/sysop_screen.h"
#include "platform/program.h"

namespace owls {
namespace {

// The caller's lines, behind the emulated UARTs.
void StartCallerLinks() { host::StartLinks(); }

bool AnyStdioLink(const host::Settings& settings) {
  for (const host::LineSetting& setting : settings.com) {
    if (setting.kind == host::LineSetting::Kind::kStdio) return true;
  }
  return false;
}

// Unless asked, the sysop's screen is the terminal on standard output, when
// that is not where the caller is.
void OpenSysopScreen(const host::Settings& settings) {
  bool tty = settings.screen == host::Settings::Screen::kTty;
  if (settings.screen == host::Settings::Screen::kAuto) {
    tty = isatty(STDOUT_FILENO) && !AnyStdioLink(settings) && !host::StdoutIsCallerLine();
  }
  if (!tty) return;
  std::string error;
  if (!host::OpenTerminal(error)) {
    if (settings.screen == host::Settings::Screen::kAuto) return;
    if (!host::StderrIsCallerLine()) std::fprintf(stderr, "OWLS_SCREEN: %s\n", error.c_str());
    Halt(1);
  }
  pc::DrawSysopScreen(host::MonotonicSeconds(), true);
}

}  // namespace

void StartPlatform(int argc, char** argv) {
  host::CatchEndSignals();  // before the terminal, which then leaves them to the exit chain
  host::Settings settings;
  std::string error;
  if (!host::LoadSettings(settings, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  host::SetCurrentSettings(settings);
  pc::SetCommandLine(std::vector<std::string>(argv, argv + argc));
  pc::PowerOn(settings);
  StartCallerLinks();
  OpenSysopScreen(settings);
}

}  // namespace owls
