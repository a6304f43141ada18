// quorvelle-render: draws the show offline, with no window and no sound device.
// Every picture of the show is a function of the music position, so a frame is
// rendered by running one pass of the main loop against a clock the tool sets.
//
//   --at SECONDS OUT.tga     one frame
//   --capture OUT            a video: OUT.y4m (+ OUT.wav beside it), or through
//                            ffmpeg OUT.mp4 (H.264 + AAC) / OUT.mkv (FFV1 + FLAC)
//   --frames DIR             numbered 24-bit TGA pictures
//   --size WxH               each frame fitted into a WxH picture with black bars
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "common/yuv420.h"
#include "driver/capture.h"
#include "driver/frame_fit.h"
#include "driver/show.h"
#include "music/soundtrack_decode.h"
#include "overlays/screenshot.h"
#include "render3d/renderer.h"
#include "tools/quorvelle-render/options.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {
const char* const kSoundtrack = "zu-bopp.mp3";
#ifdef _WIN32
constexpr char kPathListSeparator = ';';
constexpr const char* kProgramSuffix = ".exe";
#else
constexpr char kPathListSeparator = ':';
constexpr const char* kProgramSuffix = "";
#endif
// x264's settings for .mp4. The encoder is most of a capture's cost, so it runs
// ultrafast with CABAC and the 8x8 transform put back (which makes the stream High
// profile; ultrafast alone is Constrained Baseline). On 4 s of the show at 1920x1080
// that takes 35% less CPU than veryfast at crf 16 (3.4 s against 5.2 s) for a file
// twice as large (8.5 against 4.3 Mbit/s) of a little higher fidelity (PSNR 52.1
// against 51.2 dB): the show's flat, enlarged pictures need no deblocking, B-frames
// or adaptive quantisation to look right. superfast saves no more than 10%.
const char* const kX264Preset = "ultrafast";
const char* const kX264Params = "cabac=1:8x8dct=1";
const char* const kX264Crf = "19";

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: quorvelle-render --at SECONDS OUT.tga [--scale K | --size WxH]\n"
               "  or:  quorvelle-render --capture OUT [--fps RATE] [--from S] [--to S] [--scale K | --size WxH]\n"
               "  or:  quorvelle-render --frames DIR [--fps RATE] [--from S] [--to S] [--scale K | --size WxH]\n"
               "\n"
               "Run in the folder that holds the show's files (stash.pak, zu-bopp.mp3).\n"
               "Draws the show exactly as the player presents it, with no window or sound device.\n"
               "\n"
               "  --at SECONDS OUT.tga  the frame at music position floor(SECONDS * %d) * 4 bytes\n"
               "                        (the read-out shows fps 0), as a 640x480 24-bit TGA\n"
               "  --capture OUT         frame i at position floor((from + i / fps) * %d) * 4, the\n"
               "                        read-out showing the capture's frame rate; by OUT's extension:\n"
               "                        .y4m: YUV4MPEG2 4:4:4 video and OUT.wav beside it,\n"
               "                        .mp4: H.264 High 4:2:0 (BT.709) and AAC stereo through ffmpeg,\n"
               "                        .mkv: lossless FFV1 and FLAC through ffmpeg.\n"
               "                        The sound covers sample frames floor(from * %d) to\n"
               "                        floor(to * %d).\n"
               "  --frames DIR          DIR/frame_000000.tga, ... instead of a video\n"
               "  --fps RATE            frames per second: 60 (default), 25, 29.97, 60000/1001\n"
               "  --from S, --to S      range in seconds of music (default 0 to %g, the whole show)\n"
               "  --scale K             whole-number enlargement, nearest neighbour (default 1)\n"
               "  --size WxH            a WxH picture (1920x1080, 3840x2160): the frame fills its\n"
               "                        height with its aspect kept, centred between black bars,\n"
               "                        enlarged by the smallest whole multiple that reaches that\n"
               "                        size, then reduced with an area filter (sides 1 to %d)\n"
               "\n"
               "Output is written under OUT.partial (and OUT.wav.partial) and takes its name when\n"
               "it is whole; a write that fails (a full disk) removes it and ends with status 1.\n"
               "Ctrl+C, SIGTERM and SIGHUP end a capture early with a finished file of the frames\n"
               "so far (status 128 + the signal's number).\n",
               kSampleRate, kSampleRate, kSampleRate, kSampleRate, double(kShowEnd), kMaxFitSide);
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// The signal that asked the capture to stop (SIGINT, SIGTERM or SIGHUP), or 0.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int signal) { interrupted = signal; }

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP: return "SIGHUP";
#endif
#ifdef SIGBREAK
    case SIGBREAK: return "SIGBREAK";
#endif
    default: return "a signal";
  }
}

