// The keys a sysop's page sends, through the node's own key decoder: each
// named key and button is the BIOS key the door acts on, typed text is its
// characters, and a page cannot send a control the sysop did not press.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "tools/owls_web/keys.h"

namespace owls::web {
namespace {

std::vector<uint16_t> Decoded(const std::string& bytes) {
  host::KeyDecoder decoder;
  std::vector<uint16_t> keys;
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), keys);
  decoder.Flush(keys);
  return keys;
}

TEST(WebKeys, EveryNamedKeyIsTheBiosKeyTheDoorActsOn) {
  struct Case {
    std::string name;
    uint16_t key;
  };
  std::vector<Case> cases = {
      {"enter", 0x1C0D}, {"esc", 0x011B},   {"backspace", 0x0E08}, {"tab", 0x0F09},
      {"up", 0x4800},    {"down", 0x5000},  {"left", 0x4B00},      {"right", 0x4D00},
      {"home", 0x4700},  {"end", 0x4F00},   {"pgup", 0x4900},      {"pgdn", 0x5100},
      {"alt-a", 0x1E00}, {"alt-s", 0x1F00}, {"alt-f", 0x2100},     {"alt-c", 0x2E00},
      {"alt-q", 0x1000}, {"alt-h", 0x2300}, {"alt-x", 0x2D00},
  };
  // F1-F10 and their Shift and Ctrl forms: the PC's scan codes run on.
  for (int f = 1; f <= 10; ++f) {
    const std::string n = std::to_string(f);
    cases.push_back({"f" + n, static_cast<uint16_t>((0x3A + f) << 8)});
    cases.push_back({"shift-f" + n, static_cast<uint16_t>((0x53 + f) << 8)});
    cases.push_back({"ctrl-f" + n, static_cast<uint16_t>((0x5D + f) << 8)});
  }
  for (const Case& c : cases) {
    const KeyMessage m = ParseKeyMessage("k " + c.name);
    ASSERT_EQ(m.kind, KeyMessage::kKeys) << c.name;
    EXPECT_EQ(Decoded(m.bytes), std::vector<uint16_t>{c.key}) << c.name;
  }
}

TEST(WebKeys, TypedTextIsItsCharactersAndNothingElse) {
  struct Case {
    const char* message;
    std::vector<uint16_t> keys;  // empty: refused
  } cases[] = {
      {"t Hi", {0x2348, 0x1769}},
      {"t \xc3\xb6", {0x0094}},  // ö, the CP437 byte 94h
      {"t a\x1b\x01"
       "b\r",
       {0x1E61, 0x3062}},      // controls left out
      {"t \xe2\x82\xac", {}},  // € has no CP437 form
      {"t ", {}},
      {"k f11", {}},
      {"k alt-1", {}},
      {"kf1", {}},
      {"x f1", {}},
  };
  for (const auto& c : cases) {
    const KeyMessage m = ParseKeyMessage(c.message);
    if (c.keys.empty()) {
      EXPECT_EQ(m.kind, KeyMessage::kBad) << c.message;
    } else {
      ASSERT_EQ(m.kind, KeyMessage::kKeys) << c.message;
      EXPECT_EQ(Decoded(m.bytes), c.keys) << c.message;
    }
  }
  EXPECT_EQ(ParseKeyMessage("take").kind, KeyMessage::kTake);
  EXPECT_EQ(ParseKeyMessage("give").kind, KeyMessage::kGive);
}

}  // namespace
}  // namespace owls::web
