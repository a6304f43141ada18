// Whole-file decoding of a soundtrack to 16-bit 44.1 kHz stereo PCM, without a
// sound device: the same decoders and the same conversion the player uses, so
// an offline renderer sees exactly the samples that play. Tried in turn: a
// stream (MP3 through libmpg123; WAV, FLAC, Ogg and the other formats libsndfile
// reads), then a tracker module (libopenmpt, rendered once through, no loop).
// Files at another rate are resampled to 44100 Hz; mono is doubled to stereo,
// more than two channels keep the first two.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Replaces *interleaved44k with L, R pairs. Byte position p of the player is
// sample pair p / 4. On failure returns false with a one-line reason naming the
// file in *error (if given).
bool DecodeSoundtrack(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);

// Longest sound accepted: byte positions are signed 32-bit, 4 bytes a frame.
constexpr size_t kMaxSoundFrames = 0x7FFFFFFF / 4;  // 536870911 frames, about 3 h 23 min

// The two tries on their own, as the player makes them: a stream, then a module.
// Same output and error contract as DecodeSoundtrack.
bool DecodeStreamFile(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);
bool DecodeModuleFile(const char* path, std::vector<int16_t>* interleaved44k, std::string* error);

// A stream decoded a piece at a time, for a player that starts playing before the
// whole sound is decoded (the web edition decodes on the page's only thread, and
// a whole song there takes seconds). The frames it hands out, and their number,
// are exactly DecodeStreamFile's. MPEG audio at 44.1 kHz is decoded as it is
// asked for, its length known at open from a scan of its frame headers (which
// decodes nothing); any other file is decoded whole by Open and handed out from
// memory.
class StreamDecoder {
 public:
  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // On failure returns false with DecodeStreamFile's one-line reason in *error.
  bool Open(const char* path, std::string* error);
  uint64_t Frames() const { return frames_; }    // the whole sound
  uint64_t Decoded() const { return decoded_; }  // handed out so far
  bool Done() const { return decoded_ == frames_; }
  // Appends up to maxFrames of the next frames to *interleaved44k. A file that
  // fails midway (damaged past its headers) returns false with a reason naming it;
  // the frames it still owes are then silence, handed out by later calls.
  bool Next(size_t maxFrames, std::vector<int16_t>* interleaved44k, std::string* error);

 private:
  struct Mpeg;
  std::unique_ptr<Mpeg> mpeg_;     // null: decoded whole into whole_
  std::vector<int16_t> whole_;
  std::vector<int16_t> pending_;   // decoded past what was asked for
  std::string path_;
  uint64_t frames_ = 0;
  uint64_t decoded_ = 0;
};
