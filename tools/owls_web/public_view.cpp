/*
 * Turns the screen dump's HTML and the callers file into the ready-made strings that a PublicView
 * holds. SetScreen and SetCallers each fill their own part of the view, so either can run again
 * without the other. The markup is not built here: Between cuts it out of host::ScreenHtml's page,
 * so that page's tags must keep the spelling searched for.
 */
#include "tools/owls_web/public_view.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/host/screen_html.h"
#include "tools/owls_board/callers_list.h"

namespace owls::web {
namespace {

// Empty when either mark is missing, so a dump of another shape gives an empty string, not an
// error. With the marks [ and ], a[bc]d gives [bc] when inclusive and bc when not.
std::string Between(const std::string& s, const std::string& from, const std::string& to,
                    bool inclusive) {
  const size_t start = s.find(from);
  const size_t end = start == std::string::npos ? start : s.find(to, start);
  if (end == std::string::npos) return {};
  return inclusive ? s.substr(start, end + to.size() - start)
                   : s.substr(start + from.size(), end - start - from.size());
}

}  // namespace

std::string ScreenRowsHtml(const uint8_t* cells, int rows, int cols) {
  host::ScreenImage image;
  image.cells = cells;
  image.rows = rows;
  image.cols = cols;
  const std::string pre =
      Between(host::ScreenHtml(image), "<pre class=\"screen\">", "</pre>", false);
  return pre;
}

void SetScreen(PublicView& view, const Cells& screen) {
  host::ScreenImage image;
  image.cells = screen.bytes.data();
  image.rows = screen.rows;
  image.cols = screen.cols;
  view.screen_pre = Between(host::ScreenHtml(image), "<pre", "</pre>", true);
  // The style does not depend on the screen shown, so it is worked out once and kept.
  if (view.screen_css.empty()) view.screen_css = ScreenCss();
}

std::string ScreenCss() {
  // A screen of every byte: the style then draws any glyph a node shows.
  std::vector<uint8_t> cells(512);
  for (int i = 0; i < 256; ++i) cells[i * 2] = static_cast<uint8_t>(i);
  host::ScreenImage image;
  image.cells = cells.data();
  image.rows = 1;
  image.cols = 256;
  std::string css = Between(host::ScreenHtml(image), "<style>", "</style>", false);
  // The dump is a page of its own; embedded, the host page's body is not
  // ours, and what the dump gives its body is the screen's.
  if (css.starts_with("body{")) css.replace(0, 4, ".screen");
  return css;
}

void SetCallers(PublicView& view, std::string_view bytes, int howmany, std::time_t changed) {
  view.callers = board::CallersJson(board::NewestCallers(bytes, static_cast<size_t>(howmany)));
  view.callers_json = view.callers.dump(2) + "\n";
  // 16 bytes of hash make 32 hex digits and a NUL. The tag follows the text alone: the same
  // callers written again keep their tag though last_modified moves.
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash,
                     reinterpret_cast<const unsigned char*>(view.callers_json.data()),
                     view.callers_json.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  view.etag = std::string("\"") + hex + "\"";
  view.last_modified = HttpDate(changed);
}

// %a and %b follow the process's locale and are English in the C locale. Time 0 gives Thu, 01 Jan
// 1970 00:00:00 GMT.
std::string HttpDate(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[64];
  std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return out;
}

}  // namespace owls::web
