// End-to-end sync measurement: the pieces scripts/sync-measure.sh runs around a
// recording of the screen and of the sound server's output, made by one ffmpeg
// process whose streams keep their wall-clock stamps (microseconds).
//
//   sync_measure track OUT.wav SECONDS
//     The click soundtrack: a quiet 441 Hz tone with a coded click every
//     kClickFrames frames (0.1 s). Click k starts at sample frame k * 4410:
//     kMarkFrames frames at kMarkLevel, then k in kCodeBits bits, MSB first,
//     kBitFrames frames each at +kBitLevel (1) or -kBitLevel (0). The tone never
//     reaches kOnsetLevel and never holds 0 for two frames, so an onset is exact
//     to the frame and a run of zeros is sound that did not arrive in time.
//
//   sync_measure stimulus SECONDS TABLE.rgb TRUTH.txt
//     A calibration stimulus whose truth is known: it plays the click track on a
//     sound-server stream of its own with a small buffer and, when the stream's
//     playback clock says click k is being heard, fills its window with colour k
//     (k = 1, 2, ...). TABLE.rgb gets the show area of every picture (640x440
//     RGB), TRUTH.txt "k microseconds": when the fill reached the X server, less
//     the moment click k was due by the stream's clock.
//
//   sync_measure analyze VIDEO.crc AUDIO.raw AUDIO.crc TABLE.crc FROM FPS PERIOD_MS [TRUTH.txt]
//     VIDEO.crc: ffmpeg's framecrc of the recorded picture, stream 0 the show
//     area below the read-out, stream 1 the read-out (it changes at every
//     present). AUDIO.raw / AUDIO.crc: the monitor's samples (s16le stereo
//     44.1 kHz) and the framecrc of the same packets (their stamps). TABLE.crc:
//     framecrc of the pictures expected from music time FROM on, FPS a second:
//     entry i is what the show area holds from FROM + i / FPS to the next entry.
//     For every expected picture change it prints the offset of its first
//     appearance on screen from the moment the sound at the same music position
//     was heard (positive: the picture is late; with TRUTH.txt, less the known
//     offset), the gaps in the sound between the first and the last click, the
//     presents held longer than two refresh periods, and one summary line:
//       summary changes N median M p95 P min A max B gaps G gapms T
//               presents R held H heldpct Q grabms S holes K blurred B bracketms C
//     (milliseconds; p95 is of the absolute offsets; grabms the recorder's median
//     grab interval, holes the stretches of sound it missed; blurred the changes
//     left out because no grab came within kMaxBracketMs before them, bracketms
//     the median span between the grabs around a counted change).
#include <SDL.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kClickFrames = kRate / 10;  // a click every 0.1 s
constexpr int kMarkFrames = 44;           // 1 ms onset marker
constexpr int kBitFrames = 22;            // 0.5 ms a code bit
constexpr int kCodeBits = 16;
constexpr int kMarkLevel = 30000;
constexpr int kBitLevel = 20000;
constexpr int kOnsetLevel = 25000;
constexpr int kToneLevel = 3000;
constexpr double kToneHz = 441.0;         // 100 frames a period: never two zeros in a row
constexpr int kClickQuiet = 200;          // frames below kOnsetLevel before a new onset
constexpr int kGapFrames = 22;            // zeros for 0.5 ms in both channels: a gap
constexpr int kShowWidth = 640;
constexpr int kShowTop = 40;              // the show area: rows 40..479, clear of the read-out
constexpr int kShowHeight = 440;
constexpr double kSearchMs = 250.0;       // a picture change is looked for this far around its sound
// A change lies between the last grab without it and the first with it; it is
// placed midway, so a change bracketed by more than this is too blurred to count.
constexpr double kMaxBracketMs = 10.0;
constexpr int kStimulusBlockFrames = 441; // 10 ms writes on the stimulus stream
constexpr uint32_t kStimulusBufferBytes = kRate / 20 * 4;  // 50 ms server buffer: no dropouts under load

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sample frame n of the click track (one channel; both channels are the same).
int16_t TrackSample(int64_t n) {
  const int64_t k = n / kClickFrames, at = n % kClickFrames;
  if (at < kMarkFrames) return kMarkLevel;
  if (at < kMarkFrames + kCodeBits * kBitFrames) {
    const int bit = kCodeBits - 1 - int((at - kMarkFrames) / kBitFrames);
    return ((k >> bit) & 1) ? kBitLevel : -kBitLevel;
  }
  return int16_t(std::lround(kToneLevel * std::sin(2.0 * M_PI * kToneHz * double(n) / kRate)));
}

