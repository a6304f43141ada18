// The toolkit's pictures, pinned: every effect of effects-gallery at two times, and
// render3d-demo's picture still and at the end of a short animation, each written by
// the tool and compared with the digest its table holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "picture_digest.h"

namespace {

struct PinnedEffect {
  const char* effect;  // effects-gallery EFFECT
  const char* time;    // effects-gallery TIME, as typed
  uint32_t digest;     // PictureDigest of the picture
};

// Digests of effects-gallery's pictures. A change that moves a pixel of any of them
// updates this table in the same commit and says in the commit message why the
// pixels moved. A failing run prints the changed pictures and the whole table with
// the new digests, ready to paste here.
const PinnedEffect kPinnedEffects[] = {
    {"tunnel", "0.5", 0x71fcce64},
    {"tunnel", "3", 0x30cf08d7},
    {"blobs", "0.5", 0xfd5c4980},
    {"blobs", "3", 0xa81cf0cc},
    {"strokes", "0.5", 0xac15b79f},
    {"strokes", "3", 0xf1eb1d4d},
    {"gridmap", "0.5", 0xd266d3b4},
    {"gridmap", "3", 0x734a96c2},
    {"plasma", "0.5", 0x18634d0c},
    {"plasma", "3", 0x6962b290},
    {"flame", "0.5", 0x341e6276},
    {"flame", "3", 0x89575469},
    {"burst", "0.5", 0x042f40a7},
    {"burst", "3", 0x2cee59d4},
    {"sprite", "0.5", 0x4f125099},
    {"sprite", "3", 0x3395c640},
};

struct PinnedDemo {
  int frames;       // render3d-demo --frames N: the picture at time (N - 1) / (N - 1), or 0 for N = 1
  uint32_t digest;  // PictureDigest of the picture
};

// Digests of render3d-demo's picture. A change that moves a pixel of either updates
// this table in the same commit and says in the commit message why the pixels moved.
// A failing run prints the new digest.
const PinnedDemo kPinnedDemo[] = {
    {1, 0x58795c16},
    {3, 0xf01ca852},
};

TEST(ToolkitDigest, EveryGalleryEffectKeepsItsDigest) {
  ScratchFolder scratch;
  std::string table;
  bool moved = false;
  for (const PinnedEffect& pinned : kPinnedEffects) {
    const std::string out = scratch.File(std::string(pinned.effect) + "-" + pinned.time + ".tga");
    const std::string command = Quoted(QUORVELLE_EFFECTS_GALLERY) + " " + pinned.effect + " " + pinned.time + " " + Quoted(out);
    std::string errors;
    ASSERT_TRUE(RunTool(command, &errors)) << command << "\n" << errors;
    const uint32_t digest = PictureDigest(ReadPicture(out));
    char line[100];
    std::snprintf(line, sizeof line, "    {\"%s\", \"%s\", %s},\n", pinned.effect, pinned.time, DigestText(digest).c_str());
    table += line;
    if (digest == pinned.digest) continue;
    moved = true;
    ADD_FAILURE() << "effects-gallery " << pinned.effect << " " << pinned.time << ": digest " << DigestText(digest)
                  << ", pinned " << DigestText(pinned.digest);
  }
  if (moved) std::printf("The pictures moved. If that is meant, the new kPinnedEffects entries:\n%s", table.c_str());
}

TEST(ToolkitDigest, Render3dDemoKeepsItsDigest) {
  ScratchFolder scratch;
  for (const PinnedDemo& pinned : kPinnedDemo) {
    const std::string out = scratch.File("demo-" + std::to_string(pinned.frames) + ".tga");
    const std::string command =
        Quoted(QUORVELLE_RENDER3D_DEMO) + " " + Quoted(out) + " --frames " + std::to_string(pinned.frames);
    std::string errors;
    ASSERT_TRUE(RunTool(command, &errors)) << command << "\n" << errors;
    const uint32_t digest = PictureDigest(ReadPicture(out));
    EXPECT_EQ(DigestText(digest), DigestText(pinned.digest))
        << "render3d-demo --frames " << pinned.frames << ": new kPinnedDemo entry {" << pinned.frames << ", "
        << DigestText(digest) << "},";
  }
}

}  // namespace
