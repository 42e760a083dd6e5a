/*
 * Turns the raw text of a request into checked values, keeping no state between calls. Bad input
 * gives an empty result, false or kNotFound, which callers must test for before using the rest.
 * The parsers walk views into the caller's text and copy out what they return, so a result may
 * outlive the request.
 */
#include "tools/owls_web/request.h"

#include <array>
#include <utility>

namespace owls::web {
namespace {

// 1-255, decimal, no sign, no leading zero; 0 when it is not one.
int NodeNumber(std::string_view s) {
  // At most three digits keep n under 1000, so it cannot overflow. 0 is free to mean failure
  // because a leading zero, and so 0 itself, is refused.
  if (s.empty() || s.size() > 3 || s[0] == '0') return 0;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 255 ? n : 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text, so a%4 fails. %41 gives 4 << 4 | 1, which is 0x41,
      // the letter A.
      const int high = i + 2 < s.size() ? HexDigit(s[i + 1]) : -1;
      const int low = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Route RouteOf(std::string_view target) {
  target = target.substr(0, target.find('?'));
  static constexpr std::array<std::pair<std::string_view, Page>, 11> kFixed = {{
      {"/", Page::kBulletin},
      {"/fragment", Page::kFragment},
      {"/callers.json", Page::kCallersJson},
      {"/screen.css", Page::kScreenCss},
      {"/owls.css", Page::kStyle},
      {"/owls.js", Page::kScript},
      {"/login", Page::kLogin},
      {"/logout", Page::kLogout},
      {"/nodes", Page::kNodes},
      {"/ws/callers", Page::kWsCallers},
      {"/ws/nodes", Page::kWsNodes},
  }};
  for (const auto& [path, page] : kFixed) {
    if (target == path) return {page, 0};
  }
  for (const auto& [prefix, page] :
       {std::pair<std::string_view, Page>{"/node/", Page::kNode}, {"/ws/node/", Page::kWsNode}}) {
    // /node/12 gives kNode and 12; /node/012 and /node/256 fall through to kNotFound, as does a
    // bare /node/.
    if (target.starts_with(prefix)) {
      const int node = NodeNumber(target.substr(prefix.size()));
      if (node > 0) return {page, node};
    }
  }
  return {};
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t end = header.find(';');
    const std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // The first pair of that name wins and the pairs after it are not looked at. The value may
    // itself contain '='.
    if (pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> FormFields(std::string_view body) {
  // An empty body gives an empty map, not nullopt, so callers still have to check that a field is
  // there.
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Unescaped only after the split, so an escaped & or = (%26, %3D) stays part of its name or
    // value.
    auto name = Unescape(pair.substr(0, eq));
    auto value = Unescape(pair.substr(eq + 1));
    if (!name || !value || !fields.emplace(std::move(*name), std::move(*value)).second) {
      return std::nullopt;
    }
  }
  return fields;
}

// The port counts: the host h:8443 needs an origin that ends in h:8443, and h alone does not
// match. An empty origin, or the word null, is refused.
bool SameOrigin(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme) && origin.substr(scheme.size()) == host) return true;
  }
  return false;
}

}  // namespace owls::web
