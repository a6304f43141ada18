// Whole-file decoding to 16-bit 44.1 kHz stereo; see soundtrack_decode.h.
#include "music/soundtrack_decode.h"

#include <SDL.h>
#include <mpg123.h>
#if QUORVELLE_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif
#if QUORVELLE_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/constants.h"

namespace {

// Frames decoded per library call.
constexpr size_t kChunkFrames = 8192;
// Silence fed to the resampler past the end of a sound; SDL keeps back at most
// its filter length (a few hundred frames) of input.
constexpr size_t kResamplePadFrames = 4096;
#if QUORVELLE_HAVE_OPENMPT
// Largest module file read into memory (the biggest known modules are tens of MB).
constexpr long kMaxModuleBytes = 256L << 20;
#endif

bool SetError(std::string* error, const char* path, const std::string& what) {
  if (error) *error = std::string(path) + ": " + what;
  return false;
}

// Appends `frames` frames of `channels` interleaved samples as stereo: mono is
// doubled, channels past the second are dropped.
void AppendAsStereo(std::vector<int16_t>* out, const int16_t* in, size_t frames, int channels) {
  size_t base = out->size();
  out->resize(base + frames * 2);
  int16_t* dst = out->data() + base;
  int right = channels > 1 ? 1 : 0;
  for (size_t i = 0; i < frames; ++i) {
    dst[2 * i] = in[i * channels];
    dst[2 * i + 1] = in[i * channels + right];
  }
}

// Converts stereo PCM at `rate` to 44100 Hz in place, with SDL's resampler.
bool Resample(std::vector<int16_t>* pcm, int rate, const char* path, std::string* error) {
  if (rate == kSampleRate) return true;
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, rate, AUDIO_S16SYS, 2, kSampleRate);
  if (!stream) return SetError(error, path, std::string("cannot resample: ") + SDL_GetError());
  // The converted length, to the nearest frame, keeps the duration exact.
  const size_t inFrames = pcm->size() / 2;
  const size_t outFrames = size_t((uint64_t(inFrames) * kSampleRate + uint64_t(rate) / 2) / uint64_t(rate));
  // SDL's resampler holds back the last stretch of its input even when flushed:
  // feed it silence past the end and cut the output to length.
  pcm->resize(pcm->size() + 2 * kResamplePadFrames, 0);
  std::vector<int16_t> out;
  out.reserve(outFrames * 2 + 2 * kResamplePadFrames * 2);
  bool ok = SDL_AudioStreamPut(stream, pcm->data(), int(pcm->size() * sizeof(int16_t))) == 0 &&
            SDL_AudioStreamFlush(stream) == 0;
  std::vector<int16_t> chunk(kChunkFrames * 2);
  while (ok) {
    int got = SDL_AudioStreamGet(stream, chunk.data(), int(chunk.size() * sizeof(int16_t)));
    if (got < 0) ok = false;
    if (got <= 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got / int(sizeof(int16_t)));
  }
  SDL_FreeAudioStream(stream);
  if (!ok) return SetError(error, path, std::string("cannot resample: ") + SDL_GetError());
  out.resize(outFrames * 2, 0);
  pcm->swap(out);
  return true;
}

bool Finish(std::vector<int16_t>* pcm, int rate, const char* path, std::string* error) {
  if (!Resample(pcm, rate, path, error)) return false;
  if (pcm->empty()) return SetError(error, path, "contains no sound");
  if (pcm->size() / 2 > kMaxSoundFrames) return SetError(error, path, "is too long to play");
  return true;
}

// An MP3 (or MP2/MP1) file: starts with an ID3v2 tag or an MPEG frame sync.
bool LooksLikeMpeg(const char* path) {
  unsigned char head[3] = {0, 0, 0};
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got < 3) return false;
  if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
  return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

using MpegHandle = std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)>;

// A decoder as every MPEG decode here sets it: gapless, quiet, 16-bit mono or
// stereo at any rate the library offers. Null on failure, with its code in *err.
MpegHandle NewMpegHandle(int* err) {
  MpegHandle mh(mpg123_new(nullptr, err), mpg123_delete);
  if (!mh) return mh;
  mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(mh.get());
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return mh;
}

