// Seed inputs for the fuzzing entries, built with the project's own writers.
#include "fuzz/seeds.h"

#include <cmath>
#include <cstring>

#include "assets/image_codecs.h"
#include "assets/pack.h"
#include "clip/clip_encoder.h"
#include "common/bitmap.h"
#include "mesh/mesh.h"

namespace {

// A small picture with smooth and sharp parts, so every coder has work to do.
std::vector<uint32_t> Picture(int w, int h, int salt) {
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red runs from 0 at the left edge to 255 at the right; with w = 8, x = 3 gives 3 * 255 / 7
      // = 109. The inner test avoids dividing by zero for a picture one pixel wide.
      uint32_t r = uint32_t(x * 255 / (w > 1 ? w - 1 : 1));
      uint32_t g = uint32_t(y * 255 / (h > 1 ? h - 1 : 1));
      // Blue is a checkerboard of 4 x 4 blocks. Changing salt by one swaps its two values
      // everywhere: pixel (0, 0) has 20 for salt 0 and 230 for salt 1.
      uint32_t b = ((x / 4 + y / 4 + salt) & 1) ? 230u : 20u;
      px[size_t(y) * w + x] = r << 16 | g << 8 | b;
    }
  return px;
}

// Builds an uncompressed, colour-mapped TGA by hand: header, 256 map entries, then one index byte
// per pixel. Only the low bytes of the width and height are written, so both must stay below 256.
std::vector<uint8_t> Tga8(int w, int h) {
  std::vector<uint8_t> out(kTgaHeaderBytes + kTgaColourMapBytes + size_t(w) * h, 0);
  out[1] = 1;
  out[2] = 1;
  out[12] = uint8_t(w);
  out[14] = uint8_t(h);
  out[16] = 8;
  // Map entries are stored blue, green, red. Entry 2 is 2, 253, 14, and the red product wraps at
  // 256, so entry 37 has red 259 - 256 = 3.
  for (int k = 0; k < 256; ++k) {
    out[kTgaHeaderBytes + 3 * k] = uint8_t(k);
    out[kTgaHeaderBytes + 3 * k + 1] = uint8_t(255 - k);
    out[kTgaHeaderBytes + 3 * k + 2] = uint8_t(k * 7);
  }
  // Steps of 13 scatter the indices over the map; the twelve pixels of the 4 x 3 seed use 0 to 143
  // without repeating one.
  for (size_t i = 0; i < size_t(w) * h; ++i) out[kTgaHeaderBytes + kTgaColourMapBytes + i] = uint8_t(i * 13);
  return out;
}

std::vector<uint8_t> S3t(int w, int h) {
  std::vector<uint32_t> px = Picture(w, h, 1);
  Bitmap* b = BitmapAllocate(w, h);
  // The copy takes the bitmap as w * h tightly packed 32-bit pixels, the layout Picture produces.
  std::memcpy(b->Pixels(), px.data(), px.size() * 4);
  std::vector<uint8_t> out = EncodeS3t(b);
  BitmapFree(b);
  return out;
}

std::vector<uint8_t> Clip(int w, int h, int frames, int quality) {
  ClipEncoder encoder(w, h, quality);
  // The frame number serves as the salt, so blue flips in all pixels from one frame to the next
  // and the encoder has a change to code. Each temporary picture lives until its AddFrame call
  // returns.
  for (int f = 0; f < frames; ++f) encoder.AddFrame(Picture(w, h, f).data());
  return encoder.Finish();
}

std::vector<uint8_t> Jpeg(int w, int h, int quality) {
  return EncodeJpeg(Picture(w, h, 0).data(), w, h, quality);
}

std::vector<uint8_t> Packed(const std::vector<uint8_t>& plain, PackFilter filter) {
  return PackStream(plain.data(), plain.size(), filter);
}

std::vector<uint8_t> Archive(const std::vector<ArchiveInput>& entries) {
  std::vector<uint8_t> out;
  BuildArchive(entries, &out, nullptr);
  return out;
}

// Takes ownership of the mesh and frees it after copying. A mesh is one contiguous block, so its
// raw bytes are already the input format that FuzzMesh reads. A null mesh gives an empty seed.
std::vector<uint8_t> MeshBytes(Mesh* mesh) {
  MeshTools tools;
  std::vector<uint8_t> out;
  if (!mesh) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(mesh);
  out.assign(p, p + tools.Size(mesh));
  tools.Free(mesh);
  return out;
}

}  // namespace

