// The console's own state behind platform/console.h: the window, the
// current attribute and a scan code still to be read.
#pragma once

namespace owls::pc {

// Window the whole screen, attribute 07h, cursor home, no key half read.
void ResetConsole();

}  // namespace owls::pc
