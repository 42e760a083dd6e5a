/*
 * Turns the text of a bulletin-board drop file into a BoardDrop. ParseDropFile splits the bytes
 * into lines, settles the format from content and file name together, and hands the lines to that
 * format's reader, which picks fields by line number. A table pairs each format with its content
 * test and the number of lines needed to reach the caller's name. The number readers share one
 * convention: -1 means the line gave no usable value, which keeps that apart from a real zero. A
 * reader runs only after its content test has passed, and ReadDoor32 depends on that.
 */
#include "tools/owls_door/drop_files.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/host/log.h"
#include "tools/common/board_text.h"

namespace owls::door_tool {

namespace {

using Lines = std::vector<std::string_view>;

// Lines end in CR LF, LF or CR; trailing blanks are dropped.
Lines SplitLines(std::string_view bytes) {
  Lines lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Blank lines are kept as empty entries, since the readers find fields by line number and a
    // dropped one would shift all that follow.
    lines.push_back(line);
    at = end + 1;
    // CR LF counts as one line end; without this step the LF would add an empty line after each
    // real one. A line end at the very end of the file adds no further line.
    if (end < bytes.size() && bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

// Line n, counted from 1; empty when the file is shorter.
std::string_view Line(const Lines& lines, size_t n) {
  // n must be at least 1. The empty result for a missing line lets readers ask for late lines of a
  // short file, and the number readers turn it into -1.
  return n <= lines.size() ? lines[n - 1] : std::string_view();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only s is folded, so prefix must be given in capitals.
    if (Upper(s[i]) != prefix[i]) return false;
  }
  return true;
}

// A whole number: blanks, an optional sign, digits; with `fraction`, a
// decimal part that is dropped ("3600.000"). Nothing else may stand there.
std::optional<int64_t> Whole(std::string_view s, bool fraction = false) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    // Checked after each digit, so value is at most 2^40 before the next multiplication and a
    // digit string of any length cannot overflow. It also leaves room for Seconds to multiply by
    // 60.
    if (value > (int64_t{1} << 40)) return std::nullopt;
  }
  // A sign alone or a bare ".5" is no number; "3600." passes when a fraction is allowed.
  if (i == 0) return std::nullopt;
  if (i < s.size()) {
    if (!fraction || s[i] != '.') return std::nullopt;
    for (++i; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// A number held to [lo, hi]; -1 when the line holds none.
int32_t Clamped(std::string_view s, int64_t lo, int64_t hi, bool fraction = false) {
  std::optional<int64_t> v = Whole(s, fraction);
  if (!v) return -1;
  // A negative number is raised to lo, so with lo at 0 a "-5" gives 0, not the -1 that stands for
  // no number. For Security, "300" gives 255.
  return static_cast<int32_t>(*v < lo ? lo : *v > hi ? hi : *v);
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Count(std::string_view s) { return Clamped(s, 0, kInt32Max); }
int Security(std::string_view s) { return Clamped(s, 0, 255); }
// Out of range gives -1 instead of the nearest bound, because a clamped number would name some
// other node.
int Node(std::string_view s) {
  std::optional<int64_t> v = Whole(s);
  return v && *v >= 1 && *v <= 255 ? static_cast<int>(*v) : -1;
}
// scale is the seconds in one unit of the line: "45" with scale 60 gives 2700. Time below zero
// becomes 0, so that -1 still means the line had no number.
int32_t Seconds(std::string_view s, int64_t scale, bool fraction = false) {
  std::optional<int64_t> v = Whole(s, fraction);
  if (!v) return -1;
  int64_t seconds = *v * scale;
  return static_cast<int32_t>(seconds < 0 ? 0 : seconds > kInt32Max ? kInt32Max : seconds);
}

// "COMn" or "COMn:" (boards write either; COM0 is local); -1 otherwise.
int ComPort(std::string_view s) {
  s = Trim(s);
  if (!StartsWithNoCase(s, "COM")) return -1;
  s.remove_prefix(3);
  if (!s.empty() && s.back() == ':') s.remove_suffix(1);
  // Whole would accept a sign, so it is turned away here; "COM-1" must not pass as a port. The
  // size is taken after the colon is gone, so "COM12:" gives 12.
  if (s.empty() || s.size() > 2 || s[0] == '-' || s[0] == '+') return -1;
  std::optional<int64_t> n = Whole(s);
  return n ? static_cast<int>(*n) : -1;
}

// DORINFO's line 5: "<baud> BAUD,N,8,1"; -1 when it is not that.
int32_t DorinfoBaud(std::string_view s) {
  s = Trim(s);
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  // The word BAUD is required because this function is also the test that recognises the format:
  // "38400 BAUD,N,8,1" gives 38400, while a bare "38400" gives -1.
  if (digits == 0 || !StartsWithNoCase(Trim(s.substr(digits)), "BAUD")) return -1;
  return Count(s.substr(0, digits));
}

// The first text that is not empty, as CP437 cut to room.
std::string Name(std::string_view alias, std::string_view real) {
  alias = Trim(alias);
  return BoardText(alias.empty() ? Trim(real) : alias, kNameRoom);
}

// The weakest of the tests, just two numbers, which is why its row comes last in kRules.
// ReadDoor32 dereferences both numbers unchecked, so loosening this test means changing that
// reader too.
bool Door32Like(const Lines& l) {
  std::optional<int64_t> type = Whole(Line(l, 1));
  return type && *type >= 0 && *type <= 2 && Whole(Line(l, 2));
}
bool DoorSysLike(const Lines& l) { return ComPort(Line(l, 1)) >= 0; }
bool DorinfoLike(const Lines& l) { return DorinfoBaud(Line(l, 5)) >= 0; }
bool ChainLike(const Lines& l) {
  std::optional<int64_t> ansi = Whole(Line(l, 14));
  return l.size() >= 16 && Whole(Line(l, 1)) && ansi && (*ansi == 0 || *ansi == 1);
}

// No control byte but those of a DOS text's lines and end.
bool IsText(std::string_view bytes) {
  for (char c : bytes) {
    // The cast matters where char is signed: CP437 letters from 80h up would otherwise be negative
    // and count as control bytes.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0x1A) || b == 0x7F) return false;
  }
  return true;
}

struct KindRule {
  DropKind kind;
  bool (*like)(const Lines&);
  size_t least_lines;  // through the caller's name
  const char* name_lines;
};
// In the order the content is tried: the firmest signs first.
constexpr KindRule kRules[] = {
    {DropKind::kDoorSys, DoorSysLike, 10, "line 10"},
    {DropKind::kDorinfo, DorinfoLike, 7, "lines 7 and 8"},
    {DropKind::kChainTxt, ChainLike, 2, "line 2"},
    {DropKind::kDoor32, Door32Like, 7, "lines 6 and 7"},
};

const KindRule& RuleFor(DropKind kind) {
  for (const KindRule& r : kRules) {
    if (r.kind == kind) return r;
  }
  // Not reached for the four kinds that KindByName and the table can yield, as each has a row; a
  // new kind needs one as well, or it would be judged by the first row's rule.
  return kRules[0];
}

std::string UpperName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name) c = Upper(c);
  return name;
}

std::optional<DropKind> KindByName(const std::string& name) {
  if (name == "DOOR32.SYS") return DropKind::kDoor32;
  if (name == "DOOR.SYS") return DropKind::kDoorSys;
  if (name == "CHAIN.TXT") return DropKind::kChainTxt;
  // The fixed parts take 11 characters, so the limit of 12 leaves room for one more: DORINFO.DEF
  // and DORINFO1.DEF match, DORINFO10.DEF does not.
  if (name.starts_with("DORINFO") && name.ends_with(".DEF") && name.size() <= 12) {
    return DropKind::kDorinfo;
  }
  return std::nullopt;
}

void ReadDoor32(const Lines& l, BoardDrop& d) {
  d.comm_type = static_cast<int>(*Whole(Line(l, 1)));
  int64_t handle = *Whole(Line(l, 2));
  d.handle = handle >= 0 && handle <= 65535 ? static_cast<int>(handle) : -1;
  d.baud = Count(Line(l, 3));
  d.name = Name(Line(l, 7), Line(l, 6));
  d.security = Security(Line(l, 8));
  // One board writes seconds where the others write minutes; its id says so.
  const bool seconds = StartsWithNoCase(Trim(Line(l, 4)), "WWIV");
  d.seconds_left = Seconds(Line(l, 9), seconds ? 1 : 60);
  if (!Line(l, 10).empty()) d.ansi = Trim(Line(l, 10)) == "0" ? 0 : 1;
  d.node = Node(Line(l, 11));
}

void ReadDoorSys(const Lines& l, BoardDrop& d) {
  d.com_port = ComPort(Line(l, 1));
  d.baud = Count(Line(l, 2));
  d.node = Node(Line(l, 4));
  d.name = Name(Line(l, 36), Line(l, 10));
  d.location = BoardText(Trim(Line(l, 11)), kLocationRoom);
  d.security = Security(Line(l, 15));
  d.times_called = Count(Line(l, 16));
  d.seconds_left = Seconds(Line(l, 18), 1);
  if (d.seconds_left < 0) d.seconds_left = Seconds(Line(l, 19), 60);
  std::string_view graphics = Trim(Line(l, 20));
  if (!graphics.empty()) {
    d.ansi = StartsWithNoCase(graphics, "NG") || StartsWithNoCase(graphics, "7E") ? 0 : 1;
  }
  d.uploads = Count(Line(l, 28));
  d.downloads = Count(Line(l, 29));
  d.upload_kb = Count(Line(l, 48));
  d.download_kb = Count(Line(l, 49));
}

void ReadDorinfo(const Lines& l, const std::string& file_name, BoardDrop& d) {
  d.com_port = ComPort(Line(l, 4));
  d.baud = DorinfoBaud(Line(l, 5));
  std::string full(Trim(Line(l, 7)));
  std::string_view last = Trim(Line(l, 8));
  // The space is added only between two parts, so "JOHN" and "DOE" give "JOHN DOE" and a last name
  // alone gets no leading blank.
  if (!last.empty()) full += (full.empty() ? "" : " ") + std::string(last);
  d.name = BoardText(full, kNameRoom);
  d.location = BoardText(Trim(Line(l, 9)), kLocationRoom);
  std::string_view graphics = Trim(Line(l, 10));
  if (!graphics.empty()) d.ansi = graphics == "0" ? 0 : 1;
  d.security = Security(Line(l, 11));
  d.seconds_left = Seconds(Line(l, 12), 60);
  // DORINFOn.DEF: the node in the name, for nodes 1-9.
  if (file_name.size() == 12 && file_name[7] >= '1' && file_name[7] <= '9') {
    d.node = file_name[7] - '0';
  }
}

void ReadChainTxt(const Lines& l, BoardDrop& d) {
  d.name = Name(Line(l, 2), Line(l, 3));
  d.security = Security(Line(l, 11));
  std::optional<int64_t> ansi = Whole(Line(l, 14));
  if (ansi) d.ansi = *ansi != 0 ? 1 : 0;
  // The fraction is allowed here because this format may write seconds as "3600.000"; without it
  // such a line would give -1.
  d.seconds_left = Seconds(Line(l, 16), 1, true);
  d.baud = Count(Line(l, 20));
  std::optional<int64_t> port = Whole(Line(l, 21));
  if (port && *port >= 0 && *port <= 99) d.com_port = static_cast<int>(*port);
  d.upload_kb = Count(Line(l, 26));
  d.uploads = Count(Line(l, 27));
  d.download_kb = Count(Line(l, 28));
  d.downloads = Count(Line(l, 29));
}

}  // namespace

const char* DropKindName(DropKind kind) {
  switch (kind) {
    case DropKind::kDoor32:
      return "DOOR32.SYS";
    case DropKind::kDoorSys:
      return "DOOR.SYS";
    case DropKind::kDorinfo:
      return "DORINFOn.DEF";
    case DropKind::kChainTxt:
      return "CHAIN.TXT";
  }
  return "?";
}

std::string BoardText(std::string_view text, size_t room) {
  std::string out = tools::BoardText(text);
  // Cut after the conversion, so that room counts bytes of the result; cutting the input could
  // split a UTF-8 character.
  if (out.size() > room) out.resize(room);
  return out;
}

bool ParseDropFile(std::string_view file_name, std::string_view bytes, BoardDrop& out,
                   std::string& error) {
  const std::string shown = host::OneLine(file_name);
  if (bytes.empty()) {
    error = shown + ": the drop file is empty";
    return false;
  }
  if (bytes.size() > kDropFileMax) {
    error = shown + ": larger than any drop file (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const Lines lines = SplitLines(bytes);
  const std::string name = UpperName(file_name);
  const std::optional<DropKind> named = KindByName(name);
  std::optional<DropKind> kind;
  if (named && RuleFor(*named).like(lines)) {
    kind = named;
  } else {
    for (const KindRule& r : kRules) {
      if (r.like(lines)) {
        kind = r.kind;
        break;
      }
    }
  }
  // A text too short for its content to tell: the name says what was cut.
  if (!kind && named && lines.size() < RuleFor(*named).least_lines && IsText(bytes)) {
    kind = named;
  }
  if (!kind) {
    error = shown + ": not a drop file of a known kind (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, " +
            "CHAIN.TXT)";
    return false;
  }
  const KindRule& rule = RuleFor(*kind);
  // This also catches every file accepted by name for being too short, which turns it into a
  // message about the cut instead of an unknown kind.
  if (lines.size() < rule.least_lines) {
    error = shown + ": a " + DropKindName(*kind) + " cut short at " + std::to_string(lines.size()) +
            (lines.size() == 1 ? " line" : " lines") + " (the caller's name is on " +
            rule.name_lines + ")";
    return false;
  }
  // Filled apart from out, which is assigned only at the end, so a caller's BoardDrop is unchanged
  // on every failure.
  BoardDrop d;
  d.kind = *kind;
  switch (*kind) {
    case DropKind::kDoor32:
      ReadDoor32(lines, d);
      break;
    case DropKind::kDoorSys:
      ReadDoorSys(lines, d);
      break;
    case DropKind::kDorinfo:
      ReadDorinfo(lines, name, d);
      break;
    case DropKind::kChainTxt:
      ReadChainTxt(lines, d);
      break;
  }
  // Enough lines do not ensure a name, as the name lines themselves may be blank.
  if (d.name.empty()) {
    error = shown + ": the " + DropKindName(*kind) + " gives no caller's name (" + rule.name_lines +
            ")";
    return false;
  }
  out = d;
  return true;
}

}  // namespace owls::door_tool