int Track(const char* path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  const int64_t frames = int64_t(seconds * kRate);
  std::vector<int16_t> block(2 * kClickFrames);
  for (int64_t n = 0; n < frames; n += kClickFrames) {
    const int64_t count = std::min<int64_t>(kClickFrames, frames - n);
    for (int64_t i = 0; i < count; ++i) block[2 * i] = block[2 * i + 1] = TrackSample(n + i);
    if (sf_writef_short(file, block.data(), count) != count) {
      std::fprintf(stderr, "%s: %s\n", path, sf_strerror(file));
      sf_close(file);
      return 1;
    }
  }
  sf_close(file);
  return 0;
}

// ---- stimulus ----

// The stimulus stream's clock: frame `frame` of the track is heard at `atUs`.
struct Anchor {
  std::atomic<int64_t> frame{-1};
  std::atomic<int64_t> atUs{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
};

void PlayClicks(Anchor* anchor) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = kStimulusBufferBytes;
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(-1);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "quorvelle sync stimulus", PA_STREAM_PLAYBACK, nullptr,
                               "clicks", &spec, nullptr, &attr, &error);
  if (!s) {
    std::fprintf(stderr, "stimulus: sound server: %s\n", pa_strerror(error));
    anchor->failed = true;
    return;
  }
  std::vector<int16_t> block(2 * kStimulusBlockFrames);
  for (int64_t written = 0; !anchor->stop;) {
    for (int i = 0; i < kStimulusBlockFrames; ++i)
      block[2 * i] = block[2 * i + 1] = TrackSample(written + i);
    if (pa_simple_write(s, block.data(), block.size() * 2, &error) < 0) {
      std::fprintf(stderr, "stimulus: sound server: %s\n", pa_strerror(error));
      anchor->failed = true;
      break;
    }
    written += kStimulusBlockFrames;
    // The latency is how long the last frame written waits to be heard.
    const pa_usec_t latency = pa_simple_get_latency(s, &error);
    const int64_t now = WallUs();
    anchor->atUs.store(now + int64_t(latency), std::memory_order_relaxed);
    anchor->frame.store(written, std::memory_order_release);
  }
  pa_simple_free(s);
}

void StimulusColour(int k, uint8_t rgb[3]) {
  const uint32_t h = uint32_t(k) * 2654435761u;
  rgb[0] = uint8_t(h >> 24);
  rgb[1] = uint8_t(h >> 16);
  rgb[2] = uint8_t(h >> 8);
}

int Stimulus(double seconds, const char* tablePath, const char* truthPath) {
  const int changes = int(seconds * 10);
  FILE* table = std::fopen(tablePath, "wb");
  FILE* truth = std::fopen(truthPath, "w");
  if (!table || !truth) {
    std::fprintf(stderr, "%s: cannot be written\n", table ? truthPath : tablePath);
    return 1;
  }
  std::vector<uint8_t> row(size_t(kShowWidth) * 3);
  for (int k = 0; k <= changes; ++k) {
    uint8_t rgb[3];
    StimulusColour(k, rgb);
    for (int x = 0; x < kShowWidth; ++x) std::memcpy(&row[size_t(x) * 3], rgb, 3);
    for (int y = 0; y < kShowHeight; ++y) std::fwrite(row.data(), 1, row.size(), table);
  }
  std::fclose(table);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "stimulus: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("quorvelle sync stimulus", 0, 0, kShowWidth, 480, 0);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "stimulus: %s\n", SDL_GetError());
    return 1;
  }
  auto fill = [&](int k) {
    uint8_t rgb[3];
    StimulusColour(k, rgb);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, rgb[0], rgb[1], rgb[2]));
    SDL_UpdateWindowSurface(window);  // returns once the X server has the picture
  };
  fill(0);
  Anchor anchor;
  std::thread player(PlayClicks, &anchor);
  while (anchor.frame.load(std::memory_order_acquire) < 0 && !anchor.failed)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Frame n is due at atUs + (n - frame) / rate, by the latest reading.
  auto dueUs = [&](int64_t n) {
    const int64_t frame = anchor.frame.load(std::memory_order_acquire);
    const int64_t at = anchor.atUs.load(std::memory_order_relaxed);
    return at + (n - frame) * 1000000 / kRate;
  };
  for (int k = 1; k <= changes && !anchor.failed; ++k) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    const int64_t n = int64_t(k) * kClickFrames;
    for (int64_t left = dueUs(n) - WallUs(); left > 2000; left = dueUs(n) - WallUs())
      std::this_thread::sleep_for(std::chrono::microseconds(left - 1500));
    while (WallUs() < dueUs(n)) {
    }
    fill(k);
    const int64_t shown = WallUs();
    std::fprintf(truth, "%d %lld\n", k, (long long)(shown - dueUs(n)));
  }
  anchor.stop = true;
  player.join();
  std::fclose(truth);
  SDL_Quit();
  return anchor.failed ? 1 : 0;
}

