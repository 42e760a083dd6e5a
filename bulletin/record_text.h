// A caller record's text (name, location, times, rate) as the bulletin shows
// it: the file may have been written by any tool, and what it holds goes to
// every caller's terminal.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace owls {

// Whether a caller's terminal, ANSI-BBS or VT-like, or the writer acts on
// the byte instead of showing its CP437 glyph.
bool ActsAsControl(uint8_t byte);

// The text with each such byte shown as "?", and so the "@" that begins a
// clear-screen code: a record changes nothing on a screen but its own line.
// Attribute codes stay, a board may colour its callers' names.
Text ShownRecordText(const Text& text);

}  // namespace owls
