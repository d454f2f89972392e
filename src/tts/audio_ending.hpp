#pragma once
// Whether a speech body ends where its format says a stream ends. A reply cut short without a
// length arrives as a "complete" body; cached as it is, it would play its first half for ever.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelt {

// Fed the body piece by piece as it arrives; keeps at most a page or frame header.
class AudioEndingCheck {
 public:
  void feed(std::string_view piece);

  // True when the bytes fed so far are whole: an Ogg stream made of whole pages whose last page
  // ends the stream; an MP3 stream (after an optional ID3v2 tag) made of whole frames, perhaps
  // followed by a 128-byte ID3v1 tag. Other formats are not looked into; too few bytes to
  // tell the format are not whole.
  bool whole() const;

 private:
  enum class Kind { Unknown, Ogg, Mp3, Mp3Tail, Unchecked };
  std::size_t wanted() const;
  void step();
  void step_ogg();
  void step_mp3();

  Kind kind_ = Kind::Unknown;
  std::string pending_;      // the header being gathered
  std::uint64_t skip_ = 0;   // body bytes of the current page or frame still to come
  std::uint64_t units_ = 0;  // whole pages or frames seen
  bool broken_ = false;
  bool start_ = true;  // nothing of the stream's body consumed yet (an ID3v2 tag may come)
  bool last_ends_stream_ = false;
};

}  // namespace zelt
