// The final screen as a web page, opened in a real browser (Debian's
// headless Chromium, driven over its DevTools protocol): the grid's text as
// the browser reads the page equals the text dump, each cell keeps its
// attribute, every cell is a box of one size at its place in the grid, and
// the screenshot shows each glyph whole inside its own cell, the colours,
// and box-drawing glyphs joined.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/terminal.h"
#include "tests/support/board_fixture.h"
#include "tests/support/headless_browser.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

// One cell as the page holds it.
struct PageCell {
  std::string glyph;  // one character, UTF-8
  // Copied verbatim from the span around the glyph, such as "f7 b1"; empty for text outside a
  // classed span.
  std::string classes;
};
using PageRow = std::vector<PageCell>;

// The glyphs of a row, trailing blanks dropped as the text dump drops them.
std::string RowText(const PageRow& row) {
  // Only the ASCII space is trimmed. Byte 0xFF shows as a no-break space, whose last byte is 0xA0,
  // so it survives at a row's end.
  std::string s;
  for (const PageCell& cell : row) s += cell.glyph;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Keeps only lines ended by a newline: "a\nb\n" gives two entries, "a\nb" just "a". The row counts
// checked below therefore rely on the dump ending its last row too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(text.substr(from, nl - from));
  }
  return lines;
}

// The rows of the screen grid in a serialized DOM: text and entities in
// the cells, each span's classes on its cells; a glyph outside a cell is
// marked so.
std::vector<PageRow> GridOf(const std::string& dom) {
  const std::string open = "<pre class=\"screen\">";
  size_t at = dom.find(open);
  const size_t end = dom.find("</pre>", at);
  if (at == std::string::npos || end == std::string::npos) return {};
  at += open.size();
  std::vector<PageRow> rows(1);
  std::string classes;
  bool in_cell = false;
  auto put = [&](const std::string& glyph) {
    rows.back().push_back({glyph, in_cell ? classes : "outside a cell"});
  };
  while (at < end) {
    const char c = dom[at];
    if (c == '<') {
      const size_t close = dom.find('>', at);
      const std::string tag = dom.substr(at, close - at + 1);
      if (tag.starts_with("<i") || tag == "</i>") {
        in_cell = tag != "</i>";
      } else {
        const std::string attr = "class=\"";
        const size_t k = tag.find(attr);
        classes =
            k == std::string::npos
                ? ""
                : tag.substr(k + attr.size(), tag.find('"', k + attr.size()) - k - attr.size());
      }
      at = close + 1;
    } else if (c == '&') {
      const size_t semi = dom.find(';', at);
      const std::string name = dom.substr(at + 1, semi - at - 1);
      put(name == "amp"    ? "&"
          : name == "lt"   ? "<"
          : name == "gt"   ? ">"
          : name == "quot" ? "\""
          : name == "nbsp" ? "\xC2\xA0"
                           : "?" + name);
      at = semi + 1;
    } else if (c == '\n') {
      rows.emplace_back();
      ++at;
    } else {
      const unsigned char lead = c;
      const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      put(dom.substr(at, length));
      at += length;
    }
  }
  return rows;
}

// The low four bits pick f, the next three b, and the top bit adds k: 0x1E gives "f14 b1", 0x9E
// gives "f14 b1 k".
std::string ExpectedClasses(uint8_t attr) {
  return "f" + std::to_string(attr & 15) + " b" + std::to_string((attr >> 4) & 7) +
         ((attr & 0x80) ? " k" : "");
}

