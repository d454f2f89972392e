/*
 * Turns mono 16-bit PCM into Ogg Opus or MP3 bytes held in memory. The Opus path gives libopusenc
 * callbacks that append each page to the output string. The MP3 path encodes into a buffer sized
 * up front, flushes it, then trims it. unique_ptr deleters release each library object on every
 * return path.
 */
#include <lame/lame.h>
#include <opus/opusenc.h>

#include <memory>

#include "speech.hpp"

namespace devsvc {
namespace {

int append_bytes(void* user_data, const unsigned char* data, opus_int32 length) {
  static_cast<std::string*>(user_data)->append(reinterpret_cast<const char*>(data),
                                               static_cast<std::size_t>(length));
  // Returning zero tells libopusenc the write succeeded.
  return 0;
}

// The output is a string, so there is nothing to close.
int close_nothing(void*) {
  return 0;
}

struct CommentsDeleter {
  void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};
struct EncoderDeleter {
  void operator()(OggOpusEnc* e) const { ope_encoder_destroy(e); }
};
struct LameDeleter {
  void operator()(lame_global_flags* g) const { lame_close(g); }
};

}  // namespace

std::expected<std::string, std::string> encode_ogg_opus(const Pcm& pcm) {
  std::string out;
  std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
  if (!comments) return std::unexpected("opus encoder unavailable");
  const OpusEncCallbacks callbacks{append_bytes, close_nothing};
  int error = 0;
  // One channel with mapping family 0 is the plain mono layout, and pcm.rate is passed as the
  // input rate.
  std::unique_ptr<OggOpusEnc, EncoderDeleter> encoder(
      ope_encoder_create_callbacks(&callbacks, &out, comments.get(), pcm.rate, 1, 0, &error));
  if (!encoder || error != OPE_OK) return std::unexpected("opus encoder unavailable");
  ope_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(32000));
  // With one channel, the per-channel sample count equals the vector size; drain then writes the
  // final pages.
  if (ope_encoder_write(encoder.get(), pcm.samples.data(), static_cast<int>(pcm.samples.size())) !=
          OPE_OK ||
      ope_encoder_drain(encoder.get()) != OPE_OK) {
    return std::unexpected("opus encoding failed");
  }
  return out;
}

std::expected<std::string, std::string> encode_mp3(const Pcm& pcm) {
  std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
  if (!lame) return std::unexpected("mp3 encoder unavailable");
  lame_set_in_samplerate(lame.get(), pcm.rate);
  lame_set_num_channels(lame.get(), 1);
  lame_set_mode(lame.get(), MONO);
  lame_set_VBR(lame.get(), vbr_default);
  lame_set_VBR_quality(lame.get(), 5);
  lame_set_bWriteVbrTag(lame.get(), 1);
  lame_set_write_id3tag_automatic(lame.get(), 0);
  if (lame_init_params(lame.get()) < 0) return std::unexpected("mp3 encoder unavailable");

  const std::size_t count = pcm.samples.size();
  // The buffer is sized for LAME's worst case of 1.25 times the sample count plus 7200 bytes, so
  // 16000 samples reserve 27200 bytes.
  std::string out(count * 5 / 4 + 7200, '\0');
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  short* samples = const_cast<short*>(pcm.samples.data());
  // The input is mono, so the same samples are passed as both the left and right channels.
  const int written = lame_encode_buffer(lame.get(), samples, samples, static_cast<int>(count),
                                         buffer, static_cast<int>(out.size()));
  if (written < 0) return std::unexpected("mp3 encoding failed");
  // The flush writes into the space left after the encoded frames.
  const int flushed =
      lame_encode_flush(lame.get(), buffer + written, static_cast<int>(out.size()) - written);
  if (flushed < 0) return std::unexpected("mp3 encoding failed");
  out.resize(static_cast<std::size_t>(written + flushed));
  // The first frame was left blank for the tag, which only knows the length once all is encoded.
  unsigned char tag[2880];
  const std::size_t tag_size = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
  // The tag is copied over the start only if it fits both buffers; otherwise the blank frame
  // stays.
  if (tag_size > 0 && tag_size <= sizeof tag && tag_size <= out.size()) {
    std::copy(tag, tag + tag_size, out.begin());
  }
  return out;
}

}  // namespace devsvc
