// S3T encoder. The format's expansion shares bits between channels (R = c >> 8 holds
// the top of green, G = (c >> 3) & 0xFF the top of blue), so end colours are chosen by
// searching the 16-bit words near each target colour for the best expansion, then
// indices by the decoder's own palette.
#include <cmath>
#include <cstring>

#include "assets/image_codecs.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb Unpack(uint32_t p) { return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)}; }

int Distance(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The 16-bit word whose expansion lies closest to the target colour. The fields are
// the red 5, green 6 and blue 5 bits; each is tried one step around its plain value.
uint16_t NearestWord(Rgb target) {
  uint16_t best = 0;
  int bestDist = 1 << 30;
  const int r0 = target.r >> 3, g0 = target.g >> 2, b0 = target.b >> 3;
  for (int r = r0 - 1; r <= r0 + 1; ++r)
    for (int g = g0 - 1; g <= g0 + 1; ++g)
      for (int b = b0 - 1; b <= b0 + 1; ++b) {
        if (r < 0 || r > 31 || g < 0 || g > 63 || b < 0 || b > 31) continue;
        uint16_t w = uint16_t(r << 11 | g << 5 | b);
        int d = Distance(Unpack(S3tExpand(w)), target);
        if (d < bestDist) bestDist = d, best = w;
      }
  return best;
}

// Error of a block under end colours a, b; fills the index bytes.
int BlockError(const Rgb px[16], uint16_t a, uint16_t b, uint8_t rows[4]) {
  uint32_t palette[4];
  S3tPalette(a, b, palette);
  Rgb pal[4];
  for (int k = 0; k < 4; ++k) pal[k] = Unpack(palette[k]);
  int total = 0;
  for (int r = 0; r < 4; ++r) {
    rows[r] = 0;
    for (int x = 0; x < 4; ++x) {
      int best = 0, bestDist = Distance(px[r * 4 + x], pal[0]);
      for (int k = 1; k < 4; ++k) {
        int d = Distance(px[r * 4 + x], pal[k]);
        if (d < bestDist) bestDist = d, best = k;
      }
      rows[r] |= uint8_t(best << (2 * x));
      total += bestDist;
    }
  }
  return total;
}

void EncodeBlock(const Rgb px[16], uint8_t out[8]) {
  // Principal axis of the block's colours by power iteration on the covariance.
  double mean[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) mean[0] += px[i].r, mean[1] += px[i].g, mean[2] += px[i].b;
  for (double& m : mean) m /= 16;
  double cov[3][3] = {};
  for (int i = 0; i < 16; ++i) {
    double v[3] = {px[i].r - mean[0], px[i].g - mean[1], px[i].b - mean[2]};
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) cov[j][k] += v[j] * v[k];
  }
  double axis[3] = {1, 1, 1};
  for (int it = 0; it < 8; ++it) {
    double n[3];
    for (int j = 0; j < 3; ++j) n[j] = cov[j][0] * axis[0] + cov[j][1] * axis[1] + cov[j][2] * axis[2];
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-9) break;
    for (int j = 0; j < 3; ++j) axis[j] = n[j] / len;
  }
  double tmin = 0, tmax = 0;
  for (int i = 0; i < 16; ++i) {
    double t = (px[i].r - mean[0]) * axis[0] + (px[i].g - mean[1]) * axis[1] + (px[i].b - mean[2]) * axis[2];
    if (t < tmin) tmin = t;
    if (t > tmax) tmax = t;
  }
  auto at = [&](double t) {
    return Rgb{ClampInt(int(std::lround(mean[0] + axis[0] * t)), 0, 255),
               ClampInt(int(std::lround(mean[1] + axis[1] * t)), 0, 255),
               ClampInt(int(std::lround(mean[2] + axis[2] * t)), 0, 255)};
  };
  const Rgb meanColour = at(0);

  uint16_t bestA = NearestWord(meanColour), bestB = bestA;
  uint8_t bestRows[4], rows[4];
  int bestErr = BlockError(px, bestA, bestB, bestRows);
  auto tryPair = [&](uint16_t a, uint16_t b) {
    int e = BlockError(px, a, b, rows);
    if (e < bestErr) {
      bestErr = e, bestA = a, bestB = b;
      std::memcpy(bestRows, rows, 4);
    }
  };
  tryPair(NearestWord(at(tmin)), NearestWord(at(tmax)));
  // Refine: least-squares end colours for the chosen indices (weights 0, 1/3, 2/3, 1).
  for (int pass = 0; pass < 2 && bestErr > 0; ++pass) {
    static const double kWeight[4] = {0.0, 1.0 / 3, 2.0 / 3, 1.0};
    double aa = 0, ab = 0, bb = 0, ax[3] = {}, bx[3] = {};
    for (int i = 0; i < 16; ++i) {
      double t = kWeight[(bestRows[i / 4] >> (2 * (i % 4))) & 3], s = 1 - t;
      aa += s * s, ab += s * t, bb += t * t;
      double c[3] = {double(px[i].r), double(px[i].g), double(px[i].b)};
      for (int j = 0; j < 3; ++j) ax[j] += s * c[j], bx[j] += t * c[j];
    }
    double det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-9) break;
    int ea[3], eb[3];
    for (int j = 0; j < 3; ++j) {
      ea[j] = ClampInt(int(std::lround((ax[j] * bb - bx[j] * ab) / det)), 0, 255);
      eb[j] = ClampInt(int(std::lround((bx[j] * aa - ax[j] * ab) / det)), 0, 255);
    }
    tryPair(NearestWord({ea[0], ea[1], ea[2]}), NearestWord({eb[0], eb[1], eb[2]}));
  }
  std::memcpy(out, bestRows, 4);
  out[4] = uint8_t(bestA), out[5] = uint8_t(bestA >> 8);
  out[6] = uint8_t(bestB), out[7] = uint8_t(bestB >> 8);
}

void Store32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

}  // namespace

std::vector<uint8_t> EncodeS3t(const Bitmap* bitmap) {
  if (!bitmap || bitmap->width < 0 || bitmap->height < 0 || bitmap->width % 4 || bitmap->height % 4)
    return {};
  const int w = bitmap->width, h = bitmap->height;
  const int tilesWide = w / 4, blocks = tilesWide * (h / 4);
  std::vector<uint8_t> out(kS3tHeaderBytes + size_t(blocks) * kS3tBlockBytes);
  std::memcpy(out.data(), "S3T ", 4);  // first word: a tag; readers skip it
  Store32(&out[4], uint32_t(w));
  Store32(&out[8], uint32_t(h));
  Store32(&out[12], uint32_t(blocks));
  const uint32_t* src = bitmap->Pixels();
  for (int b = 0; b < blocks; ++b) {
    Rgb px[16];
    const uint32_t* tile = src + size_t(b / tilesWide) * 4 * size_t(w) + size_t(b % tilesWide) * 4;
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < 4; ++x) px[r * 4 + x] = Unpack(tile[size_t(r) * size_t(w) + size_t(x)]);
    EncodeBlock(px, &out[kS3tHeaderBytes + size_t(b) * kS3tBlockBytes]);
  }
  return out;
}
