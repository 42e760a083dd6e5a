#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace owls::host {
namespace {

struct Case {
  std::string bytes;
  std::vector<uint16_t> keys;
};

std::string Esc(const std::string& rest) { return "\x1b" + rest; }

// Fed one byte at a time, so every sequence arrives split; the keys must be
// out without waiting for a time-out.
std::vector<uint16_t> Decode(KeyDecoder& d, const std::string& bytes) {
  std::vector<uint16_t> keys;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c), keys);
  return keys;
}

void ExpectKeys(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(Decode(d, c.bytes), c.keys) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(d.Pending()) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, PlainBytes) {
  ExpectKeys({
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"z", {0x2C7A}},
      {"1", {0x0231}},
      {"0", {0x0B30}},
      {"!", {0x0221}},
      {"@", {0x0340}},
      {" ", {0x3920}},
      {"-", {0x0C2D}},
      {"=", {0x0D3D}},
      {"[", {0x1A5B}},
      {"}", {0x1B7D}},
      {";", {0x273B}},
      {"'", {0x2827}},
      {"`", {0x2960}},
      {"\\", {0x2B5C}},
      {"/", {0x352F}},
      {"?", {0x353F}},
      {"~", {0x297E}},
      {"\r", {0x1C0D}},
      {"\n", {0x1C0D}},
      {"\x7f", {0x0E08}},
      {"\b", {0x0E08}},
      {"\t", {0x0F09}},
      {"\x01", {0x1E01}},  // Ctrl-A
      {"\x18", {0x2D18}},  // Ctrl-X
      {std::string(1, '\0'), {0x0300}},
      {"hi\r", {0x2368, 0x1769, 0x1C0D}},
  });
}

TEST(KeyDecoderTest, CharactersBeyondAsciiBecomeTheirCp437Byte) {
  ExpectKeys({
      {"\xc3\xa9", {0x0082}},      // é
      {"\xe2\x96\x91", {0x00B0}},  // ░
      {"\xc2\xa0", {0x00FF}},
      {"\xe2\x82\xac", {}},      // € is not in CP437
      {"\xf0\x9f\x98\x80", {}},  // nor is an emoji
  });
}

TEST(KeyDecoderTest, AltAsEscapePrefixOrEighthBit) {
  ExpectKeys({
      {Esc("a"), {0x1E00}},        {Esc("A"), {0x1E00}},  {Esc("s"), {0x1F00}},
      {Esc("f"), {0x2100}},        {Esc("c"), {0x2E00}},  {Esc("q"), {0x1000}},
      {Esc("h"), {0x2300}},        {Esc("x"), {0x2D00}},  {Esc("m"), {0x3200}},
      {Esc("1"), {0x7800}},        {Esc("9"), {0x8000}},  {Esc("0"), {0x8100}},
      {Esc("-"), {0x8200}},        {Esc("="), {0x8300}},  {Esc("\r"), {0x1C00}},
      {Esc("\x7f"), {0x0E00}},     {Esc("\t"), {0xA500}}, {Esc(","), {0x3300}},
      {"\xf8", {0x2D00}},           // Meta-x: no UTF-8 lead byte at all
      {"\xb1", {0x7800}},           // Meta-1
      {"\xe1z", {0x1E00, 0x2C7A}},  // Meta-a: no UTF-8 continuation after it
  });
}

TEST(KeyDecoderTest, CursorKeysInEveryForm) {
  ExpectKeys({
      {Esc("[A"), {0x4800}},  {Esc("[B"), {0x5000}},  {Esc("[C"), {0x4D00}},
      {Esc("[D"), {0x4B00}},  {Esc("[H"), {0x4700}},  {Esc("[F"), {0x4F00}},
      {Esc("OA"), {0x4800}},  {Esc("OB"), {0x5000}},  {Esc("OC"), {0x4D00}},
      {Esc("OD"), {0x4B00}},  {Esc("OH"), {0x4700}},  {Esc("OF"), {0x4F00}},
      {Esc("[1~"), {0x4700}}, {Esc("[2~"), {0x5200}}, {Esc("[3~"), {0x5300}},
      {Esc("[4~"), {0x4F00}}, {Esc("[5~"), {0x4900}}, {Esc("[6~"), {0x5100}},
      {Esc("[7~"), {0x4700}}, {Esc("[8~"), {0x4F00}}, {Esc("[E"), {0x4C00}},
      {Esc("[G"), {0x4C00}},  {Esc("[Z"), {0x0F00}},  {Esc("[1;1A"), {0x4800}},
  });
}

