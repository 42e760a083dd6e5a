/*
 * Turns a board file into JSON and back by walking the field list of its Layout, so that unchanged
 * JSON gives the same bytes again. FileToJson splits the file into whole records and a remainder;
 * FileFromJson joins them again, checking keys, types, ranges and lengths on the way. What plain
 * values cannot show, such as the bytes behind a text or the exact bits of a double, travels
 * beside them in hex. Errors are thrown as BadInput with the path to the field, which each level
 * extends.
 */
#include "tools/owls_board/json_codec.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "platform/host/cp437.h"
#include "platform/little_endian.h"

namespace owls::board {

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Hex of bytes; with trim, trailing zero bytes are left out.
std::string ToHex(const uint8_t* p, size_t n, bool trim) {
  if (trim) {
    while (n > 0 && p[n - 1] == 0) --n;
  }
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kHexDigits[p[i] >> 4];
    s += kHexDigits[p[i] & 15];
  }
  return s;
}

// Takes both cases, though ToHex writes only small letters; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The noreturn mark lets callers go on after a failed check without an else: code past a Fail can
// count on the condition it tested.
[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  throw BadInput(where + ": " + why);
}

std::string FromHex(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "must be a string of hexadecimal digits");
  const std::string& s = j.get_ref<const std::string&>();
  // Must come before the loop, which reads the digits in pairs and would run past the end of an
  // odd text.
  if (s.size() % 2 != 0) Fail(where, "hexadecimal text of odd length");
  std::string bytes;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    // The message names the first bad digit of the pair: for "4g" hi is 4 and lo is -1, so it
    // shows 'g'.
    if (hi < 0 || lo < 0)
      Fail(where, "not a hexadecimal digit: '" + s.substr(hi < 0 ? i : i + 1, 1) + "'");
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

// A hex range of a fixed size: shorter input is padded with zeros.
void PutHex(const Json& j, uint8_t* p, size_t n, const std::string& where) {
  std::string bytes = FromHex(j, where);
  if (bytes.size() > n) {
    Fail(where, std::to_string(bytes.size()) + " bytes where " + std::to_string(n) + " fit");
  }
  // Brings back the zeros that ToHex trimmed: "0a" for a range of 4 bytes gives 0a 00 00 00.
  std::memset(p, 0, n);
  std::memcpy(p, bytes.data(), bytes.size());
}

// Bytes as a JSON text: each byte its CP437 glyph, NUL (drawn blank like
// the space) the character U+0000.
std::string BytesToString(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // NUL gets a character of its own, because the glyph of a blank would read back as the space,
    // 0x20.
    if (p[i] == 0) {
      s += '\0';
    } else {
      s += host::Cp437Glyph(p[i]);
    }
  }
  return s;
}

// The inverse of BytesToString. A character without a CP437 byte is refused, not replaced, so an
// edit cannot silently store something else.
std::string StringToBytes(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "must be a string");
  const std::string& s = j.get_ref<const std::string&>();  // valid UTF-8: the parser checked
  std::string bytes;
  host::Utf8Decoder decoder;
  for (const char c : s) {
    // Feed is true only when a character is complete, so a two-byte sequence such as C3 B6 gives
    // one byte of output, not two.
    if (!decoder.Feed(static_cast<uint8_t>(c))) continue;
    const int byte = decoder.code == 0 ? 0 : host::Cp437Byte(decoder.code);
    if (byte < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(decoder.code));
      Fail(where, std::string("the character ") + code + " has no CP437 form");
    }
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

// Checks that obj is an object with exactly the keys named (optional ones may
// be missing).
void CheckKeys(const Json& obj, const std::set<std::string>& required,
               const std::set<std::string>& optional, const std::string& where) {
  // Readers call this before they index the object: operator[] on a const Json has no defined
  // result for a missing key. Unknown keys are refused too, so that a misspelt optional field is
  // not quietly ignored.
  if (!obj.is_object()) Fail(where, "must be an object");
  for (const std::string& k : required) {
    if (!obj.contains(k)) Fail(where, "missing field '" + k + "'");
  }
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!required.count(it.key()) && !optional.count(it.key())) {
      Fail(where, "unknown field '" + it.key() + "'");
    }
  }
}

// Reads an integer within lo..hi. A number written with a fraction, even 3.0, is held by the
// parser as a float and refused.
int64_t WholeNumber(const Json& j, int64_t lo, int64_t hi, const std::string& where) {
  std::string range = " is out of range " + std::to_string(lo) + ".." + std::to_string(hi);
  // Non-negative integers are parsed as unsigned. They are compared as such, since a value above
  // INT64_MAX would turn negative in an int64_t and could slip under hi. Only hi is tested here,
  // which is enough while lo is zero or less, as it is in every call below.
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) Fail(where, std::to_string(u) + range);
    return static_cast<int64_t>(u);
  }
  if (!j.is_number_integer()) Fail(where, "must be a whole number");
  int64_t v = j.get<int64_t>();
  if (v < lo || v > hi) Fail(where, std::to_string(v) + range);
  return v;
}

