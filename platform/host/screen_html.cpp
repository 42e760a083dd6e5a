// The screen as HTML: a text grid in a monospace font, one span per run of
// cells with the same attribute, so the page stays small and its text is the
// screen's text.
#include "platform/host/screen_html.h"

#include <cstdint>
#include <string>

#include "platform/host/cp437.h"

namespace owls::host {

namespace {

// The 16 colours as a VGA shows them, in the PC's order.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Style() {
  std::string css =
      "body{margin:0;background:#000}"
      ".screen{display:inline-block;margin:0;padding:0;background:#000;color:#aaaaaa;"
      "font:16px/1 monospace;font-variant-ligatures:none;white-space:pre}"
      // A blinking cell's glyph is gone half the time, its background stays.
      ".k{animation:blink 1.07s steps(1) infinite}@keyframes blink{50%{color:transparent}}";
  for (int i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + "{color:" + kPalette[i] + "}";
  for (int i = 0; i < 8; ++i) css += ".b" + std::to_string(i) + "{background:" + kPalette[i] + "}";
  return css;
}

void AppendGlyph(std::string& out, uint8_t byte) {
  switch (byte) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += Cp437Glyph(byte);
  }
}

void OpenSpan(std::string& out, uint8_t attr) {
  out += "<span class=\"f" + std::to_string(attr & 15) + " b" + std::to_string((attr >> 4) & 7);
  out += (attr & 0x80) ? " k\">" : "\">";
}

}  // namespace

std::string ScreenHtml(const ScreenImage& image) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>OWLS</title>\n<style>" +
      Style() + "</style>\n</head>\n<body>\n<pre class=\"screen\">";
  for (int row = 0; row < image.rows; ++row) {
    if (row > 0) out += '\n';
    const uint8_t* line = image.cells + static_cast<size_t>(row) * image.cols * 2;
    for (int col = 0; col < image.cols; ++col) {
      const uint8_t attr = line[col * 2 + 1];
      if (col == 0 || attr != line[col * 2 - 1]) {
        if (col > 0) out += "</span>";
        OpenSpan(out, attr);
      }
      AppendGlyph(out, line[col * 2]);
    }
    if (image.cols > 0) out += "</span>";
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

}  // namespace owls::host