TEST(KeyDecoderTest, CursorKeysWithModifiersPickAltOverCtrlOverShift) {
  ExpectKeys({
      {Esc("[1;2A"), {0x4800}},  // Shift-Up: the PC gives plain Up
      {Esc("[1;5A"), {0x8D00}},  {Esc("[1;3A"), {0x9800}},
      {Esc("[1;5B"), {0x9100}},  {Esc("[1;3B"), {0xA000}},
      {Esc("[1;5C"), {0x7400}},  {Esc("[1;3C"), {0x9D00}},
      {Esc("[1;5D"), {0x7300}},  {Esc("[1;3D"), {0x9B00}},
      {Esc("[1;5H"), {0x7700}},  {Esc("[1;3H"), {0x9700}},
      {Esc("[1;5F"), {0x7500}},  {Esc("[1;3F"), {0x9F00}},
      {Esc("[5;5~"), {0x8400}},  {Esc("[5;3~"), {0x9900}},
      {Esc("[6;5~"), {0x7600}},  {Esc("[6;3~"), {0xA100}},
      {Esc("[2;5~"), {0x9200}},  {Esc("[2;3~"), {0xA200}},
      {Esc("[3;5~"), {0x9300}},  {Esc("[3;3~"), {0xA300}},
      {Esc("[3;2~"), {0x5300}},  {Esc("[1;6A"), {0x8D00}},  // Ctrl-Shift
      {Esc("[1;4A"), {0x9800}},                             // Alt-Shift
      {Esc("[1;7A"), {0x9800}},                             // Ctrl-Alt
      {Esc("[1;8A"), {0x9800}},                             // all three
      {Esc("[1;9A"), {0x9800}},                             // Meta
      {Esc("[5A"), {0x8D00}},                               // an older xterm's form
      {Esc("O5A"), {0x8D00}},    {Esc("Oa"), {0x8D00}},     // rxvt: Ctrl-Up
      {Esc("[d"), {0x4B00}},                                // rxvt: Shift-Left
      {Esc("[2^"), {0x9200}},                               // rxvt: Ctrl-Ins
      {Esc("\x1b[A"), {0x9800}},                            // Alt as an ESC before the sequence
      {Esc("\x1bOD"), {0x9B00}}, {Esc("[1;5E"), {0x8F00}},
      {Esc("[1;3E"), {}},  // the PC has no Alt-keypad-5
  });
}

TEST(KeyDecoderTest, FunctionKeysOfEveryTerminal) {
  ExpectKeys({
      // xterm
      {Esc("OP"), {0x3B00}},
      {Esc("OQ"), {0x3C00}},
      {Esc("OR"), {0x3D00}},
      {Esc("OS"), {0x3E00}},
      {Esc("[15~"), {0x3F00}},
      {Esc("[17~"), {0x4000}},
      {Esc("[18~"), {0x4100}},
      {Esc("[19~"), {0x4200}},
      {Esc("[20~"), {0x4300}},
      {Esc("[21~"), {0x4400}},
      {Esc("[1;2P"), {0x5400}},
      {Esc("[1;5P"), {0x5E00}},
      {Esc("[1;3P"), {0x6800}},
      {Esc("[1;2S"), {0x5700}},
      {Esc("[1;5S"), {0x6100}},
      {Esc("[15;2~"), {0x5800}},
      {Esc("[21;2~"), {0x5D00}},
      {Esc("[21;5~"), {0x6700}},
      {Esc("[21;3~"), {0x7100}},
      {Esc("[17;6~"), {0x6300}},
      {Esc("[23;2~"), {0x8700}},
      {Esc("[24;5~"), {0x8A00}},
      {Esc("[23;3~"), {0x8B00}},
      {Esc("[24;3~"), {0x8C00}},
      {Esc("O2P"), {0x5400}},
      {Esc("[P"), {0x3B00}},
      // VT220 and rxvt: F11-F20 for Shift-F1..F10
      {Esc("[11~"), {0x3B00}},
      {Esc("[12~"), {0x3C00}},
      {Esc("[13~"), {0x3D00}},
      {Esc("[14~"), {0x3E00}},
      {Esc("[23~"), {0x5400}},
      {Esc("[24~"), {0x5500}},
      {Esc("[25~"), {0x5600}},
      {Esc("[26~"), {0x5700}},
      {Esc("[28~"), {0x5800}},
      {Esc("[29~"), {0x5900}},
      {Esc("[31~"), {0x5A00}},
      {Esc("[32~"), {0x5B00}},
      {Esc("[33~"), {0x5C00}},
      {Esc("[34~"), {0x5D00}},
      {Esc("[11^"), {0x5E00}},
      {Esc("[21^"), {0x6700}},
      {Esc("[34^"), {0x6700}},
      // Linux console
      {Esc("[[A"), {0x3B00}},
      {Esc("[[B"), {0x3C00}},
      {Esc("[[C"), {0x3D00}},
      {Esc("[[D"), {0x3E00}},
      {Esc("[[E"), {0x3F00}},
      // tmux passes xterm's forms on; an ESC before one is Alt
      {Esc("\x1bOP"), {0x6800}},
      {Esc("\x1b[21~"), {0x7100}},
      {Esc("\x1b[[A"), {0x6800}},
  });
}

