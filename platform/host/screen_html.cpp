// The screen as HTML: a text grid of cells, each a box of whole pixels, one
// span per run of cells with the same attribute, so the page stays small and
// its text is the screen's text, even where the page draws the glyph.
#include "platform/host/screen_html.h"

#include <cstdint>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/screen_html_glyphs.h"

namespace owls::host {

namespace {

// The 16 colours as a VGA shows them, in the PC's order.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Hex(int byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

// The page's style: the glyphs the page draws itself come last, each only
// when the screen shows it.
std::string Style(const bool (&drawn)[256]) {
  std::string css =
      // The body's line height is the font's own, which the cells round up.
      "body{margin:0;background:#000;font:16px/normal monospace}"
      ".screen{width:fit-content;margin:0;padding:0;background:#000;color:#aaaaaa;"
      "white-space:pre;line-height:1.2;line-height:round(up,1lh,1px)}"
      ".screen span{display:inline-block;vertical-align:top}"
      // A cell is the glyph's advance and line rounded up to whole pixels, the
      // glyph centred in it and kept inside it. --c and --m are the middle
      // column and row, --w and --h half the width and height.
      ".screen i{display:inline-block;vertical-align:top;overflow:hidden;font-style:normal;"
      "width:1ch;width:round(up,1ch,1px);height:1lh;"
      "text-indent:calc((round(up,1ch,1px) - 1ch) / 2);"
      "--c:round(down,calc((round(up,1ch,1px) - 1px) / 2),1px);"
      "--m:round(down,calc((1lh - 1px) / 2),1px);"
      "--w:round(down,calc(round(up,1ch,1px) / 2),1px);--h:round(down,calc(1lh / 2),1px)}"
      // A blinking cell's glyph is gone half the time, its background stays.
      ".k{animation:blink 1.07s steps(1) infinite}@keyframes blink{50%{color:transparent}}";
  for (int i = 0; i < 16; ++i) css += ".f" + std::to_string(i) + "{color:" + kPalette[i] + "}";
  for (int i = 0; i < 8; ++i) css += ".b" + std::to_string(i) + "{background:" + kPalette[i] + "}";
  // Where the browser cannot draw them, the font's glyphs stay.
  css += "@supports (width:round(up,1ch,1px)) and (color:color-mix(in srgb,red,blue)){";
  for (int byte = 0; byte < 256; ++byte) {
    if (drawn[byte]) css += ".screen .g" + Hex(byte) + "{" + DrawnGlyphStyle(byte) + "}";
  }
  return css + "}";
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
  bool drawn[256] = {};
  for (size_t i = 0; i < static_cast<size_t>(image.rows) * image.cols; ++i) {
    drawn[image.cells[i * 2]] = DrawnGlyph(image.cells[i * 2]);
  }
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>OWLS</title>\n<style>" +
      Style(drawn) + "</style>\n</head>\n<body>\n<pre class=\"screen\">";
  for (int row = 0; row < image.rows; ++row) {
    if (row > 0) out += '\n';
    const uint8_t* line = image.cells + static_cast<size_t>(row) * image.cols * 2;
    for (int col = 0; col < image.cols; ++col) {
      const uint8_t attr = line[col * 2 + 1];
      if (col == 0 || attr != line[col * 2 - 1]) {
        if (col > 0) out += "</span>";
        OpenSpan(out, attr);
      }
      const uint8_t glyph = line[col * 2];
      out += DrawnGlyph(glyph) ? "<i class=\"g" + Hex(glyph) + "\">" : std::string("<i>");
      AppendGlyph(out, glyph);
      out += "</i>";
    }
    if (image.cols > 0) out += "</span>";
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

}  // namespace owls::host
