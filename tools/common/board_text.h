// A name or location from another board's files, as the door shows it.
#pragma once

#include <string>
#include <string_view>

namespace owls::tools {

// As CP437: a text that is valid UTF-8 with characters beyond ASCII is
// turned into CP437 ("?" for a character without a form); anything else is
// taken to be CP437 already. A control byte, as the board wrote it or as a
// glyph turned back into one ("←" is ESC), becomes "?": the bulletin sends
// names to every caller's terminal as they are.
std::string BoardText(std::string_view text);

// A text the board writes in CP437 whatever its bytes look like: kept as
// it is but for the control bytes, which become "?" as in BoardText.
std::string Cp437BoardText(std::string_view text);

// Whether the text is well-formed UTF-8 (plain ASCII is).
bool IsUtf8(std::string_view text);

}  // namespace owls::tools