// A slot is a length byte followed by room for the text. With a slot of 26 bytes the room is 25: a
// length byte of 5 gives 5 characters of text and up to 20 bytes of rest, while one of 30 gives 25
// characters, an empty rest and "length": 30.
Json TextToJson(const uint8_t* slot, size_t size) {
  size_t room = size - 1;
  size_t shown = slot[0] < room ? slot[0] : room;
  Json j;
  j["text"] = BytesToString(slot + 1, shown);
  // The bytes behind the text are often leftovers of a longer one; they are kept so that the slot
  // comes back exactly.
  j["rest"] = ToHex(slot + 1 + shown, room - shown, true);
  if (slot[0] > room) j["length"] = slot[0];
  return j;
}

// Rebuilds the slot that TextToJson took apart. The length byte follows from the text, so an
// edited text needs no other change unless text and rest no longer fit together.
void TextFromJson(const Json& j, uint8_t* slot, size_t size, const std::string& where) {
  CheckKeys(j, {"text"}, {"rest", "length"}, where);
  size_t room = size - 1;
  std::string text = StringToBytes(j["text"], where + ".text");
  if (text.size() > room) {
    Fail(where + ".text",
         std::to_string(text.size()) + " characters where " + std::to_string(room) + " fit");
  }
  std::string rest = j.contains("rest") ? FromHex(j["rest"], where + ".rest") : std::string();
  if (text.size() + rest.size() > room) {
    Fail(where + ".rest",
         "text and rest together exceed the slot's " + std::to_string(room) + " bytes");
  }
  size_t length = text.size();
  if (j.contains("length")) {
    length = static_cast<size_t>(WholeNumber(j["length"], 0, 255, where + ".length"));
    // A length within the room would contradict the text's own, and one beyond it can only be told
    // of a full slot. In a slot of 26 bytes, 30 is taken only with 25 characters of text.
    if (length <= room || text.size() != room) {
      Fail(where + ".length", "only for a length byte beyond the slot, with the slot's text full");
    }
  }
  std::memset(slot, 0, size);
  slot[0] = static_cast<uint8_t>(length);
  std::memcpy(slot + 1, text.data(), text.size());
  std::memcpy(slot + 1 + text.size(), rest.data(), rest.size());
}

// Writes the number for the reader and its 64 bits for exactness. The digits run from the highest
// bits down whatever the byte order in the file, so 1.0 is 3ff0000000000000.
Json DoubleToJson(const uint8_t* p) {
  double d = LoadLe<double>(p);
  char bits[17];
  uint64_t u = LoadLe<uint64_t>(p);
  for (int i = 0; i < 16; ++i) bits[i] = kHexDigits[(u >> (60 - 4 * i)) & 15];
  bits[16] = 0;
  Json j;
  // JSON has no infinity or NaN; for these the value is null and the bits alone carry the number.
  if (std::isfinite(d)) {
    j["value"] = d;
  } else {
    j["value"] = nullptr;
  }
  j["bits"] = bits;
  return j;
}

void DoubleFromJson(const Json& j, uint8_t* p, const std::string& where) {
  CheckKeys(j, {}, {"value", "bits"}, where);
  // A null value counts as absent, so the output for a NaN or an infinity reads back through its
  // bits.
  bool has_value = j.contains("value") && !j["value"].is_null();
  if (has_value && !j["value"].is_number()) Fail(where + ".value", "must be a number or null");
  if (!j.contains("bits")) {
    if (!has_value) Fail(where, "needs a value or bits");
    StoreLe(p, j["value"].get<double>());
    return;
  }
  std::string bits = FromHex(j["bits"], where + ".bits");
  if (bits.size() != 8) Fail(where + ".bits", "must be 16 hexadecimal digits");
  uint64_t u = 0;
  // The first pair of digits ends up in the highest byte, matching the order DoubleToJson writes.
  for (char c : bits) u = (u << 8) | static_cast<uint8_t>(c);
  double from_bits;
  std::memcpy(&from_bits, &u, sizeof u);
  // Someone who edits only one of the two is told so, instead of having the change dropped. Where
  // both agree the bits are stored: a value of 0 beside 8000000000000000 passes, as 0 equals -0,
  // and the sign is kept.
  if (has_value && j["value"].get<double>() != from_bits) {
    Fail(where, "value and bits disagree: change one and leave out the other");
  }
  StoreLe(p, u);
}

Json RecordToJson(const Layout& layout, const uint8_t* record) {
  Json j = Json::object();
  for (const Field& f : layout.fields) {
    const uint8_t* p = record + f.offset;
    switch (f.kind) {
      case FieldKind::kByte:
        j[f.name] = p[0];
        break;
      case FieldKind::kInt16:
        j[f.name] = LoadLe<int16_t>(p);
        break;
      case FieldKind::kInt32:
        j[f.name] = LoadLe<int32_t>(p);
        break;
      case FieldKind::kDouble:
        j[f.name] = DoubleToJson(p);
        break;
      case FieldKind::kText:
        j[f.name] = TextToJson(p, f.size);
        break;
      case FieldKind::kTextArray: {
        // f.size spans all slots: 40 bytes in slots of 10 make 4 texts, the third at offset 20.
        Json a = Json::array();
        for (size_t k = 0; k < f.size / f.slot; ++k)
          a.push_back(TextToJson(p + k * f.slot, f.slot));
        j[f.name] = a;
        break;
      }
      case FieldKind::kReserved:
        j[f.name] = ToHex(p, f.size, true);
        break;
    }
  }
  return j;
}

