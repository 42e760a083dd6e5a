// From terminal input to PC keys. A sequence is decided only when it is
// whole; one that means no PC key is swallowed whole, never leaked as the
// letters it is made of.
#include "platform/host/key_decoder.h"

#include <cstring>
#include <string_view>

#include "platform/host/terminal.h"

namespace owls::host {

namespace {

constexpr uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kBackspace = 0x0E08;

// Scan code of the key that types each ASCII byte (Ctrl with a letter for
// 1-26, Shift for the upper row).
// clang-format off
constexpr uint8_t kScan[128] = {
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x0E, 0x0F, 0x1C, 0x25, 0x26, 0x1C, 0x31, 0x18,  // 00h
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,  // 10h
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 20h
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 30h
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 40h
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 50h
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 60h
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E,  // 70h
};
// clang-format on

// Modifiers as the PC ranks them: Alt over Ctrl over Shift.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

enum Named {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kCenter,
  kBackTab,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kNone,
};

// What the PC gives for each key: alone, with Shift, with Ctrl, with Alt
// (0 where it gives nothing).
struct NamedCodes {
  uint16_t plain, shift, ctrl, alt;
};
constexpr NamedCodes kNamedCodes[kNone] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x4C00, 0x4C00, 0x8F00, 0x0000},  // keypad 5
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

uint16_t NamedKey(int key, int mods) {
  if (key == kNone) return 0;
  const NamedCodes& k = kNamedCodes[key];
  return (mods & kAlt) ? k.alt : (mods & kCtrl) ? k.ctrl : (mods & kShift) ? k.shift : k.plain;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta
// (and the kitty protocol's Meta, 32) counts as Alt.
int ModifierBits(long parameter) {
  if (parameter <= 1) return 0;
  long bits = parameter - 1;
  return ((bits & 1) ? kShift : 0) | ((bits & (2 | 8 | 32)) ? kAlt : 0) | ((bits & 4) ? kCtrl : 0);
}

// The same key with Alt held: 0 and the scan code; the digit row and Tab
// have codes of their own, and the space bar stays a space.
uint16_t AltOf(uint16_t key) {
  uint8_t scan = key >> 8;
  if (scan >= 0x02 && scan <= 0x0D) return (scan + 0x76) << 8;
  if (scan == 0x0F) return 0xA500;
  if (scan == 0x39) return 0x3920;
  return scan << 8;
}

uint16_t PlainByte(uint8_t c) {
  switch (c) {
    case '\r':
    case '\n':
      return kEnter;
    case 0x7F:
    case 0x08:
      return kBackspace;
    default:
      return AsciiKey(c);
  }
}

uint16_t CtrlOf(long c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return AsciiKey(c & 0x1F);
  switch (c) {
    case ' ':
      return 0x3920;
    case '2':
    case '@':
      return 0x0300;
    case '6':
    case '^':
      return 0x071E;
    case '-':
    case '_':
      return 0x0C1F;
    case '[':
      return 0x1A1B;
    case '\\':
      return 0x2B1C;
    case ']':
      return 0x1B1D;
    case '\r':
      return 0x1C0A;
    case 0x7F:
    case 0x08:
      return 0x0E7F;
    case '\t':
      return 0x9400;
    case 0x1B:
      return kEsc;
    default:
      return 0;
  }
}

// A character typed outside the ASCII range: its CP437 byte, as Alt and the
// keypad would have typed it, or nothing when CP437 has no such character.
uint16_t FromUnicode(uint32_t cp) {
  if (cp < 0x80) return PlainByte(cp);
  const int byte = Cp437Byte(cp);
  return byte >= 0x80 ? byte : 0;  // the glyphs of control bytes type nothing
}

// A character with modifiers, as xterm's modifyOtherKeys (CSI 27;m;c~) and
// the CSI c;m u form report it.
uint16_t ModifiedChar(long c, int mods) {
  if (c < 0 || c > 0x10FFFF) return 0;
  if (c >= 0x80) return FromUnicode(c);
  if (mods & kAlt) return AltOf(PlainByte(c));
  if (mods & kCtrl) return CtrlOf(c);
  if (mods & kShift) {
    if (c >= 'a' && c <= 'z') return AsciiKey(c - 32);
    if (c == '\t') return 0x0F00;
  }
  return PlainByte(c);
}

// Finals shared by CSI and SS3.
int LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'E':
      return kCenter;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    default:
      return kNone;
  }
}

