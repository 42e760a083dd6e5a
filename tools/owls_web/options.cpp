/*
 * Reads the command line as pairs of an option name and its value, over the defaults already in
 * Options. An option given twice keeps the later value. Checks that concern several options wait
 * until the pairs are read, and after a failure the options may be partly set.
 */
#include "tools/owls_web/options.h"

#include <charconv>
#include <string_view>

namespace owls::web {
namespace {

// The text must be a number to its last character: "80x" fails because parsing stops at the x. On
// failure out keeps its old value.
bool Whole(std::string_view s, int low, int high, int& out) {
  int n = 0;
  const auto [end, failed] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (failed != std::errc() || end != s.data() + s.size() || n < low || n > high) return false;
  out = n;
  return true;
}

// ADDR:PORT, ADDR an IPv4 address or an IPv6 one in brackets.
bool Listen(std::string_view s, Options& o) {
  // The last colon parts the port, since an IPv6 address has colons of its own: "[::1]:8023"
  // splits at index 5, and the brackets are then taken off to leave "::1".
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view address = s.substr(0, colon);
  if (address.front() == '[') {
    if (address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  }
  if (address.empty() || !Whole(s.substr(colon + 1), 0, 65535, o.port)) return false;
  o.address = std::string(address);
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Each option needs a value, so a last word standing alone is refused even when it is a known
    // name.
    if (i + 1 >= argc) {
      error = "unexpected argument: " + std::string(name);
      return false;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--board") {
      o.board = value;
    } else if (name == "--consoles") {
      o.consoles = value;
    } else if (name == "--listen") {
      ok = Listen(value, o);
    } else if (name == "--auth") {
      o.auth = value;
    } else if (name == "--cert") {
      o.cert = value;
    } else if (name == "--key") {
      o.key = value;
    } else if (name == "--allow-origin") {
      o.allow_origin = value;
    } else if (name == "--node") {
      ok = Whole(value, 1, 255, o.node);
    } else if (name == "--howmany") {
      ok = Whole(value, 1, 1000, o.howmany);
    } else {
      error = "unknown option: " + std::string(name);
      return false;
    }
    if (!ok || value.empty()) {
      error = "bad value for " + std::string(name) + ": " + std::string(value);
      return false;
    }
  }
  if (o.board.empty()) {
    error = "--board DIR is needed";
    return false;
  }
  // True when just one of the two is given; both or neither pass.
  if (o.cert.empty() != o.key.empty()) {
    error = "--cert and --key go together";
    return false;
  }
  return true;
}

}  // namespace owls::web
