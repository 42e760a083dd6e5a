// The CP437 glyphs the web page draws itself rather than leave to a font:
// the lines, blocks and shades, which must meet their neighbours edge to
// edge in cells of whole pixels, whatever the font's own advance.
#pragma once

#include <cstdint>
#include <string>

namespace owls::host {

// Whether the page draws the byte's glyph itself.
bool DrawnGlyph(uint8_t byte);

// The CSS declarations that draw it in its cell (an <i> of whole pixels) in
// the cell's colour, the font's glyph hidden; empty when it is not drawn.
std::string DrawnGlyphStyle(uint8_t byte);

}  // namespace owls::host