// The names tested here must match those in kFuzzTargets. A target in that table without a branch
// here would get no seeds, and fuzz-seeds would report no error.
std::vector<FuzzSeed> MakeFuzzSeeds(const std::string& target) {
  std::vector<FuzzSeed> seeds;
  if (target == "tga") {
    seeds.push_back({"rgb-top.tga", EncodeTga(Picture(8, 6, 0).data(), 8, 6)});
    std::vector<uint8_t> bottom = EncodeTga(Picture(5, 3, 1).data(), 5, 3);
    bottom[17] = 0;  // rows from the bottom
    seeds.push_back({"rgb-bottom.tga", bottom});
    seeds.push_back({"mapped.tga", Tga8(4, 3)});
  } else if (target == "s3t") {
    seeds.push_back({"small.s3t", S3t(8, 8)});
    seeds.push_back({"wide.s3t", S3t(16, 4)});
  } else if (target == "jpeg") {
    seeds.push_back({"q90.jpg", Jpeg(16, 16, 90)});
    // 13 x 7 is not a multiple of the 8 x 8 JPEG block, so this seed reaches the handling of
    // partly filled blocks at the edges.
    seeds.push_back({"q20-odd.jpg", Jpeg(13, 7, 20)});
  } else if (target == "unpack") {
    std::vector<uint8_t> text(600);
    // The phrase has 24 characters, so the modulus skips its terminating zero and repeats the text
    // 25 times, giving the packer long matches.
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("a quorvelle stash entry "[i % 24]);
    std::vector<uint8_t> runs(3000, 7);
    // Breaks the run of sevens at every 97th byte with the low byte of the position; position 291,
    // for example, gets 35.
    for (size_t i = 0; i < runs.size(); i += 97) runs[i] = uint8_t(i);
    std::vector<uint8_t> rgb = EncodeTga(Picture(16, 8, 2).data(), 16, 8);
    seeds.push_back({"text-plain.pk", Packed(text, PackFilter::kNone)});
    seeds.push_back({"runs-stride1.pk", Packed(runs, PackFilter::kStride1)});
    seeds.push_back({"rgb-stride3.pk", Packed(rgb, PackFilter::kStride3)});
    // Covers a stream whose unpacked length is zero.
    seeds.push_back({"empty.pk", Packed({}, PackFilter::kNone)});
  } else if (target == "clip") {
    seeds.push_back({"two-frames.fat", Clip(16, 8, 2, 75)});
    seeds.push_back({"sharp.fat", Clip(8, 16, 1, 100)});
  } else if (target == "archive") {
    std::vector<uint32_t> px = Picture(8, 8, 3);
    // Four of the names carry the extensions that RunByExtension decodes, so FuzzArchive goes on
    // from the archive into each decoder; the .txt entry covers a name with none.
    seeds.push_back({"mixed.pak", Archive({{"pic.tga", EncodeTga(px.data(), 8, 8), true},
                                           {"tex.s3t", S3t(8, 4), false},
                                           {"disc.jpg", Jpeg(8, 8, 75), false},
                                           {"s01.fat", Clip(8, 8, 2, 50), true},
                                           {"notes.txt", std::vector<uint8_t>(100, 'x'), true}})});
    seeds.push_back({"empty.pak", Archive({})});
  } else if (target == "stash") {
    // An archive with an empty entry beside packed and plain ones, a packed stream,
    // a picture (each input is tried as all three).
    std::vector<uint32_t> px = Picture(8, 8, 4);
    seeds.push_back({"with-empty.pak", Archive({{"empty.txt", {}, false},
                                                {"pic.tga", EncodeTga(px.data(), 8, 8), true},
                                                {"notes.txt", std::vector<uint8_t>(300, 'n'), true}})});
    seeds.push_back({"stream.pk", Packed(std::vector<uint8_t>(500, 'p'), PackFilter::kStride1)});
    seeds.push_back({"pic.tga", EncodeTga(px.data(), 8, 8)});
  } else if (target == "fatclip") {
    seeds.push_back({"two-frames.fat", Clip(16, 8, 2, 75)});
    seeds.push_back({"frame.tga", EncodeTga(Picture(16, 8, 5).data(), 16, 8)});
  } else if (target == "render-args") {
    // Command lines the tool takes, each argument ended by a zero byte.
    const std::vector<std::vector<std::string>> lines = {
        {"--at", "12.5", "out.tga"},
        {"--capture", "a.y4m", "--fps", "60000/1001", "--from", "20", "--to", "21.5"},
        {"--frames", "dir", "--scale", "3", "--fps", "29.97"},
    };
    for (size_t k = 0; k < lines.size(); ++k) {
      std::vector<uint8_t> bytes;
      for (const std::string& argument : lines[k]) {
        // The closing zero marks where an argument ends, so the first line becomes 5 + 5 + 8 = 18
        // bytes.
        bytes.insert(bytes.end(), argument.begin(), argument.end());
        bytes.push_back(0);
      }
      seeds.push_back({"line" + std::to_string(k) + ".args", bytes});
    }
  } else if (target == "mesh") {
    MeshMaterial material{};
    material.flags = kMaterialTextured | kMaterialSmooth;
    material.colour = 0x80C0FF;
    material.texture = 1;  // the one picture the mesh target's renderer holds
    seeds.push_back({"grid.mesh", MeshBytes(MakeGridMesh(material, 2, 2, 2, 3))});
    // Replaces the textured and smooth bits rather than adding to them; the colour and texture
    // handle set above stay in the material.
    material.flags = kMaterialSeeThrough;
    seeds.push_back({"revolved.mesh", MeshBytes(MakeRevolvedMesh(material, 1, 3, 4, 2, 0.1f))});
  }
  return seeds;
}
