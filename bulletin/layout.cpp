#include "bulletin/layout.h"

#include <string_view>

#include "bulletin/caller_file.h"
#include "bulletin/record_text.h"
#include "door/helpers.h"
#include "door/writer.h"

namespace owls {

namespace {

struct RateRow {
  std::string_view rate;  // its length known, so most rows differ at once
  const char* shown;
};
constexpr RateRow kRates[] = {
    {"Unkno", "Unk!"}, {"1200", "1200"},  {"2400", "2400"},  {"4800", "4800"},   {"7200", "7200"},
    {"9600", "9600"},  {"12000", "12.0"}, {"14400", "14.4"}, {"16800", "16.8"},  {"19200", "19.2"},
    {"21000", "21.0"}, {"21600", "21.6"}, {"24000", "24.0"}, {"26400", "26.4"},  {"28800", "28.8"},
    {"33600", "33.6"}, {"38400", "38.4"}, {"57600", "57.6"}, {"115200", "115."}, {"Local", "LOCL"},
};

Text Blanks(int n) {
  Text t;
  t.Resize(n);
  return t;
}

// A text wider than its column: written whole, then backed over to keep
// its first `room` characters and a blank.
void CutText(const Text& t, int room) {
  WriteRaw(t);
  for (int i = room; i < t.Length(); ++i) WriteCodes("\b");
  WriteRaw(" ");
}

// Hours and minutes of a time text: padded to nine, then backed over four.
// A longer text is cut to nine first, so that the columns hold.
void TimeText(const char* codes, const Text& time) {
  Text t = time.Copy(1, 9);
  WriteCodes(codes + t + Blanks(9 - t.Length()));
  WriteCodes("\b\b\b\b");
}

void FlagLetter(uint8_t flag, char letter) {
  if (flag == 1) {
    Text t = "@X03";
    t += letter;
    WriteCodes(t);
  } else if (flag == 0) {
    WriteCodes("@X01-");
  }
}

// After the "0" of a small count; a zero rubs out that "0" and the blank
// before it and writes a blank and two dashes instead.
void TransferCount(int16_t n) {
  if (n != 0) {
    WriteCodes("@X06" + NumberToText(n));
  } else {
    WriteCodes("\b\b @X06--");
  }
}

// Kilobytes in four columns and a blank: 007K, 512K, 2.2M, 012M, four
// dashes for nothing at all; a figure of six digits is left out.
void TransferAmount(int32_t bytes) {
  Text t = NumberToText(bytes / 1024);
  switch (t.Length()) {
    case 1:
      WriteCodes("00" + t + "@X07K ");
      break;
    case 2:
      WriteCodes("0" + t + "@X07K ");
      break;
    case 3:
      WriteCodes(t + "@X07K ");
      break;
    case 4: {
      // Back to the second digit, which becomes the point.
      Text raw = t + "\x1b[3D.";
      raw += t.At(2);
      WriteRaw(raw);
      WriteCodes("@X07M ");
      break;
    }
    case 5:
      WriteRaw("0" + t + "\x1b[3D");
      WriteCodes("@X07M ");
      break;
    default:
      break;
  }
  if (bytes == 0) WriteCodes("\b\b\b\b\b@X06---@X07- ");
}

// A rate the table does not know shows its first four characters.
Text ShownRate(const Text& rate) {
  for (const RateRow& row : kRates) {
    if (rate.View() == row.rate) return row.shown;
  }
  Text t = rate.Copy(1, 4);
  t.Resize(4);
  return t;
}

}  // namespace

void ShowHeader() {
  WriteCodesLine("@CLS@@X1F [@X1ENIGHTOWLS v1.5@X17] by @X1Bthe Night Owls workshop@X07");
  WriteRawLine(" ");
  WriteCodesLine(
      "@X03Nd User Name        Location            TimeOnBoard ACTVT U#/Byte D#/Byte Rate@X07");
  WriteCodesLine(
      "@X01-- ---------------- ------------------- ----------- ----- ------- ------- ----@X07");
}

bool ShowCaller(int16_t k) {
  if (!ReadCaller(k)) return false;
  const CallerRecord& r = CallerFile.Buffer;

  WriteCodes((r.Node < 10 ? "@X030" : "@X03") + NumberToText(r.Node));

  // The record's texts as they may be shown; its numbers are the layout's own.
  Text name = ShownRecordText(r.UserName.Get());
  if (name.Length() <= 16) {
    WriteCodes(" @X07" + name + Blanks(17 - name.Length()));
  } else {
    CutText(name, 17);
  }

  Text location = ShownRecordText(r.Location.Get());
  if (location.Length() <= 19) {
    WriteCodes("@X07" + location + Blanks(20 - location.Length()));
  } else {
    CutText(location, 19);
  }

  TimeText("@X06", ShownRecordText(r.LogonTime.Get()));
  TimeText("@X05-@X06", ShownRecordText(r.LogoffTime.Get()));
  WriteCodes(" ");

  FlagLetter(r.CarrierLost, 'C');
  if (r.CallCount == 1) {
    WriteCodes("@X03N");
  } else if (r.CallCount > 1) {
    WriteCodes("@X01-");
  }
  FlagLetter(r.HackedPasswords, 'H');
  FlagLetter(r.PagedSysop, 'P');
  FlagLetter(r.ScannedFiles, 'S');

  if (r.Uploads < 10) {
    WriteCodes(" @X060");
  } else {
    WriteCodes(" ");
  }
  TransferCount(r.Uploads);
  WriteCodes("@X01:@X06");
  TransferAmount(r.UploadBytes);

  // The blank after the upload amount separates the columns.
  if (r.Downloads < 10) WriteCodes("@X060");
  TransferCount(r.Downloads);
  WriteCodes("@X01:@X06");
  TransferAmount(r.DownloadBytes);

  WriteCodes("@X03" + ShownRate(ShownRecordText(r.ConnectRate.Get())));
  WriteRawLine("");
  return true;
}

void ShowFooter() {
  const char* rule =
      "@X01------------------------------------------------------------------------------@X07";
  WriteCodesLine(rule);
  WriteCodes(
      "@X06(@X03C@X06)@X02arrier Lost, @X06(@X03N@X06)@X02ew User, @X06(@X03H@X06)@X02acked "
      "Passwords, @X06(@X03P@X06)");
  WriteCodesLine("@X02aged SysOp, @X06(@X03S@X06)@X02canned Files@X07");
  WriteCodesLine(rule);
}

}  // namespace owls
