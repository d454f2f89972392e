/*
 * Checks, as a body streams in, whether it stops where an Ogg or MP3 stream may stop. feed gathers
 * into pending_ just the header bytes wanted() asks for and hands them to step, which picks the
 * format from the first four bytes, then parses one Ogg page or MPEG frame header and sets skip_
 * to the body bytes it announces. whole() judges the state left after the last piece: an empty
 * pending_ and zero skip_ mean the bytes ended on a boundary. broken_ never clears once set.
 */
#include "tts/audio_ending.hpp"

#include <algorithm>
#include <array>

namespace zelt {

namespace {

constexpr std::size_t kOggHeader = 27;
constexpr std::size_t kMp3Header = 4;
constexpr std::size_t kId3v2Header = 10;
constexpr std::size_t kId3v1Tag = 128;
constexpr unsigned char kOggEndOfStream = 0x04;

unsigned byte(const std::string& s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

bool is_frame_sync(const std::string& s) {
  return s.size() >= 2 && byte(s, 0) == 0xFF && (byte(s, 1) & 0xE0) == 0xE0;
}

// The length of the MPEG audio frame whose header starts `s`; 0 when the header is not valid
// or its bitrate is free (no length to tell).
std::size_t mpeg_frame_length(const std::string& s) {
  static constexpr std::array<std::array<unsigned, 16>, 5> kKbps = {{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // v1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // v1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // v1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // v2 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // v2 II, III
  }};
  static constexpr std::array<unsigned, 3> kRate = {44100, 48000, 32000};
  const unsigned version = (byte(s, 1) >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const unsigned layer = (byte(s, 1) >> 1) & 3;    // 1: III, 2: II, 3: I
  const unsigned rate_index = (byte(s, 2) >> 2) & 3;
  const unsigned bitrate_index = byte(s, 2) >> 4;
  // A reserved version, layer 0 or rate index 3 gives 0, which step_mp3 takes as a bad header.
  if (version == 1 || layer == 0 || rate_index == 3) return 0;
  const bool v1 = version == 3;
  const unsigned row = v1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const unsigned long bps = kKbps[row][bitrate_index] * 1000ul;
  // MPEG-2 halves and MPEG-2.5 quarters the version-1 rates: rate index 0 gives 22050 or 11025 Hz.
  const unsigned long rate = kRate[rate_index] >> (v1 ? 0 : version == 2 ? 1 : 2);
  const unsigned padding = (byte(s, 2) >> 1) & 1;
  if (bps == 0) return 0;
  if (layer == 3) return (12 * bps / rate + padding) * 4;
  const unsigned long per_sample = (layer == 1 && !v1) ? 72 : 144;
  // 128000 bps at 44100 Hz gives 144*128000/44100 = 417 bytes, 418 with padding; layer III of
  // MPEG-2 and 2.5 uses 72 in place of 144.
  return per_sample * bps / rate + padding;
}

}  // namespace

// For Ogg, the 27-byte fixed header first, then that plus the segment count in its last byte: with
// 3 segments, 30. A stream opening with "ID3" wants a 10-byte tag header, otherwise a 4-byte frame
// header.
std::size_t AudioEndingCheck::wanted() const {
  switch (kind_) {
    case Kind::Unknown:
      return 4;
    case Kind::Ogg:
      return pending_.size() < kOggHeader ? kOggHeader
                                          : kOggHeader + byte(pending_, kOggHeader - 1);
    case Kind::Mp3:
      return start_ && pending_.starts_with("ID3") ? kId3v2Header : kMp3Header;
    default:
      return 0;
  }
}

void AudioEndingCheck::feed(std::string_view piece) {
  while (!piece.empty() && !broken_) {
    if (kind_ == Kind::Unchecked) return;
    if (skip_ > 0) {
      // skip_ may be larger than the piece; what is left of it carries into the next feed.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, piece.size()));
      skip_ -= n;
      piece.remove_prefix(n);
      continue;
    }
    if (kind_ == Kind::Mp3Tail) {
      broken_ = true;  // nothing follows the closing tag
      return;
    }
    const std::size_t want = wanted();
    // take never passes the header's end, so a header split across pieces is joined in pending_
    // and step sees exactly want bytes.
    const std::size_t take = std::min(want - pending_.size(), piece.size());
    pending_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (pending_.size() == want) step();
  }
}

void AudioEndingCheck::step() {
  if (kind_ == Kind::Unknown) {
    if (pending_.starts_with("OggS")) {
      kind_ = Kind::Ogg;
    } else if (pending_.starts_with("ID3") || is_frame_sync(pending_)) {
      kind_ = Kind::Mp3;
    } else {
      // Neither Ogg nor MP3: the rest is not looked into and whole() answers true.
      kind_ = Kind::Unchecked;
      pending_.clear();
      return;
    }
    // Ogg wants 27 bytes and an ID3v2 tag 10, so gathering resumes before any parsing.
    if (pending_.size() < wanted()) return;
  }
  if (kind_ == Kind::Ogg) {
    step_ogg();
  } else {
    step_mp3();
  }
}

void AudioEndingCheck::step_ogg() {
  // Every page must start with "OggS" and stream structure version 0; anything else means the
  // bytes are not on a page boundary.
  if (!pending_.starts_with("OggS") || byte(pending_, 4) != 0) {
    broken_ = true;
    return;
  }
  if (pending_.size() < wanted()) return;  // the segment table follows
  std::uint64_t body = 0;
  // The segment table's lacing values add up to the page body: 255, 255 and 10 give 520 bytes to
  // skip.
  for (std::size_t i = kOggHeader; i < pending_.size(); ++i) body += byte(pending_, i);
  // Each page overwrites this, so whole() sees only the final page's end-of-stream flag.
  last_ends_stream_ = (byte(pending_, 5) & kOggEndOfStream) != 0;
  ++units_;
  skip_ = body;
  pending_.clear();
}

void AudioEndingCheck::step_mp3() {
  if (start_ && pending_.starts_with("ID3")) {
    if (pending_.size() < kId3v2Header) return;
    std::uint64_t size = 0;
    // The ID3v2 size is syncsafe, seven bits per byte: bytes 00 00 02 01 give (2 << 7) | 1 = 257.
    for (std::size_t i = 6; i < kId3v2Header; ++i) size = (size << 7) | (byte(pending_, i) & 0x7F);
    const bool footer = (byte(pending_, 5) & 0x10) != 0;
    skip_ = size + (footer ? kId3v2Header : 0);
    start_ = false;
    pending_.clear();
    return;
  }
  start_ = false;
  // An ID3v1 tag counts only after a frame; its 128 bytes less the 4 already gathered, 124, are
  // skipped.
  if (pending_.starts_with("TAG") && units_ > 0) {
    kind_ = Kind::Mp3Tail;
    skip_ = kId3v1Tag - pending_.size();
    pending_.clear();
    return;
  }
  if (!is_frame_sync(pending_)) {
    broken_ = true;
    return;
  }
  const std::size_t length = mpeg_frame_length(pending_);
  if (length == 0) {
    // A free bitrate has no length to check against; a bad header is no frame.
    if ((byte(pending_, 2) >> 4) == 0) {
      kind_ = Kind::Unchecked;
    } else {
      broken_ = true;
    }
    pending_.clear();
    return;
  }
  // Keeps length - kMp3Header from wrapping below zero.
  if (length < kMp3Header) {
    broken_ = true;
    return;
  }
  ++units_;
  skip_ = length - kMp3Header;
  pending_.clear();
}

bool AudioEndingCheck::whole() const {
  if (broken_) return false;
  switch (kind_) {
    case Kind::Unknown:
      return false;
    case Kind::Unchecked:
      return true;
    case Kind::Ogg:
      // An empty body stays Unknown and is never whole; Ogg also needs at least one page.
      return pending_.empty() && skip_ == 0 && units_ > 0 && last_ends_stream_;
    case Kind::Mp3:
      return pending_.empty() && skip_ == 0 && units_ > 0;
    case Kind::Mp3Tail:
      return skip_ == 0;
  }
  return false;
}

}  // namespace zelt