// ---- analysis ----

struct Packet {
  int stream;
  double us;  // stamp in microseconds
  int64_t size;
  uint32_t crc;
};

bool ReadCrc(const char* path, std::vector<Packet>* out) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    std::fprintf(stderr, "%s: cannot be read\n", path);
    return false;
  }
  std::map<int, double> usPerTick;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int stream;
    long long num, den, dts, pts, duration, size;
    unsigned crc;
    if (std::sscanf(line, "#tb %d: %lld/%lld", &stream, &num, &den) == 3) {
      usPerTick[stream] = 1e6 * double(num) / double(den);
    } else if (line[0] != '#' &&
               std::sscanf(line, "%d, %lld, %lld, %lld, %lld, 0x%x", &stream, &dts, &pts, &duration,
                           &size, &crc) == 6) {
      if (!usPerTick.count(stream)) {
        std::fprintf(stderr, "%s: no time base for stream %d\n", path, stream);
        std::fclose(f);
        return false;
      }
      out->push_back(Packet{stream, double(pts) * usPerTick[stream], size, crc});
    }
  }
  std::fclose(f);
  return true;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0);
  return v[std::min(i, v.size() - 1)];
}

int Analyze(int argc, char** argv) {
  const char* videoPath = argv[0];
  const char* rawPath = argv[1];
  const char* audioCrcPath = argv[2];
  const char* tablePath = argv[3];
  const double from = std::atof(argv[4]), fps = std::atof(argv[5]), periodMs = std::atof(argv[6]);
  if (fps <= 0 || periodMs <= 0) {
    std::fprintf(stderr, "analyze: FPS and PERIOD_MS must be positive\n");
    return 2;
  }
  std::map<int, double> truth;
  if (argc > 7) {
    FILE* f = std::fopen(argv[7], "r");
    if (!f) return std::fprintf(stderr, "%s: cannot be read\n", argv[7]), 1;
    int k;
    long long us;
    while (std::fscanf(f, "%d %lld", &k, &us) == 2) truth[k] = double(us);
    std::fclose(f);
  }
  std::vector<Packet> video, audioPackets, table;
  if (!ReadCrc(videoPath, &video) || !ReadCrc(audioCrcPath, &audioPackets) ||
      !ReadCrc(tablePath, &table))
    return 1;

  // The monitor's samples with the stamp of each packet's first frame.
  std::vector<int16_t> pcm;
  {
    FILE* f = std::fopen(rawPath, "rb");
    if (!f) return std::fprintf(stderr, "%s: cannot be read\n", rawPath), 1;
    int16_t buffer[8192];
    size_t got;
    while ((got = std::fread(buffer, 2, 8192, f)) > 0) pcm.insert(pcm.end(), buffer, buffer + got);
    std::fclose(f);
  }
  const int64_t frames = int64_t(pcm.size() / 2);
  std::vector<double> frameUs(size_t(frames), 0.0);
  int holes = 0;
  {
    int64_t n = 0;
    double expectUs = -1;
    for (const Packet& p : audioPackets) {
      const int64_t count = p.size / 4;
      if (expectUs >= 0 && std::fabs(p.us - expectUs) > 2000) ++holes;  // the recorder missed sound
      for (int64_t i = 0; i < count && n < frames; ++i, ++n) frameUs[size_t(n)] = p.us + 1e6 * double(i) / kRate;
      expectUs = p.us + 1e6 * double(count) / kRate;
    }
    if (n != frames) {
      std::fprintf(stderr, "%s: %lld frames, but %s stamps %lld\n", rawPath, (long long)frames,
                   audioCrcPath, (long long)n);
      return 1;
    }
  }

  // Clicks: onset frame -> music frame k * kClickFrames.
  std::multimap<int64_t, double> heard;  // click number -> wall-clock microseconds
  int64_t firstClick = -1, lastClick = -1, lastLoud = -kClickQuiet - 1;
  const int64_t clickSpan = kMarkFrames + kCodeBits * kBitFrames;
  for (int64_t n = 0; n < frames; ++n) {
    const int s = pcm[size_t(2 * n)];
    if (s < kOnsetLevel) continue;
    const bool onset = n - lastLoud > kClickQuiet;
    lastLoud = n;
    if (!onset || n + clickSpan > frames) continue;
    bool valid = true;
    for (int64_t i = 0; i < kMarkFrames && valid; ++i) valid = pcm[size_t(2 * (n + i))] >= kOnsetLevel;
    int64_t k = 0;
    for (int b = 0; b < kCodeBits && valid; ++b) {
      const int v = pcm[size_t(2 * (n + kMarkFrames + b * kBitFrames + kBitFrames / 2))];
      valid = std::abs(v) >= kBitLevel / 2;
      k = (k << 1) | (v > 0 ? 1 : 0);
    }
    if (!valid) continue;
    heard.emplace(k, frameUs[size_t(n)]);
    if (firstClick < 0) firstClick = n;
    lastClick = n;
  }
  if (heard.empty()) {
    std::fprintf(stderr, "%s: no click heard\n", rawPath);
    return 1;
  }

  // Gaps: runs of silence in both channels between the first and the last click.
  std::vector<std::pair<double, double>> gaps;  // wall-clock us, length ms
  for (int64_t n = firstClick; n <= lastClick;) {
    if (pcm[size_t(2 * n)] != 0 || pcm[size_t(2 * n + 1)] != 0) {
      ++n;
      continue;
    }
    int64_t end = n;
    while (end <= lastClick && pcm[size_t(2 * end)] == 0 && pcm[size_t(2 * end + 1)] == 0) ++end;
    if (end - n >= kGapFrames) gaps.emplace_back(frameUs[size_t(n)], 1e3 * double(end - n) / kRate);
    n = end;
  }

  // Picture changes.
  std::vector<Packet> show, readout;
  for (const Packet& p : video) (p.stream == 0 ? show : readout).push_back(p);
  std::vector<uint32_t> expected;
  for (const Packet& p : table)
    if (p.stream == 0) expected.push_back(p.crc);
  std::vector<double> offsets, brackets;
  int blurred = 0;
  double firstChangeUs = -1, lastChangeUs = -1;
  for (size_t m = 1; m < expected.size(); ++m) {
    if (expected[m] == expected[m - 1]) continue;  // no visible change
    const double musicFrame = (from + double(m) / fps) * kRate;
    const double clickAt = musicFrame / kClickFrames;
    const int64_t k0 = int64_t(std::floor(clickAt + 1e-6));
    const double frac = std::max(0.0, clickAt - double(k0));
    auto range = heard.equal_range(k0);
    for (auto it = range.first; it != range.second; ++it) {
      double soundUs = it->second;
      if (frac > 1e-6) {  // between clicks: interpolate to the next, heard 0.1 s later
        bool found = false;
        auto next = heard.equal_range(k0 + 1);
        for (auto jt = next.first; jt != next.second; ++jt)
          if (std::fabs(jt->second - it->second - 1e5) < 2000) {
            soundUs += frac * (jt->second - it->second);
            found = true;
          }
        if (!found) continue;
      }
      for (size_t j = 1; j < show.size(); ++j) {
        if (show[j].us < soundUs - kSearchMs * 1000) continue;
        if (show[j].us > soundUs + kSearchMs * 1000) break;
        if (show[j].crc != expected[m] || show[j - 1].crc == expected[m]) continue;
        const double seenUs = 0.5 * (show[j - 1].us + show[j].us);
        const double bracketMs = (show[j].us - show[j - 1].us) / 1000.0;
        if (bracketMs > kMaxBracketMs) {
          ++blurred;
          break;
        }
        brackets.push_back(bracketMs);
        double offsetMs = (seenUs - soundUs) / 1000.0;
        if (!truth.empty()) {
          auto t = truth.find(int(std::lround(clickAt)));
          if (t == truth.end()) break;
          offsetMs -= t->second / 1000.0;
        }
        offsets.push_back(offsetMs);
        std::printf("change %.3f s offset %+.1f ms (bracket %.1f ms)\n", from + double(m) / fps, offsetMs,
                    bracketMs);
        // The changes come in music order, and the music passes the stretch
        // again after each seek: the span is that of their moments on screen.
        if (firstChangeUs < 0 || seenUs < firstChangeUs) firstChangeUs = seenUs;
        lastChangeUs = std::max(lastChangeUs, seenUs);
        break;
      }
    }
  }
  for (const auto& g : gaps) std::printf("gap at %.3f s for %.1f ms\n", (g.first - frameUs[0]) / 1e6, g.second);

  // Presents: changes of the read-out, within the span of the matched changes.
  int presents = 0, held = 0;
  std::vector<double> grabs;
  double lastPresentUs = -1, longestGrabSince = 0;
  for (size_t j = 1; j < readout.size(); ++j) {
    const double grab = readout[j].us - readout[j - 1].us;
    if (readout[j].us < firstChangeUs || readout[j].us > lastChangeUs) continue;
    grabs.push_back(grab / 1000.0);
    longestGrabSince = std::max(longestGrabSince, grab);
    if (readout[j].crc == readout[j - 1].crc) continue;
    const double at = 0.5 * (readout[j].us + readout[j - 1].us);
    if (lastPresentUs >= 0) {
      ++presents;
      // Held: no new present for two periods while the recorder was watching.
      if (at - lastPresentUs > 2000 * periodMs && longestGrabSince <= 1000 * periodMs) {
        ++held;
        std::printf("present held %.1f ms\n", (at - lastPresentUs) / 1000.0);
      }
    }
    lastPresentUs = at;
    longestGrabSince = 0;
  }

  std::vector<double> absolute;
  for (double o : offsets) absolute.push_back(std::fabs(o));
  double gapMs = 0;
  for (const auto& g : gaps) gapMs += g.second;
  std::printf(
      "summary changes %zu median %.1f p95 %.1f min %.1f max %.1f gaps %zu gapms %.1f presents %d held %d "
      "heldpct %.2f grabms %.1f holes %d blurred %d bracketms %.1f\n",
      offsets.size(), Percentile(offsets, 0.5), Percentile(absolute, 0.95),
      offsets.empty() ? 0.0 : *std::min_element(offsets.begin(), offsets.end()),
      offsets.empty() ? 0.0 : *std::max_element(offsets.begin(), offsets.end()), gaps.size(), gapMs,
      presents, held, presents ? 100.0 * held / presents : 0.0, Percentile(grabs, 0.5), holes, blurred,
      Percentile(brackets, 0.5));
  return offsets.empty() ? 1 : 0;
}

int Usage(FILE* to) {
  std::fprintf(to,
               "Usage: sync_measure track OUT.wav SECONDS\n"
               "  or:  sync_measure stimulus SECONDS TABLE.rgb TRUTH.txt\n"
               "  or:  sync_measure analyze VIDEO.crc AUDIO.raw AUDIO.crc TABLE.crc FROM FPS PERIOD_MS "
               "[TRUTH.txt]\n"
               "The pieces of scripts/sync-measure.sh: the click soundtrack, a calibration\n"
               "stimulus, and the analysis of a recording of screen and sound.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") return Usage(stdout);
  if (command == "track" && argc == 4) return Track(argv[2], std::atof(argv[3]));
  if (command == "stimulus" && argc == 5) return Stimulus(std::atof(argv[2]), argv[3], argv[4]);
  if (command == "analyze" && (argc == 9 || argc == 10)) return Analyze(argc - 2, argv + 2);
  return Usage(stderr);
}
