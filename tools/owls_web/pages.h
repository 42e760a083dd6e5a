// The pages owls-web serves, as HTML: the public bulletin and its fragment,
// and the sysop's login, nodes and node pages. Their script (assets.h)
// keeps them live; nothing is fetched from anywhere else.
#pragma once

#include <string>
#include <string_view>

#include "tools/owls_web/public_view.h"

namespace owls::web {

std::string HtmlEscape(std::string_view text);

// The callers as a plain table, the bulletin's fields by name.
std::string CallersTable(const board::Json& callers);

std::string BulletinPage(const PublicView& view);
// For a board's own site to include: the screen and the table, no script;
// its style is /screen.css.
std::string Fragment(const PublicView& view);

std::string LoginPage(const std::string& csrf, std::string_view note);
std::string NodesPage(const std::string& csrf);
std::string NodePage(int node, const std::string& csrf);

}  // namespace owls::web
