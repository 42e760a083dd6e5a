// What owls-web parses of a browser's request itself: which page a target
// names, a cookie, a form, whether an Origin is the server's own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/owls_web/request.h"
#include "tools/owls_web/sessions.h"

namespace owls::web {
namespace {

// A node is a plain decimal from 1 to 255: a leading zero, a sign or a trailing slash makes the
// target not found, and a query after "/" does not change the page.
TEST(WebRequest, TargetsNameTheirPagesAndNodes) {
  struct Case {
    const char* target;
    Page page;
    // 0 where the page has no node, and for refused targets too, so 256 must not leave its number
    // behind.
    int node;
  } cases[] = {
      {"/", Page::kBulletin, 0},
      {"/?from=site", Page::kBulletin, 0},
      {"/callers.json", Page::kCallersJson, 0},
      {"/node/1", Page::kNode, 1},
      {"/node/255", Page::kNode, 255},
      {"/ws/node/42", Page::kWsNode, 42},
      {"/node/0", Page::kNotFound, 0},
      {"/node/256", Page::kNotFound, 0},
      {"/node/01", Page::kNotFound, 0},
      {"/node/+1", Page::kNotFound, 0},
      {"/node/1/", Page::kNotFound, 0},
      {"/node/", Page::kNotFound, 0},
      {"/nodes/", Page::kNotFound, 0},
      {"//nodes", Page::kNotFound, 0},
      {"/../nodes", Page::kNotFound, 0},
      {"nodes", Page::kNotFound, 0},
  };
  for (const Case& c : cases) {
    const Route r = RouteOf(c.target);
    EXPECT_EQ(r.page, c.page) << c.target;
    EXPECT_EQ(r.node, c.node) << c.target;
  }
}

TEST(WebRequest, CookiesFormsAndOrigins) {
  EXPECT_EQ(CookieValue("a=1; owls_session=ab12; b=2", "owls_session"), "ab12");
  // The name must match whole, not as the tail of a longer one.
  EXPECT_EQ(CookieValue("xowls_session=ab12", "owls_session"), std::nullopt);
  EXPECT_EQ(CookieValue("owls_session", "owls_session"), std::nullopt);
  EXPECT_EQ(CookieValue("", "owls_session"), std::nullopt);

  using Fields = std::map<std::string, std::string>;
  // The order of decoding matters: "+" becomes a blank before %2B becomes "+". The other way
  // round, "a+b%2Bc" would end as "a b c".
  EXPECT_EQ(FormFields("csrf=ab&password=a+b%2Bc"),
            (Fields{{"csrf", "ab"}, {"password", "a b+c"}}));
  // An empty body is a valid form with no fields, unlike the malformed ones below, which give no
  // map at all.
  EXPECT_EQ(FormFields(""), Fields{});
  for (const char* bad : {"a=1&a=2", "a", "a=%4", "a=%zz", "a=1&&b=2"}) {
    EXPECT_EQ(FormFields(bad), std::nullopt) << bad;
  }

  struct Case {
    const char* origin;
    const char* host;
    bool same;
  } origins[] = {
      {"http://127.0.0.1:8023", "127.0.0.1:8023", true},
      {"https://bbs.example.org", "bbs.example.org", true},
      {"http://evil.example", "127.0.0.1:8023", false},
      {"http://127.0.0.1:8024", "127.0.0.1:8023", false},
      {"null", "127.0.0.1:8023", false},
      {"", "", false},
      {"http://", "", false},
      {"ftp://bbs.example.org", "bbs.example.org", false},
  };
  for (const Case& c : origins) EXPECT_EQ(SameOrigin(c.origin, c.host), c.same) << c.origin;
}

TEST(WebSessions, TokensSessionsAndTheLoginLimit) {
  const std::string a = RandomToken(), b = RandomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  Sessions sessions;
  std::string csrf;
  const std::string token = sessions.Open(100, csrf);
  ASSERT_NE(sessions.Find(token, 101), nullptr);
  EXPECT_EQ(sessions.Find(token, 101)->csrf, csrf);
  // A well-formed token that no session was opened with.
  EXPECT_EQ(sessions.Find(a, 101), nullptr);
  // The time is an argument, so nine hours pass without waiting: 101 + 32400 is 32501.
  EXPECT_EQ(sessions.Find(token, 101 + 9 * 3600), nullptr) << "an unused session runs out";
  // Open overwrites csrf, so the first session's value has to be compared before this.
  const std::string other = sessions.Open(200, csrf);
  sessions.Close(other);
  EXPECT_EQ(sessions.Find(other, 201), nullptr);

  LoginLimit limit;
  // Wait is asked before each failure is recorded, so the last permitted try must still find no
  // wait.
  for (int i = 0; i < LoginLimit::kFailuresPerAddress; ++i) {
    EXPECT_EQ(limit.Wait("10.0.0.1", 1000), 0) << i;
    limit.Failed("10.0.0.1", 1000);
  }
  EXPECT_GT(limit.Wait("10.0.0.1", 1000), 59);
  EXPECT_EQ(limit.Wait("10.0.0.2", 1000), 0) << "another address may still try";
  // The block ends exactly when the window has passed, not a second later.
  EXPECT_EQ(limit.Wait("10.0.0.1", 1000 + LoginLimit::kFailureWindow), 0);
  // Failures from many addresses stop everybody.
  for (int i = 0; i < LoginLimit::kFailuresOverall; ++i) {
    // The failures are spread over four addresses, and the one asked about below has none of its
    // own, so its wait can only come from the overall count.
    limit.Failed("10.1.0." + std::to_string(i % 4), 2000);
  }
  EXPECT_GT(limit.Wait("10.2.0.1", 2000), 0);
}

}  // namespace
}  // namespace owls::web
