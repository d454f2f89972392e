#include "shell/url_rules.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

TEST(UrlRules, OwnOriginsAreExactlyTheTwoProgramOrigins) {
  struct Case {
    const char* url;
    bool own;
  };
  const Case cases[] = {
      {"zelt-app://localhost/index.html", true},
      {"ZELT-APP://LOCALHOST/index.html", true},
      {"zelt-marovin://localhost/webui/0.6.0/index.html", true},
      {"zelt-marovin://localhost", true},
      {"blob:zelt-app://localhost/6c1d", true},
      {"zelt-app://localhost.evil.example/index.html", false},
      {"zelt-app://evil@localhost/index.html", false},
      {"zelt-app://localhost:8080/index.html", false},
      {"zelt-marovin:localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"https://zelt-app//localhost", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(c.url), c.own) << c.url;
}

TEST(UrlRules, OnlyMailTelephoneAndWebLinksMayBeOpened) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+70000000000", true},
      {"ftp://example.com/file", false},
      {"file:///home/user/doc.pdf", false},
      {"javascript:alert(1)", false},
      {"zelt-app://localhost/", false},
      {"https://", false},
      {"mailto:", false},
      {" https://example.com", false},
      {"httpsx://example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zelt::shell
