#include "parse/xml_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::xml {
namespace {

// Renders the whole event stream: <a> start, </a> end, <a/> empty, "t" text (~ when a reference
// was kept as written), ! error, then EOF with the reason reading stopped, if any.
std::string events(std::string_view input, ReaderOptions options = {}) {
  Reader reader(input, options);
  std::string out;
  for (int guard = 0; guard < 1000; ++guard) {
    Event e = reader.next();
    switch (e.kind) {
      case EventKind::Start:
        out += "<" + std::string(e.name) + ">";
        break;
      case EventKind::End:
        out += "</" + std::string(e.name) + ">";
        break;
      case EventKind::Empty:
        out += "<" + std::string(e.name) + "/>";
        break;
      case EventKind::Text:
        out += (e.unresolved ? "~\"" : "\"") + std::string(e.text) + "\"";
        break;
      case EventKind::Error:
        out += "!";
        break;
      case EventKind::Eof:
        out += "EOF";
        if (!e.text.empty()) out += "(" + std::string(e.text) + ")";
        return out;
    }
  }
  return out + "...";
}

struct Case {
  const char* input;
  const char* expected;
};

TEST(XmlReader, EventsWithDefaultSettings) {
  const Case cases[] = {
      {"<a><b>x</b></a>", "<a><b>\"x\"</b></a>EOF"},
      // text trimmed of XML white space; white-space-only text dropped
      {"<a>\n  <b>  x y \t</b>\r\n</a>", "<a><b>\"x y\"</b></a>EOF"},
      {"<br/><br /><x a='1'/>", "<br/><br/><x/>EOF"},
      // references: the five entities, decimal and hexadecimal
      {"<p>&lt;&amp;&#65;&#x42;&#x0431;&quot;&apos;&gt;</p>", "<p>\"<&AB\xD0\xB1\"'>\"</p>EOF"},
      // unknown or broken references are kept as written, never dropped
      {"<p>a &nbsp; b &amp c & d</p>", "<p>~\"a &nbsp; b &amp c & d\"</p>EOF"},
      {"<p>&#0;&#xD800;&#1114112;&#99999999999999999999;&#x;&#;</p>",
       "<p>~\"&#0;&#xD800;&#1114112;&#99999999999999999999;&#x;&#;\"</p>EOF"},
      // an end tag that does not close the innermost element is an error and pops it
      {"<p>a<br>b</p></div>x", "<p>\"a\"<br>\"b\"!!\"x\"EOF"},
      {"</x>y", "!\"y\"EOF"},
      {"<a>x</a  >", "<a>\"x\"</a>EOF"},
      {"<a></>b</a>", "<a>!\"b\"</a>EOF"},
      // declarations, comments, processing instructions and CDATA are passed over
      {"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\"> <!ATTLIST x y CDATA '>'>]>"
       "<x><!-- <p>c</p> -->&e;<![CDATA[<raw>]]></x>",
       "<x>~\"&e;\"</x>EOF"},
      {"<!doctype html><html>t</html>", "<html>\"t\"</html>EOF"},
      // a '<' that starts no markup is text
      {"<p>a < b, 1<2 <= 3</p>", "<p>\"a < b, 1<2 <= 3\"</p>EOF"},
      {"x <", "\"x <\"EOF"},
      // items left unfinished at the end stop the reader
      {"<p>hi <b", "<p>\"hi\"EOF(unclosed tag)"},
      {"<p>hi</p><!-- never closed", "<p>\"hi\"</p>EOF(unclosed comment)"},
      {"<p><![CDATA[x", "<p>EOF(unclosed CDATA section)"},
      {"<!DOCTYPE x [ <!ENTITY a 'b'>", "EOF(unclosed declaration)"},
      {"<?pi", "EOF(unclosed processing instruction)"},
      {"<a href=\"x>y</a>", "EOF(unclosed tag)"},
      {"<p>x</p", "<p>\"x\"EOF(unclosed tag)"},
      // script and style contents are raw text up to their own end tag
      {"<script>if (a<b && c) s = \"</p>\";</script><p>y</p>",
       "<script>\"if (a<b && c) s = \"</p>\";\"</script><p>\"y\"</p>EOF"},
      {"<SCRIPT>a<b</script ><style>p>a{}</STYLE>",
       "<SCRIPT>\"a<b\"</SCRIPT><style>\"p>a{}\"</style>EOF"},
      {"<script>x</scripts></script>", "<script>\"x</scripts>\"</script>EOF"},
      {"<script>never closed <p>", "<script>\"never closed <p>\"EOF"},
      {"<script src=x/><p>y</p>", "<script/><p>\"y\"</p>EOF"},
      // a byte-order mark is not text
      {"\xEF\xBB\xBF<a>x</a>", "<a>\"x\"</a>EOF"},
      {"", "EOF"},
      {"just text", "\"just text\"EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.input), c.expected) << c.input;
}

TEST(XmlReader, HtmlSettings) {
  ReaderOptions html;
  html.html_void_elements = true;
  html.html_entities = true;
  html.trim_text = false;
  const Case cases[] = {
      // void elements never stay open, so the paragraph's end tag still matches
      {"<p>a<br>b<IMG src=x></p>", "<p>\"a\"<br/>\"b\"<IMG/></p>EOF"},
      {"<p>a<br></br>b</p>", "<p>\"a\"<br/>\"b\"</p>EOF"},
      // named references of HTML
      {"<p>&laquo;x&nbsp;y&raquo; &bogus;</p>",
       "<p>~\"\xC2\xABx\xC2\xA0y\xC2\xBB &bogus;\"</p>EOF"},
      // white space is delivered as it stands
      {"<p> a <b>b</b> </p>\n", "<p>\" a \"<b>\"b\"</b>\" \"</p>\"\n\"EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.input, html), c.expected) << c.input;
}

TEST(XmlReader, RawTextCanBeSwitchedOff) {
  ReaderOptions options;
  options.raw_text_script_style = false;
  EXPECT_EQ(events("<script>a<b>c</b></script>", options), "<script>\"a\"<b>\"c\"</b></script>EOF");
}

TEST(XmlReader, AttributesOfTheLastStartTag) {
  Reader reader(
      "<body name=\"notes\" x='1 &amp; 2 &q;' flag y=z name=\"other\" e = \"sp\">"
      "<i/></body>");
  ASSERT_EQ(reader.next().kind, EventKind::Start);
  EXPECT_EQ(reader.raw_attribute("name"), "notes");  // the first of a name wins
  EXPECT_EQ(reader.raw_attribute("x"), "1 &amp; 2 &q;");
  EXPECT_EQ(reader.attribute("x"), "1 & 2 &q;");
  EXPECT_EQ(reader.raw_attribute("flag"), "");
  EXPECT_EQ(reader.raw_attribute("y"), "z");
  EXPECT_EQ(reader.raw_attribute("e"), "sp");
  EXPECT_EQ(reader.raw_attribute("NAME"), std::nullopt);
  ASSERT_EQ(reader.next().kind, EventKind::Empty);
  EXPECT_TRUE(reader.attributes().empty());
  EXPECT_EQ(reader.depth(), 1u);
}

TEST(XmlReader, StaysAtEndOfInput) {
  Reader reader("<a>x");
  EXPECT_EQ(reader.next().kind, EventKind::Start);
  EXPECT_EQ(reader.next().kind, EventKind::Text);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.next().kind, EventKind::Eof);
  EXPECT_TRUE(reader.fatal_error().empty());
}

TEST(XmlReader, EntitiesNeverExpandBeyondTheInput) {
  // The classic entity bomb: declared entities are not read, so references stay as written.
  std::string bomb =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><lolz>&lol2;&ext;</lolz>";
  EXPECT_EQ(events(bomb), "<lolz>~\"&lol2;&ext;\"</lolz>EOF");
}

TEST(XmlReader, DeepNestingIsReadWithoutRecursion) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<d>";
  deep += "x";
  Reader reader(deep);
  std::size_t starts = 0;
  for (Event e = reader.next(); e.kind != EventKind::Eof; e = reader.next()) {
    if (e.kind == EventKind::Start) ++starts;
  }
  EXPECT_EQ(starts, 100000u);
}

TEST(ResolveReferences, ReportsWhetherEverythingWasKnown) {
  std::string out;
  EXPECT_TRUE(resolve_references("a&amp;b&#x1F600;", false, out));
  EXPECT_EQ(out, "a&b\xF0\x9F\x98\x80");
  out.clear();
  EXPECT_FALSE(resolve_references("&mdash;", false, out));
  EXPECT_EQ(out, "&mdash;");
  EXPECT_EQ(resolve_references("&mdash;&Eacute;&eacute;", true), "\xE2\x80\x94\xC3\x89\xC3\xA9");
  EXPECT_EQ(resolve_references("&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", true),
            "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;");
}

}  // namespace
}  // namespace zelt::xml
