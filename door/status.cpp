#include "door/status.h"

#include <cmath>
#include <cstdio>

#include "door/helpers.h"
#include "door/input.h"
#include "door/session.h"
#include "platform/bios.h"
#include "platform/heap.h"

namespace owls {

namespace {

// The status rows are written at the colour segment on every adapter.
constexpr uint16_t kStatusSegment = 0xB800;
constexpr int kMaxJustifyWidth = 50;

void PutField(uint8_t column, uint8_t row, const Text& text) {
  PutStatusText(column, row, text, Session.Config.StatusForeground,
                Session.Config.StatusBackground);
}

// A whole number without a decimal point; a figure beyond any integer type
// is still shown rather than overflowing a conversion.
Text AmountText(double amount) {
  // The largest double has 309 digits before the point, so the buffer holds any finite amount.
  char digits[400];
  const double whole = std::round(amount);
  // -0.3 rounds to -0, which is still zero.
  std::snprintf(digits, sizeof digits, "%.0f", whole == 0 ? 0.0 : whole);
  return Text(digits);
}

Text FlagLetter(bool on, char letter) {
  Text t;
  t += on ? letter : static_cast<char>(letter - 'A' + 'a');
  return t;
}

void DrawName() {
  Text name = JustifyLeft(Session.Drop.UserName.Get(), 28);
  if (FlagOn(Session.Drop.ChatRequested)) {
    PutStatusText(1, 1, name, static_cast<uint8_t>(Session.Config.ChatRequestForeground + 128),
                  Session.Config.StatusBackground);
  } else {
    PutField(1, 1, name);
  }
}

void DrawDetail() { PutField(1, 2, JustifyLeft(Session.Drop.UserDetail.Get(), 28)); }

void DrawMinutesLeft() {
  // Whole minutes, rounded towards zero: 119 seconds show as 1. The field fills columns 43 to 59,
  // clear of the flags at 61.
  PutField(43, 1, Text("Left: ") + JustifyLeft(NumberToText(SecondsLeft() / 60), 11));
}

void DrawFlags() {
  Text t = "Flags:[";
  t += FlagLetter(Session.SessionEmulation == "ANS", 'A');
  t += FlagLetter(FlagOn(Session.Drop.FlagS), 'S');
  t += FlagLetter(FlagOn(Session.Drop.FlagC), 'C');
  t += FlagLetter(FlagOn(Session.Drop.CaptureOn), 'Q');
  t += FlagLetter(FlagOn(Session.Drop.FlagF), 'F');
  t += "-]";
  PutField(61, 1, t);
}

void DrawSecurityLevel() {
  PutField(30, 1,
           Text("SecLvl:[") + JustifyLeft(NumberToText(Session.Drop.SecurityLevel), 3) + "]");
}

Text TransferText(double amount, int32_t count) {
  // With the three-character label these 16 fill columns 43 to 61 for uploads and 62 to 80 for
  // downloads; a longer figure is cut rather than run into its neighbour.
  return JustifyLeft(AmountText(amount) + "(" + NumberToText(count) + ")", 16);
}

void DrawUpload() {
  PutField(43, 2, Text("UL:") + TransferText(Session.Drop.UploadAmount, Session.Drop.UploadCount));
}

void DrawDownload() {
  PutField(62, 2,
           Text("DL:") + TransferText(Session.Drop.DownloadAmount, Session.Drop.DownloadCount));
}

void DrawConferenceAccess() {
  PutField(
      30, 2,
      Text("CnfAxs:[") + JustifyLeft(UpperCaseText(Session.Drop.ConferenceAccess.Get()), 3) + "]");
}

void DrawFreeMemory() {
  PutField(76, 1, JustifyRight(NumberToText(static_cast<int32_t>(MemAvail() / 1000)) + "kb", 5));
}

void FillRows(uint8_t foreground, uint8_t background) {
  Text blanks;
  blanks.Resize(80);
  PutStatusText(1, 1, blanks, foreground, background);
  PutStatusText(1, 2, blanks, foreground, background);
}

}  // namespace

void DrawStatus(uint8_t request) {
  switch (request) {
    case StatusFull:
      DrawName();
      DrawDetail();
      DrawMinutesLeft();
      DrawFlags();
      DrawSecurityLevel();
      DrawUpload();
      DrawDownload();
      DrawConferenceAccess();
      DrawFreeMemory();
      break;
    case StatusNames:
      DrawName();
      DrawDetail();
      break;
    case StatusTime:
      if (!Session.Drop.UserName.Get().Empty()) DrawMinutesLeft();
      DrawFreeMemory();
      break;
    case StatusClear:
      FillRows(Session.Config.StatusForeground, Session.Config.StatusBackground);
      break;
    case StatusFlags:
      DrawFlags();
      break;
    case StatusHide:
      FillRows(0, 0);
      break;
    default:
      break;
  }
}

void PutStatusText(uint8_t column, uint8_t row, const Text& text, uint8_t foreground,
                   uint8_t background) {
  uint8_t attr = static_cast<uint8_t>(background * 16 + foreground);
  for (int i = 1; i <= text.Length(); ++i) {
    // A character cell takes two bytes and a row 160, so column 43 of row 2 starts at 160 + 84 =
    // 244. Nothing clips at column 80: a longer text runs on into the next row.
    uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1 + i - 1) * 2);
    SetMemByte(kStatusSegment, offset, text.At(i));
    SetMemByte(kStatusSegment, static_cast<uint16_t>(offset + 1), attr);
  }
}

Text JustifyLeft(const Text& text, uint8_t width) {
  int w = width > kMaxJustifyWidth ? kMaxJustifyWidth : width;
  Text t = text;
  // Growing by w first leaves enough characters to cut from: "7" at width 3 becomes four long,
  // then three.
  t.Resize(t.Length() + w);
  return t.Copy(1, w);
}

Text JustifyRight(const Text& text, uint8_t width) {
  int w = width > kMaxJustifyWidth ? kMaxJustifyWidth : width;
  // A text that is too wide loses its right end, as in JustifyLeft.
  if (text.Length() >= w) return text.Copy(1, w);
  Text t;
  t.Resize(w - text.Length());
  return t + text;
}

}  // namespace owls
