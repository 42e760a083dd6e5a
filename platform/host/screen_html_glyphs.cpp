// Lines one pixel wide (doubles two, a pixel apart) through the cell's
// middle pixel, each arm a background layer in currentColor, so that a
// blinking cell's glyph goes with its colour.
#include "platform/host/screen_html_glyphs.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace owls::host {

namespace {

// The arms of the box-drawing glyphs B3h-DAh: up, down, left, right, each
// 0 (none), 1 (single) or 2 (double).
constexpr const char* kArms[40] = {
    "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",  // B3h │┤╡╢╖╕╣║
    "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",  // BBh ╗╝╜╛┐└┴┬
    "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",  // C3h ├─┼╞╟╚╔╩
    "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",  // CBh ╦╠═╬╧╨╤╥
    "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101",  // D3h ╙╘╒╓╫╪┘┌
};

// A place along one axis of the cell: its start or end edge, or the middle
// pixel's start moved by a number of pixels.
struct Place {
  enum Kind { kStart, kMiddle, kEnd } kind;
  int offset = 0;
};

// The middle pixels: column --c, row --m of the cell (set in the page's style).
std::string Css(const Place& p, const char* middle) {
  if (p.kind == Place::kStart) return "0";
  if (p.kind == Place::kEnd) return "100%";
  const std::string var = std::string("var(") + middle + ")";
  if (p.offset == 0) return var;
  return "calc(" + var + (p.offset < 0 ? " - " : " + ") + std::to_string(std::abs(p.offset)) +
         "px)";
}

std::string Length(const Place& from, const Place& to, const char* middle) {
  if (from.kind == Place::kStart && to.kind == Place::kEnd) return "100%";
  if (from.kind == Place::kMiddle && to.kind == Place::kMiddle) {
    return std::to_string(to.offset - from.offset) + "px";
  }
  if (from.kind == Place::kStart) return Css(to, middle);
  // From the middle to the end.
  const std::string var = std::string("var(") + middle + ")";
  if (from.offset == 0) return "calc(100% - " + var + ")";
  return "calc(100% - " + var + (from.offset < 0 ? " + " : " - ") +
         std::to_string(std::abs(from.offset)) + "px)";
}

// A rectangle of the cell in currentColor: x from..to, y from..to.
std::string Layer(const Place& x0, const Place& x1, const Place& y0, const Place& y1) {
  return "linear-gradient(currentColor,currentColor) " + Css(x0, "--c") + " " + Css(y0, "--m") +
         "/" + Length(x0, x1, "--c") + " " + Length(y0, y1, "--m") + " no-repeat";
}

// Where an arm's track ends inside the cell, as an offset from the middle
// pixel's start on the arm's axis; toward_start says the arm comes from the
// start edge (up or left). The arms across are before (up or left) and
// after it; a track lies at -1, 0 or +1 across the arm.
int Stop(bool toward_start, int track, int before, int after, bool opposite) {
  if (before < 2 && after < 2) return toward_start ? 1 : 0;  // to the middle pixel, in
  // Across double lines, a track ends at the near one where that runs its
  // way (the single track between them: where they run both ways and no arm
  // goes on), else reaches over to the far one.
  const bool near = track < 0   ? before > 0
                    : track > 0 ? after > 0
                                : !opposite && before > 0 && after > 0;
  if (near) return toward_start ? 0 : 1;
  return toward_start ? 2 : -1;
}

std::string BoxLayers(const char* arms) {
  const int up = arms[0] - '0', down = arms[1] - '0', left = arms[2] - '0', right = arms[3] - '0';
  std::string layers;
  auto add = [&](const std::string& layer) { layers += (layers.empty() ? "" : ",") + layer; };
  const Place start{Place::kStart}, end{Place::kEnd};
  auto mid = [](int offset) { return Place{Place::kMiddle, offset}; };
  // A single arm is one track through the middle, a double two beside it.
  auto tracks = [](int weight) {
    return weight == 2 ? std::vector<int>{-1, 1} : std::vector<int>{0};
  };
  if (left > 0) {
    for (int t : tracks(left)) {
      add(Layer(start, mid(Stop(true, t, up, down, right > 0)), mid(t), mid(t + 1)));
    }
  }
  if (right > 0) {
    for (int t : tracks(right)) {
      add(Layer(mid(Stop(false, t, up, down, left > 0)), end, mid(t), mid(t + 1)));
    }
  }
  if (up > 0) {
    for (int t : tracks(up)) {
      add(Layer(mid(t), mid(t + 1), start, mid(Stop(true, t, left, right, down > 0))));
    }
  }
  if (down > 0) {
    for (int t : tracks(down)) {
      add(Layer(mid(t), mid(t + 1), mid(Stop(false, t, left, right, up > 0)), end));
    }
  }
  return layers;
}

}  // namespace

bool DrawnGlyph(uint8_t byte) { return byte >= 0xB0 && byte <= 0xDF; }

std::string DrawnGlyphStyle(uint8_t byte) {
  if (!DrawnGlyph(byte)) return "";
  std::string background;
  switch (byte) {
    // The shades as the share of the glyph's colour their dots cover.
    case 0xB0:
    case 0xB1:
    case 0xB2:
      background =
          "color-mix(in srgb,currentColor " + std::to_string((byte - 0xAF) * 25) + "%,transparent)";
      break;
    case 0xDB:  // full block
      background = "currentColor";
      break;
    case 0xDC:  // lower half
      background = "linear-gradient(currentColor,currentColor) 0 var(--h)/100% 100% no-repeat";
      break;
    case 0xDD:  // left half
      background = "linear-gradient(currentColor,currentColor) 0 0/var(--w) 100% no-repeat";
      break;
    case 0xDE:  // right half
      background = "linear-gradient(currentColor,currentColor) var(--w) 0/100% 100% no-repeat";
      break;
    case 0xDF:  // upper half
      background = "linear-gradient(currentColor,currentColor) 0 0/100% var(--h) no-repeat";
      break;
    default:
      background = BoxLayers(kArms[byte - 0xB3]);
  }
  return "-webkit-text-fill-color:transparent;background:" + background;
}

}  // namespace owls::host
