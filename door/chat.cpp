#include "door/chat.h"

#include "door/helpers.h"
#include "door/input.h"
#include "door/records.h"
#include "door/session.h"
#include "door/status.h"
#include "door/writer.h"
#include "platform/bios.h"

namespace owls {

namespace {

constexpr int kLineWidth = 80;

bool Ansi() { return Session.SessionEmulation == "ANS"; }

void WriteTab(Text& line) {
  if (line.Length() >= kLineWidth - 1) return;
  int n = (line.Length() / 8 + 1) * 8 - line.Length();
  for (int i = 0; i < n; ++i) {
    WriteRaw(" ");
    line += ' ';
  }
}

void WriteLineEnd(Text& line) {
  WriteRawLine(Text());
  if (UpperCaseText(line) == "EXIT") {
    Input.ChatActive = false;
    WriteCodes("\r\n\n@X07Ending Chat.\r\n");
  }
  line = Text();
}

void WriteTyped(Text& line, uint8_t c) {
  line += c;
  if (WrapChatLine(line)) {
    WriteRaw(Text("\r\n") + line);
  } else {
    Text t;
    t += c;
    WriteRaw(t);
  }
}

void ActOnKey(Text& line, uint8_t c) {
  switch (c) {
    case '\b':
      EraseChars(1);
      if (!line.Empty()) line.Resize(line.Length() - 1);
      break;
    case '\t':
      WriteTab(line);
      break;
    case '\r':
      WriteLineEnd(line);
      break;
    case 24:  // Ctrl-X rubs out the whole line
      EraseChars(static_cast<uint8_t>(line.Length()));
      line = Text();
      break;
    default:
      if (c >= 32) WriteTyped(line, c);
      break;
  }
}

}  // namespace

void SysopChat() {
  if (!Input.ChatActive) {
    WriteCodes("\r\n\nEnding Chat.\r\n");
    return;
  }
  WriteCodes("\r\n\nThis is Sysop, How can I help you?\r\n");
  SetFlag(Session.Drop.SysopChatted, true);
  SetFlag(Session.Drop.ChatRequested, false);
  bool sysop_side = true;
  if (!Session.Drop.UserName.Get().Empty() && FlagOn(Session.Drop.StatusLineOn))
    DrawStatus(StatusFull);
  if (Ansi()) WriteCodes("@X02");
  Text line;
  while (Input.ChatActive) {
    Session.LastKeyTicks = BiosTickCount();  // no idle limit while chatting
    uint8_t c = PollInput();
    if (Input.KeyFromLocal && !sysop_side) {
      if (Ansi()) WriteCodes("@X02");
      sysop_side = true;
    } else if (!Input.KeyFromLocal && sysop_side) {
      if (Ansi()) WriteCodes("@X05");
      sysop_side = false;
    }
    ActOnKey(line, c);
  }
}

// A full line's unfinished word is rubbed out with the space before it and
// carried to the start of the line. The line is normally 80 long here; a tab
// can leave one more, which is carried over too rather than lost.
bool WrapChatLine(Text& line) {
  int length = line.Length();
  if (length <= kLineWidth - 1) return false;
  int p = 0;
  for (int i = length; i >= 1; --i) {
    if (line.At(i) == ' ') {
      p = i;
      break;
    }
  }
  if (line.At(length) == ' ' || p == 0) {
    line = Text();
    return false;
  }
  for (int i = p; i <= length - 1; ++i) {
    WriteRaw("\b \b");
    line.Set(i - p + 1, line.At(i + 1));
  }
  line.Resize(length - p);
  return true;
}

}  // namespace owls
