// Checks that what a listener heard is the soundtrack at the positions the player
// reported, for the sound-server test (pulse_sync_test.sh).
//
//   heard_check record RAW STAMPS
//     Copies a recording (16-bit 44.1 kHz stereo, raw, on standard input: parec of
//     the sink's monitor) to RAW and writes one line "<frames so far> <steady-clock
//     ns>" to STAMPS after every read, until the input ends.
//   heard_check check SOUNDTRACK POSITIONS RAW STAMPS [LIMIT_MS]
//     POSITIONS holds the player's "<steady-clock ns> <byte position>" lines. The
//     recording's frame k is taken as heard at T0 + k / 44100, T0 being the earliest
//     a frame could have been played given when each read returned. For up to
//     kChecks positions spread over the run, the recording around the reported
//     moment is matched by normalised correlation against the decoded soundtrack
//     within kSearchMs of the reported position. Prints each offset (heard minus
//     reported, in ms) and their median; fails when a clear match lies further
//     than LIMIT_MS (30 by default) for more than kStrayAllowed of them, or fewer
//     than kClearShare of the matches are clear. A weak match is a window where
//     the device ran dry (a loaded machine may starve the audio thread; the gap is
//     silence in the recording): so is a window that holds a run of kDryFrames
//     frames of digital silence where the soundtrack has none, however well the
//     rest of it matches (the sound after a dropout is later than before it, so no
//     one lag fits the window).
//   heard_check volume SOUNDTRACK RAW PERCENT
//     RAW is what SDL's disk driver took from the player (16-bit stereo at 44.1 kHz).
//     The soundtrack is scaled as the mixer scales it at volume PERCENT (a 16.16
//     gain, round(PERCENT / 100 * 65536), then an arithmetic shift); a stretch of the
//     recording a second after its first sound is found in it (exactly), and the
//     test passes when at least kVolumeSeconds from there are the scaled soundtrack
//     sample for sample; prints how many are.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <vector>

#include "common/constants.h"
#include "music/soundtrack_decode.h"

