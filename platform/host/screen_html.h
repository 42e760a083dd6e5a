// The final screen as a web page that looks like the sysop's screen, for a
// board's web site: the grid of cells, CP437 glyphs, the 16 colours, blink.
#pragma once

#include <string>

#include "platform/host/terminal.h"

namespace owls::host {

// A self-contained page (nothing fetched): one <pre class="screen"> whose
// rows are the image's rows, every column kept, each run of one attribute a
// <span> of classes fN (foreground), bN (background) and k (blinking), each
// cell in it an <i> box of the same size (of class gXX when the page draws
// the glyph of byte XXh itself).
std::string ScreenHtml(const ScreenImage& image);

}  // namespace owls::host