// Output is written under a name that says it is not finished and takes its own
// name only once it is whole.
std::string PartialName(const std::string& path) { return path + ".partial"; }

bool Publish(const std::string& path, std::string* error) {
  // std::filesystem::rename replaces an existing file on Windows too (C's rename does not there).
  std::error_code code;
  std::filesystem::rename(PartialName(path), path, code);
  if (!code) return true;
  *error = "cannot rename " + PartialName(path) + " to " + path + ": " + code.message();
  return false;
}

// A one-line progress bar on stderr, quiet when stderr is not a terminal.
class Progress {
 public:
  explicit Progress(int64_t total) : total_(total), shown_(isatty(2)), start_(Clock::now()), last_(start_) {}
  void Update(int64_t done) {
    if (!shown_) return;
    auto now = Clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = seconds > 0 ? done / seconds : 0;
    double left = rate > 0 ? (total_ - done) / rate : 0;
    const int kWidth = 30;
    int filled = total_ ? int(kWidth * done / total_) : kWidth;
    std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld frames  %.1f fps  %d:%02d left ", filled,
                 "##############################", kWidth - filled, "", (long long)done, (long long)total_,
                 rate, int(left) / 60, int(left) % 60);
    if (done == total_) std::fputc('\n', stderr);
  }
  void Finish() {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  int64_t total_;
  bool shown_;
  Clock::time_point start_, last_;
};

bool FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(kPathListSeparator, start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name + kProgramSuffix;
#ifdef _WIN32
    if (std::filesystem::is_regular_file(candidate)) return true;  // Windows has no execute bit
#else
    if (access(candidate.c_str(), X_OK) == 0) return true;
#endif
    start = end + 1;
  }
  return false;
}

#ifdef _WIN32
// ffmpeg reading raw frames from a pipe, started through the command processor
// with every argument quoted (Windows file names hold no double quotes).
class FfmpegPipe {
 public:
  bool Start(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "\"" : " \"") + a + "\"";
    // cmd.exe takes off the first and last quote of a line that starts with one.
    out_ = _popen(("\"" + line + "\"").c_str(), "wb");
    return out_ != nullptr;
  }
  FILE* out() const { return out_; }
  // Closes the pipe and waits; true when ffmpeg finished cleanly.
  bool Finish() {
    if (!out_) return false;
    const int status = _pclose(out_);
    out_ = nullptr;
    return status == 0;
  }

 private:
  FILE* out_ = nullptr;
};
#else
// ffmpeg reading raw frames from a pipe; it runs in a process group of its own, so
// a Ctrl+C at the terminal reaches only us and we close the file properly.
class FfmpegPipe {
 public:
  bool Start(const std::vector<std::string>& args) {
#ifdef __EMSCRIPTEN__
    (void)args;
    return false;  // the WebAssembly build (run under Node) starts no processes
#endif
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      return false;
    }
    out_ = fdopen(fds[1], "wb");
    return out_ != nullptr;
  }
  FILE* out() const { return out_; }
  // Closes the pipe and waits; true when ffmpeg finished cleanly.
  bool Finish() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};
#endif

// The sound of sample frames [first, end), the soundtrack looping as it does in the player.
std::vector<int16_t> SoundSlice(const std::vector<int16_t>& pcm, int64_t first, int64_t end) {
  std::vector<int16_t> slice;
  int64_t length = int64_t(pcm.size() / 2);
  if (end <= first) return slice;
  slice.resize(size_t(end - first) * 2);
  for (int64_t s = first; s < end; ++s) {
    int64_t at = length ? s % length : 0;
    slice[size_t(s - first) * 2] = length ? pcm[size_t(at) * 2] : 0;
    slice[size_t(s - first) * 2 + 1] = length ? pcm[size_t(at) * 2 + 1] : 0;
  }
  return slice;
}

// Brings each rendered frame to the output size: as it is, enlarged by --scale,
// or fitted by --size.
class FrameShaper {
 public:
  explicit FrameShaper(const RenderOptions& o)
      : scale_(o.scale),
        fitter_(o.width ? std::make_unique<FrameFitter>(FitFrame(o.width, o.height)) : nullptr) {
    if (fitter_) out_.resize(size_t(o.width) * o.height);
  }
  int width() const { return fitter_ ? fitter_->fit().width : kFrameWidth * scale_; }
  int height() const { return fitter_ ? fitter_->fit().height : kFrameHeight * scale_; }
  const uint32_t* Shape(const uint32_t* frame) {
    if (fitter_) {
      fitter_->Fit(frame, out_.data());
      return out_.data();
    }
    if (scale_ == 1) return frame;
    ScaleFrame(frame, scale_, &out_);
    return out_.data();
  }