TEST(KeyDecoderTest, ModifiedCharacterReports) {
  ExpectKeys({
      {Esc("[27;5;9~"), {0x9400}},   // Ctrl-Tab
      {Esc("[27;2;9~"), {0x0F00}},   // Shift-Tab
      {Esc("[27;5;13~"), {0x1C0A}},  // Ctrl-Enter
      {Esc("[27;3;97~"), {0x1E00}},  // Alt-a
      {Esc("[97;5u"), {0x1E01}},     // Ctrl-a
      {Esc("[97;2u"), {0x1E41}},
      {Esc("[49;5u"), {}},  // Ctrl-1: nothing on the PC
      {Esc("[233u"), {0x0082}},
  });
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheTimeOut) {
  KeyDecoder d;
  std::vector<uint16_t> keys = Decode(d, "\x1b");
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.Pending());
  d.Flush(keys);
  EXPECT_EQ(keys, std::vector<uint16_t>{0x011B});
  EXPECT_FALSE(d.Pending());

  // What is held when the time runs out is decided on its own.
  struct Held {
    std::string bytes;
    std::vector<uint16_t> keys;
  };
  const Held cases[] = {
      {"\x1b\x1b", {0x011B, 0x011B}},
      {"\x1b[", {0x1A00}},  // Alt-[
      {"\x1bO", {0x1800}},  // Alt-O
      {"\x1b\x1b[", {0x011B, 0x1A00}},
      {"\x1b[1;5", {}},  // half a sequence is dropped
      {"\x1b[[", {}},
      {"\xc3", {0x2E00}},  // a UTF-8 lead with nothing after it: Meta-C
      {"\xe1", {0x1E00}},  // Meta-a
      {"x\x1b", {0x2D78, 0x011B}},
  };
  for (const Held& c : cases) {
    KeyDecoder held;
    std::vector<uint16_t> got = Decode(held, c.bytes);
    held.Flush(got);
    EXPECT_EQ(got, c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, EscapeBeforeAnotherKeyIsNotHeld) {
  ExpectKeys({
      {"\x1b\x1b"
       "a",
       {0x011B, 0x1E00}},
      {"\x1b\xc3\xa9", {0x011B, 0x0082}},
  });
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  ExpectKeys({
      {Esc("[99~") + "a", {0x1E61}},
      {Esc("[2J") + "b", {0x3062}},
      {Esc("[?1;2c") + "c", {0x2E63}},  // a device attributes report
      {Esc("[I") + Esc("[O"), {}},      // focus in, focus out
      {Esc("[1;5X"), {}},
      {Esc("[<0;10;5M"), {}},  // a mouse report
      {Esc("[1 q"), {}},       // an intermediate byte
      {Esc("Oz") + "d", {0x2064}},
      {Esc("[[Z"), {}},
      // A control byte breaks a sequence off and counts as itself.
      {Esc("[12\r"), {0x1C0D}},
      {Esc("[12") + Esc("[A"), {0x4800}},
      // An endless parameter string is skipped to its final byte.
      {Esc("[") + std::string(100, '1') + "~e", {0x1265}},
  });
}

TEST(KeyDecoderTest, KeypadInApplicationMode) {
  ExpectKeys({
      {Esc("Op"), {0x5230}},
      {Esc("Oy"), {0x4939}},
      {Esc("Ok"), {0x4E2B}},
      {Esc("Om"), {0x4A2D}},
      {Esc("OM"), {0x1C0D}},
  });
}

TEST(KeyDecoderTest, AsciiKeyGivesTheScanCodeOfTheKey) {
  EXPECT_EQ(AsciiKey('\r'), 0x1C0D);
  EXPECT_EQ(AsciiKey(0x1b), 0x011B);
  EXPECT_EQ(AsciiKey('\n'), 0x1C0A);  // Ctrl-Enter
  EXPECT_EQ(AsciiKey('Q'), 0x1051);
  EXPECT_EQ(AsciiKey(0xAE), 0x00AE);
}

}  // namespace
}  // namespace owls::host