namespace {

constexpr int kWindow = 4096;        // frames compared per check: 93 ms
constexpr int kSearchMs = 100;       // lags tried on each side of the reported position
constexpr int kChecks = 40;
constexpr double kSkipSeconds = 1.0;  // the first second after the music starts is left out
constexpr double kWeakMatch = 0.9;   // a recording copies the soundtrack: a true match is near 1
constexpr double kClearShare = 0.75;
constexpr int kDryFrames = 44;       // 1 ms of exact silence: a dropout, not music
// Clear matches allowed past the limit: the virtual machines this runs on are
// stalled from outside for about 100 ms every 10-20 s, and a stall inside one of
// the 93 ms windows throws that one reading off (seen: one of 40 at +86 ms, the
// rest within 10 ms). A fault in the player's timing moves many readings.
constexpr int kStrayAllowed = 1;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Record(const char* rawPath, const char* stampPath) {
  FILE* raw = std::fopen(rawPath, "wb");
  FILE* stamps = std::fopen(stampPath, "w");
  if (!raw || !stamps) {
    std::fprintf(stderr, "heard_check: cannot write %s\n", raw ? stampPath : rawPath);
    return 1;
  }
  // read(2), not stdio: each read returns what has arrived, so its time is close
  // to the arrival of its last frame.
  std::vector<char> buffer(1 << 16);
  uint64_t bytes = 0;
  for (;;) {
    const ssize_t got = read(0, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const int64_t ns = NowNs();
    std::fwrite(buffer.data(), 1, size_t(got), raw);
    bytes += uint64_t(got);
    std::fprintf(stamps, "%llu %lld\n", (unsigned long long)(bytes / 4), (long long)ns);
  }
  std::fclose(raw);
  std::fclose(stamps);
  return 0;
}

std::vector<float> Mono(const int16_t* pairs, size_t frames) {
  std::vector<float> out(frames);
  for (size_t i = 0; i < frames; ++i) out[i] = 0.5f * (float(pairs[2 * i]) + float(pairs[2 * i + 1]));
  return out;
}

// Whether `count` samples from `at` hold a run of kDryFrames exact zeros.
bool HasDryRun(const std::vector<float>& samples, int64_t at, int64_t count) {
  int run = 0;
  for (int64_t i = std::max<int64_t>(at, 0); i < std::min<int64_t>(at + count, int64_t(samples.size())); ++i) {
    run = samples[size_t(i)] == 0.0f ? run + 1 : 0;
    if (run >= kDryFrames) return true;
  }
  return false;
}

struct Match {
  int lag;       // frames: heard = reported + lag
  double score;  // normalised correlation at that lag
};

// The lag within +-search at which reference[at + lag ...] best matches heard.
Match BestLag(const std::vector<float>& reference, int64_t at, const float* heard, int search) {
  double heardEnergy = 0;
  for (int i = 0; i < kWindow; ++i) heardEnergy += double(heard[i]) * heard[i];
  Match best = {0, -2.0};
  for (int lag = -search; lag <= search; ++lag) {
    const int64_t start = at + lag;
    if (start < 0 || start + kWindow > int64_t(reference.size())) continue;
    const float* r = reference.data() + start;
    double dot = 0, energy = 0;
    for (int i = 0; i < kWindow; ++i) {
      dot += double(r[i]) * heard[i];
      energy += double(r[i]) * r[i];
    }
    const double score = energy > 0 && heardEnergy > 0 ? dot / std::sqrt(energy * heardEnergy) : 0;
    if (score > best.score) best = {lag, score};
  }
  return best;
}

constexpr double kVolumeSeconds = 2.0;

int Volume(const char* soundtrack, const char* rawPath, int percent) {
  std::vector<int16_t> pcm;
  std::string error;
  if (!DecodeSoundtrack(soundtrack, &pcm, &error)) {
    std::fprintf(stderr, "heard_check: %s\n", error.c_str());
    return 1;
  }
  FILE* raw = std::fopen(rawPath, "rb");
  if (!raw) {
    std::fprintf(stderr, "heard_check: cannot read %s\n", rawPath);
    return 1;
  }
  std::vector<int16_t> heard;
  int16_t pair[2];
  while (std::fread(pair, sizeof pair, 1, raw) == 1) heard.insert(heard.end(), pair, pair + 2);
  std::fclose(raw);
  const int64_t gain = int64_t(percent / 100.0 * 65536 + 0.5);
  std::vector<int16_t> scaled(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) scaled[i] = int16_t((pcm[i] * gain) >> 16);
  auto firstSound = [](const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i & ~size_t(1);  // the frame's left sample
  };
  // A second after the first sound (past a restart at the start), 2048 frames of the
  // recording are looked for in the scaled soundtrack within two seconds of the
  // first sounds' alignment; the run of equal samples is counted from there.
  const size_t h = firstSound(heard) + 2 * kSampleRate, r = firstSound(scaled) + 2 * kSampleRate;
  constexpr size_t kProbe = 2 * 2048, kReach = 4 * kSampleRate;
  size_t at = SIZE_MAX;
  for (size_t o = r > kReach ? r - kReach : 0; o <= r + kReach && at == SIZE_MAX; o += 2)
    if (h + kProbe <= heard.size() && o + kProbe <= scaled.size() &&
        std::equal(heard.begin() + h, heard.begin() + h + kProbe, scaled.begin() + o))
      at = o;
  if (at == SIZE_MAX) {
    std::printf("heard_check: the recording a second after its first sound is nowhere near the soundtrack at "
                "volume %d (%zu frames recorded)\n", percent, heard.size() / 2);
    return 1;
  }
  size_t same = 0;
  while (h + same < heard.size() && at + same < scaled.size() && heard[h + same] == scaled[at + same]) ++same;
  const double seconds = double(same / 2) / kSampleRate;
  std::printf("heard_check: %.2f s of the recording (from frame %zu) are the soundtrack from frame %zu at volume %d\n",
              seconds, h / 2, at / 2, percent);
  return seconds >= kVolumeSeconds ? 0 : 1;
}

int Check(const char* soundtrack, const char* positionPath, const char* rawPath, const char* stampPath,
          double limitMs) {
  std::vector<int16_t> pcm;
  std::string error;
  if (!DecodeSoundtrack(soundtrack, &pcm, &error)) {
    std::fprintf(stderr, "heard_check: %s\n", error.c_str());
    return 1;
  }
  const std::vector<float> reference = Mono(pcm.data(), pcm.size() / 2);

  FILE* raw = std::fopen(rawPath, "rb");
  if (!raw) {
    std::fprintf(stderr, "heard_check: cannot read %s\n", rawPath);
    return 1;
  }
  std::vector<int16_t> recorded;
  int16_t chunk[8192];
  for (size_t got; (got = std::fread(chunk, sizeof(int16_t), 8192, raw)) > 0;)
    recorded.insert(recorded.end(), chunk, chunk + got);
  std::fclose(raw);
  const std::vector<float> heard = Mono(recorded.data(), recorded.size() / 2);

  // T0: frame k reached the recorder no earlier than it was played, so each read
  // bounds the start from above; the tightest bound is the closest.
  FILE* stamps = std::fopen(stampPath, "r");
  if (!stamps) {
    std::fprintf(stderr, "heard_check: cannot read %s\n", stampPath);
    return 1;
  }
  double t0 = 1e300;
  unsigned long long frames;
  long long ns;
  while (std::fscanf(stamps, "%llu %lld", &frames, &ns) == 2)
    t0 = std::min(t0, double(ns) - double(frames) * 1e9 / kSampleRate);
  std::fclose(stamps);

  std::vector<std::pair<int64_t, int32_t>> reports;
  if (FILE* log = std::fopen(positionPath, "r")) {
    long long t;
    int position;
    while (std::fscanf(log, "%lld %d", &t, &position) == 2) reports.push_back({t, position});
    std::fclose(log);
  }
  if (reports.empty() || heard.size() < size_t(kSampleRate) || t0 > 1e299) {
    std::fprintf(stderr, "heard_check: nothing to compare (%zu reports, %zu frames recorded)\n",
                 reports.size(), heard.size());
    return 1;
  }

  // Reports spread evenly from a second after the first to the last one whose
  // moment lies inside the recording.
  const int64_t first = reports.front().first + int64_t(kSkipSeconds * 1e9);
  std::vector<size_t> usable;
  for (size_t i = 0; i < reports.size(); ++i) {
    const double k = (double(reports[i].first) - t0) * kSampleRate / 1e9;
    if (reports[i].first >= first && k - kWindow / 2 >= 0 && k + kWindow / 2 < double(heard.size()))
      usable.push_back(i);
  }
  if (usable.size() < size_t(kChecks)) {
    std::fprintf(stderr, "heard_check: only %zu reports inside the recording\n", usable.size());
    return 1;
  }
  std::vector<double> offsets;
  int failures = 0, weak = 0;
  const int search = kSearchMs * kSampleRate / 1000;
  for (int c = 0; c < kChecks; ++c) {
    const auto& [t, position] = reports[usable[usable.size() * c / kChecks]];
    const int64_t k = int64_t((double(t) - t0) * kSampleRate / 1e9);
    const Match m = BestLag(reference, position / 4 - kWindow / 2, heard.data() + k - kWindow / 2, search);
    const double ms = m.lag * 1000.0 / kSampleRate;
    const bool dry = HasDryRun(heard, k - kWindow / 2, kWindow) &&
                     !HasDryRun(reference, position / 4 - kWindow / 2 + m.lag, kWindow);
    const bool clear = m.score >= kWeakMatch && !dry;
    const bool ok = !clear || std::fabs(ms) <= limitMs;
    std::printf("position %9d: heard %+7.1f ms (match %.3f)%s\n", position, ms, m.score,
                !ok ? "  <-- FAIL" : clear ? "" : "  (weak: the device ran dry here)");
    failures += !ok;
    weak += !clear;
    if (clear) offsets.push_back(ms);
  }
  if (offsets.size() < kClearShare * kChecks) {
    std::printf("only %zu of %d matches are clear\n", offsets.size(), kChecks);
    return 1;
  }
  std::sort(offsets.begin(), offsets.end());
  std::printf("median offset %+.1f ms, range %+.1f .. %+.1f ms over %zu clear matches (%d weak), limit %.0f ms"
              " (%d past it, %d allowed)\n",
              offsets[offsets.size() / 2], offsets.front(), offsets.back(), offsets.size(), weak, limitMs, failures,
              kStrayAllowed);
  return failures > kStrayAllowed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "usage: heard_check record RAW STAMPS < recording\n"
        "       heard_check check SOUNDTRACK POSITIONS RAW STAMPS [LIMIT_MS]\n"
        "       heard_check volume SOUNDTRACK RAW PERCENT\n");
    return 0;
  }
  if (argc == 4 && !std::strcmp(argv[1], "record")) return Record(argv[2], argv[3]);
  if ((argc == 6 || argc == 7) && !std::strcmp(argv[1], "check"))
    return Check(argv[2], argv[3], argv[4], argv[5], argc == 7 ? std::atof(argv[6]) : 30.0);
  if (argc == 5 && !std::strcmp(argv[1], "volume")) return Volume(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "heard_check: wrong arguments (see --help)\n");
  return 2;
}