// CSI n ~ keys. VT220, rxvt and the Linux console send Shift-F1..F10 as
// F11..F20; xterm sends its own F11/F12 as the same 23~ and 24~, but with
// a modifier parameter when one is held.
struct TildeKey {
  int number, key, mods;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome, 0},     {2, kIns, 0},      {3, kDel, 0},       {4, kEnd, 0},      {5, kPgUp, 0},
    {6, kPgDn, 0},     {7, kHome, 0},     {8, kEnd, 0},       {11, kF1, 0},      {12, kF2, 0},
    {13, kF3, 0},      {14, kF4, 0},      {15, kF5, 0},       {17, kF6, 0},      {18, kF7, 0},
    {19, kF8, 0},      {20, kF9, 0},      {21, kF10, 0},      {23, kF11, 0},     {24, kF12, 0},
    {25, kF3, kShift}, {26, kF4, kShift}, {28, kF5, kShift},  {29, kF6, kShift}, {31, kF7, kShift},
    {32, kF8, kShift}, {33, kF9, kShift}, {34, kF10, kShift},
};

// A whole CSI sequence: parameters, then the final byte.
uint16_t CsiKey(std::string_view params, uint8_t final, int mods) {
  long n[4] = {};
  int count = 1;
  for (char c : params) {
    if (c == ';') {
      if (++count > 4) return 0;
    } else if (c >= '0' && c <= '9') {
      long& v = n[count - 1];
      v = v > 0x110000 ? v : v * 10 + (c - '0');
    } else {
      return 0;  // private markers and sub-parameters: nothing a key sends us
    }
  }
  if (params.empty()) count = 0;
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@': {
      if (final == '~' && n[0] == 27 && count >= 3)
        return ModifiedChar(n[2], ModifierBits(n[1]) | mods);
      // rxvt says the modifiers with the final byte.
      int bits = mods | (count >= 2 ? ModifierBits(n[1]) : 0) |
                 (final == '^'   ? kCtrl
                  : final == '$' ? kShift
                  : final == '@' ? kCtrl | kShift
                                 : 0);
      for (const TildeKey& t : kTildeKeys) {
        if (t.number != n[0]) continue;
        if (t.key >= kF11 && bits == 0) return NamedKey(kF1 + (t.key - kF11), kShift);
        return NamedKey(t.key, bits | t.mods);
      }
      return 0;
    }
    case 'u':
      return ModifiedChar(n[0], ModifierBits(count >= 2 ? n[1] : 1) | mods);
    default: {
      // xterm: CSI 1;m X; older ones: CSI m X.
      int bits = mods | ModifierBits(count >= 2 ? n[1] : count == 1 ? n[0] : 1);
      if (final == 'G') return NamedKey(kCenter, bits);
      if (final == 'Z') return NamedKey(kBackTab, bits);
      if (final >= 'a' && final <= 'd') return NamedKey(LetterKey(final - 32), bits | kShift);
      return NamedKey(LetterKey(final), bits);
    }
  }
}

// SS3 finals: cursor and function keys, rxvt's Ctrl-arrows, the keypad in
// application mode.
uint16_t Ss3Key(uint8_t final, int mods) {
  static constexpr char kKeypad[] = "jklmnopqrstuvwxy";
  static constexpr uint16_t kKeypadKeys[] = {0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F,
                                             0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35,
                                             0x4D36, 0x4737, 0x4838, 0x4939};
  if (final >= 'a' && final <= 'd') return NamedKey(LetterKey(final - 32), mods | kCtrl);
  if (const char* k = std::strchr(kKeypad, final)) {
    return kKeypadKeys[k - kKeypad];
  }
  if (final == 'M') return kEnter;
  if (final == 'X') return AsciiKey('=');
  return NamedKey(LetterKey(final), mods);
}

struct Step {
  size_t used;   // 0: not whole yet
  uint16_t key;  // 0: swallowed
};
constexpr Step kMore{0, 0};

