#include "bulletin/spine.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "bulletin/caller_file.h"
#include "bulletin/layout.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "display/video.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/startup.h"
#include "platform/console.h"
#include "platform/program.h"

namespace owls {

namespace {

// Plain console lines for the sysop only: the caller's line is not open yet.
constexpr const char* kUsageBanner[] = {
    R"(   ____   __          __  _         ____       .      *       .)",
    R"(  / __ \  \ \        / / | |       / ___|    .    -* night owls *-)",
    R"( | |  | |  \ \  /\  / /  | |       \___ \       *      .        .)",
    R"( | |__| |   \ \/  \/ /   | |____    ___) |   .  -* last callers bulletin *-)",
    R"(+-\____/-----\__/\__/----|______|--|____/-------------------------------------+)",
    "",
    "NightOwls last-callers bulletin for Tarn boards, by the Night Owls workshop",
    "",
    "+-----------------------------------------------------------------------------+",
    "Usage  : OWLS <Node> <HowMany>",
    "Example: OWLS 1 50",
};

}  // namespace

void CheckParameters() {
  ClrScr();
  if (!ParamStr(1).Empty() && !ParamStr(2).Empty()) return;
  // The last two lines say what was wrong, so they are kept too.
  constexpr size_t kKept = 2;
  for (size_t i = 0; i < std::size(kUsageBanner); ++i) {
    if (i + kKept < std::size(kUsageBanner)) {
      WriteLn(kUsageBanner[i]);
    } else {
      ShowSysopMessage(kUsageBanner[i]);
    }
  }
  Halt(0);
}

void StartUp() {
  CheckParameters();
  InitVideo();
  InitPortInterface();
  uart::InitUartDriver();
  DoorInit();
}

void MainBlock() {
  ShowHeader();
  OpenCallerFile();
  const int16_t how_many = static_cast<int16_t>(TextToNumber(ParamStr(2)));
  // Newest first. Past the oldest record the loop stops whatever HowMany
  // says, so 0, a negative count or one beyond the file shows every caller.
  int16_t k = 1;
  while (ShowCaller(k) && k != how_many) k = static_cast<int16_t>(k + 1);
  ShowFooter();
  PausePrompt();
}

}  // namespace owls
