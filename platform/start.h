// Program start: settings checked, the emulated PC powered on and wired to
// the host, the console ready. A bad setting ends the program with exit code 1.
#pragma once

namespace owls {

void StartPlatform(int argc, char** argv);

}  // namespace owls