bool DecodeMpg123(const char* path, std::vector<int16_t>* out, std::string* error) {
  int err = MPG123_OK;
  MpegHandle mh = NewMpegHandle(&err);
  if (!mh) return SetError(error, path, std::string("MPEG decoder: ") + mpg123_plain_strerror(err));
  if (mpg123_open(mh.get(), path) != MPG123_OK)
    return SetError(error, path, std::string("MPEG decoder: ") + mpg123_strerror(mh.get()));
  long rate = 0;
  int channels = 0, encoding = 0;
  std::vector<int16_t> chunk(kChunkFrames * 2);
  out->clear();
  for (;;) {
    size_t bytes = 0;
    int rc = mpg123_read(mh.get(), chunk.data(), chunk.size() * sizeof(int16_t), &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0;
      mpg123_getformat(mh.get(), &newRate, &newChannels, &encoding);
      if (channels != 0 && (newRate != rate || newChannels != channels))
        return SetError(error, path, "changes its sample format midway");
      rate = newRate;
      channels = newChannels;
    }
    if (bytes > 0 && channels > 0)
      AppendAsStereo(out, chunk.data(), bytes / sizeof(int16_t) / size_t(channels), channels);
    if (out->size() / 2 > kMaxSoundFrames) return SetError(error, path, "is too long to play");
    if (rc == MPG123_DONE) break;
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
      return SetError(error, path, std::string("MPEG decoder: ") + mpg123_strerror(mh.get()));
  }
  if (channels == 0) return SetError(error, path, "is not an MPEG audio file");
  return Finish(out, int(rate), path, error);
}

// The web edition has no libsndfile: there a stream is MPEG audio or nothing.
#if !QUORVELLE_HAVE_SNDFILE
bool DecodeSndfile(const char* path, std::vector<int16_t>*, std::string* error) {
  return SetError(error, path, "is not MPEG audio, the one sound format of this build");
}
#else
bool DecodeSndfile(const char* path, std::vector<int16_t>* out, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) return SetError(error, path, sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 768000) {
    sf_close(file);
    return SetError(error, path, "has an unusable sample format");
  }
  std::vector<int16_t> chunk(kChunkFrames * size_t(info.channels));
  out->clear();
  for (;;) {
    sf_count_t got = sf_readf_short(file, chunk.data(), sf_count_t(kChunkFrames));
    if (got <= 0) break;
    AppendAsStereo(out, chunk.data(), size_t(got), info.channels);
    if (out->size() / 2 > kMaxSoundFrames) {
      sf_close(file);
      return SetError(error, path, "is too long to play");
    }
  }
  int rc = sf_error(file);
  std::string reason = rc ? sf_strerror(file) : "";
  sf_close(file);
  if (rc) return SetError(error, path, reason);
  return Finish(out, info.samplerate, path, error);
}
#endif

#if QUORVELLE_HAVE_OPENMPT
bool ReadWholeFile(const char* path, std::vector<char>* bytes, std::string* error) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return SetError(error, path, std::strerror(errno));
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && size <= kMaxModuleBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(size_t(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  if (!ok) return SetError(error, path, size > kMaxModuleBytes ? "is too big" : "cannot be read");
  return true;
}
#endif

}  // namespace

bool DecodeStreamFile(const char* path, std::vector<int16_t>* out, std::string* error) {
  if (!path || !out) return SetError(error, path ? path : "(no name)", "nothing to decode");
  if (LooksLikeMpeg(path)) return DecodeMpg123(path, out, error);
  std::string sndfileError;
  if (DecodeSndfile(path, out, &sndfileError)) return true;
  // MPEG audio behind some leading junk is still worth a try.
  if (DecodeMpg123(path, out, nullptr)) return true;
  out->clear();
  return SetError(error, path, sndfileError.substr(std::strlen(path) + 2));
}

bool DecodeModuleFile(const char* path, std::vector<int16_t>* out, std::string* error) {
  if (!path || !out) return SetError(error, path ? path : "(no name)", "nothing to decode");
#if !QUORVELLE_HAVE_OPENMPT
  // The web edition has no libopenmpt.
  out->clear();
  return SetError(error, path, "tracker modules are not played in this build");
#else
  std::vector<char> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  int err = OPENMPT_ERROR_OK;
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, &err, nullptr, nullptr);
  if (!mod) return SetError(error, path, "is not a tracker module");
  openmpt_module_set_repeat_count(mod, 0);  // the song once through; looping is the player's
  std::vector<int16_t> chunk(kChunkFrames * 2);
  out->clear();
  bool tooLong = false;
  for (;;) {
    size_t got =
        openmpt_module_read_interleaved_stereo(mod, kSampleRate, kChunkFrames, chunk.data());
    if (got == 0) break;
    out->insert(out->end(), chunk.begin(), chunk.begin() + got * 2);
    if (out->size() / 2 > kMaxSoundFrames) {
      tooLong = true;
      break;
    }
  }
  openmpt_module_destroy(mod);
  if (tooLong) return SetError(error, path, "is too long to play");
  return Finish(out, kSampleRate, path, error);
