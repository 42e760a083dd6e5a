// OWLS_COMn values: where an emulated port's line goes, then its options.
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/host/settings.h"

namespace owls::host {

namespace {

// A whole decimal number in [low, high].
bool ParseDecimal(std::string_view text, long low, long high, long& out) {
  // from_chars would accept a minus sign, so "-0" would pass a range starting at 0; requiring a
  // leading digit refuses it.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end check refuses trailing text such as "80x". On an out-of-range number out has already
  // been written, so callers use it only on true.
  return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Hexadecimal as a PC programmer writes it: 3F8, 0x3F8 or 3F8h.
bool ParseHex(std::string_view text, long& out) {
  // Only one of the two marks is removed: "0x3F8h" keeps its h and fails the end check below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
  }
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the casts.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "HOST:PORT", the port after the last colon; an IPv6 host may stand in [].
bool ParseHostPort(std::string_view text, LineSetting& out, std::string& why) {
  // Searching from the end leaves an IPv6 address's own colons in the host: "[::1]:80" splits into
  // "[::1]" and "80", and the brackets then come off.
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    why = "wants HOST:PORT";
    return false;
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) {
    why = "empty host name";
    return false;
  }
  long port = 0;
  // An empty port, as in "host:", fails here too; the upper bound lets the value fit uint16_t
  // unchanged.
  if (!ParseDecimal(text.substr(colon + 1), 1, 65535, port)) {
    why = "port must be a number from 1 to 65535";
    return false;
  }
  out.host = std::string(host);
  out.port = static_cast<uint16_t>(port);
  return true;
}

// Prefixes are matched with case. The kind is set before the host and port are checked, so out can
// be partly filled when this returns false.
bool ParseLine(std::string_view line, LineSetting& out, std::string& why) {
  constexpr std::string_view kFd = "fd:", kConnect = "connect:", kListen = "listen:";
  if (line == "stdio") {
    out.kind = LineSetting::Kind::kStdio;
    return true;
  }
  if (line.starts_with(kFd)) {
    long fd = 0;
    // The upper bound keeps the number within int for the cast below.
    if (!ParseDecimal(line.substr(kFd.size()), 0, 1 << 30, fd)) {
      why = "fd: wants a descriptor number, 0 or more";
      return false;
    }
    out.kind = LineSetting::Kind::kFd;
    out.fd = static_cast<int>(fd);
    return true;
  }
  if (line.starts_with(kConnect)) {
    out.kind = LineSetting::Kind::kConnect;
    return ParseHostPort(line.substr(kConnect.size()), out, why);
  }
  if (line.starts_with(kListen)) {
    out.kind = LineSetting::Kind::kListen;
    return ParseHostPort(line.substr(kListen.size()), out, why);
  }
  if (line.starts_with("/") && line.size() > 1) {
    out.kind = LineSetting::Kind::kDevice;
    out.path = std::string(line);
    return true;
  }
  why = "not a line (stdio, fd:N, connect:HOST:PORT, listen:HOST:PORT or a /dev/... path)";
  return false;
}

bool ParseOption(std::string_view option, LineSetting& out, std::string& why) {
  size_t eq = option.find('=');
  std::string_view name = option.substr(0, eq);
  std::string_view arg = eq == std::string_view::npos ? std::string_view() : option.substr(eq + 1);
  // Tells "telnet=" from "telnet": arg is empty for both, but only the second is accepted.
  bool has_arg = eq != std::string_view::npos;
  bool* flag = name == "telnet"  ? &out.telnet
               : name == "utf8"  ? &out.utf8
               : name == "paced" ? &out.paced
                                 : nullptr;
  if (flag != nullptr) {
    if (has_arg) {
      why = "option " + std::string(name) + " takes no value";
      return false;
    }
    *flag = true;
    return true;
  }
  if (name == "uart") {
    static constexpr struct {
      std::string_view name;
      UartModel model;
    } kModels[] = {{"8250B", UartModel::k8250B},
                   {"16450", UartModel::k16450},
                   {"16550", UartModel::k16550},
                   {"16550A", UartModel::k16550A}};
    for (const auto& m : kModels) {
      // Whole names are compared, so "16550" never matches "16550A", while "16550a" does. A
      // missing value matches no model and gets the error below.
      if (EqualNoCase(arg, m.name)) {
        out.uart = m.model;
        return true;
      }
    }
    why = "uart must be 8250B, 16450, 16550 or 16550A";
    return false;
  }
  if (name == "base") {
    long base = 0;
    // "3F8h" gives 1016; 0 parses but is refused.
    if (!ParseHex(arg, base) || base < 1 || base > 0xFFFF) {
      why = "base must be a hexadecimal port address from 1 to FFFF";
      return false;
    }
    out.base = static_cast<int>(base);
    return true;
  }
  if (name == "irq") {
    long irq = 0;
    if (!ParseDecimal(arg, 0, 15, irq)) {
      why = "irq must be a number from 0 to 15";
      return false;
    }
    out.irq = static_cast<int>(irq);
    return true;
  }
  // A trailing comma, as in "stdio,", arrives here as an empty option and fails the whole value.
  why = option.empty() ? "empty option" : "unknown option " + std::string(option);
  return false;
}

}  // namespace

// Fills a local setting and copies it to out only when every part has parsed, so a failure leaves
// out untouched and puts the reason in why. Options that are not given keep LineSetting's
// defaults, whatever out held before.
bool ParseLineSetting(std::string_view value, LineSetting& out, std::string& why) {
  LineSetting setting;
  size_t comma = value.find(',');
  if (!ParseLine(value.substr(0, comma), setting, why)) return false;
  // Names are stored between commas, as in ",uart,irq,", so a search finds whole names and not
  // parts of longer ones.
  std::string seen = ",";
  while (comma != std::string_view::npos) {
    size_t next = value.find(',', comma + 1);
    // For the last option next is npos, and substr cuts the huge count to what is left: in
    // "stdio,irq=4" it takes the five characters from index 6.
    std::string_view option = value.substr(comma + 1, next - comma - 1);
    std::string name(option.substr(0, option.find('=')));
    // Only the name counts, so "irq=4,irq=5" is refused. An empty name passes on to ParseOption,
    // which has its own message for it.
    if (!name.empty() && seen.find("," + name + ",") != std::string::npos) {
      why = "option " + name + " given twice";
      return false;
    }
    if (!ParseOption(option, setting, why)) return false;
    seen += name + ",";
    comma = next;
  }
  setting.given = std::string(value);
  out = setting;
  return true;
}

}  // namespace owls::host
