#include "tools/owls_web/public_view.h"

#include <sodium.h>

#include <cstdio>

#include "platform/host/screen_html.h"
#include "tools/owls_board/callers_list.h"

namespace owls::web {
namespace {

std::string Between(const std::string& s, const std::string& from, const std::string& to,
                    bool inclusive) {
  const size_t start = s.find(from);
  const size_t end = start == std::string::npos ? start : s.find(to, start);
  if (end == std::string::npos) return {};
  return inclusive ? s.substr(start, end + to.size() - start)
                   : s.substr(start + from.size(), end - start - from.size());
}

}  // namespace

void SetScreen(PublicView& view, const Cells& screen) {
  host::ScreenImage image;
  image.cells = screen.bytes.data();
  image.rows = screen.rows;
  image.cols = screen.cols;
  const std::string page = host::ScreenHtml(image);
  std::string css = Between(page, "<style>", "</style>", false);
  // The dump is a page of its own; embedded, the host page's body is not ours.
  if (css.starts_with("body{")) css.erase(0, css.find('}') + 1);
  view.screen_css = css;
  view.screen_pre = Between(page, "<pre", "</pre>", true);
}

void SetCallers(PublicView& view, std::string_view bytes, int howmany, std::time_t changed) {
  view.callers = board::CallersJson(board::NewestCallers(bytes, static_cast<size_t>(howmany)));
  view.callers_json = view.callers.dump(2) + "\n";
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash,
                     reinterpret_cast<const unsigned char*>(view.callers_json.data()),
                     view.callers_json.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  view.etag = std::string("\"") + hex + "\"";
  view.last_modified = HttpDate(changed);
}

std::string HttpDate(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char out[64];
  std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return out;
}

}  // namespace owls::web