// An 8-bit RGB or RGBA PNG as rows of RGB pixels; empty when it is not one.
struct Picture {
  int width = 0, height = 0;
  // Row by row from the top, width pixels each. At does no range check, so a caller has to check
  // the size first.
  std::vector<std::array<uint8_t, 3>> pixels;
  std::array<uint8_t, 3> At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

// Reading through unsigned char keeps bytes above 0x7F from turning negative, and widening before
// the shift keeps the top byte out of the sign bit. 00 00 03 20 gives 800.
uint32_t BigEndian(const std::string& s, size_t at) {
  auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

Picture DecodePng(const std::string& png) {
  Picture picture;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return picture;
  std::string data;
  int channels = 0;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes beyond
  // the data. The CRC is skipped unchecked.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      picture.width = BigEndian(png, at + 8);
      picture.height = BigEndian(png, at + 12);
      // The header's data starts at at + 8, with depth, colour type and interlace at its bytes 8,
      // 9 and 12. Colour type 2 is RGB, 6 is RGBA.
      const int depth = png[at + 16], color = png[at + 17], interlace = png[at + 20];
      if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return {};
      channels = color == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // An encoder may split the image over several IDAT chunks, but they form one zlib stream and
      // must be joined before inflating.
      data += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t stride = static_cast<size_t>(picture.width) * channels;
  // Each row is preceded by a byte naming its filter: 800 RGB pixels take 2401 bytes, and 450 such
  // rows 1080450.
  std::vector<uint8_t> raw((stride + 1) * picture.height);
  uLongf size = raw.size();
  if (channels == 0 || uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                                  data.size()) != Z_OK) {
    return {};
  }
  // The row above the first counts as all zeros, which the fresh vector supplies.
  std::vector<uint8_t> previous(stride), line(stride);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* in = &raw[y * (stride + 1)];
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are the same channel one pixel to the left (a), above (b) and above left (c).
      // All are restored values, so bytes must be done left to right and rows top to bottom.
      const int a = i >= static_cast<size_t>(channels) ? line[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= static_cast<size_t>(channels) ? previous[i - channels] : 0;
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Takes the neighbour closest to a + b - c, ties going to a, then b. With a 10, b 20 and c
      // 12, p is 18, the distances are 8, 2 and 6, and b wins.
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predictor[5] = {0, a, b, (a + b) / 2, paeth};
      // The filter byte, 0 to 4, selects the predictor. The sum wraps at 256, as PNG filters
      // require: 250 + 10 restores 4.
      line[i] = static_cast<uint8_t>(in[1 + i] + predictor[in[0] % 5]);
    }
    for (int x = 0; x < picture.width; ++x) {
      picture.pixels.push_back(
          {line[x * channels], line[x * channels + 1], line[x * channels + 2]});
    }
    previous = line;
  }
  return picture;
}

// The cells' boxes as the browser lays them out, in CSS pixels.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

// A grid of equal cells from an origin; a cell's box by its place.
struct Grid {
  Box origin;  // cell 0,0
  Box At(int row, int col) const {
    return {origin.x + col * origin.width, origin.y + row * origin.height, origin.width,
            origin.height};
  }
};

using Rgb = std::array<uint8_t, 3>;

// The 16 colours as a VGA shows them.
constexpr Rgb kVga[16] = {
    {0, 0, 0},          {0, 0, 0xaa},       {0, 0xaa, 0},       {0, 0xaa, 0xaa},
    {0xaa, 0, 0},       {0xaa, 0, 0xaa},    {0xaa, 0x55, 0},    {0xaa, 0xaa, 0xaa},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xff}, {0x55, 0xff, 0x55}, {0x55, 0xff, 0xff},
    {0xff, 0x55, 0x55}, {0xff, 0x55, 0xff}, {0xff, 0xff, 0x55}, {0xff, 0xff, 0xff}};

// Whether a pixel is of a cell's colours: each channel between its
// background's and its glyph's (anti-aliasing mixes them, nothing else).
bool OfTheCell(const Rgb& pixel, uint8_t attr) {
  const Rgb& fg = kVga[attr & 15];
  const Rgb& bg = kVga[(attr >> 4) & 7];
  for (int i = 0; i < 3; ++i) {
    if (pixel[i] + 3 < std::min(fg[i], bg[i]) || pixel[i] > std::max(fg[i], bg[i]) + 3) {
      return false;
    }
  }
  return true;
}

