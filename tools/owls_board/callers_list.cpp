/*
 * Takes the raw bytes of a callers file apart into records and prints them as an aligned table or
 * as JSON. The file has the oldest call first, so the records are picked from its end. Texts stay
 * CP437 until the moment they are put out, where each is converted to UTF-8.
 */
#include "tools/owls_board/callers_list.h"

#include <cstdio>
#include <cstring>

#include "platform/host/cp437.h"

namespace owls::board {

namespace {

// A CP437 text cut or padded to width glyphs, as UTF-8.
std::string Column(const Text& text, size_t width) {
  // Cut and padded before the conversion, while one byte is still one glyph; in UTF-8 a glyph may
  // take several bytes and the columns would shift.
  std::string s(text.View().substr(0, width));
  s.resize(width, ' ');
  return host::Cp437ToUtf8(s);
}

std::string Utf8(const Text& text) { return host::Cp437ToUtf8(text.View()); }

// The activity letters in the bulletin's order.
std::string Activity(const CallerRecord& r) {
  // Each letter has a fixed place, with a dash when it is off: a first call that lost its carrier
  // gives "CN---".
  std::string s;
  s += r.CarrierLost == 1 ? 'C' : '-';
  s += r.CallCount == 1 ? 'N' : '-';
  s += r.HackedPasswords == 1 ? 'H' : '-';
  s += r.PagedSysop == 1 ? 'P' : '-';
  s += r.ScannedFiles == 1 ? 'S' : '-';
  return s;
}

}  // namespace

std::vector<CallerRecord> NewestCallers(std::string_view bytes, size_t count) {
  std::vector<CallerRecord> callers;
  // The division drops an incomplete record at the end. With 5 records and a count of 2, n runs 5,
  // 4 and yields the fifth and then the fourth.
  for (size_t n = bytes.size() / sizeof(CallerRecord); n > 0 && callers.size() < count; --n) {
    CallerRecord& r = callers.emplace_back();
    // Copied, as the bytes need not be aligned for a record.
    std::memcpy(&r, bytes.data() + (n - 1) * sizeof r, sizeof r);
  }
  return callers;
}

std::string CallersText(const std::vector<CallerRecord>& callers) {
  std::string out =
      "Nd  User Name                      Location                                "
      "Logon    Logoff   ACTVT   Up  Up bytes   Dn  Dn bytes  Rate\n";
  for (const CallerRecord& r : callers) {
    char numbers[64];
    // The widths here and in the columns below must match the heading. Four ints of at most 11
    // characters, the letters and the spaces come to 53, so the buffer holds them.
    std::snprintf(numbers, sizeof numbers, "%-5s %4d %9d %4d %9d", Activity(r).c_str(),
                  int{r.Uploads}, int{r.UploadBytes}, int{r.Downloads}, int{r.DownloadBytes});
    char node[8];
    std::snprintf(node, sizeof node, "%3d ", int{r.Node});
    out += node + Column(r.UserName.Get(), 30) + " " + Column(r.Location.Get(), 39) + " " +
           Column(r.LogonTime.Get(), 8) + " " + Column(r.LogoffTime.Get(), 8) + " " + numbers +
           "  " + Utf8(r.ConnectRate.Get()) + "\n";
  }
  return out;
}

Json CallersJson(const std::vector<CallerRecord>& callers) {
  Json list = Json::array();
  for (const CallerRecord& r : callers) {
    list.push_back({
        {"Node", int64_t{r.Node}},
        {"UserName", Utf8(r.UserName.Get())},
        {"Location", Utf8(r.Location.Get())},
        {"LogonTime", Utf8(r.LogonTime.Get())},
        {"LogoffTime", Utf8(r.LogoffTime.Get())},
        {"ConnectRate", Utf8(r.ConnectRate.Get())},
        {"CallCount", int64_t{r.CallCount}},
        {"CarrierLost", FlagOn(r.CarrierLost)},
        {"HackedPasswords", FlagOn(r.HackedPasswords)},
        {"PagedSysop", FlagOn(r.PagedSysop)},
        {"ScannedFiles", FlagOn(r.ScannedFiles)},
        {"Uploads", int64_t{r.Uploads}},
        {"UploadBytes", int64_t{r.UploadBytes}},
        {"Downloads", int64_t{r.Downloads}},
        {"DownloadBytes", int64_t{r.DownloadBytes}},
    });
  }
  return list;
}

}  // namespace owls::board
