// Program start, in start.cpp, the one wiring room and the only one that
// knows both the emulated PC and the host: settings checked, the emulated PC
// built from them and given the host's clock, wait, keys, screen, signals and
// caller links, the console ready, and the program given the host's side of
// its messages and its end (pc/program_hooks.h). A bad setting ends the
// program with exit code 1.
#pragma once

namespace owls::host {
struct Settings;
}

namespace owls {

void StartPlatform(int argc, char** argv);

// The current machine, as it was made, powered on for the settings: the
// host's implementations of what it and the program's end need from outside
// installed, then the adapter and rows, the keys, the idle mode and the host
// clock. No link is opened. Tests and benches that run the program in process use it too.
void PowerOn(const host::Settings& settings);

// Opens the link of every OWLS_COMn that is set and puts a UART on it, at
// the port's address and interrupt line or those its options give. A link
// that cannot be opened or placed ends the program with exit code 1 and one
// line naming the setting.
void StartCallerLinks();

}  // namespace owls