// Whether a pixel is nearer the glyph's colour than the background's.
bool Ink(const Rgb& pixel, uint8_t attr) {
  auto distance = [&](const Rgb& c) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (pixel[i] - c[i]) * (pixel[i] - c[i]);
    return d;
  };
  return distance(kVga[attr & 15]) < distance(kVga[(attr >> 4) & 7]);
}

// The whole pixels of a cell's box, as the screenshot holds them.
struct Pixels {
  int left, top, right, bottom;  // right and bottom excluded
};
Pixels PixelsOf(const Box& box) {
  return {static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.x + box.width),
          static_cast<int>(box.y + box.height)};
}

// A screen of 25 x 80 cells to draw on, blank in one attribute.
struct TestScreen {
  static constexpr int kRows = 25, kCols = 80;
  explicit TestScreen(uint8_t attr) {
    for (int i = 0; i < kRows * kCols; ++i) {
      cells[i * 2] = ' ';
      cells[i * 2 + 1] = attr;
    }
  }
  void Set(int row, int col, uint8_t ch, uint8_t attr) {
    cells[(row * kCols + col) * 2] = ch;
    cells[(row * kCols + col) * 2 + 1] = attr;
  }
  uint8_t Attr(int row, int col) const { return cells[(row * kCols + col) * 2 + 1]; }
  host::ScreenImage Image() {
    host::ScreenImage image;
    image.cells = cells.data();
    return image;
  }
  std::vector<uint8_t> cells = std::vector<uint8_t>(kRows * kCols * 2);
};

class WebDump : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string chromium = FindProgram("chromium");
    ASSERT_EQ(access(chromium.c_str(), X_OK), 0)
        << "chromium is not on PATH: install Debian's chromium (tools/install-deps.sh)";
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    browser_ = std::make_unique<HeadlessBrowser>(chromium, board_.Path("browser"));
  }

  // The page opened in a viewport of kViewWidth x kViewHeight; its grid as the DOM holds it.
  std::vector<PageRow> BrowsersGrid(const std::string& page) {
    EXPECT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
    const nlohmann::json dom = browser_->Evaluate("document.documentElement.outerHTML");
    EXPECT_TRUE(dom.is_string()) << browser_->error();
    return GridOf(dom.is_string() ? dom.get<std::string>() : "");
  }

  // The open page's cells, checked to be rows x 80 boxes of one size, each
  // at its place, the screen exactly their grid and in the viewport.
  Grid CellGrid(int rows) {
    const nlohmann::json boxes = browser_->Evaluate(
        "[document.querySelector('.screen'), ...document.querySelectorAll('.screen i')]"
        ".map(e => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; "
        "})");
    EXPECT_TRUE(boxes.is_array()) << browser_->error();
    if (!boxes.is_array() || boxes.size() != 1 + static_cast<size_t>(rows) * 80) {
      ADD_FAILURE() << "not " << rows << " x 80 cells: " << boxes.dump().substr(0, 200);
      return {};
    }
    auto box = [&](size_t i) {
      const auto& b = boxes[i];
      return Box{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
    };
    const Grid grid{box(1)};
    // Whole pixels a side, so that neighbours meet on a pixel's edge.
    EXPECT_GE(grid.origin.width, 1);
    EXPECT_GE(grid.origin.height, 1);
    EXPECT_EQ(grid.origin.width, std::round(grid.origin.width));
    EXPECT_EQ(grid.origin.height, std::round(grid.origin.height));
    int misplaced = 0;
    for (int i = 0; i < rows * 80; ++i) {
      const Box want = grid.At(i / 80, i % 80), got = box(1 + i);
      if (std::abs(got.x - want.x) > 1e-3 || std::abs(got.y - want.y) > 1e-3 ||
          std::abs(got.width - want.width) > 1e-3 || std::abs(got.height - want.height) > 1e-3) {
        if (++misplaced <= 5) {
          ADD_FAILURE() << "cell " << i / 80 << "," << i % 80 << " at " << got.x << "," << got.y
                        << " " << got.width << "x" << got.height << ", not at " << want.x << ","
                        << want.y << " " << want.width << "x" << want.height;
        }
      }
    }
    EXPECT_EQ(misplaced, 0);
    const Box screen = box(0);
    EXPECT_DOUBLE_EQ(screen.x, grid.origin.x);
    EXPECT_DOUBLE_EQ(screen.y, grid.origin.y);
    EXPECT_NEAR(screen.width, 80 * grid.origin.width, 1e-3);
    EXPECT_NEAR(screen.height, rows * grid.origin.height, 1e-3);
    EXPECT_LE(screen.x + screen.width, kViewWidth);
    EXPECT_LE(screen.y + screen.height, kViewHeight);
    return grid;
  }

  Picture Shot() {
    const Picture picture = DecodePng(browser_->Screenshot());
    EXPECT_EQ(picture.width, kViewWidth) << browser_->error();
    EXPECT_EQ(picture.height, kViewHeight);
    return picture;
  }

  static constexpr int kViewWidth = 800, kViewHeight = 1000;
  TempBoard board_;
  std::unique_ptr<HeadlessBrowser> browser_;
};

