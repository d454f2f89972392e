/*
 * Tests the URL predicates from url_rules against tables of cases, where each row gives a URL with
 * its expected answer and the URL is printed with any failing check. The tables cover four
 * questions. Which origins count as the program's own. Which links may be handed out to be opened.
 * Which pages count as program pages, given an installed bundle version that may be absent. How a
 * bundle page of one version is rewritten to the installed version.
 */
#include "shell/url_rules.hpp"

#include <gtest/gtest.h>

namespace zelt::shell {
namespace {

// Case does not matter in the scheme or host. The host must be exactly localhost, with no port, no
// user part and no longer name that only starts with it. A blob URL is judged by the origin it
// wraps, and a scheme without the two slashes does not count.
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

// Only http and https (in any case), mailto and tel pass. Each needs something after the scheme,
// and the string must start with the scheme itself, so a leading space or a longer scheme name is
// refused.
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
      // White space and control characters anywhere, and anything outside printable ASCII.
      {"https://example.com/a b", false},
      {"https://example.com/\tx", false},
      {"https://example.com/\nx", false},
      {"https://example.com/\x7f", false},
      {"https://exa\xc2\xa0mple.com/", false},
      {"tel:+7 000", false},
      // A web link needs a host of its own.
      {"https://@example.com", false},
      {"http:///path", false},
      // A mail link may not attach a file, however the field is spelt.
      {"mailto:a@example.com?subject=hi&body=x", true},
      {"mailto:a@example.com?attach=/etc/passwd", false},
      {"mailto:a@example.com?subject=x&ATTACHMENT=~/.ssh/id_rsa", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.allowed) << c.url;
}

// The embedded zelt-app page passes even with no version given. A zelt-marovin page passes only
// when a version is installed and the path is exactly /webui/ followed by that version and
// /index.html, with query and fragment allowed. Another version, a longer version, a missing file
// name, other paths and blob or srcdoc pages all fail.
TEST(UrlRules, OnlyTheEmbeddedPageAndTheInstalledBundleArePrograms) {
  const std::optional<std::string> installed = "0.6.0";
  struct Case {
    const char* url;
    std::optional<std::string> version;
    bool page;
  };
  const Case cases[] = {
      {"zelt-app://localhost/index.html", std::nullopt, true},
      {"zelt-marovin://localhost/webui/0.6.0/index.html", installed, true},
      {"zelt-marovin://localhost/webui/0.6.0/index.html?x#y", installed, true},
      {"zelt-marovin://localhost/webui/0.6.0/index.html", std::nullopt, false},
      {"zelt-marovin://localhost/webui/0.5.9/index.html", installed, false},
      {"zelt-marovin://localhost/webui/0.6.0", installed, false},
      {"zelt-marovin://localhost/webui/0.6.0.1/index.html", installed, false},
      {"zelt-marovin://localhost/doc/x.html", installed, false},
      {"zelt-marovin://localhost/audio/x.html", installed, false},
      {"zelt-marovin://localhost/index.html", installed, false},
      {"blob:zelt-app://localhost/6c1d", installed, false},
      {"blob:zelt-marovin://localhost/6c1d", installed, false},
      {"about:srcdoc", installed, false},
      {"http://localhost/webui/0.6.0/index.html", installed, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_program_page(c.url, c.version), c.page) << c.url;
}

// With 0.7.0 installed, the 0.6.0 segment is swapped and the query and fragment are kept. Nothing
// is returned for a page already on the installed version, when no version is installed, for paths
// outside webui, or for the zelt-app scheme.
TEST(UrlRules, APageOfAnotherBundleVersionMovesToTheInstalledOne) {
  const std::optional<std::string> installed = "0.7.0";
  EXPECT_EQ(installed_bundle_page("zelt-marovin://localhost/webui/0.6.0/index.html?a#b", installed),
            "zelt-marovin://localhost/webui/0.7.0/index.html?a#b");
  EXPECT_EQ(installed_bundle_page("zelt-marovin://localhost/webui/0.7.0/index.html", installed),
            std::nullopt);
  EXPECT_EQ(installed_bundle_page("zelt-marovin://localhost/webui/0.6.0/x", std::nullopt),
            std::nullopt);
  EXPECT_EQ(installed_bundle_page("zelt-marovin://localhost/doc/x.html", installed), std::nullopt);
  EXPECT_EQ(installed_bundle_page("zelt-app://localhost/webui/0.6.0/x", installed), std::nullopt);
}

// Unlike is_program_page, any non-empty version with some path after it is accepted, even a large
// or deeper one. An empty version, nothing after the version, a non-webui path, another scheme, a
// blob wrapper or an https host all fail.
TEST(UrlRules, BundlePagesAreKnownWhateverTheirVersion) {
  for (const char* url : {"zelt-marovin://localhost/webui/0.6.0/index.html",
                          "zelt-marovin://localhost/webui/999999.0.0/a/b.html?x#y"})
    EXPECT_TRUE(names_bundle_page(url)) << url;
  for (const char* url :
       {"zelt-marovin://localhost/webui/0.6.0", "zelt-marovin://localhost/webui//index.html",
        "zelt-marovin://localhost/doc/x.html", "zelt-app://localhost/webui/0.6.0/index.html",
        "blob:zelt-marovin://localhost/webui/0.6.0/x", "https://example.com/webui/0.6.0/x"})
    EXPECT_FALSE(names_bundle_page(url)) << url;
}

}  // namespace
}  // namespace zelt::shell