 private:
  int scale_;
  std::unique_ptr<FrameFitter> fitter_;
  std::vector<uint32_t> out_;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "quorvelle-render: %s\n", message.c_str());
  return 1;
}

// Writes one picture; on failure *error names the file and says why.
bool SaveFrame(const std::string& path, const uint32_t* pixels, int width, int height,
               std::string* error) {
  std::remove(path.c_str());  // a read-only file of that name would be left as it is
  std::string why;
  if (SaveTga(path.c_str(), pixels, width, height, &why)) return true;
  *error = "cannot write " + path + ": " + (why.empty() ? "not writable" : why);
  return false;
}

int Capture(const RenderOptions& o, const ShowAssets& show, std::vector<uint32_t>& frame) {
  const CaptureRange& range = o.range;
  int64_t total = range.FrameCount();
  FrameShaper shaper(o);
  const int width = shaper.width(), height = shaper.height();
  bool y4m = EndsWith(o.out, ".y4m"), mp4 = EndsWith(o.out, ".mp4"), mkv = EndsWith(o.out, ".mkv");
  bool frames = o.mode == RenderOptions::kFrames;
  if (!frames && !y4m && !mp4 && !mkv) return Fail("cannot tell the format of " + o.out + ": use .y4m, .mp4 or .mkv");
  if (mp4 && (width % 2 || height % 2))
    return Fail("cannot write " + o.out + ": 4:2:0 video needs an even width and height");
  if ((mp4 || mkv) && !FindProgram("ffmpeg"))
    return Fail("writing " + o.out + " needs ffmpeg, which is not installed (apt-get install ffmpeg); .y4m needs nothing");

  // A stop request is taken from here on: reads and writes under way are resumed
  // (SA_RESTART), and the loop below ends at the next frame.
#ifdef _WIN32
  // Ctrl+C, Ctrl+Break (or the console closing) and SIGTERM; the first one stops it.
  for (int signal : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal, OnInterrupt);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif

  std::vector<int16_t> pcm;
  std::string wavPath;
  if (!frames) {
    std::string error;
    if (!DecodeSoundtrack(kSoundtrack, &pcm, &error)) return Fail(error);
    wavPath = y4m ? o.out.substr(0, o.out.size() - 4) + ".wav" : o.out + ".sound.wav";
  }

  FILE* videoFile = nullptr;
  FfmpegPipe ffmpeg;
  if (frames) {
    std::error_code code;
    std::filesystem::create_directory(o.out, code);
    if (code) return Fail("cannot create " + o.out + ": " + code.message());
  } else if (y4m) {
    videoFile = std::fopen(PartialName(o.out).c_str(), "wb");
    if (!videoFile) return Fail("cannot create " + PartialName(o.out) + ": " + std::strerror(errno));
  } else {
    // ffmpeg reads the sound from a WAV file of the whole range; -shortest trims it
    // to the video when a capture is cut short.
    std::string error;
    std::vector<int16_t> sound = SoundSlice(pcm, range.FirstSample(), range.EndSample());
    if (!WriteWav(wavPath.c_str(), sound.data(), sound.size() / 2, &error)) {
      std::remove(wavPath.c_str());
      return Fail(error);
    }
    char size[32], rate[48];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    std::snprintf(rate, sizeof rate, "%lld/%lld", (long long)range.rate.num, (long long)range.rate.den);
    // .mp4 gets the frames already in 4:2:0 (converted here, where a frame that
    // changed in a few rows is converted only there), .mkv keeps them as they are.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                     "-pix_fmt", mp4 ? "yuv420p" : "bgr0", "-s", size, "-framerate", rate,
                                     "-i", "pipe:0", "-i", wavPath, "-map", "0:v", "-map", "1:a"};
    if (mp4) {
      // What a party's video team asks for: H.264 High profile, 4:2:0, BT.709 colour
      // (the frames come in BT.709 studio range, common/yuv420.h, and are tagged so),
      // AAC stereo at 44.1 kHz.
      for (const char* a : {"-c:v", "libx264", "-profile:v", "high", "-preset", kX264Preset,
                            "-x264-params", kX264Params, "-crf", kX264Crf,
                            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                            "-color_range", "tv", "-c:a", "aac", "-b:a", "192k", "-ar", "44100", "-ac", "2",
                            "-movflags", "+faststart"})
        args.push_back(a);
    } else {
      for (const char* a : {"-c:v", "ffv1", "-level", "3", "-c:a", "flac"}) args.push_back(a);
    }
    args.push_back("-shortest");
    // The format is named, as the partial file's name does not tell it.
    args.push_back("-f");
    args.push_back(mp4 ? "mp4" : "matroska");
    args.push_back(PartialName(o.out));
    if (!ffmpeg.Start(args)) {
      std::remove(wavPath.c_str());
      return Fail("cannot start ffmpeg");
    }
    videoFile = ffmpeg.out();
  }

  CaptureRenderer renderer(show, frame.data(), range);
  std::unique_ptr<Y4mWriter> y4mWriter;
  if (y4m) y4mWriter = std::make_unique<Y4mWriter>(videoFile, width, height, range.rate);
  // --scale K is the fit into exactly K times the frame: the same pixels.
  std::unique_ptr<Yuv420Fitter> yuv420;
  if (mp4) yuv420 = std::make_unique<Yuv420Fitter>(FitFrame(width, height));
  std::vector<std::string> written;  // the pictures of --frames
  Progress progress(total);
  int64_t done = 0;
  std::string error;  // the first failure, naming its file
  for (; done < total && !interrupted && error.empty(); ++done) {
    renderer.Render(done);
    if (mp4) {
      const size_t bytes = Yuv420Bytes(width, height);
      if (std::fwrite(yuv420->Fit(frame.data()), 1, bytes, videoFile) != bytes)
        error = "ffmpeg stopped taking frames for " + o.out;
      if (error.empty()) progress.Update(done + 1);
      continue;
    }
    const uint32_t* pixels = shaper.Shape(frame.data());
    if (frames) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%06lld.tga", (long long)done);
      if (SaveFrame(o.out + name, pixels, width, height, &error)) written.push_back(o.out + name);
    } else if (y4m) {
      if (!y4mWriter->WriteFrame(pixels)) error = "cannot write " + o.out + ": " + std::strerror(errno);
    } else {
      size_t bytes = size_t(width) * height * 4;
      if (std::fwrite(pixels, 1, bytes, videoFile) != bytes) error = "ffmpeg stopped taking frames for " + o.out;
    }
    if (error.empty()) progress.Update(done + 1);
  }
  if (!error.empty()) --done;  // the frame that failed is not out
  if (done != total) progress.Finish();

  if (y4m) {
    if (std::fclose(videoFile) != 0 && error.empty())
      error = "cannot write " + o.out + ": " + std::strerror(errno);
    if (error.empty()) {
      // The sound of the frames written: all of the range, or up to the cut.
      int64_t end = done == total ? range.EndSample() : std::min(range.EndSample(), range.FrameSample(done));
      std::vector<int16_t> sound = SoundSlice(pcm, range.FirstSample(), end);
      WriteWav(PartialName(wavPath).c_str(), sound.data(), sound.size() / 2, &error);
    }
    if (error.empty() && Publish(o.out, &error)) Publish(wavPath, &error);
    if (!error.empty()) {
      std::remove(PartialName(o.out).c_str());
      std::remove(PartialName(wavPath).c_str());
      return Fail(error + "; nothing is kept (" + o.out + " and " + wavPath + " are not written)");
    }
  } else if (!frames) {
    bool finished = ffmpeg.Finish();
    std::remove(wavPath.c_str());
    if (error.empty() && !finished) error = "ffmpeg failed to write " + o.out;
    if (error.empty()) Publish(o.out, &error);
    if (!error.empty()) {
      std::remove(PartialName(o.out).c_str());
      return Fail(error + "; nothing is kept");
    }
  } else if (!error.empty()) {
    for (const std::string& picture : written) std::remove(picture.c_str());
    return Fail(error + "; the " + std::to_string(written.size()) + " pictures written before are removed");
  }
  if (interrupted) {
    std::fprintf(stderr, "quorvelle-render: stopped by %s, keeping the first %lld frames\n",
                 SignalName(interrupted), (long long)done);
    return 128 + interrupted;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  RenderOptions options;
  std::string error;
  if (!ParseRenderOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quorvelle-render: %s\n", error.c_str());
    Usage(stderr);
    return 2;
  }

  // Load exactly as the player does, in the same order.
  AssetTable assets("stash.pak");
  Renderer renderer(&assets, kFrameWidth, kFrameHeight, kFrameWidth);
  std::vector<uint32_t> frame(kFramePixels);
  static ShowAssets show;  // kept to the end of the process, as the player keeps it
  show.loadingPicture = ShowLoadLoadingPicture(assets, frame.data());
  ShowLoadAssets(assets, &show);

  if (options.mode != RenderOptions::kAt) return Capture(options, show, frame);

  CaptureRange still;
  still.from = options.at;
  CaptureRenderer pass(show, frame.data(), still);
  pass.Render(0);  // the clock at 0 ms: the read-out shows fps 0
  FrameShaper shaper(options);
  const uint32_t* pixels = shaper.Shape(frame.data());
  if (!SaveFrame(options.out, pixels, shaper.width(), shaper.height(), &error)) return Fail(error);
  return 0;
}