// Every byte under every attribute, text that must be escaped, and a row of
// each background, written both ways from one image.
TEST_F(WebDump, EveryGlyphAndAttributeReachesTheBrowserAsTheTextDumpHasIt) {
  constexpr int kRows = TestScreen::kRows, kCols = TestScreen::kCols;
  TestScreen screen(0x07);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < kCols; ++col) {
      screen.Set(row, col, ' ', static_cast<uint8_t>(row << 4 | 7));
    }
  }
  for (int i = 0; i < 4 * kCols; ++i) {
    screen.Set(8 + i / kCols, i % kCols, i % 256, (i * 7 + 3) % 256);
  }
  const std::string escaped = "<b>&amp;</b> \"x\" <!-- -->";
  for (size_t i = 0; i < escaped.size(); ++i) screen.Set(13, i, escaped[i], 0x1E);
  const std::vector<uint8_t>& cells = screen.cells;
  const std::string page = board_.Path("screen.html"), text = board_.Path("screen.txt");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(host::WriteScreenDump(text, screen.Image()));
  EXPECT_EQ(ReadFile(page).find("http"), std::string::npos) << "the page fetches nothing";

  const std::vector<PageRow> grid = BrowsersGrid(page);
  const std::vector<std::string> lines = Lines(ReadFile(text));
  ASSERT_EQ(grid.size(), static_cast<size_t>(kRows));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows));
  for (int row = 0; row < kRows; ++row) {
    EXPECT_EQ(RowText(grid[row]), lines[row]) << "row " << row;
    ASSERT_EQ(grid[row].size(), static_cast<size_t>(kCols)) << "row " << row;
    for (int col = 0; col < kCols; ++col) {
      const uint8_t* cell = &cells[(row * kCols + col) * 2];
      EXPECT_EQ(grid[row][col].glyph, host::Cp437Glyph(cell[0])) << row << "," << col;
      EXPECT_EQ(grid[row][col].classes, ExpectedClasses(cell[1])) << row << "," << col;
    }
  }

  // What a reader selects and copies is the same text.
  const nlohmann::json copied = browser_->Evaluate("document.querySelector('.screen').innerText");
  ASSERT_TRUE(copied.is_string()) << browser_->error();
  const std::vector<std::string> copied_rows = Lines(copied.get<std::string>() + "\n");
  ASSERT_EQ(copied_rows.size(), static_cast<size_t>(kRows));
  for (int row = 0; row < kRows; ++row) {
    std::string text = copied_rows[row];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, lines[row]) << "row " << row;
  }

  // Rows 0-7 in the screenshot: each its own background, in every cell.
  const Grid boxes = CellGrid(kRows);
  const Picture picture = Shot();
  ASSERT_FALSE(HasFailure());
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Box cell = boxes.At(row, col);
      ASSERT_EQ(picture.At(static_cast<int>(cell.x + cell.width / 2),
                           static_cast<int>(cell.y + cell.height / 2)),
                kVga[row])
          << "row " << row << ", column " << col;
    }
  }
}