bool IsFinal(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// CSI or SS3 whose introducer ('[' or 'O') stands at b[intro]; mods holds
// Alt when an ESC came before the sequence's own ESC.
Step DecodeSequence(std::string_view b, size_t intro, int mods, bool at_end) {
  size_t i = intro + 1;
  if (i == b.size()) {
    if (!at_end) return kMore;
    // ESC [ or ESC O on its own: Alt with that key.
    return mods ? Step{1, kEsc} : Step{2, AltOf(AsciiKey(b[intro]))};
  }
  if (b[intro] == '[' && b[i] == '[') {  // the Linux console's F1-F5
    if (i + 1 == b.size()) return at_end ? Step{b.size(), 0} : kMore;
    uint8_t f = b[i + 1];
    return {i + 2, f >= 'A' && f <= 'E' ? NamedKey(kF1 + (f - 'A'), mods) : uint16_t{0}};
  }
  size_t j = i;
  while (j < b.size() && b[j] >= 0x30 && b[j] <= 0x3F) ++j;
  if (b[intro] == '[') {
    while (j < b.size() && b[j] >= 0x20 && b[j] <= 0x2F && b[j] != '$') ++j;
  }
  if (j == b.size()) return at_end ? Step{b.size(), 0} : kMore;
  uint8_t f = b[j];
  if (!IsFinal(f)) return {j, 0};  // broken off: drop it, decode the byte anew
  if (b[intro] == 'O') {
    if (f == '$') return {j + 1, 0};
    if (j == i) return {j + 1, Ss3Key(f, mods)};
    long m = 0;  // a modifier before the final byte, as older xterms send it
    for (size_t k = i; k < j; ++k) m = b[k] == ';' ? 0 : m < 100 ? m * 10 + (b[k] & 15) : m;
    return {j + 1, NamedKey(LetterKey(f), mods | ModifierBits(m))};
  }
  for (size_t k = i; k < j; ++k) {
    if (b[k] < 0x30) return {j + 1, 0};  // intermediates: not a key
  }
  return {j + 1, CsiKey(b.substr(i, j - i), f, mods)};
}

Step DecodeEscape(std::string_view b, bool at_end) {
  if (b.size() < 2) return at_end ? Step{1, kEsc} : kMore;
  uint8_t c = b[1];
  if (c == '[' || c == 'O') return DecodeSequence(b, 1, 0, at_end);
  if (c == 0x1B) {  // ESC ESC [..: Alt with a key; else two Escs
    if (b.size() < 3) return at_end ? Step{1, kEsc} : kMore;
    if (b[2] == '[' || b[2] == 'O') return DecodeSequence(b, 2, kAlt, at_end);
    return {1, kEsc};
  }
  if (c >= 0x80) return {1, kEsc};
  return {2, AltOf(PlainByte(c))};
}

// A byte above 127: the start of a UTF-8 character, or a key with the
// eighth bit set by a terminal whose Meta sets it.
Step DecodeHigh(std::string_view b, bool at_end) {
  uint8_t c = b[0];
  uint16_t meta = AltOf(PlainByte(c & 0x7F));
  int need = c >= 0xC2 && c <= 0xDF   ? 1
             : c >= 0xE0 && c <= 0xEF ? 2
             : c >= 0xF0 && c <= 0xF4 ? 3
                                      : 0;
  if (need == 0) return {1, meta};
  uint32_t cp = c & (0x3F >> need);
  for (int k = 1; k <= need; ++k) {
    if (static_cast<size_t>(k) >= b.size()) return at_end ? Step{1, meta} : kMore;
    uint8_t d = b[k];
    if ((d & 0xC0) != 0x80) return {1, meta};
    cp = cp << 6 | (d & 0x3F);
  }
  return {static_cast<size_t>(need) + 1, FromUnicode(cp)};
}

Step DecodeFront(std::string_view b, bool at_end) {
  uint8_t c = b[0];
  if (c == 0x1B) return DecodeEscape(b, at_end);
  if (c >= 0x80) return DecodeHigh(b, at_end);
  return {1, PlainByte(c)};
}

// Longer than any key's sequence: the rest is skipped up to its final byte.
constexpr size_t kMaxHeld = 32;

void Drain(std::string& held, bool at_end, std::vector<uint16_t>& keys) {
  while (!held.empty()) {
    Step step = DecodeFront(held, at_end);
    if (step.used == 0) return;
    if (step.key != 0) keys.push_back(step.key);
    held.erase(0, step.used);
  }
}

}  // namespace

uint16_t AsciiKey(uint8_t byte) { return byte < 0x80 ? kScan[byte] << 8 | byte : byte; }

void KeyDecoder::Feed(uint8_t byte, std::vector<uint16_t>& keys) {
  if (skipping_) {
    bool control = byte < 0x20 || byte >= 0x80;  // ends a broken sequence, and counts
    if (!control) {
      skipping_ = !IsFinal(byte);
      return;
    }
    skipping_ = false;
  }
  held_ += static_cast<char>(byte);
  Drain(held_, false, keys);
  if (held_.size() > kMaxHeld) {
    held_.clear();
    skipping_ = true;
  }
}

void KeyDecoder::Flush(std::vector<uint16_t>& keys) {
  skipping_ = false;
  Drain(held_, true, keys);
}

void KeyDecoder::Reset() {
  held_.clear();
  skipping_ = false;
}

}  // namespace owls::host