#endif
}

struct StreamDecoder::Mpeg {
  MpegHandle handle{nullptr, mpg123_delete};
  int channels = 0;
  bool failed = false;  // past a failure midway: silence
};

StreamDecoder::StreamDecoder() = default;
StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::Open(const char* path, std::string* error) {
  mpeg_.reset();
  whole_.clear();
  pending_.clear();
  frames_ = decoded_ = 0;
  path_ = path ? path : "(no name)";
  auto decodeWhole = [&] {
    mpeg_.reset();
    if (!DecodeStreamFile(path, &whole_, error)) return false;
    frames_ = whole_.size() / 2;
    return true;
  };
  if (!path || !LooksLikeMpeg(path)) return decodeWhole();

  auto mpeg = std::make_unique<Mpeg>();
  int err = MPG123_OK;
  mpeg->handle = NewMpegHandle(&err);  // DecodeMpg123's settings, so the frames are its frames
  mpg123_handle* mh = mpeg->handle.get();
  if (!mh) return decodeWhole();
  long rate = 0;
  int encoding = 0;
  if (mpg123_open(mh, path) != MPG123_OK || mpg123_scan(mh) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &mpeg->channels, &encoding) != MPG123_OK)
    return decodeWhole();  // its error, whatever it is, is DecodeStreamFile's to name
  const off_t length = mpg123_length(mh);
  // Another rate goes through the resampler, which wants the whole sound.
  if (rate != kSampleRate || mpeg->channels < 1 || length <= 0 || uint64_t(length) > kMaxSoundFrames)
    return decodeWhole();
  frames_ = uint64_t(length);
  mpeg_ = std::move(mpeg);
  return true;
}

bool StreamDecoder::Next(size_t maxFrames, std::vector<int16_t>* out, std::string* error) {
  const size_t want = size_t(std::min<uint64_t>(maxFrames, frames_ - decoded_));
  if (want == 0) return true;
  if (!mpeg_) {
    out->insert(out->end(), whole_.begin() + ptrdiff_t(2 * decoded_), whole_.begin() + ptrdiff_t(2 * (decoded_ + want)));
    decoded_ += want;
    if (Done()) std::vector<int16_t>().swap(whole_);
    return true;
  }
  bool ok = true;
  std::vector<int16_t> chunk(kChunkFrames * 2);
  while (!mpeg_->failed && pending_.size() / 2 < want) {
    size_t bytes = 0;
    const int rc = mpg123_read(mpeg_->handle.get(), chunk.data(), chunk.size() * sizeof(int16_t), &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mpeg_->handle.get(), &rate, &channels, &encoding);
      if (rate != kSampleRate || channels != mpeg_->channels) {
        mpeg_->failed = true;
        ok = SetError(error, path_.c_str(), "changes its sample format midway");
        break;
      }
    }
    if (bytes > 0)
      AppendAsStereo(&pending_, chunk.data(), bytes / sizeof(int16_t) / size_t(mpeg_->channels), mpeg_->channels);
    if (rc == MPG123_DONE) {
      mpeg_->failed = true;  // nothing more to read: the rest (if any) is silence
      break;
    }
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
      mpeg_->failed = true;
      ok = SetError(error, path_.c_str(), std::string("MPEG decoder: ") + mpg123_strerror(mpeg_->handle.get()));
      break;
    }
  }
  // Past the decoder's end (or a failure), silence up to the length the scan found.
  if (pending_.size() / 2 < want) pending_.resize(2 * want, 0);
  out->insert(out->end(), pending_.begin(), pending_.begin() + ptrdiff_t(2 * want));
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(2 * want));
  decoded_ += want;
  if (Done()) {
    mpeg_.reset();
    std::vector<int16_t>().swap(pending_);
  }
  return ok;
}

bool DecodeSoundtrack(const char* path, std::vector<int16_t>* out, std::string* error) {
  std::string streamError;
  if (DecodeStreamFile(path, out, &streamError)) return true;
  if (DecodeModuleFile(path, out, nullptr)) return true;
  if (out) out->clear();
  if (error) *error = streamError;
  return false;
}
