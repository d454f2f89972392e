#pragma once
// The last step before a text becomes a chunk: one-line white space, cutting what the user does
// not want spoken (addresses) and what is never spoken (bullets, image placeholders), each cut
// kept as an Omitted span, and the footnote and bare-number skip rules.

#include <cstdint>
#include <string_view>
#include <vector>

#include "chunker/chunk.hpp"
#include "state/skip_config.hpp"
#include "util/regex.hpp"

namespace zelt {

// The alternation of web address (group `url`), e-mail address (group `email`), U+FFFC and
// bullet (group `bullet`) parts that the `urls` and `emails` switches select. Compiled once per
// process on first use and shared between threads.
const Regex& chunker_token_regex(bool urls, bool emails);
// Whether the text holds a web or an e-mail address, as the cut of addresses finds them whatever
// the switches say: what a heading, spoken uncut, must not hold.
bool holds_address(std::string_view text);
// A run of seven or more digits standing alone.
const Regex& chunker_digit_run_regex();

// Cleans a packed chunk text and appends it as a body chunk, or appends nothing when nothing is
// left. Reads the `urls`, `emails`, `footnotes` and `numbers` switches. `valid_utf8`: the
// caller has checked the text, so it is not checked again.
void push_text_chunk(std::vector<Chunk>& chunks, std::string_view text, const SkipConfig& skip,
                     bool valid_utf8 = false);

// Appends a quotation, code or table block as one chunk with its text trimmed only (line
// breaks inside stay); nothing when the text is white space only. A block over twice `max_len`
// characters (0: no limit) becomes several chunks of at most `max_len`, cut at line breaks or
// spaces where it has them.
void push_block_chunk(std::vector<Chunk>& chunks, std::string_view text, bool skip,
                      std::size_t max_len = 0);

// Appends a heading chunk with its text trimmed and its level brought into 1..6; headings are
// never cleaned and never skipped. Nothing when the text is white space only. Cut like a block
// when over twice `max_len`, each piece a heading of that level.
void push_heading_chunk(std::vector<Chunk>& chunks, std::string_view text, std::uint8_t level,
                        std::size_t max_len = 0);

}  // namespace zelt