// Stores every field of the layout into record, which must have room for layout.size bytes. A
// throw midway leaves the record partly written.
void RecordFromJson(const Layout& layout, const Json& j, uint8_t* record,
                    const std::string& where) {
  std::set<std::string> names;
  for (const Field& f : layout.fields) names.insert(f.name);
  // All names are required: a field left out has no default and is an error.
  CheckKeys(j, names, {}, where);
  for (const Field& f : layout.fields) {
    uint8_t* p = record + f.offset;
    const Json& v = j[f.name];
    std::string at = where + "." + f.name;
    switch (f.kind) {
      case FieldKind::kByte:
        p[0] = static_cast<uint8_t>(WholeNumber(v, 0, 255, at));
        break;
      case FieldKind::kInt16:
        StoreLe(p, static_cast<int16_t>(WholeNumber(v, INT16_MIN, INT16_MAX, at)));
        break;
      case FieldKind::kInt32:
        StoreLe(p, static_cast<int32_t>(WholeNumber(v, INT32_MIN, INT32_MAX, at)));
        break;
      case FieldKind::kDouble:
        DoubleFromJson(v, p, at);
        break;
      case FieldKind::kText:
        TextFromJson(v, p, f.size, at);
        break;
      case FieldKind::kTextArray: {
        // The count is fixed by the layout, so texts can be changed but not added or removed.
        size_t count = f.size / f.slot;
        if (!v.is_array() || v.size() != count) {
          Fail(at, "must be an array of " + std::to_string(count) + " texts");
        }
        for (size_t k = 0; k < count; ++k) {
          TextFromJson(v[k], p + k * f.slot, f.slot, at + "[" + std::to_string(k) + "]");
        }
        break;
      }
      case FieldKind::kReserved:
        PutHex(v, p, f.size, at);
        break;
    }
  }
}

}  // namespace

Json FileToJson(const Layout& layout, const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t whole = bytes.size() / layout.size;
  Json doc;
  doc["kind"] = layout.kind;
  // The kind is told by the layout's address, so the caller must pass the very object
  // CallerLayout() returns, not a copy.
  if (&layout == &CallerLayout()) {
    Json records = Json::array();
    for (size_t i = 0; i < whole; ++i) records.push_back(RecordToJson(layout, p + i * layout.size));
    doc["records"] = records;
  } else {
    // These kinds hold one record: with a record of 100 bytes, a file of 250 gives that one and
    // 150 bytes of trailing, where a callers file would give two and 50.
    whole = whole > 0 ? 1 : 0;
    doc["record"] = whole ? RecordToJson(layout, p) : Json(nullptr);
  }
  size_t used = whole * layout.size;
  // Not trimmed, unlike a fixed range: here the number of zero bytes is part of the file's length.
  doc["trailing"] = ToHex(p + used, bytes.size() - used, false);
  return doc;
}

std::string FileFromJson(const Json& doc) {
  if (!doc.is_object() || !doc.contains("kind") || !doc["kind"].is_string()) {
    throw BadInput("the document must be an object with a \"kind\"");
  }
  const Layout* layout = LayoutByKind(doc["kind"].get<std::string>());
  if (layout == nullptr) {
    throw BadInput("kind: must be \"config\", \"drop\" or \"callers\"");
  }
  bool many = layout == &CallerLayout();
  CheckKeys(doc, {"kind", many ? "records" : "record", "trailing"}, {}, "document");
  std::string out;
  // One buffer serves all records. Nothing of the previous record shows through, because the
  // layout's fields cover every byte and each is stored anew.
  std::string record(layout->size, '\0');
  auto* r = reinterpret_cast<uint8_t*>(record.data());
  if (many) {
    const Json& records = doc["records"];
    if (!records.is_array()) Fail("records", "must be an array");
    for (size_t i = 0; i < records.size(); ++i) {
      RecordFromJson(*layout, records[i], r, "records[" + std::to_string(i) + "]");
      out += record;
    }
  } else if (!doc["record"].is_null()) {
    RecordFromJson(*layout, doc["record"], r, "record");
    out += record;
  }
  // Behind the one record of a config or drop file any length is taken, since reading stops after
  // that record there.
  const std::string trailing = FromHex(doc["trailing"], "trailing");
  // Past the last record, a whole record's bytes would read back as one more.
  if ((many || doc["record"].is_null()) && trailing.size() >= layout->size) {
    Fail("trailing", std::to_string(trailing.size()) + " bytes hold a whole record of " +
                         std::to_string(layout->size) + ": give it as a record");
  }
  out += trailing;
  return out;
}

}  // namespace owls::board