// Every glyph, and text with descenders and accents, on a checkerboard of
// white on blue and green on red, so that a glyph's pixels in a neighbour's
// box would show: every pixel of a cell is of its own colours, and the ink
// below the baseline (gjpqy, over a row of the other background) and above
// the capitals (Å, É) is there, inside the cell.
TEST_F(WebDump, EveryGlyphIsDrawnInsideItsOwnCell) {
  TestScreen screen(0x1F);
  for (int row = 0; row < TestScreen::kRows; ++row) {
    for (int col = 0; col < TestScreen::kCols; ++col) {
      screen.Set(row, col, row < 4 ? (row * TestScreen::kCols + col) % 256 : ' ',
                 (row + col) % 2 ? 0x42 : 0x1F);
    }
  }
  const std::string lines[] = {"Lindqvist, Norway: gjpqy x", "A\x8F E\x90"};  // Å, É
  for (int i = 0; i < 2; ++i) {
    for (size_t col = 0; col < lines[i].size(); ++col) {
      screen.Set(6 + 2 * i, col, lines[i][col], screen.Attr(6 + 2 * i, col));
    }
  }
  const std::string page = board_.Path("glyphs.html");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
  const Grid grid = CellGrid(TestScreen::kRows);
  const Picture picture = Shot();
  ASSERT_FALSE(HasFailure());

  for (int row = 0; row < TestScreen::kRows; ++row) {
    for (int col = 0; col < TestScreen::kCols; ++col) {
      const Pixels box = PixelsOf(grid.At(row, col));
      int strays = 0;
      for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
          strays += !OfTheCell(picture.At(x, y), screen.Attr(row, col));
        }
      }
      EXPECT_EQ(strays, 0) << "pixels not of cell " << row << "," << col;
    }
  }

  // The first and last pixel rows with ink in a cell.
  auto ink_rows = [&](int row, int col) {
    const Pixels box = PixelsOf(grid.At(row, col));
    int first = -1, last = -1;
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        if (!Ink(picture.At(x, y), screen.Attr(row, col))) continue;
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
    return std::pair{first, last};
  };
  const int baseline = ink_rows(6, lines[0].find('x')).second;
  for (char descender : std::string("gjpqy")) {
    EXPECT_GT(ink_rows(6, lines[0].find(descender)).second, baseline)
        << descender << " shows nothing below the baseline";
  }
  for (const auto& [accented, plain] : {std::pair{'\x8F', 'A'}, std::pair{'\x90', 'E'}}) {
    EXPECT_LT(ink_rows(8, lines[1].find(accented)).first, ink_rows(8, lines[1].find(plain)).first)
        << plain << "'s accent is missing";
  }
}

// Each glyph but the shades, lines and blocks (drawn to fill their cell)
// alone among blank cells, against the same page with nothing clipped and
// no background painted over a neighbour: no pixel differs by more than a
// quarter of the way between the colours, so the cell cut away no ink.
TEST_F(WebDump, NoGlyphLosesInkToItsCell) {
  constexpr uint8_t kAttr = 0x1F;
  TestScreen screen(kAttr);
  int at = 0;
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (glyph >= 0xB0 && glyph <= 0xDF) continue;
    screen.Set(1 + at / 40 * 2, at % 40 * 2, glyph, kAttr);
    ++at;
  }
  const std::string page = board_.Path("alone.html");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
  const Grid grid = CellGrid(TestScreen::kRows);
  const Picture page_shot = Shot();
  ASSERT_TRUE(
      browser_->Evaluate(
          "document.head.insertAdjacentHTML('beforeend', '<style>.screen i{overflow:visible}"
          ".screen,.screen span{background:none!important}body{background:#0000aa}</style>');"
          "new Promise(done => requestAnimationFrame(() => done(true)))") == true)
      << browser_->error();
  const Picture whole = Shot();
  ASSERT_FALSE(HasFailure());

  // A quarter of the way from the background to the glyph's colour.
  auto differ = [](const Rgb& a, const Rgb& b) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(a[i] - b[i]) > 64) return true;
    }
    return false;
  };
  for (int row = 0; row < TestScreen::kRows; ++row) {
    for (int col = 0; col < TestScreen::kCols; ++col) {
      const Pixels box = PixelsOf(grid.At(row, col));
      int lost = 0;
      for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
          lost += differ(page_shot.At(x, y), whole.At(x, y));
        }
      }
      EXPECT_EQ(lost, 0) << "ink cut off, seen in cell " << row << "," << col;
    }
  }
}

