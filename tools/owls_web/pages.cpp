/*
 * Builds each page as one string from fixed markup and the values passed in. Page titles, callers'
 * fields, the login note and the csrf value go through HtmlEscape, while screen_pre is markup
 * already and goes in as it is. Head opens a page, and Script closes those that load /owls.js. The
 * nodes list, the status lines and the node's screen are sent empty.
 */
#include "tools/owls_web/pages.h"

#include <string>

namespace owls::web {
namespace {

std::string Head(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
         HtmlEscape(title) +
         "</title>\n<link rel=\"stylesheet\" href=\"/screen.css\">\n"
         "<link rel=\"stylesheet\" href=\"/owls.css\">\n</head>\n";
}

std::string Script() { return "<script src=\"/owls.js\"></script>\n</body>\n</html>\n"; }

// A string is taken without its JSON quotes, and any other value as JSON writes it, so the number
// 3 becomes 3 and null becomes the word null. Both ways are escaped.
std::string Text(const board::Json& value) {
  return value.is_string() ? HtmlEscape(value.get<std::string>()) : HtmlEscape(value.dump());
}

// The activity letters as the bulletin shows them.
std::string Activity(const board::Json& c) {
  // Five fixed places, with a dash where a flag is off or its field is absent. A first call in
  // which the sysop was paged gives "-N-P-".
  std::string s;
  s += c.value("CarrierLost", false) ? 'C' : '-';
  s += c.value("CallCount", 0) == 1 ? 'N' : '-';
  s += c.value("HackedPasswords", false) ? 'H' : '-';
  s += c.value("PagedSysop", false) ? 'P' : '-';
  s += c.value("ScannedFiles", false) ? 'S' : '-';
  return s;
}

// A form and not a link, so that logging out is a POST and carries the csrf value.
std::string LogoutForm(const std::string& csrf) {
  return "<form method=\"post\" action=\"/logout\" class=\"logout\">"
         "<input type=\"hidden\" name=\"csrf\" value=\"" +
         HtmlEscape(csrf) + "\"><button type=\"submit\">Log out</button></form>\n";
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits inside a quoted attribute as well as
// between tags. The five characters are ASCII, which leaves the bytes of longer UTF-8 characters
// untouched. Apply it once only: a second pass would turn "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Rows keep the order of the array; nothing is sorted here, so the caption holds only if the
// caller passes the newest first.
std::string CallersTable(const board::Json& callers) {
  std::string out =
      "<table id=\"callers\">\n<caption>Last callers, newest first</caption>\n<thead><tr>"
      "<th scope=\"col\">Node</th><th scope=\"col\">User name</th><th scope=\"col\">Location</th>"
      "<th scope=\"col\">Logon</th><th scope=\"col\">Logoff</th><th scope=\"col\">Activity</th>"
      "<th scope=\"col\">Uploads</th><th scope=\"col\">Downloads</th><th scope=\"col\">Rate</th>"
      "</tr></thead>\n<tbody>\n";
  for (const board::Json& c : callers) {
    // These fields must be present in each entry, because operator[] on a const Json does not
    // handle a missing key. Activity reads its own with value() and a default.
    out += "<tr><td>" + Text(c["Node"]) + "</td><td>" + Text(c["UserName"]) + "</td><td>" +
           Text(c["Location"]) + "</td><td>" + Text(c["LogonTime"]) + "</td><td>" +
           Text(c["LogoffTime"]) + "</td><td>" + Activity(c) + "</td><td>" + Text(c["Uploads"]) +
           "</td><td>" + Text(c["Downloads"]) + "</td><td>" + Text(c["ConnectRate"]) +
           "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n";
}

std::string BulletinPage(const PublicView& view) {
  // Escaping screen_pre here would show its tags as text.
  return Head("Last callers") +
         "<body data-page=\"bulletin\">\n<main>\n"
         "<div id=\"bulletin\" role=\"img\" aria-label=\"The bulletin as callers see it\">" +
         view.screen_pre + "</div>\n<div id=\"callers-text\">\n" + CallersTable(view.callers) +
         "</div>\n</main>\n" + Script();
}

std::string Fragment(const PublicView& view) {
  return "<div class=\"owls-bulletin\">\n<div role=\"img\" "
         "aria-label=\"The bulletin as callers see it\">" +
         view.screen_pre + "</div>\n" + CallersTable(view.callers) + "</div>\n";
}

// An empty note leaves out the alert paragraph altogether. The page writes its own closing tags
// instead of calling Script(), so the login works without a script.
std::string LoginPage(const std::string& csrf, std::string_view note) {
  return Head("Sysop login") + "<body data-page=\"login\">\n<main>\n<h1>Sysop login</h1>\n" +
         (note.empty() ? "" : "<p role=\"alert\" id=\"note\">" + HtmlEscape(note) + "</p>\n") +
         "<form method=\"post\" action=\"/login\" id=\"login\">\n"
         "<input type=\"hidden\" name=\"csrf\" value=\"" +
         HtmlEscape(csrf) +
         "\">\n<label>Password <input type=\"password\" name=\"password\" id=\"password\" "
         "autocomplete=\"current-password\" required autofocus></label>\n"
         "<button type=\"submit\">Log in</button>\n</form>\n</main>\n</body>\n</html>\n";
}

std::string NodesPage(const std::string& csrf) {
  return Head("Nodes") + "<body data-page=\"nodes\">\n<header><h1>Nodes</h1>" + LogoutForm(csrf) +
         "</header>\n<main>\n<p id=\"status\" role=\"status\"></p>\n"
         "<ul id=\"nodes\" class=\"nodes\"></ul>\n</main>\n" +
         Script();
}

std::string NodePage(int node, const std::string& csrf) {
  const std::string n = std::to_string(node);
  std::string keys;
  // Key and label are written unescaped, so only fixed text may be passed. The key has to be a
  // name KeySequence knows, such as "esc" or "shift-f1"; for any other it returns no bytes and
  // ParseKeyMessage answers kBad.
  auto button = [&keys](const std::string& key, const std::string& label) {
    keys += "<button type=\"button\" data-key=\"" + key + "\">" + label + "</button>";
  };
  button("esc", "Esc");
  button("enter", "Enter");
  button("f1", "F1 chat");
  button("f10", "F10 status");
  button("pgup", "PgUp +5 min");
  button("pgdn", "PgDn −5 min");
  keys += "<br>";
  for (int f = 1; f <= 10; ++f)
    button("shift-f" + std::to_string(f), "Shift-F" + std::to_string(f));
  keys += "<br>";
  for (int f = 1; f <= 10; ++f) button("ctrl-f" + std::to_string(f), "Ctrl-F" + std::to_string(f));
  keys += "<br>";
  for (char c : std::string("asfcqhx")) {
    // Taking 32 from a lower-case ASCII letter gives its capital: 'a' is 97 and 'A' is 65, so
    // "alt-a" is labelled "Alt-A". The list must therefore hold lower-case letters only, which is
    // also what KeySequence accepts after "alt-".
    button(std::string("alt-") + c, std::string("Alt-") + static_cast<char>(c - 32));
  }
  return Head("Node " + n) + "<body data-page=\"node\" data-node=\"" + n +
         "\">\n<header><h1>Node " + n + "</h1> <a href=\"/nodes\" id=\"detach\">Detach</a>" +
         LogoutForm(csrf) +
         "</header>\n<main>\n<p id=\"status\" role=\"status\"></p>\n"
         "<p><span id=\"keyboard\"></span> <button type=\"button\" id=\"take\">Take the "
         "keyboard</button> <button type=\"button\" id=\"give\" hidden>Give the keyboard "
         "back</button></p>\n<div id=\"screen\" class=\"live\" tabindex=\"0\" "
         "aria-label=\"The node's screen; type here while you hold the keyboard\"></div>\n"
         "<div id=\"keys\" class=\"keys\">" +
         keys + "</div>\n</main>\n" + Script();
}

}  // namespace owls::web
