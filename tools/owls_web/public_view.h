// What the public pages show: the bulletin's screen as the door drew it (the
// .html dump's markup and style, platform/host/screen_html.h) and the same
// callers as `owls-board callers N --json` gives them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/owls_board/json_codec.h"
#include "tools/owls_web/bulletin_render.h"

namespace owls::web {

struct PublicView {
  std::string screen_css;     // the dump's style, without its page's body rule
  std::string screen_pre;     // the dump's <pre class="screen">…</pre>
  board::Json callers;        // the newest HowMany callers
  std::string callers_json;   // as owls-board prints them
  std::string etag;           // of callers_json, quoted
  std::string last_modified;  // LASTCALL.DAT's time, as HTTP writes it
};

void SetScreen(PublicView& view, const Cells& screen);

// The dump's style, for a screen of any glyphs.
std::string ScreenCss();

// The rows of cells (2 bytes a cell) as the dump writes them inside its
// <pre class="screen">, a newline between rows.
std::string ScreenRowsHtml(const uint8_t* cells, int rows, int cols);
void SetCallers(PublicView& view, std::string_view bytes, int howmany, std::time_t changed);

// A time as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t t);

}  // namespace owls::web
