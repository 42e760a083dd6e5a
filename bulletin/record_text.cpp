#include "bulletin/record_text.h"

#include "door/helpers.h"

namespace owls {

bool ActsAsControl(uint8_t byte) {
  switch (byte) {
    case 0x00:  // NUL: SyncTERM's doorway mode shows the next byte raw, a VT drops it as fill
    case 0x01:  // the writer's pause byte: a record would stop the bulletin for every caller
    case 0x05:  // ENQ: a VT types its answerback back into the door
    case 0x07:  // BEL
    case 0x08:  // BS, HT, LF, VT, FF, CR move the cursor (FF clears some BBS terminals)
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:  // SO, SI: a VT's other character set for all that follows
    case 0x0F:
    case 0x11:  // DC1, DC3: XON and XOFF, to a VT or a modem with software flow control
    case 0x13:
    case 0x18:  // CAN, SUB: a VT cancels a sequence and shows its error character
    case 0x1A:
    case 0x1B:  // ESC begins every sequence
      return true;
    default:
      // The rest (2-4, 6, 10h, 12h, 14h-17h, 19h, 1Ch-1Fh, DEL, 80h-FFh) are
      // glyphs: the sysop's screen and an ANSI-BBS terminal show them, a VT
      // ignores the C0 ones.
      return false;
  }
}

Text ShownRecordText(const Text& text) {
  Text shown = text;
  const int n = shown.Length();
  for (int i = 1; i <= n; ++i) {
    if (ActsAsControl(shown.At(i))) shown.Set(i, '?');
  }
  // Every "@" word the writer folds to @CLS@ begins "@CLS@" or "@CLS:", in
  // either case; "@CLS" at the end is taken too, whatever the layout puts
  // after it.
  for (int i = 1; i + 3 <= n; ++i) {
    const uint8_t after = shown.At(i + 4);  // 0 past the end
    if (shown.At(i) == '@' && UpperCaseText(shown.Copy(i + 1, 3)) == "CLS" &&
        (after == '@' || after == ':' || i + 3 == n)) {
      shown.Set(i, '?');
    }
  }
  return shown;
}

}  // namespace owls
