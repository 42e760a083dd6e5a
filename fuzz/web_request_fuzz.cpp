// A browser's request to owls-web: the bytes read by Beast's parser under
// the server's own limits, then what owls-web parses of it itself (the
// route of its target, its session cookie, its Origin against its Host).
// A node is 1-255 and named by the target; a cookie's value stands in its
// header; an Origin taken as the server's own names its Host.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>
//
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include "fuzz/support/fuzz_check.h"
#include "tools/owls_web/request.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace owls::web;
  http::request_parser<http::string_body> parser;
  parser.header_limit(8 * 1024);
  parser.body_limit(16 * 1024);
  parser.eager(true);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(data, size), error);
  if (!parser.is_header_done()) return 0;
  const auto& request = parser.get();
  const std::string_view target = request.target();
  const Route route = RouteOf(target);
  if (route.page == Page::kNode || route.page == Page::kWsNode) {
    OWLS_FUZZ_REQUIRE(route.node >= 1 && route.node <= 255);
    OWLS_FUZZ_REQUIRE(target.find(std::to_string(route.node)) != std::string_view::npos);
  } else {
    OWLS_FUZZ_REQUIRE(route.node == 0);
  }
  OWLS_FUZZ_REQUIRE(route.page == Page::kNotFound || target.starts_with("/"));
  const std::string_view cookies = request[http::field::cookie];
  if (const auto value = CookieValue(cookies, "owls_session")) {
    OWLS_FUZZ_REQUIRE(cookies.find("owls_session=" + *value) != std::string_view::npos);
  }
  const std::string_view origin = request[http::field::origin];
  const std::string_view host = request[http::field::host];
  if (SameOrigin(origin, host)) {
    OWLS_FUZZ_REQUIRE(!host.empty() && origin.ends_with(host));
    OWLS_FUZZ_REQUIRE(origin.starts_with("http://") || origin.starts_with("https://"));
  }
  return 0;
}
