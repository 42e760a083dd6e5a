#include "platform/start.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/callers_line.h"
#include "platform/host/console.h"
#include "platform/host/cp437.h"
#include "platform/host/dos_names.h"
#include "platform/host/events.h"
#include "platform/host/file_failure.h"
#include "platform/host/host_clock.h"
#include "platform/host/links.h"
#include "platform/host/links/tcp.h"
#include "platform/host/log.h"
#include "platform/host/settings.h"
#include "platform/host/signals.h"
#include "platform/host/sysop_log.h"
#include "platform/host/sysop_note.h"
#include "platform/host/terminal.h"
#include "platform/pc/machine.h"
#include "platform/pc/outside.h"
#include "platform/pc/program_hooks.h"
#include "platform/pc/signal_end.h"
#include "platform/pc/sysop_screen.h"
#include "platform/pc/uart.h"
#include "platform/program.h"

namespace owls {
namespace {

// Where the driver looks for COM1..COM8 unless a setting says otherwise.
constexpr uint16_t kDefaultBase[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kDefaultIrq[8] = {4, 3, 4, 3, 3, 3, 3, 3};

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// What the machine needs from outside, as the host gives it: its clocks,
// its wait (the links flushed first), the terminal's keys and the terminal
// or console the screen is drawn on.
pc::Outside HostOutside() {
  pc::Outside outside;
  outside.clock.monotonic_seconds = [](void*) { return host::MonotonicSeconds(); };
  outside.clock.seconds_since_local_midnight = [](void*) {
    return host::SecondsSinceLocalMidnight();
  };
  outside.events.flush = [](void*) { host::FlushLinks(); };
  outside.events.wait = [](void*, int timeout_ms) { host::WaitForEvent(timeout_ms); };
  outside.keys.take_keys = [](void*, std::vector<uint16_t>& keys) {
    if (host::TerminalOpen()) host::ReadTerminalKeys(keys);
  };
  outside.screen.open = [](void*) { return host::TerminalOpen(); };
  outside.screen.draw = [](void*, const pc::ScreenImage& image) { host::DrawScreen(image); };
  // A console nobody uses costs a visit one atomic read.
  outside.screen.news = [](void*, double now) {
    if (now < host::console_look_at.load(std::memory_order_relaxed)) return pc::ScreenNews{};
    const host::ConsoleNews news = host::ServeConsole(now);
    return pc::ScreenNews{news.attached, news.input};
  };
  return outside;
}

bool AnyStdioLink(const host::Settings& settings) {
  for (const host::LineSetting& setting : settings.com) {
    if (setting.kind == host::LineSetting::Kind::kStdio) return true;
  }
  return false;
}

// A bad setting: one line in the log (when it can be opened) and on standard
// error unless that is where the caller is (then the system log has it when
// the log has not), then exit code 1 before anything else happens. `com`:
// the lines as read, or none when the settings were bad.
[[noreturn]] void SettingFailed(const std::string& line, const host::LineSetting (*com)[8]) {
  host::LineSetting as_set[8];
  if (com == nullptr) {
    host::LinesAsSet(as_set);
    com = &as_set;
  }
  std::string ignored;
  const char* log = std::getenv("OWLS_LOG");
  if (!host::SysopLogOpen() && log != nullptr && *log != '\0') {
    host::OpenSysopLog(log, *com, ignored);
  }
  host::SayForSysop(line, host::IsCallersLine(STDERR_FILENO, *com), true);
  host::LogForSysop("end: bad setting, exit code 1, drop file not written back");
  std::exit(1);
}

// A line as set, and where a socket handed over at start comes from.
std::string LineForLog(const host::LineSetting& line) {
  using Kind = host::LineSetting::Kind;
  std::string peer;
  if (line.kind == Kind::kStdio) peer = host::TcpPeer(STDIN_FILENO);
  if (line.kind == Kind::kFd) peer = host::TcpPeer(line.fd);
  return line.given + (peer.empty() ? "" : " from " + peer);
}

// A log that does not take the start line is a bad setting.
void LogStart(const host::Settings& settings, const char* how_many) {
  std::string lines;
  for (int n = 0; n < 8; ++n) {
    if (settings.com[n].kind == host::LineSetting::Kind::kNone) continue;
    lines += ", OWLS_COM" + std::to_string(n + 1) + " " + LineForLog(settings.com[n]);
  }
  std::string why;
  if (!host::LogStartLine(std::string("start: HowMany ") + how_many +
                              (lines.empty() ? ", no caller's line" : lines),
                          why)) {
    SettingFailed("OWLS_LOG: " + host::OneLine(settings.log) + ": cannot write: " + why,
                  &settings.com);
  }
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
    host::SayForSysop("OWLS_SCREEN: " + error, host::StderrIsCallerLine(), true);
    Halt(1);
  }
  pc::DrawSysopScreen(pc::M(), host::MonotonicSeconds(), true);
}

// The program's side of the host: its messages kept, its session made known,
// its last steps.

void KeepScreenLine(std::string_view line) { host::KeepSysopMessage(host::Cp437ToUtf8(line)); }

// The console list's fields: node, caller, time left.
std::string ConsoleFacts() {
  std::string line = std::to_string(pc::NodeOfCommandLine()) + "\t";
  SessionFacts facts;
  if (!pc::CurrentSessionFacts(facts)) return line + "-\t-";
  return line + host::Cp437ToUtf8(facts.caller.View()) + "\t" +
         std::to_string(facts.seconds_left / 60) + " min";
}

// The log names the caller and the drop file read for him once, at once.
void SessionKnown(const SessionFacts& facts, const Text& drop_file) {
  host::SetConsoleFacts(ConsoleFacts);
  std::string path;
  host::ResolveDosName(drop_file, path);
  host::LogForSysop("caller: " + host::Cp437ToUtf8(facts.caller.View()) + ", drop file " +
                    host::DosNameForLog(drop_file, path));
}

// A UART goes on sending what it holds after its port is closed, as the chip
// would; give a slow line up to a second to take it before the links close.
void LetUartsFinish() {
  const double deadline = host::MonotonicSeconds() + 1.0;
  while (pc::AnyUartSending(pc::M()) && host::MonotonicSeconds() < deadline) {
    pc::WaitingPoint();
    if (pc::AnyUartSending(pc::M())) host::WaitForEvent(1);
  }
}

// The final screen stays on the terminal's normal screen as text, with the
// notes that no screen showed; an attached console is told how it ended.
void CloseSysopScreen(const std::string& end) {
  if (!host::TerminalOpen()) return;
  std::string after = host::ScreenText(pc::CurrentScreenImage(pc::M())) + host::HeldSysopNotes();
  if (host::TerminalIsConsole()) {
    after += "node " + std::to_string(pc::NodeOfCommandLine()) + ": " + end + "\r\n";
  }
  host::CloseTerminal(after);
}

// After the exit chain, in this order: the last screen drawn, the UARTs let
// finish, the links closed, the screen dump, the terminal restored, the
// log's end line, the console's socket removed.
void LastSteps(const pc::ProgramEnd& end) {
  pc::DrawSysopScreen(pc::M(), host::MonotonicSeconds(), true);
  LetUartsFinish();
  host::CloseLinks();
  const std::string& dump = host::CurrentSettings().screen_dump;
  bool dumped = dump.empty() || host::WriteScreenDump(dump, pc::CurrentScreenImage(pc::M()));
  const std::string how = end.reason + ", exit code " + std::to_string(end.code);
  CloseSysopScreen(how);
  if (!dumped) host::KeepSysopMessage("OWLS_SCREEN_DUMP: cannot write " + dump);
  host::LogForSysop("end: " + how +
                    (end.written_back
                         ? ", time left " + std::to_string(end.seconds_left) + " s written back"
                         : ", drop file not written back"));
  host::RemoveConsoleSocket();
}

void WireProgram() {
  pc::SetProgramHost(
      {host::KeepSysopMessage, KeepScreenLine, host::FileFailureFor, SessionKnown, LastSteps});
}

}  // namespace

void StartCallerLinks() {
  const host::Settings& settings = host::CurrentSettings();
  using Kind = host::LineSetting::Kind;
  uint16_t base[8];
  // Placement first, so that nobody waits for a caller on a line that
  // cannot be used.
  for (int n = 0; n < 8; ++n) {
    const host::LineSetting& setting = settings.com[n];
    base[n] = setting.base >= 0 ? setting.base : kDefaultBase[n];
    for (int m = 0; m < n && setting.kind != Kind::kNone; ++m) {
      if (settings.com[m].kind != Kind::kNone && base[m] < base[n] + 8 && base[n] < base[m] + 8) {
        host::RefuseLink(n, "its UART at " + Hex(base[n]) + "h overlaps OWLS_COM" +
                                std::to_string(m + 1) + "'s at " + Hex(base[m]) + "h");
      }
    }
  }
  for (int n = 0; n < 8; ++n) {
    const host::LineSetting& setting = settings.com[n];
    if (setting.kind == Kind::kNone) continue;
    pc::SerialLine& line = host::StartLink(n);
    const uint8_t irq = setting.irq >= 0 ? setting.irq : kDefaultIrq[n];
    pc::InstallUart(pc::M(), base[n], irq, setting.uart, &line);
  }
}

void PowerOn(const host::Settings& settings) {
  WireProgram();
  pc::Machine& m = pc::M();
  m.outside = HostOutside();
  pc::SetHostVisitInterval(m, pc::kPointsPerHostVisit);
  pc::ConfigureVideo(m, settings.video, settings.rows);
  pc::StartConsole(m);
  pc::QueueKeyText(m, settings.keys);
  m.idle.sleep = settings.idle_sleep;
  pc::StartHostClock(m, settings.clock_start_set, settings.clock_start_seconds,
                     settings.clock_rate);
}

void StartPlatform(int argc, char** argv) {
  host::CatchEndSignals(
      pc::end_signal);  // before the terminal, which then leaves them to the exit chain
  WireProgram();        // an end from here on has the host's last steps
  pc::EndOnOutOfMemory();
  pc::SetCommandLine(std::vector<std::string>(argv, argv + argc));
  host::SetLogNode(pc::NodeOfCommandLine());
  host::Settings settings;
  std::string error;
  if (!host::LoadSettings(settings, error)) SettingFailed(error, nullptr);
  if (!settings.log.empty() && !host::OpenSysopLog(settings.log, settings.com, error)) {
    SettingFailed("OWLS_LOG: " + host::OneLine(settings.log) + ": " + error, &settings.com);
  }
  host::SetCurrentSettings(settings);
  LogStart(settings, argc > 2 ? argv[2] : "");
  if (settings.screen == host::Settings::Screen::kSocket) {
    if (!host::OpenConsoleSocket(settings.screen_socket, error)) {
      SettingFailed("OWLS_SCREEN: socket:" + host::OneLine(settings.screen_socket) + ": " + error,
                    &settings.com);
    }
    host::CatchEndingSignals();  // a crash removes the socket too
  }
  PowerOn(settings);
  StartCallerLinks();
  OpenSysopScreen(settings);
}

}  // namespace owls
