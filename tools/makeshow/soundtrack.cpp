#include "soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/constants.h"

namespace show {
namespace {

constexpr double kBeat = 0.5;              // 120 beats per minute
constexpr double kStep = kBeat / 4.0;      // one sixteenth note
constexpr int kStepsPerBar = 16;
constexpr double kBar = kStep * kStepsPerBar;
constexpr double kDelayTime = kStep * 3.0;  // dotted eighth echo
constexpr float kDelayFeedback = 0.38f;

// ---------------------------------------------------------------------------
// Composition tables

enum Drums { kNoDrums, kTicks, kHouse, kBreak, kHalfTime, kRoll, kFull };
enum Bass { kNoBass, kLongBass, kOffbeatBass, kRollingBass, kAcidBass };
enum Harmony { kNoHarmony, kPad, kStabs, kPadStabs };
enum Lead { kNoLead, kArp, kMelodyA, kMelodyB, kMelodyC, kArpMelody };

struct Chord {
  int root;   // pitch class, 0 = C
  bool minor;
};

// Four chords of one bar each; sections cycle through them.
constexpr int kProgressionLength = 4;
constexpr Chord kProgressions[][kProgressionLength] = {
    {{9, true}, {5, false}, {0, false}, {7, false}},   // Am F C G
    {{2, true}, {10, false}, {5, false}, {0, false}},  // Dm Bb F C
    {{5, false}, {7, false}, {4, true}, {9, true}},    // F G Em Am
    {{9, true}, {7, false}, {5, false}, {4, false}},   // Am G F E
    {{2, true}, {5, false}, {7, false}, {4, false}},   // Dm F G E
};

struct Style {
  float start;  // seconds; the section runs until the next boundary
  Drums drums;
  Bass bass;
  Harmony harmony;
  Lead lead;
  int progression;
  float brightStart, brightEnd;  // filter brightness 0..1 across the section
};

// One style per scene boundary. A boundary with no entry of its own takes the
// style of the quick-cut sequence (the 2 s steps from 84 s).
constexpr Style kStyles[] = {
    {0, kNoDrums, kNoBass, kPad, kNoLead, 0, 0.05f, 0.35f},          // title
    {13, kTicks, kLongBass, kPad, kArp, 0, 0.35f, 0.6f},             // rays over the title
    {23, kHouse, kOffbeatBass, kPadStabs, kNoLead, 0, 0.6f, 0.7f},   // first clip: the drop
    {32, kHalfTime, kLongBass, kPad, kMelodyA, 1, 0.5f, 0.55f},
    {35, kBreak, kRollingBass, kStabs, kMelodyA, 1, 0.65f, 0.65f},
    {38, kBreak, kAcidBass, kPadStabs, kMelodyB, 2, 0.55f, 0.7f},
    {43, kHalfTime, kLongBass, kPad, kMelodyA, 1, 0.5f, 0.55f},
    {46, kHouse, kOffbeatBass, kStabs, kArp, 2, 0.65f, 0.75f},
    {50, kFull, kRollingBass, kPadStabs, kMelodyC, 0, 0.8f, 0.85f},
    {57, kBreak, kAcidBass, kPad, kMelodyB, 3, 0.6f, 0.65f},
    {61, kHouse, kRollingBass, kStabs, kArpMelody, 4, 0.7f, 0.75f},
    {65, kRoll, kLongBass, kPad, kNoLead, 4, 0.5f, 0.95f},
    {67, kFull, kRollingBass, kPadStabs, kMelodyC, 0, 0.85f, 0.85f},
    {75, kHalfTime, kLongBass, kPad, kMelodyA, 2, 0.55f, 0.5f},
    {78, kTicks, kLongBass, kPad, kArp, 2, 0.45f, 0.5f},             // rays over the spinning knot
    {80, kHouse, kOffbeatBass, kStabs, kNoLead, 4, 0.7f, 0.75f},
    {96, kHouse, kOffbeatBass, kStabs, kArp, 1, 0.7f, 0.7f},         // masked windows
    {98, kBreak, kRollingBass, kPadStabs, kArpMelody, 1, 0.75f, 0.75f},
    {100, kBreak, kAcidBass, kPadStabs, kArpMelody, 3, 0.75f, 0.8f},
    {102, kRoll, kLongBass, kPad, kNoLead, 4, 0.6f, 0.95f},
    {104, kFull, kRollingBass, kPadStabs, kMelodyA, 0, 0.85f, 0.9f}, // main theme
    {127, kNoDrums, kLongBass, kPad, kMelodyB, 3, 0.3f, 0.5f},       // breakdown
    {138, kTicks, kAcidBass, kPad, kArp, 2, 0.45f, 0.85f},           // build
    {155, kFull, kRollingBass, kPadStabs, kMelodyC, 0, 0.9f, 0.9f},
    {165, kHalfTime, kLongBass, kStabs, kNoLead, 4, 0.7f, 0.7f},
    {167, kBreak, kAcidBass, kStabs, kNoLead, 4, 0.75f, 0.75f},
    {169, kRoll, kLongBass, kPad, kNoLead, 4, 0.6f, 0.95f},
    {171, kHalfTime, kLongBass, kPad, kMelodyA, 1, 0.55f, 0.6f},
    {174, kHouse, kOffbeatBass, kPadStabs, kMelodyB, 2, 0.7f, 0.75f},
    {180, kFull, kRollingBass, kPadStabs, kMelodyC, 0, 0.85f, 0.85f},
    {186, kBreak, kAcidBass, kStabs, kArpMelody, 3, 0.75f, 0.75f},
    {191, kHalfTime, kLongBass, kPad, kMelodyA, 1, 0.6f, 0.6f},
    {195, kBreak, kAcidBass, kStabs, kArpMelody, 3, 0.75f, 0.8f},
    {199, kFull, kRollingBass, kPadStabs, kMelodyC, 0, 0.9f, 0.95f}, // finale
    {206, kNoDrums, kLongBass, kPad, kArp, 0, 0.6f, 0.05f},          // outro
};

// The quick cuts from 84 s to 96 s alternate two energies every 2 s bar.
constexpr Style kQuickCut[2] = {
    {0, kFull, kRollingBass, kStabs, kMelodyC, 0, 0.85f, 0.85f},
    {0, kBreak, kAcidBass, kStabs, kMelodyB, 3, 0.8f, 0.8f},
};

// Drum patterns: 16 steps per bar, one string per instrument ('x' loud, 'o' soft).
struct DrumPattern {
  const char* kick;
  const char* snare;
  const char* clap;
  const char* hat;
  const char* openHat;
};
constexpr DrumPattern kDrumPatterns[] = {
    /* kNoDrums  */ {"................", "................", "................", "................", "................"},
    /* kTicks    */ {"................", "................", "................", "o.o.o.o.o.o.o.ox", "................"},
    /* kHouse    */ {"x...x...x...x...", "................", "....x.......x...", "o.o.o.o.o.o.o.o.", "..x...x...x...x."},
    /* kBreak    */ {"x.....x..x......", "....x.......x..o", "................", "x.o.x.o.x.o.x.ox", "..............x."},
    /* kHalfTime */ {"x.........x.....", "........x.......", "................", "x.o.x.o.x.o.x.o.", "......x........."},
    /* kRoll     */ {"x...x...x...x...", "o.o.o.o.oooooooo", "................", "o.o.o.o.o.o.o.o.", "................"},
    /* kFull     */ {"x...x...x...x..o", "....x.......x...", "....x.......x...", "xoxoxoxoxoxoxoxo", "..x...x...x...x."},
};

struct BassPattern {
  const char* gate;  // 'x' note on, '-' hold, '.' rest
  int offsets[16];   // semitones above the chord root per step
};
constexpr BassPattern kBassPatterns[] = {
    /* kNoBass      */ {"................", {}},
    /* kLongBass    */ {"x---------------", {}},
    /* kOffbeatBass */ {"..x...x...x...x.", {0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 0}},
    /* kRollingBass */ {"x.xxx.xxx.xxx.xx", {0, 0, 0, 12, 0, 0, 7, 0, 0, 0, 12, 0, 0, 0, 7, 12}},
    /* kAcidBass    */ {"x.x.xx.xx.x.xx.x", {0, 0, 12, 0, 0, 10, 0, 12, 7, 0, 0, 0, 12, 3, 0, 7}},
};

constexpr const char* kStabGate = "..x..x....x..x..";

// Lead notes: bar within the phrase, step, length in steps, and a rung of the
// chord ladder (root, third, fifth, octave, ...), so every note sits on the chord.
struct LeadNote {
  int bar, step, length, rung;
};
constexpr LeadNote kTuneA[] = {
    {0, 0, 6, 3}, {0, 6, 2, 2}, {0, 8, 4, 1}, {0, 12, 4, 2},
    {1, 0, 3, 4}, {1, 3, 3, 3}, {1, 6, 10, 2},
    {2, 0, 6, 3}, {2, 6, 2, 4}, {2, 8, 4, 5}, {2, 12, 4, 4},
    {3, 0, 4, 3}, {3, 4, 4, 2}, {3, 8, 8, 3},
};
constexpr LeadNote kTuneB[] = {
    {0, 0, 2, 2}, {0, 3, 2, 3}, {0, 6, 2, 4}, {0, 10, 2, 3}, {0, 12, 4, 2},
    {1, 0, 2, 1}, {1, 3, 2, 2}, {1, 6, 6, 3},
    {2, 0, 2, 2}, {2, 3, 2, 3}, {2, 6, 2, 5}, {2, 10, 2, 4}, {2, 12, 4, 3},
    {3, 0, 3, 4}, {3, 3, 3, 3}, {3, 6, 10, 2},
};
constexpr LeadNote kTuneC[] = {
    {0, 0, 2, 3}, {0, 2, 1, 5}, {0, 3, 2, 4}, {0, 6, 2, 3}, {0, 8, 2, 5}, {0, 10, 2, 6}, {0, 12, 4, 5},
    {1, 0, 2, 4}, {1, 2, 1, 3}, {1, 3, 2, 4}, {1, 6, 2, 5}, {1, 8, 8, 3},
    {2, 0, 2, 3}, {2, 2, 1, 5}, {2, 3, 2, 4}, {2, 6, 2, 3}, {2, 8, 2, 6}, {2, 10, 2, 7}, {2, 12, 4, 6},
    {3, 0, 2, 5}, {3, 2, 2, 4}, {3, 4, 2, 3}, {3, 6, 2, 2}, {3, 8, 8, 3},
};
constexpr int kArpRungs[8] = {0, 1, 2, 3, 4, 3, 2, 1};

// ---------------------------------------------------------------------------
// Voices

struct Noise {
  uint32_t state = 0x12345678u;
  float Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(int32_t(state)) * (1.0f / 2147483648.0f);
  }
};

// Polynomial correction that removes the aliasing step of a naive saw.
float PolyBlep(float t, float dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

struct Oscillator {
  float phase = 0.0f;
  float Saw(float inc) {
    float v = 2.0f * phase - 1.0f - PolyBlep(phase, inc);
    phase += inc;
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
  }
  float Pulse(float inc, float width) {
    float p2 = phase + width;
    if (p2 >= 1.0f) p2 -= 1.0f;
    float v = (2.0f * phase - 1.0f - PolyBlep(phase, inc)) - (2.0f * p2 - 1.0f - PolyBlep(p2, inc));
    phase += inc;
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
  }
};

// Two-pole state-variable low-pass (trapezoidal form); SetCutoff costs a tan, so
// voices refresh it every kControlRate samples.
constexpr int kControlRate = 32;
struct LowPass {
  float ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
  void Set(float cutoff, float resonance) {
    cutoff = std::clamp(cutoff, 20.0f, 18000.0f);
    const float g = std::tan(kPiFloat * cutoff / kSampleRate);
    k = 2.0f - 2.0f * resonance;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  float Run(float v0) {
    const float v3 = v0 - ic2;
    const float v1 = a1 * ic1 + a2 * v3;
    const float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    return v2;
  }
};

float MidiToHz(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

// Output buses, all the song's length: drums go straight to the mix, music is
// ducked under the kick, the send feeds the echo.
struct Buses {
  size_t frames;
  std::vector<float> drumL, drumR, musicL, musicR, sendL, sendR, duck;
  explicit Buses(size_t n)
      : frames(n), drumL(n), drumR(n), musicL(n), musicR(n), sendL(n), sendR(n), duck(n, 1.0f) {}
};

size_t ToFrame(double seconds) { return size_t(std::max(0.0, seconds) * kSampleRate + 0.5); }

void PanGains(float pan, float* left, float* right) {
  const float angle = (pan + 1.0f) * 0.25f * kPiFloat;
  *left = std::cos(angle);
  *right = std::sin(angle);
}

void Kick(Buses& b, double at, float velocity) {
  const size_t start = ToFrame(at), length = ToFrame(0.45);
  float phase = 0.0f;
  for (size_t i = 0; i < length && start + i < b.frames; ++i) {
    const float t = float(i) / kSampleRate;
    const float freq = 48.0f + 120.0f * std::exp(-t * 28.0f);
    phase += freq / kSampleRate;
    const float body = std::sin(2.0f * kPiFloat * phase) * std::exp(-t * 7.0f);
    const float click = t < 0.004f ? (1.0f - t / 0.004f) * 0.4f : 0.0f;
    const float v = (body + click) * velocity * 0.95f;
    b.drumL[start + i] += v;
    b.drumR[start + i] += v;
    // The music bus dips under every kick and recovers in about 0.2 s.
    b.duck[start + i] = std::min(b.duck[start + i], 1.0f - 0.55f * velocity * std::exp(-t * 14.0f));
  }
}

void NoiseHit(Buses& b, Noise& noise, double at, float seconds, float decay, float tone, float toneDecay,
              float highPass, float gain, float pan) {
  const size_t start = ToFrame(at), length = ToFrame(seconds);
  float l, r;
  PanGains(pan, &l, &r);
  float previous = 0.0f, low = 0.0f;
  for (size_t i = 0; i < length && start + i < b.frames; ++i) {
    const float t = float(i) / kSampleRate;
    const float n = noise.Next();
    low += highPass * (n - low);
    const float hp = n - low;  // one-pole high-pass keeps the hiss bright
    previous = hp;
    float v = previous * std::exp(-t * decay);
    if (tone > 0.0f) v += std::sin(2.0f * kPiFloat * tone * t) * std::exp(-t * toneDecay) * 0.6f;
    v *= gain;
    b.drumL[start + i] += v * l;
    b.drumR[start + i] += v * r;
  }
}

void Snare(Buses& b, Noise& n, double at, float velocity) {
  NoiseHit(b, n, at, 0.3f, 16.0f, 185.0f, 25.0f, 0.15f, 0.42f * velocity, -0.1f);
}
void Clap(Buses& b, Noise& n, double at, float velocity) {
  for (int burst = 0; burst < 3; ++burst) NoiseHit(b, n, at + burst * 0.011, 0.02f, 120.0f, 0, 0, 0.3f, 0.22f * velocity, 0.15f);
  NoiseHit(b, n, at + 0.033, 0.22f, 18.0f, 0, 0, 0.3f, 0.25f * velocity, 0.15f);
}
void Hat(Buses& b, Noise& n, double at, float velocity, bool open) {
  NoiseHit(b, n, at, open ? 0.35f : 0.06f, open ? 9.0f : 70.0f, 0, 0, 0.85f, 0.14f * velocity, 0.35f);
}
void Crash(Buses& b, Noise& n, double at) { NoiseHit(b, n, at, 2.0f, 1.8f, 0, 0, 0.7f, 0.12f, -0.3f); }

// Brightness of the filters at a moment, 0..1, interpolated across the section.
struct BrightnessCurve {
  double start, end;
  float from, to;
  float At(double t) const {
    const double u = std::clamp((t - start) / std::max(1e-6, end - start), 0.0, 1.0);
    return from + float(u) * (to - from);
  }
};

struct NoteSpec {
  double at, seconds;
  float note, velocity, pan;
};

void BassNote(Buses& b, const NoteSpec& n, const BrightnessCurve& bright, bool acid) {
  const size_t start = ToFrame(n.at), length = ToFrame(n.seconds + 0.03);
  const size_t gateEnd = ToFrame(n.seconds);
  Oscillator saw;
  float subPhase = 0.0f;  // sine an octave below, for weight
  LowPass filter;
  const float inc = MidiToHz(n.note) / kSampleRate;
  for (size_t i = 0; i < length && start + i < b.frames; ++i) {
    const float t = float(i) / kSampleRate;
    if (i % kControlRate == 0) {
      const float env = std::exp(-t * (acid ? 18.0f : 9.0f));
      const float base = 90.0f + 900.0f * bright.At(n.at + t);
      filter.Set(base * (1.0f + (acid ? 6.0f : 2.5f) * env), acid ? 0.82f : 0.45f);
    }
    const float attack = std::min(1.0f, t / 0.004f);
    const float release = i < gateEnd ? 1.0f : std::max(0.0f, 1.0f - float(i - gateEnd) / (0.03f * kSampleRate));
    const float sub = std::sin(2.0f * kPiFloat * subPhase);
    subPhase += inc * 0.5f;
    if (subPhase >= 1.0f) subPhase -= 1.0f;
    const float v = (filter.Run(saw.Saw(inc)) * 0.8f + sub * 0.45f) * attack * release * n.velocity * 0.42f;
    b.musicL[start + i] += v;
    b.musicR[start + i] += v;
  }
}

// A chord voice: three detuned saws through a low-pass; pads swell, stabs snap.
void ChordNote(Buses& b, const NoteSpec& n, const BrightnessCurve& bright, bool stab) {
  const float attackTime = stab ? 0.005f : 0.35f;
  const float releaseTime = stab ? 0.12f : 0.6f;
  const size_t start = ToFrame(n.at), gateEnd = ToFrame(n.seconds);
  const size_t length = ToFrame(n.seconds + releaseTime);
  constexpr float kDetune[3] = {-0.11f, 0.0f, 0.12f};  // semitones
  Oscillator osc[3];
  osc[1].phase = 0.33f;
  osc[2].phase = 0.71f;
  float inc[3];
  for (int k = 0; k < 3; ++k) inc[k] = MidiToHz(n.note + kDetune[k]) / kSampleRate;
  LowPass filter;
  float l, r;
  PanGains(n.pan, &l, &r);
  float held = 0.0f;
  for (size_t i = 0; i < length && start + i < b.frames; ++i) {
    const float t = float(i) / kSampleRate;
    if (i % kControlRate == 0) {
      const float base = 250.0f + 3800.0f * bright.At(n.at + t) * bright.At(n.at + t);
      filter.Set(stab ? base * (1.0f + 3.0f * std::exp(-t * 20.0f)) : base, 0.25f);
    }
    float env;
    if (i < gateEnd) {
      env = std::min(1.0f, t / attackTime);
      if (stab) env *= std::exp(-t * 6.0f);
      held = env;
    } else {
      env = held * std::max(0.0f, 1.0f - float(i - gateEnd) / (releaseTime * kSampleRate));
    }
    const float v = filter.Run(osc[0].Saw(inc[0]) + osc[1].Saw(inc[1]) + osc[2].Saw(inc[2])) * env * n.velocity *
                    (stab ? 0.11f : 0.055f);
    b.musicL[start + i] += v * l;
    b.musicR[start + i] += v * r;
    if (stab) {
      b.sendL[start + i] += v * l * 0.3f;
      b.sendR[start + i] += v * r * 0.3f;
    }
  }
}

// Lead and arpeggio: a pulse with delayed vibrato (lead) or a plucked saw (arp),
// both fed to the echo.
void LeadNoteVoice(Buses& b, const NoteSpec& n, const BrightnessCurve& bright, bool pluck) {
  const float releaseTime = pluck ? 0.05f : 0.09f;
  const size_t start = ToFrame(n.at), gateEnd = ToFrame(n.seconds);
  const size_t length = ToFrame(n.seconds + releaseTime);
  Oscillator osc, osc2;
  LowPass filter;
  float l, r;
  PanGains(n.pan, &l, &r);
  const float hz = MidiToHz(n.note);
  float held = 0.0f;
  for (size_t i = 0; i < length && start + i < b.frames; ++i) {
    const float t = float(i) / kSampleRate;
    if (i % kControlRate == 0) {
      const float b01 = bright.At(n.at + t);
      filter.Set(pluck ? (600.0f + 5000.0f * b01) * (0.3f + 2.0f * std::exp(-t * 25.0f)) : 1400.0f + 5200.0f * b01,
                 pluck ? 0.5f : 0.2f);
    }
    const float vibrato = pluck ? 0.0f : std::min(1.0f, std::max(0.0f, t - 0.18f) * 3.0f) * 0.006f *
                                             std::sin(2.0f * kPiFloat * 5.5f * t);
    const float inc = hz * (1.0f + vibrato) / kSampleRate;
    float env;
    if (i < gateEnd) {
      env = std::min(1.0f, t / 0.006f) * (pluck ? std::exp(-t * 9.0f) : 1.0f - 0.25f * std::min(1.0f, t * 2.0f));
      held = env;
    } else {
      env = held * std::max(0.0f, 1.0f - float(i - gateEnd) / (releaseTime * kSampleRate));
    }
    const float raw = pluck ? osc.Saw(inc) : osc.Pulse(inc, 0.32f) * 0.7f + osc2.Saw(inc * 1.004f) * 0.3f;
    const float v = filter.Run(raw) * env * n.velocity * (pluck ? 0.10f : 0.13f);
    b.musicL[start + i] += v * l;
    b.musicR[start + i] += v * r;
    b.sendL[start + i] += v * l * 0.55f;
    b.sendR[start + i] += v * r * 0.55f;
  }
}

// ---------------------------------------------------------------------------
// Arrangement

int ChordLadder(const Chord& c, int rung, int base) {
  // root, third, fifth, then the same an octave up, and so on.
  constexpr int kSteps = 3;
  const int intervals[kSteps] = {0, c.minor ? 3 : 4, 7};
  const int octave = rung >= 0 ? rung / kSteps : -((-rung + kSteps - 1) / kSteps);
  const int index = rung - octave * kSteps;
  int root = base + ((c.root - base) % 12 + 12) % 12;  // lowest root at or above base
  return root + intervals[index] + 12 * octave;
}

const Style& StyleFor(float start, int quickCutIndex) {
  for (const Style& s : kStyles)
    if (s.start == start) return s;
  return kQuickCut[quickCutIndex & 1];
}

void ArrangeSection(Buses& b, Noise& noise, const Style& style, double start, double end, int chordOffset_) {
  const BrightnessCurve bright{start, end, style.brightStart, style.brightEnd};
  const Chord* progression = kProgressions[style.progression];
  const int stepsTotal = int((end - start) / kStep + 0.5);
  const DrumPattern& drums = kDrumPatterns[style.drums];
  const BassPattern& bass = kBassPatterns[style.bass];
  // Quick cuts share one progression but each starts on the next chord.
  const int chordOffset = chordOffset_;

  if (style.drums >= kHouse && start > 0) Crash(b, noise, start);
  for (int s = 0; s < stepsTotal; ++s) {
    const double at = start + s * kStep;
    const int step = s % kStepsPerBar;
    const int bar = s / kStepsPerBar;
    const Chord& chord = progression[(bar + chordOffset) % kProgressionLength];
    const bool lastBar = s >= stepsTotal - kStepsPerBar;
    const float swing = (step & 1) ? float(kStep * 0.08) : 0.0f;  // a touch of shuffle on the offbeats

    // Drums. A roll grows louder towards the section's end.
    auto hit = [&](const char* pattern) { return pattern[step] == 'x' ? 1.0f : pattern[step] == 'o' ? 0.55f : 0.0f; };
    const float rollGain = style.drums == kRoll ? 0.35f + 0.65f * float(s) / std::max(1, stepsTotal) : 1.0f;
    if (float v = hit(drums.kick)) Kick(b, at, v);
    if (float v = hit(drums.snare)) Snare(b, noise, at + swing, v * rollGain);
    if (float v = hit(drums.clap)) Clap(b, noise, at, v);
    if (float v = hit(drums.hat)) Hat(b, noise, at + swing, v, false);
    if (float v = hit(drums.openHat)) Hat(b, noise, at + swing, v, true);
    // A snare fill in the last beat before a longer section ends.
    if (style.drums >= kHouse && style.drums != kRoll && lastBar && stepsTotal >= 4 * kStepsPerBar && step >= 12)
      Snare(b, noise, at, 0.5f + 0.15f * float(step - 12));

    // Bass: one note per gate, held over the '-' steps that follow.
    if (bass.gate[step] == 'x') {
      int length = 1;
      while (step + length < kStepsPerBar && bass.gate[step + length] == '-') ++length;
      const double seconds = std::min(double(length) * kStep * 0.9, end - at);
      const int note = ChordLadder(chord, 0, 33) + bass.offsets[step];  // from A1 up
      BassNote(b, {at, seconds, float(note), 1.0f, 0.0f}, bright, style.bass == kAcidBass);
    }

    // Harmony: pads hold the bar, stabs hit the syncopated gate.
    const bool padOn = style.harmony == kPad || style.harmony == kPadStabs;
    const bool stabOn = style.harmony == kStabs || style.harmony == kPadStabs;
    if (padOn && step == 0) {
      const double seconds = std::min(kBar, end - at);
      for (int rung = 0; rung < 4; ++rung) {
        const float pan = -0.6f + 0.4f * float(rung);
        ChordNote(b, {at, seconds, float(ChordLadder(chord, rung, 55)), 1.0f, pan}, bright, false);
      }
    }
    if (stabOn && kStabGate[step] == 'x') {
      for (int rung = 1; rung < 4; ++rung)
        ChordNote(b, {at + swing, kStep * 0.8, float(ChordLadder(chord, rung, 60)), 0.9f, 0.5f - 0.3f * float(rung)},
                  bright, true);
    }

    // Arpeggio: sixteenths up and down the chord.
    if (style.lead == kArp || style.lead == kArpMelody) {
      const int rung = kArpRungs[s % 8] + ((bar & 1) && style.lead == kArp ? 1 : 0);
      LeadNoteVoice(b, {at + swing, kStep * 0.7, float(ChordLadder(chord, rung, 64)), 0.8f, (s & 1) ? 0.45f : -0.45f},
                    bright, true);
    }
  }

  // Melodies are laid out per four-bar phrase over the section.
  const LeadNote* melody = nullptr;
  size_t melodyLength = 0;
  switch (style.lead) {
    case kMelodyA: case kArpMelody: melody = kTuneA; melodyLength = std::size(kTuneA); break;
    case kMelodyB: melody = kTuneB; melodyLength = std::size(kTuneB); break;
    case kMelodyC: melody = kTuneC; melodyLength = std::size(kTuneC); break;
    default: break;
  }
  if (melody) {
    const int bars = (stepsTotal + kStepsPerBar - 1) / kStepsPerBar;
    for (int phrase = 0; phrase * 4 < bars; ++phrase) {
      // Every other phrase of a long section answers an octave-shifted variant.
      const int lift = (phrase & 1) ? 1 : 0;
      for (size_t i = 0; i < melodyLength; ++i) {
        const LeadNote& ln = melody[i];
        const int bar = phrase * 4 + ln.bar;
        const int s = bar * kStepsPerBar + ln.step;
        if (s >= stepsTotal) continue;
        const double at = start + s * kStep;
        const double seconds = std::min(double(ln.length) * kStep * 0.92, end - at);
        const Chord& chord = progression[(bar + chordOffset) % kProgressionLength];
        const float note = float(ChordLadder(chord, ln.rung + lift, 69));
        LeadNoteVoice(b, {at, seconds, note, 1.0f, 0.1f}, bright, false);
      }
    }
  }
}

}  // namespace

std::vector<int16_t> SynthesizeSoundtrack(const std::vector<float>& boundaries) {
  const size_t frames = size_t(kSoundtrackSeconds) * kSampleRate;
  Buses b(frames);
  Noise noise;

  std::vector<double> starts(boundaries.begin(), boundaries.end());
  starts.push_back(double(kSoundtrackSeconds));
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const Style& style = StyleFor(float(starts[i]), int(i));
    ArrangeSection(b, noise, style, starts[i], starts[i + 1], style.start == 0 && i > 0 ? int(i) : 0);
  }

  // Ping-pong echo of the send bus, in place: each send sample gains the other
  // side's echo from one delay earlier.
  const size_t delay = ToFrame(kDelayTime);
  for (size_t i = delay; i < frames; ++i) {
    b.sendL[i] += kDelayFeedback * b.sendR[i - delay];
    b.sendR[i] += kDelayFeedback * b.sendL[i - delay];
  }

  // Mix into the drum buses: music ducked under the kick, echo one tap late, then
  // a soft limiter (x / sqrt(1 + x^2) stays below 1, near linear when quiet).
  float peak = 1e-9f;
  const size_t fadeStart = ToFrame(kSoundtrackSeconds - 10.0);
  for (size_t i = 0; i < frames; ++i) {
    const float wetL = i >= delay ? b.sendR[i - delay] : 0.0f;
    const float wetR = i >= delay ? b.sendL[i - delay] : 0.0f;
    float l = b.drumL[i] + b.duck[i] * (b.musicL[i] + 0.5f * wetL);
    float r = b.drumR[i] + b.duck[i] * (b.musicR[i] + 0.5f * wetR);
    l = 1.2f * l / std::sqrt(1.0f + 1.44f * l * l);
    r = 1.2f * r / std::sqrt(1.0f + 1.44f * r * r);
    if (i > fadeStart) {
      const float fade = 1.0f - float(i - fadeStart) / float(frames - fadeStart);
      l *= fade;
      r *= fade;
    }
    b.drumL[i] = l;
    b.drumR[i] = r;
    peak = std::max({peak, std::fabs(l), std::fabs(r)});
  }

  // Normalise to -1 dBFS (0.891 = 10^(-1/20)).
  const float gain = 0.891f * 32767.0f / peak;
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    pcm[2 * i] = int16_t(std::lrint(std::clamp(b.drumL[i] * gain, -32767.0f, 32767.0f)));
    pcm[2 * i + 1] = int16_t(std::lrint(std::clamp(b.drumR[i] * gain, -32767.0f, 32767.0f)));
  }
  return pcm;
}

}  // namespace show
