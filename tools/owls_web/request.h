// What owls-web reads of a browser's request itself, Beast having parsed the
// HTTP: the page a target names, a cookie, a form's fields, whether an
// Origin is the server's own. Every input is hostile until parsed here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace owls::web {

enum class Page {
  kBulletin,     // GET /
  kFragment,     // GET /fragment
  kCallersJson,  // GET /callers.json
  kScreenCss,    // GET /screen.css
  kStyle,        // GET /owls.css
  kScript,       // GET /owls.js
  kLogin,        // GET, POST /login
  kLogout,       // POST /logout
  kNodes,        // GET /nodes
  kNode,         // GET /node/<n>
  kWsCallers,    // /ws/callers
  kWsNodes,      // /ws/nodes
  kWsNode,       // /ws/node/<n>
  kNotFound,
};

struct Route {
  Page page = Page::kNotFound;
  int node = 0;  // 1-255 for kNode and kWsNode
};

// The page of a request target; a query is ignored. A node is its number
// in decimal, 1 to 255, without leading zeros.
Route RouteOf(std::string_view target);

// The value of the cookie `name` in a Cookie header; nothing when it is
// not there or the header is not a list of name=value pairs.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// An application/x-www-form-urlencoded body's fields; nothing when it is
// malformed (a bad escape, a field without '=', a name given twice).
std::optional<std::map<std::string, std::string>> FormFields(std::string_view body);

// Whether a browser's Origin is this server's own: the scheme http or
// https, then exactly the Host the browser asked for.
bool SameOrigin(std::string_view origin, std::string_view host);

}  // namespace owls::web
