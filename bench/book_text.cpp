/*
 * Builds a seeded pseudo-prose book from fixed English or Russian word lists, then writes that one
 * book as Markdown, plain text, HTML, FictionBook XML and groff ms. make_book drives a splitmix64
 * generator through the sentence, paragraph and heading builders, so the text depends only on the
 * language and the word target. The five writers only read the finished chapter, section and
 * paragraph tree, in the same order. Every random draw shifts all later ones, so reordering or
 * adding picks changes the whole book for the same arguments.
 */
#include "book_text.hpp"

#include <cstdint>
#include <string_view>

namespace zelt::bench {
namespace {

// Every list must be non-empty, because Random::pick reduces modulo the list size. chapter, said
// and in_year are single phrases placed in chapter titles, Russian dialogue tags and year phrases.
struct Vocabulary {
  std::vector<std::string_view> determiners, adjectives, nouns, verbs, prepositions, joiners;
  std::string_view chapter, said, in_year;
};

// A function-local static built on first use and returned by reference, so every caller shares one
// instance.
const Vocabulary& english() {
  static const Vocabulary v{
      {"the", "a", "this", "that", "every", "one", "her", "his", "their", "our"},
      {"quiet",  "long",     "narrow",  "bright",   "old",     "heavy",   "distant", "small",
       "cold",   "patient",  "open",    "hidden",   "silver",  "careful", "broken",  "early",
       "late",   "gentle",   "strange", "grey",     "warm",    "empty",   "crowded", "wooden",
       "sudden", "familiar", "tired",   "northern", "ancient", "ordinary"},
      {"harbour", "window", "letter",   "road",    "garden",  "river",   "house",   "morning",
       "evening", "voice",  "lamp",     "station", "bridge",  "village", "teacher", "stranger",
       "clock",   "door",   "field",    "winter",  "book",    "table",   "ship",    "market",
       "mother",  "doctor", "question", "answer",  "silence", "city",    "forest",  "train",
       "wall",    "street", "story",    "light",   "shadow",  "journey", "promise", "memory"},
      {"watched",  "carried", "remembered", "crossed",    "opened",  "followed", "found",
       "left",     "reached", "described",  "kept",       "noticed", "closed",   "explained",
       "repaired", "wrote",   "read",       "waited for", "called",  "measured", "counted",
       "painted",  "heard",   "answered",   "forgot",     "sold",    "lit",      "visited"},
      {"near", "behind", "under", "across", "beyond", "beside", "after", "before", "without",
       "along"},
      {"and", "but", "while", "because", "so", "until", "although", "when"},
      "Chapter",
      "she said",
      "in"};
  return v;
}

// Same layout as english(), but the words are UTF-8 Cyrillic, which is why capitalized handles
// two-byte lead bytes.
const Vocabulary& russian() {
  static const Vocabulary v{
      {"этот", "тот", "каждый", "один", "её", "его", "их", "наш", "любой", "другой"},
      {"тихий",      "долгий",     "узкий",    "светлый",    "старый",     "тяжёлый",
       "далёкий",    "малый",      "холодный", "терпеливый", "открытый",   "скрытый",
       "серебряный", "осторожный", "ранний",   "поздний",    "мягкий",     "странный",
       "серый",      "тёплый",     "пустой",   "шумный",     "деревянный", "внезапный",
       "знакомый",   "усталый",    "северный", "древний",    "обычный",    "ясный"},
      {"гавань", "окно",  "письмо",  "дорога",  "сад",    "река",    "дом",      "утро",
       "вечер",  "голос", "лампа",   "станция", "мост",   "деревня", "учитель",  "незнакомец",
       "часы",   "дверь", "поле",    "зима",    "книга",  "стол",    "корабль",  "рынок",
       "мать",   "врач",  "вопрос",  "ответ",   "тишина", "город",   "лес",      "поезд",
       "стена",  "улица", "история", "свет",    "тень",   "путь",    "обещание", "память"},
      {"видел",   "нёс",     "вспомнил", "пересёк", "открыл",  "нашёл",    "оставил",
       "достиг",  "описал",  "хранил",   "заметил", "закрыл",  "объяснил", "починил",
       "написал", "прочёл",  "ждал",     "позвал",  "измерил", "считал",   "покрасил",
       "услышал", "ответил", "забыл",    "продал",  "зажёг",   "посетил",  "любил"},
      {"возле", "за", "под", "через", "после", "перед", "без", "вдоль", "около", "среди"},
      {"и", "но", "пока", "потому что", "поэтому", "когда", "хотя", "а"},
      "Глава",
      "сказала она",
      "в"};
  return v;
}

// splitmix64: small, fast and the same on every machine.
struct Random {
  // The whole generator state; the same starting value always yields the same sequence.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // n must be non-zero; for example, below(3) yields 0, 1 or 2.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // below(100) gives 0..99, so chance(70) is true for the 70 values 0..69, and chance(0) is never
  // true.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  std::string_view pick(const std::vector<std::string_view>& words) {
    return words[below(words.size())];
  }
};

// Upper-cases the first letter of ASCII or two-byte Cyrillic text.
std::string capitalized(std::string text) {
  // Also keeps the text[0] read below in range.
  if (text.empty()) return text;
  auto c = static_cast<unsigned char>(text[0]);
  if (c >= 'a' && c <= 'z') {
    text[0] = static_cast<char>(c - 32);
  } else if (text.size() > 1 && (c == 0xD0 || c == 0xD1)) {
    // а..п (D0 B0..D0 BF) -> А..П (D0 90..D0 9F); р..я (D1 80..D1 8F) -> Р..Я (D0 A0..D0 AF);
    // ё (D1 91) -> Ё (D0 81).
    auto d = static_cast<unsigned char>(text[1]);
    if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {
      text[1] = static_cast<char>(d - 0x20);
    } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {
      // Upper-case Р..Я sit under lead byte D0, so both bytes change.
      text[0] = static_cast<char>(0xD0);
      text[1] = static_cast<char>(d + 0x20);
    } else if (c == 0xD1 && d == 0x91) {
      text[0] = static_cast<char>(0xD0);
      text[1] = static_cast<char>(0x81);
    }
  }
  // A first character that is already upper case, or is not a letter, comes back unchanged.
  return text;
}

// Counts runs of bytes separated by ASCII spaces only, so "a  b" gives 2, and a lone em dash
// between spaces counts as a word.
std::size_t count_words(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (char c : text) {
    bool space = c == ' ';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

// Appends one clause without a leading or trailing space, so callers supply separators. Each
// optional part costs a draw whether or not it appears, and picks draw again, so the number of
// draws per clause varies.
void append_clause(std::string& out, const Vocabulary& v, Random& r) {
  if (v.determiners.size() && r.chance(70)) (out += r.pick(v.determiners)) += ' ';
  if (r.chance(60)) (out += r.pick(v.adjectives)) += ' ';
  (out += r.pick(v.nouns)) += ' ';
  out += r.pick(v.verbs);
  out += ' ';
  if (r.chance(50)) (out += r.pick(v.determiners)) += ' ';
  if (r.chance(40)) (out += r.pick(v.adjectives)) += ' ';
  out += r.pick(v.nouns);
  if (r.chance(45)) {
    ((out += ' ') += r.pick(v.prepositions)) += ' ';
    if (r.chance(60)) (out += r.pick(v.determiners)) += ' ';
    out += r.pick(v.nouns);
  }
  // Eight percent of clauses end with in_year and a year from 1800 to 2019, since below(220) gives
  // 0..219.
  if (r.chance(8)) out += " " + std::string(v.in_year) + " " + std::to_string(1800 + r.below(220));
}

// Joins one to three clauses with a comma and a joiner, then capitalizes the first letter. kEnds
// holds "." six times, so 6 sentences in 9 end in a period and 1 in 9 each in "?", "!" or "...".
std::string sentence(const Vocabulary& v, Random& r) {
  std::string s;
  std::size_t clauses = 1 + r.below(3);
  for (std::size_t i = 0; i < clauses; ++i) {
    if (i > 0) ((s += ", ") += r.pick(v.joiners)) += ' ';
    append_clause(s, v, r);
  }
  static const char* const kEnds[] = {".", ".", ".", ".", ".", ".", "?", "!", "..."};
  return capitalized(std::move(s)) + kEnds[r.below(9)];
}

std::string paragraph(const Vocabulary& v, Random& r, bool russian_dialogue) {
  std::string p;
  if (russian_dialogue) {
    // Russian dialogue: a line opened by an em dash, the speaker after a second dash.
    p = "— " + sentence(v, r);
    // Only a final "." is removed, so a "?" or "!" stays before the dialogue comma.
    if (p.back() == '.') p.pop_back();
    p += ", — " + std::string(v.said) + ". " + sentence(v, r);
    return p;
  }
  // 3 + below(6) gives three to eight sentences.
  std::size_t sentences = 3 + r.below(6);
  for (std::size_t i = 0; i < sentences; ++i) {
    if (i > 0) p += ' ';
    p += sentence(v, r);
  }
  return p;
}

std::string heading_words(const Vocabulary& v, Random& r) {
  return capitalized(std::string(r.pick(v.adjectives)) + " " + std::string(r.pick(v.nouns)));
}

// Escapes the characters that matter in element text and in double-quoted attributes; every
// attribute written here is double-quoted. The reserve covers the usual case where nothing needs
// escaping.
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Chapters get up to six sections of 10 to 17 paragraphs. The word check runs only between
// sections, so the book overshoots the target by up to one section. Any lang other than "ru" uses
// English words, but lang is stored as given. For example, words = 0 gives no chapters, and words
// = 10 gives one chapter with one full section.
Book make_book(const std::string& lang, std::size_t words) {
  const bool ru = lang == "ru";
  const Vocabulary& v = ru ? russian() : english();
  // A fixed seed per language is what makes equal arguments give an equal book.
  Random r{ru ? 0x5255u : 0x454eu};
  Book book;
  book.lang = lang;
  book.title = ru ? "Долгая книга для чтения вслух" : "A Long Book for Reading Aloud";
  book.author_first = ru ? "Марта" : "Marta";
  book.author_last = ru ? "Велина" : "Velin";
  std::size_t total = 0;
  while (total < words) {
    BookChapter chapter;
    std::size_t number = book.chapters.size() + 1;
    chapter.title =
        std::string(v.chapter) + " " + std::to_string(number) + ". " + heading_words(v, r);
    for (std::size_t s = 0; s < 6 && total < words; ++s) {
      BookSection section;
      section.title =
          std::to_string(number) + "." + std::to_string(s + 1) + " " + heading_words(v, r);
      std::size_t paragraphs = 10 + r.below(8);
      for (std::size_t p = 0; p < paragraphs; ++p) {
        BookParagraph para;
        // quote is drawn first, and the dialogue chance is drawn only for Russian non-quote
        // paragraphs because && short-circuits. Swapping these changes every later draw.
        para.quote = r.chance(6);
        para.text = paragraph(v, r, ru && !para.quote && r.chance(15));
        total += count_words(para.text);
        section.paragraphs.push_back(std::move(para));
      }
      chapter.sections.push_back(std::move(section));
    }
    book.chapters.push_back(std::move(chapter));
  }
  return book;
}

// YAML front matter, then "#" chapters and "##" sections. Values go in unescaped; the generated
// titles and names contain no double quote.
std::string book_markdown(const Book& book) {
  std::string out = "---\ntitle: \"" + book.title + "\"\nauthor: \"" + book.author() +
                    "\"\nlang: " + book.lang + "\n---\n\n";
  for (const BookChapter& chapter : book.chapters) {
    out += "# " + chapter.title + "\n\n";
    for (const BookSection& section : chapter.sections) {
      out += "## " + section.title + "\n\n";
      for (const BookParagraph& p : section.paragraphs)
        out += (p.quote ? "> " : "") + p.text + "\n\n";
    }
  }
  return out;
}

// Quotes are marked only by a four-space indent, and each chapter ends with one extra blank line.
std::string book_plain_text(const Book& book) {
  std::string out = book.title + "\n" + book.author() + "\n\n\n";
  for (const BookChapter& chapter : book.chapters) {
    out += chapter.title + "\n\n";
    for (const BookSection& section : chapter.sections) {
      out += section.title + "\n\n";
      for (const BookParagraph& p : section.paragraphs)
        out += (p.quote ? "    " : "") + p.text + "\n\n";
    }
    out += "\n";
  }
  return out;
}

// All book text passes through xml_escaped, while lang is inserted as given. The title is h1,
// chapters h2, sections h3, and quotes blockquote.
std::string book_html(const Book& book) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"" + book.lang +
                    "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml_escaped(book.title) +
                    "</title>\n<meta name=\"author\" content=\"" + xml_escaped(book.author()) +
                    "\">\n</head>\n<body>\n<h1>" + xml_escaped(book.title) +
                    "</h1>\n<p class=\"author\">" + xml_escaped(book.author()) + "</p>\n";
  for (const BookChapter& chapter : book.chapters) {
    out += "<h2>" + xml_escaped(chapter.title) + "</h2>\n";
    for (const BookSection& section : chapter.sections) {
      out += "<h3>" + xml_escaped(section.title) + "</h3>\n";
      for (const BookParagraph& p : section.paragraphs) {
        out += p.quote ? "<blockquote><p>" + xml_escaped(p.text) + "</p></blockquote>\n"
                       : "<p>" + xml_escaped(p.text) + "</p>\n";
      }
    }
  }
  return out + "</body>\n</html>\n";
}

// Each chapter is an outer section and each book section an inner one, each opened by a title.
// Quotes become cite, and the document id is built from lang.
std::string book_fb2(const Book& book) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
      "xmlns:l=\"http://www.w3.org/1999/xlink\">\n<description>\n<title-info>\n"
      "<genre>prose_contemporary</genre>\n<author><first-name>" +
      xml_escaped(book.author_first) + "</first-name><last-name>" + xml_escaped(book.author_last) +
      "</last-name></author>\n<book-title>" + xml_escaped(book.title) + "</book-title>\n<lang>" +
      book.lang + "</lang>\n</title-info>\n<document-info><id>zelt-bench-" + book.lang +
      "</id><version>1.0</version></document-info>\n</description>\n<body>\n<title><p>" +
      xml_escaped(book.title) + "</p></title>\n";
  for (const BookChapter& chapter : book.chapters) {
    out += "<section>\n<title><p>" + xml_escaped(chapter.title) + "</p></title>\n";
    for (const BookSection& section : chapter.sections) {
      out += "<section>\n<title><p>" + xml_escaped(section.title) + "</p></title>\n";
      for (const BookParagraph& p : section.paragraphs) {
        out += p.quote ? "<cite><p>" + xml_escaped(p.text) + "</p></cite>\n"
                       : "<p>" + xml_escaped(p.text) + "</p>\n";
      }
      out += "</section>\n";
    }
    out += "</section>\n";
  }
  return out + "</body>\n</FictionBook>\n";
}

// .bp starts each chapter on a new page. .SH 1 and .SH 2 give chapter and section headings, .QP an
// indented quotation and .PP a plain paragraph.
std::string book_groff_ms(const Book& book) {
  // ms prints the LH/CH/RH strings on top of every page but the first and the LF/CF/RF strings
  // at the foot; "%" stands for the page number. Lines of text never start with "." or "'".
  std::string out = ".ds LH " + book.title + "\n.ds CH\n.ds RH " + book.author() +
                    "\n.ds LF\n.ds CF \\- % \\-\n.ds RF\n.TL\n" + book.title + "\n.AU\n" +
                    book.author() + "\n";
  for (const BookChapter& chapter : book.chapters) {
    out += ".bp\n.SH 1\n" + chapter.title + "\n";
    for (const BookSection& section : chapter.sections) {
      out += ".SH 2\n" + section.title + "\n";
      for (const BookParagraph& p : section.paragraphs) {
        out += p.quote ? ".QP\n" : ".PP\n";
        out += p.text + "\n";
      }
    }
  }
  return out;
}

}  // namespace zelt::bench