// Lines, halves and full blocks in runs across and down: every pixel line
// across a run is the one through the middle of its first cell, so the
// glyphs go on from cell to cell with no gap and no step, and full blocks
// fill their cells.
TEST_F(WebDump, BoxDrawingGlyphsJoinAcrossAndDown) {
  constexpr uint8_t kAttr = 0x1E;
  const struct {
    const char* name;
    uint8_t glyph;
    int row, col, length;
    bool down, solid;
  } runs[] = {
      {"double across", 0xCD, 1, 0, 10, false, false},
      {"single across", 0xC4, 1, 10, 10, false, false},
      {"upper halves across", 0xDF, 1, 20, 10, false, false},
      {"lower halves across", 0xDC, 1, 30, 10, false, false},
      {"full blocks across", 0xDB, 1, 40, 10, false, true},
      {"dark shade across", 0xB2, 1, 50, 10, false, false},
      {"double down", 0xBA, 3, 0, 6, true, false},
      {"single down", 0xB3, 3, 2, 6, true, false},
      {"left halves down", 0xDD, 3, 4, 6, true, false},
      {"right halves down", 0xDE, 3, 6, 6, true, false},
      {"full blocks down", 0xDB, 3, 8, 6, true, true},
      {"dark shade down", 0xB2, 3, 10, 6, true, false},
  };
  TestScreen screen(kAttr);
  for (const auto& run : runs) {
    for (int i = 0; i < run.length; ++i) {
      screen.Set(run.row + (run.down ? i : 0), run.col + (run.down ? 0 : i), run.glyph, kAttr);
    }
  }
  const std::string page = board_.Path("lines.html");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
  const Grid grid = CellGrid(TestScreen::kRows);
  const Picture picture = Shot();
  ASSERT_FALSE(HasFailure());

  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const Pixels first = PixelsOf(grid.At(run.row, run.col));
    const Pixels last = PixelsOf(grid.At(run.row + (run.down ? run.length - 1 : 0),
                                         run.col + (run.down ? 0 : run.length - 1)));
    auto line = [&](int at) {
      std::string ink;
      if (run.down) {
        for (int x = first.left; x < first.right; ++x)
          ink += Ink(picture.At(x, at), kAttr) ? '#' : '.';
      } else {
        for (int y = first.top; y < first.bottom; ++y)
          ink += Ink(picture.At(at, y), kAttr) ? '#' : '.';
      }
      return ink;
    };
    const std::string middle =
        line(run.down ? (first.top + first.bottom) / 2 : (first.left + first.right) / 2);
    EXPECT_NE(middle.find('#'), std::string::npos);
    if (run.solid) {
      EXPECT_EQ(middle.find('.'), std::string::npos) << middle;
    }
    for (int at = run.down ? first.top : first.left; at < (run.down ? last.bottom : last.right);
         ++at) {
      ASSERT_EQ(line(at), middle) << (run.down ? "pixel row " : "pixel column ") << at;
    }
  }
}

