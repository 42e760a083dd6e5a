// The final screen as a web page, opened in a real browser (Debian's
// headless Chromium): the grid's text as the browser reads the page equals
// the text dump, each cell keeps its attribute, and the screenshot shows
// the colours.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/terminal.h"
#include "tests/support/board_fixture.h"
#include "tests/support/run_program.h"

namespace owls::testing {
namespace {

namespace fs = std::filesystem;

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

// The rows of the screen grid in a serialized DOM: text and entities
// between the spans, each span's classes on its cells.
std::vector<PageRow> GridOf(const std::string& dom) {
  const std::string open = "<pre class=\"screen\">";
  size_t at = dom.find(open);
  const size_t end = dom.find("</pre>", at);
  // If the opening tag is missing, both searches yield npos. The empty grid then fails the
  // callers' row count checks.
  if (at == std::string::npos || end == std::string::npos) return {};
  at += open.size();
  // One row is open from the start and each newline opens another, so 25 rows take 24 newlines.
  std::vector<PageRow> rows(1);
  std::string classes;
  // Captures classes by reference, so each cell gets the value in force when its glyph is read.
  auto put = [&](const std::string& glyph) { rows.back().push_back({glyph, classes}); };
  while (at < end) {
    const char c = dom[at];
    if (c == '<') {
      const size_t close = dom.find('>', at);
      const std::string tag = dom.substr(at, close - at + 1);
      const std::string attr = "class=\"";
      const size_t k = tag.find(attr);
      // In <span class="f7 b0"> k is 6, the value starts at 13 and its closing quote is at 18,
      // leaving 5 characters. A tag without the attribute, closing tags included, clears the
      // classes, so an outer span's would not come back after a nested one.
      classes = k == std::string::npos
                    ? ""
                    : tag.substr(k + attr.size(), tag.find('"', k + attr.size()) - k - attr.size());
      at = close + 1;
    } else if (c == '&') {
      const size_t semi = dom.find(';', at);
      const std::string name = dom.substr(at + 1, semi - at - 1);
      // An entity counts as one cell. An unknown name is kept behind a question mark, so that the
      // glyph comparison fails and shows it.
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
      // The lead byte gives the length of the UTF-8 sequence: 0xE2, which starts a box-drawing
      // character, takes 3 bytes and makes one cell.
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

class WebDump : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindProgram("chromium");
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(access(chromium_.c_str(), X_OK), 0)
        << "chromium is not on PATH: install Debian's chromium (tools/install-deps.sh)";
    ProgramResult r = board_.LayOutDemo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Headless, with nothing fetched and a profile of its own.
  ProgramResult Chromium(std::vector<std::string> what) {
    ProgramRun run;
    run.args = {chromium_,
                "--headless",
                "--disable-gpu",
                "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--user-data-dir=" + board_.Path("profile-" + std::to_string(runs_++))};
    // Its sandbox needs user namespaces that root in a container lacks.
    if (geteuid() == 0) run.args.push_back("--no-sandbox");
    run.args.insert(run.args.end(), what.begin(), what.end());
    run.env = CleanEnvironment();
    run.env["HOME"] = board_.Root();
    run.timeout_seconds = 120;
    return RunProgram(run);
  }

  // A value is returned, so a failed exit can only be an EXPECT here; the callers' size checks
  // stop the test if no grid came back.
  std::vector<PageRow> BrowsersGrid(const std::string& page) {
    ProgramResult r = Chromium({"--dump-dom", "file://" + page});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return GridOf(r.out);
  }

  std::string chromium_;
  // Numbers the profile directories, so that no two browser runs of a test share one.
  int runs_ = 0;
  TempBoard board_;
};

// Every byte under every attribute, text that must be escaped, and a row of
// each background, written both ways from one image.
TEST_F(WebDump, EveryGlyphAndAttributeReachesTheBrowserAsTheTextDumpHasIt) {
  constexpr int kRows = 25, kCols = 80;
  // Rows left untouched hold NUL under attribute 0: an empty line in the text, yet still 80 cells
  // in the page.
  std::vector<uint8_t> cells(kRows * kCols * 2, 0);
  // Two bytes a cell, character then attribute, so row 1 begins at byte 160.
  auto set = [&](int row, int col, uint8_t ch, uint8_t attr) {
    cells[(row * kCols + col) * 2] = ch;
    cells[(row * kCols + col) * 2 + 1] = attr;
  };
  for (int row = 0; row < 8; ++row) {
    // Row 3 gets 0x37. Rows stop at 7, so the top bit stays clear, and blanks leave pure
    // background for the screenshot.
    for (int col = 0; col < kCols; ++col) set(row, col, ' ', static_cast<uint8_t>(row << 4 | 7));
  }
  // 320 cells fill rows 8 to 11. As 7 is odd, i * 7 + 3 meets every attribute within the first 256
  // cells, just as i meets every byte.
  for (int i = 0; i < 4 * kCols; ++i) set(8 + i / kCols, i % kCols, i % 256, (i * 7 + 3) % 256);
  const std::string escaped = "<b>&amp;</b> \"x\" <!-- -->";
  // The text already contains an entity, so a page that failed to escape its ampersand would show
  // too few characters.
  for (size_t i = 0; i < escaped.size(); ++i) set(13, i, escaped[i], 0x1E);
  host::ScreenImage image;
  image.cells = cells.data();
  const std::string page = board_.Path("screen.html"), text = board_.Path("screen.txt");
  ASSERT_TRUE(host::WriteScreenDump(page, image));
  ASSERT_TRUE(host::WriteScreenDump(text, image));
  EXPECT_EQ(ReadFile(page).find("http"), std::string::npos) << "the page fetches nothing";

  const std::vector<PageRow> grid = BrowsersGrid(page);
  const std::vector<std::string> lines = Lines(ReadFile(text));
  ASSERT_EQ(grid.size(), static_cast<size_t>(kRows));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows));
  for (int row = 0; row < kRows; ++row) {
    EXPECT_EQ(RowText(grid[row]), lines[row]) << "row " << row;
    // RowText hides missing blanks at the end of a row, so the width is checked apart, before the
    // cells are indexed.
    ASSERT_EQ(grid[row].size(), static_cast<size_t>(kCols)) << "row " << row;
    for (int col = 0; col < kCols; ++col) {
      const uint8_t* cell = &cells[(row * kCols + col) * 2];
      EXPECT_EQ(grid[row][col].glyph, host::Cp437Glyph(cell[0])) << row << "," << col;
      EXPECT_EQ(grid[row][col].classes, ExpectedClasses(cell[1])) << row << "," << col;
    }
  }

  // Rows 0-7 in the screenshot: each its own background, 16 pixels a row.
  const std::string shot = board_.Path("screen.png");
  ProgramResult r = Chromium({"--screenshot=" + shot, "--window-size=800,450", "file://" + page});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Picture picture = DecodePng(ReadFile(shot));
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 450);
  static constexpr std::array<uint8_t, 3> kBackgrounds[8] = {
      {0, 0, 0},    {0, 0, 0xaa},    {0, 0xaa, 0},    {0, 0xaa, 0xaa},
      {0xaa, 0, 0}, {0xaa, 0, 0xaa}, {0xaa, 0x55, 0}, {0xaa, 0xaa, 0xaa}};
  for (int row = 0; row < 8; ++row) {
    // Samples the middle of the row's height, y 56 for row 3.
    EXPECT_EQ(picture.At(20, row * 16 + 8), kBackgrounds[row]) << "row " << row;
  }
}

// The program's own dump of the demo bulletin, read by the browser, against
// the text dump of the same run repeated.
TEST_F(WebDump, TheBulletinsFinalScreenReadsInTheBrowserAsItsTextDump) {
  auto run = [&](const std::string& dump, const std::string& rows) {
    ProgramRun program;
    program.args = {OWLS_BINARY, "1", "10"};
    program.env = board_.Environment();
    // The variable holds a backslash and an r, not a carriage return.
    program.env["OWLS_KEYS"] = "\\r";
    program.env["OWLS_SCREEN"] = "none";
    program.env["OWLS_ROWS"] = rows;
    // Both dumps come from separate runs, so a fixed start time keeps the clock from setting them
    // apart.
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
