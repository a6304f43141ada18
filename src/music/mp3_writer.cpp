// MP3 encoding on libmp3lame; see mp3_writer.h.
#include "music/mp3_writer.h"

#include <lame/lame.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/constants.h"

namespace {

// Frames handed to the encoder per call: about 0.37 s, small enough to keep the
// output buffer modest and to report progress in useful steps.
constexpr size_t kChunkFrames = 16384;
// LAME's own bound for one call's output: 1.25 * samples + 7200 bytes.
constexpr size_t kChunkOutBytes = kChunkFrames * 5 / 4 + 7200;

void SetError(std::string* error, const char* path, const char* what) {
  if (error) *error = std::string(path) + ": " + what;
}

struct LameHandle {
  lame_global_flags* flags = lame_init();
  ~LameHandle() {
    if (flags) lame_close(flags);
  }
};

}  // namespace

bool WriteMp3(const char* path, const int16_t* interleaved, size_t frames, int bitrateKbps,
              std::string* error) {
  if (bitrateKbps < 32 || bitrateKbps > 320) {
    SetError(error, path, "bit rate must be 32..320 kbit/s");
    return false;
  }
  if (frames > 0 && !interleaved) {
    SetError(error, path, "no samples given");
    return false;
  }
  LameHandle lame;
  if (!lame.flags) {
    SetError(error, path, "cannot start the MP3 encoder");
    return false;
  }
  lame_set_in_samplerate(lame.flags, kSampleRate);
  lame_set_out_samplerate(lame.flags, kSampleRate);
  lame_set_num_channels(lame.flags, 2);
  lame_set_mode(lame.flags, JOINT_STEREO);
  lame_set_VBR(lame.flags, vbr_off);
  lame_set_brate(lame.flags, bitrateKbps);
  lame_set_quality(lame.flags, 5);      // LAME's default speed/quality balance
  lame_set_bWriteVbrTag(lame.flags, 1);  // info frame: lets decoders trim delay and padding
  if (lame_init_params(lame.flags) < 0) {
    SetError(error, path, "the MP3 encoder refused its settings");
    return false;
  }

  FILE* file = std::fopen(path, "wb");
  if (!file) {
    SetError(error, path, std::strerror(errno));
    return false;
  }
  std::vector<unsigned char> out(kChunkOutBytes);
  bool ok = true;
  auto put = [&](int bytes) {
    if (bytes < 0) {
      SetError(error, path, "the MP3 encoder failed");
      ok = false;
    } else if (bytes > 0 && std::fwrite(out.data(), 1, size_t(bytes), file) != size_t(bytes)) {
      SetError(error, path, std::strerror(errno));
      ok = false;
    }
  };
  for (size_t done = 0; ok && done < frames; done += kChunkFrames) {
    size_t n = frames - done < kChunkFrames ? frames - done : kChunkFrames;
    // lame_encode_buffer_interleaved takes a non-const pointer but only reads it.
    short* in = const_cast<short*>(reinterpret_cast<const short*>(interleaved + done * 2));
    put(lame_encode_buffer_interleaved(lame.flags, in, int(n), out.data(), int(out.size())));
  }
  if (ok) put(lame_encode_flush(lame.flags, out.data(), int(out.size())));
  if (ok) {
    // Rewrite the first frame with the finished info tag (delay, padding, length).
    size_t tagBytes = lame_get_lametag_frame(lame.flags, out.data(), out.size());
    if (tagBytes > 0 && (std::fseek(file, 0, SEEK_SET) != 0 ||
                         std::fwrite(out.data(), 1, tagBytes, file) != tagBytes)) {
      SetError(error, path, std::strerror(errno));
      ok = false;
    }
  }
  if (std::fclose(file) != 0 && ok) {
    SetError(error, path, std::strerror(errno));
    ok = false;
  }
  if (!ok) std::remove(path);
  return ok;
}