// Each box-drawing glyph alone: along each edge of its cell, as many lines
// as its arm there has (none, single, double), and every arm of a kind at
// the same pixels on facing edges, so that any two glyphs side by side or
// one above the other meet.
TEST_F(WebDump, EveryBoxDrawingGlyphMeetsItsNeighbours) {
  // Up, down, left, right, as the glyphs' names say: 0 none, 1 single, 2 double.
  constexpr const char* kArms[40] = {
      "1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",  // B3h │┤╡╢╖╕╣║
      "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",  // BBh ╗╝╜╛┐└┴┬
      "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",  // C3h ├─┼╞╟╚╔╩
      "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",  // CBh ╦╠═╬╧╨╤╥
      "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101",  // D3h ╙╘╒╓╫╪┘┌
  };
  constexpr uint8_t kAttr = 0x1E;
  TestScreen screen(kAttr);
  for (int i = 0; i < 40; ++i) screen.Set(1, i * 2, 0xB3 + i, kAttr);
  const std::string page = board_.Path("boxes.html");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
  const Grid grid = CellGrid(TestScreen::kRows);
  const Picture picture = Shot();
  ASSERT_FALSE(HasFailure());

  // The first mask seen for an arm crossing a horizontal (top, bottom) or a
  // vertical (left, right) edge, by its weight.
  std::map<std::pair<bool, int>, std::string> arms;
  for (int i = 0; i < 40; ++i) {
    const Pixels box = PixelsOf(grid.At(1, i * 2));
    for (int edge = 0; edge < 4; ++edge) {
      SCOPED_TRACE(::testing::Message() << "glyph " << std::hex << 0xB3 + i << ", edge " << edge);
      const bool across = edge < 2;  // up or down: the arm crosses the top or bottom
      std::string mask;
      const int from = across ? box.left : box.top, to = across ? box.right : box.bottom;
      for (int at = from; at < to; ++at) {
        const int x = across ? at : edge == 2 ? box.left : box.right - 1;
        const int y = across ? (edge == 0 ? box.top : box.bottom - 1) : at;
        mask += Ink(picture.At(x, y), kAttr) ? '#' : '.';
      }
      int lines = 0;
      for (size_t k = 0; k < mask.size(); ++k)
        lines += mask[k] == '#' && (k == 0 || mask[k - 1] != '#');
      const int weight = kArms[i][edge] - '0';
      EXPECT_EQ(lines, weight) << mask;
      if (weight == 0) continue;
      const auto known = arms.emplace(std::pair{across, weight}, mask).first;
      EXPECT_EQ(mask, known->second) << "not where the same arm of another glyph is";
    }
  }
  // The middle, where the single lines cross: double lines leave it free, so
  // that they never cross each other; a single line goes through it or turns
  // there, unless it ends at a double line that runs on both ways (╟╢╤╧).
  ASSERT_EQ(arms.size(), 4u);
  const int middle_x = arms[{true, 1}].find('#'), middle_y = arms[{false, 1}].find('#');
  for (int i = 0; i < 40; ++i) {
    const std::string_view glyph_arms = kArms[i];
    const size_t single = glyph_arms.find('1');
    const bool stub = single != std::string_view::npos && glyph_arms.rfind('1') == single &&
                      glyph_arms.substr(single < 2 ? 2 : 0, 2) == "22";
    const Pixels box = PixelsOf(grid.At(1, i * 2));
    EXPECT_EQ(Ink(picture.At(box.left + middle_x, box.top + middle_y), kAttr),
              single != std::string_view::npos && !stub)
        << "the middle of glyph " << std::hex << 0xB3 + i;
  }
  // Every line, turn and junction unbroken: each piece of ink that hangs
  // together reaches out of the cell at two edges at least.
  for (int i = 0; i < 40; ++i) {
    const Pixels box = PixelsOf(grid.At(1, i * 2));
    const int width = box.right - box.left, height = box.bottom - box.top;
    std::vector<int> piece(width * height, -1);
    for (int start = 0; start < width * height; ++start) {
      if (piece[start] >= 0 ||
          !Ink(picture.At(box.left + start % width, box.top + start / width), kAttr)) {
        continue;
      }
      piece[start] = start;
      int edges = 0;
      for (std::vector<int> todo{start}; !todo.empty();) {
        const int at = todo.back(), x = at % width, y = at / width;
        todo.pop_back();
        edges |= (y == 0) | (y == height - 1) << 1 | (x == 0) << 2 | (x == width - 1) << 3;
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = y + dy, next = ny * width + nx;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height || piece[next] >= 0 ||
              !Ink(picture.At(box.left + nx, box.top + ny), kAttr)) {
            continue;
          }
          piece[next] = start;
          todo.push_back(next);
        }
      }
      EXPECT_GE(std::popcount(static_cast<unsigned>(edges)), 2)
          << "a broken line in glyph " << std::hex << 0xB3 + i << " at " << std::dec
          << start % width << "," << start / width;
    }
  }
}

// A blinking cell, its glyph the font's or the page's own, shows it for the
// first half of the blink and only its background for the second; a steady
// cell keeps its glyph.
TEST_F(WebDump, ABlinkingCellLosesItsGlyphHalfTheTime) {
  TestScreen screen(0x10);
  const struct {
    uint8_t glyph, attr;
  } cells[] = {{'X', 0x9F}, {0xDB, 0x9E}, {0xCE, 0x9E}, {'X', 0x1F}};
  for (int i = 0; i < 4; ++i) screen.Set(1, 2 * i, cells[i].glyph, cells[i].attr);
  const std::string page = board_.Path("blink.html");
  ASSERT_TRUE(host::WriteScreenDump(page, screen.Image()));
  ASSERT_TRUE(browser_->Open("file://" + page, kViewWidth, kViewHeight)) << browser_->error();
  const Grid grid = CellGrid(TestScreen::kRows);
  ASSERT_FALSE(HasFailure());
  for (const int ms : {100, 800}) {
    SCOPED_TRACE(::testing::Message() << ms << " ms into the blink");
    ASSERT_TRUE(browser_->Evaluate("document.getAnimations().forEach(a => { a.pause(); "
                                   "a.currentTime = " +
                                   std::to_string(ms) +
                                   "; }); new Promise(done => requestAnimationFrame(() => "
                                   "done(true)))") == true)
        << browser_->error();
    const Picture picture = Shot();
    for (int i = 0; i < 4; ++i) {
      const Pixels box = PixelsOf(grid.At(1, 2 * i));
      int ink = 0;
      for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) ink += Ink(picture.At(x, y), cells[i].attr);
      }
      const bool shown = ms < 535 || !(cells[i].attr & 0x80);
      EXPECT_EQ(ink > 0, shown) << "cell " << i;
    }
  }
}

// The program's own dump of the demo bulletin, read by the browser, against
// the text dump of the same run repeated.
TEST_F(WebDump, TheBulletinsFinalScreenReadsInTheBrowserAsItsTextDump) {
  auto run = [&](const std::string& dump, const std::string& rows) {
    ProgramRun program;
    program.args = {OWLS_BINARY, "1", "10"};
    program.env = board_.Environment();
    program.env["OWLS_KEYS"] = "\\r";
    program.env["OWLS_SCREEN"] = "none";
    program.env["OWLS_ROWS"] = rows;
    program.env["OWLS_CLOCK"] = "start=12:00:00";
    program.env["OWLS_SCREEN_DUMP"] = board_.Path(dump);
    program.cwd = board_.NodeDir();
    ProgramResult r = RunProgram(program);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  for (const std::string rows : {"25", "50"}) {
    SCOPED_TRACE(rows + " rows");
    run("bulletin.html", rows);
    run("bulletin.txt", rows);
    const std::vector<PageRow> grid = BrowsersGrid(board_.Path("bulletin.html"));
    const std::vector<std::string> lines = Lines(ReadFile(board_.Path("bulletin.txt")));
    ASSERT_EQ(grid.size(), lines.size());
    ASSERT_EQ(lines.size(), static_cast<size_t>(std::stoi(rows)));
    CellGrid(std::stoi(rows));
    std::string shown;
    for (size_t row = 0; row < lines.size(); ++row) {
      EXPECT_EQ(grid[row].size(), 80u) << "row " << row;
      EXPECT_EQ(RowText(grid[row]), lines[row]) << "row " << row;
      shown += lines[row];
    }
    EXPECT_NE(shown.find("[NIGHTOWLS v1.5]"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace owls::testing
