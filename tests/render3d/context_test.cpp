// Renderer construction, tables, setters, depth offset, scene building and transforms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/image_codecs.h"
#include "common/bitmap.h"
#include "mesh/mesh.h"
#include "render3d/renderer.h"

namespace {

// The whole record is zeroed first, so the texture handle, the name and the other fields not set
// here start from known bytes.
MeshMaterial Plain(uint32_t flags, uint32_t colour) {
  MeshMaterial m;
  memset(&m, 0, sizeof m);
  m.flags = flags;
  m.colour = colour;
  return m;
}

// One face in front of the default camera that covers the whole picture: a frame
// of it writes every depth in use and adds kDepthOffsetStep to the depth offset.
void DrawCoveringFace(Renderer& r, uint32_t* frame) {
  // Reset also puts the default camera back, which the coordinates below rely on.
  r.Reset();
  const int material = r.AddMaterial(Plain(0, 0xFFFFFF));
  // The long side runs along x - y = 4, so the triangle contains the square from -2 to 2 around
  // the view axis. The three AddVertex calls may run in any order, but each returns the index of
  // its own vertex, so the corners stay right whatever numbers they get.
  r.AddFace(r.AddVertex({-8, 8, 0, 0, 0}), r.AddVertex({12, 8, 0, 0, 0}), r.AddVertex({-8, -12, 0, 0, 0}), material);
  r.Render(frame);
}

// Rows lie Pitch() entries apart while only Width() of them are in use. After SetSize(40, 40, 48),
// row 1 starts at entry 48 and the last 8 entries of each row are left out.
std::vector<int32_t> InUseDepths(const Renderer& r) {
  std::vector<int32_t> depths;
  for (int y = 0; y < r.Height(); y++)
    for (int x = 0; x < r.Width(); x++) depths.push_back(r.Depth()[size_t(y) * r.Pitch() + x]);
  return depths;
}

// Exact equality is used because the fields should come back as stored, with no arithmetic in
// between.
void ExpectCamera(const Renderer& r, const Camera& expected) {
  const Camera& camera = r.GetCamera();
  EXPECT_EQ(camera.yaw, expected.yaw);
  EXPECT_EQ(camera.pitch, expected.pitch);
  EXPECT_EQ(camera.roll, expected.roll);
  EXPECT_EQ(camera.position.x, expected.position.x);
  EXPECT_EQ(camera.position.y, expected.position.y);
  EXPECT_EQ(camera.position.z, expected.position.z);
  EXPECT_EQ(camera.zoom, expected.zoom);
}

// What a Reset() leaves, written out.
constexpr Camera kDefaultCamera{.yaw = 0, .pitch = 0, .roll = 0, .position = {0, 0, -3.0f}, .zoom = 3.2f};

TEST(RendererContext, ConstructionValues) {
  Renderer r(nullptr, 640, 480, 640);
  EXPECT_EQ(r.Width(), 640);
  EXPECT_EQ(r.Height(), 480);
  EXPECT_EQ(r.Pitch(), 640);
  EXPECT_EQ(r.ProjectionScale(), 240.0f);
  ASSERT_EQ(r.Depth().size(), 640u * 480u);
  // ASSERT stops at the first bad entry, where EXPECT could report up to 307200 of them.
  for (int i = 0; i < 640 * 480; i++) ASSERT_EQ(r.Depth()[i], 0) << i;
  ExpectCamera(r, kDefaultCamera);
  EXPECT_EQ(r.Ambient(), 0u);
  EXPECT_EQ(r.DistanceOnly(), 1);
  EXPECT_TRUE(r.Vertices().empty());
  EXPECT_TRUE(r.Faces().empty());
  EXPECT_TRUE(r.Materials().empty());
  EXPECT_TRUE(r.DrawItems().empty());
  EXPECT_TRUE(r.Lights().empty());
  EXPECT_EQ(r.DepthOffset(), 0);

  Renderer tall(nullptr, 480, 640, 480);
  EXPECT_EQ(tall.ProjectionScale(), 240.0f);  // half the shorter side
  Renderer small(nullptr);
  EXPECT_EQ(small.Width(), 512);
  EXPECT_EQ(small.Height(), 256);
  EXPECT_EQ(small.Pitch(), 512);
  EXPECT_EQ(small.ProjectionScale(), 128.0f);
}

TEST(RendererContext, ModulateAndFlareTables) {
  Renderer r(nullptr, 64, 64, 64);
  const std::span<const uint8_t> modulate = r.ModulateTable(), flare = r.FlareTable();
  ASSERT_EQ(modulate.size(), 256u * 256u);
  ASSERT_EQ(flare.size(), size_t(kFlareSide * kFlareSide));
  // The checked entries fit a * b / 256 rounded down: 255 * 255 = 65025 gives 254, and 128 * 2 =
  // 256 gives exactly 1.
  EXPECT_EQ(modulate[255 * 256 + 255], 254);
  EXPECT_EQ(modulate[128 * 256 + 2], 1);
  for (int i = 0; i < 256; i++) EXPECT_EQ(modulate[i * 256 + 0], 0);

  // Columns 24 and 40 lie 8 to either side of column 32 and hold the same 244, and the 15 columns
  // between them are saturated at 255.
  const uint8_t* row32 = &flare[32 * kFlareSide];
  EXPECT_EQ(row32[0], 0);
  EXPECT_EQ(row32[1], 0);
  EXPECT_EQ(row32[2], 1);
  EXPECT_EQ(row32[24], 244);
  for (int j = 25; j <= 39; j++) EXPECT_EQ(row32[j], 255) << j;
  EXPECT_EQ(row32[40], 244);
  EXPECT_EQ(row32[63], 0);
  for (int j = 0; j < kFlareSide; j++) EXPECT_EQ(flare[j], 0) << j;
}

TEST(RendererContext, Setters) {
  Renderer r(nullptr, 64, 48, 64);
  std::vector<uint32_t> frame(64 * 48);
  // A drawn frame leaves non-zero depths and a non-zero offset, so the checks after Reset can tell
  // whether either was touched.
  DrawCoveringFace(r, frame.data());
  const std::vector<int32_t> depths = InUseDepths(r);
  ASSERT_EQ(std::count(depths.begin(), depths.end(), 0), 0);
  ASSERT_EQ(r.DepthOffset(), kDepthOffsetStep);

  r.SetAmbient(0xABFF8040);  // the top byte is not a channel
  EXPECT_EQ(r.Ambient(), 0x00FF8040u);
  // Seven different values, so a field stored in the wrong place would show.
  const Camera turned{.yaw = 1, .pitch = 2, .roll = 3, .position = {4, 5, 6}, .zoom = 7};
  r.SetCamera(turned);
  ExpectCamera(r, turned);
  r.SetDistanceOnly(0);
  EXPECT_EQ(r.DistanceOnly(), 0);

  // Reset empties the scene and restores the camera, nothing else.
  r.AddLight(0, 0, 0, 0xFFFFFF, 1, 1);
  r.AddSprite(0, 0, 1, 0xFFFFFF, 1);
  r.Reset();
  EXPECT_TRUE(r.Vertices().empty());
  EXPECT_TRUE(r.Faces().empty());
  EXPECT_TRUE(r.Materials().empty());
  EXPECT_TRUE(r.DrawItems().empty());
  EXPECT_TRUE(r.Lights().empty());
  ExpectCamera(r, kDefaultCamera);
  EXPECT_EQ(r.Ambient(), 0x00FF8040u);
  EXPECT_EQ(r.DistanceOnly(), 0);
  EXPECT_EQ(InUseDepths(r), depths);
  EXPECT_EQ(r.DepthOffset(), kDepthOffsetStep);
}

// The size the renderer was constructed with counts as the size before the first SetSize.
TEST(RendererContext, SetSizeClearsOnlyWhenAllThreeChange) {
  Renderer r(nullptr, 64, 48, 64);
  std::vector<uint32_t> frame(64 * 48);
  for (int i = 0; i < 3; i++) DrawCoveringFace(r, frame.data());
  const int32_t depth = r.Depth()[0];
  ASSERT_NE(depth, 0);
  EXPECT_TRUE(r.SetSize(32, 48, 64));  // width only
  EXPECT_EQ(r.Depth()[0], depth);
  EXPECT_EQ(r.DepthOffset(), 3 * kDepthOffsetStep);
  EXPECT_EQ(r.Width(), 32);
  // Width, height and pitch all differ, both from the 32, 48, 64 now in force and from the
  // constructed size, so the depths and the offset are cleared. The new size needs 40 * 48 = 1920
  // of the 3072 entries.
  EXPECT_TRUE(r.SetSize(40, 40, 48));  // all three
  const std::vector<int32_t> cleared = InUseDepths(r);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), 40 * 40);
  EXPECT_EQ(r.DepthOffset(), 0);
  // Larger than the depth buffer allocated at construction: refused, size kept.
  EXPECT_FALSE(r.SetSize(64, 64, 64));
  EXPECT_FALSE(r.SetSize(80, 10, 64));
  EXPECT_EQ(r.Width(), 40);
  EXPECT_EQ(r.Height(), 40);
}

// A refused size says why, in one line.
TEST(RendererContext, SetSizeRefusalsNameTheirReason) {
  Renderer r(nullptr, 64, 48, 64);  // a 3072-entry depth buffer
  struct Case {
    int width, height, pitch;
    const char* reason;
  };
  // The first case would need only 64 * 10 = 640 entries, so it is the pitch that refuses it. The
  // last has a valid width but needs 64 * 64 = 4096 entries.
  const Case cases[] = {{80, 10, 64, "larger than the pitch"},
                        {0, 10, 64, "must be positive"},
                        {10, -1, 64, "must be positive"},
                        {64, 64, 64, "does not fit the 3072-entry depth buffer"}};
  for (const Case& c : cases) {
    // Output is captured anew for each case, so the newline count belongs to one refusal.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.SetSize(c.width, c.height, c.pitch));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
  EXPECT_EQ(r.Width(), 64);
}

TEST(RendererContext, DepthOffsetClearsEveryEleventhFrame) {
  Renderer r(nullptr, 32, 32, 32);
  std::vector<uint32_t> frame(32 * 32);
  for (int i = 0; i < 11; i++) DrawCoveringFace(r, frame.data());
  // Each frame adds 8, so eleven frames reach 88. The next Render clears the depths and starts the
  // offset again, then adds its own step, which is why the test ends at 8 and not 96.
  EXPECT_EQ(r.DepthOffset(), 88);
  const std::vector<int32_t> drawn = InUseDepths(r);
  // Without this check, zeros left by undrawn pixels could pass for a clear.
  ASSERT_EQ(std::count(drawn.begin(), drawn.end(), 0), 0);
  // A frame of one sprite, which writes no depth: the depths it leaves are the clear's.
  r.Reset();
  r.AddSprite(0, 0, 0, 0xFFFFFF, 0.1f);
  r.Render(frame.data());
  const std::vector<int32_t> after = InUseDepths(r);
  EXPECT_EQ(std::count(after.begin(), after.end(), 0), 32 * 32);
  EXPECT_EQ(r.DepthOffset(), 8);
}

// One triangle, one material, for the scene-building cases.
Mesh* Triangle(MeshTools& tools, MeshVertex a, MeshVertex b, MeshVertex c, uint32_t colour) {
  // The counts are vertices, faces and materials, in that order. The caller owns the mesh and
  // gives it back through tools.Free.
  Mesh* mesh = tools.Allocate(3, 1, 1);
  (*mesh)[0] = a;
  (*mesh)[1] = b;
  (*mesh)[2] = c;
  (*tools.Faces(mesh))[0] = MeshFace{0, 1, 2, 0};
  (*tools.Materials(mesh))[0] = Plain(0, colour);
  return mesh;
}

// The position x, y, z is where the vertex "in" should land once the placement is applied.
struct TransformCase {
  const char* name;
  MeshPlacement placement;
  MeshVertex in;
  float x, y, z;
};

TEST(RendererScene, ObjectTransform) {
  // In the combined case, roll takes (1, 0, 0) to (0, 1, 0), pitch takes that to (0, 0, 1) and yaw
  // to (1, 0, 0). The reverse order would end at (-1, 0, 0), so the case pins the order down. In
  // the pivot case the pivot is subtracted before scaling and not added back: (2 - 1) * 2, (2 - 1)
  // * 3 and (2 - 1) * 4 give 2, 3, 4.
  const TransformCase cases[] = {
      {"translation", {.translation = {1, 2, 3}}, {4, 5, 6, 0.25f, 0.75f}, 5, 7, 9},
      {"roll 90", {.roll = 90}, {1, 0, 0, 0, 0}, 0, 1, 0},
      {"yaw 90", {.yaw = 90}, {1, 0, 0, 0, 0}, 0, 0, -1},
      {"pitch 90", {.pitch = 90}, {0, 1, 0, 0, 0}, 0, 0, 1},
      {"roll, then pitch, then yaw", {.roll = 90, .pitch = 90, .yaw = 90}, {1, 0, 0, 0, 0}, 1, 0, 0},
      {"scale about pivot", {.scale = {2, 3, 4}, .pivot = {1, 1, 1}}, {2, 2, 2, 0, 0}, 2, 3, 4},
  };
  MeshTools tools;
  for (const TransformCase& c : cases) {
    Renderer r(nullptr, 32, 32, 32);
    // All three corners are the same point, so looking at vertex 0 is enough. AddMesh applies the
    // placement while it adds the vertices, so no render is needed.
    Mesh* mesh = Triangle(tools, c.in, c.in, c.in, 0);
    ASSERT_TRUE(r.AddMesh(mesh, c.placement));
    const RenderVertex& v = r.Vertices()[0];
    EXPECT_NEAR(v.x, c.x, 1e-6) << c.name;
    EXPECT_NEAR(v.y, c.y, 1e-6) << c.name;
    EXPECT_NEAR(v.z, c.z, 1e-6) << c.name;
    // Texture coordinates take no part in the placement, so they are compared exactly.
    EXPECT_EQ(v.u, c.in.u) << c.name;
    EXPECT_EQ(v.v, c.in.v) << c.name;
    tools.Free(mesh);
  }
}

TEST(RendererScene, DefaultCameraTransform) {
  Renderer r(nullptr, 32, 32, 32);
  // The default camera stands at z = -3, so a point at z = 0 comes out 3 in front of it. The sign
  // of y flips, turning 1 into -1, and x stays 1, which shows that the zoom of 3.2 is not applied
  // at this stage. Lights go through the same step: z = -3 becomes 0.
  r.AddSprite(1, 1, 0, 0xFFFFFF, 1);
  r.AddLight(0, 2, -3, 0xFFFFFF, 1, 1);
  r.TransformToCamera();
  EXPECT_NEAR(r.Vertices()[0].x, 1, 1e-6);
  EXPECT_NEAR(r.Vertices()[0].y, -1, 1e-6);
  EXPECT_NEAR(r.Vertices()[0].z, 3, 1e-6);
  EXPECT_NEAR(r.Lights()[0].y, -2, 1e-6);
  EXPECT_NEAR(r.Lights()[0].z, 0, 1e-6);

  // Turning the camera 90 degrees about the vertical axis (yaw) brings a point
  // on the +x axis in front of it.
  Renderer turned(nullptr, 32, 32, 32);
  turned.SetCamera({.yaw = 90, .position = {0, 0, 0}, .zoom = 1});
  turned.AddSprite(5, 0, 0, 0xFFFFFF, 1);
  turned.TransformToCamera();
  EXPECT_NEAR(turned.Vertices()[0].x, 0, 1e-5);
  EXPECT_NEAR(turned.Vertices()[0].z, 5, 1e-5);
}

TEST(RendererScene, MeshesSpritesAndLights) {
  MeshTools tools;
  Renderer r(nullptr, 32, 32, 32);
  Mesh* empty = tools.Allocate(5, 0, 2);
  // A mesh without faces is accepted but adds nothing, not even its 5 vertices and 2 materials.
  EXPECT_TRUE(r.AddMesh(empty, {}));
  EXPECT_TRUE(r.Vertices().empty());
  EXPECT_TRUE(r.Materials().empty());

  // A grid of 2 by 2 points has 4 vertices and 2 faces, and one of 2 by 3 points has 6 and 4,
  // which makes the totals of 10 and 6 below.
  Mesh* grid = MakeGridMesh(Plain(0, 0x111111), 1, 1, 2, 2);
  Mesh* second = MakeGridMesh(Plain(0, 0x222222), 1, 1, 2, 3);
  ASSERT_TRUE(r.AddMesh(grid, {}));
  ASSERT_TRUE(r.AddMesh(second, {}));
  EXPECT_EQ(r.Vertices().size(), 10u);
  EXPECT_EQ(r.Faces().size(), 6u);
  EXPECT_EQ(r.DrawItems().size(), 6u);
  EXPECT_EQ(r.Materials().size(), 2u);
  // Indices are shifted by what the lists already held: 4 vertices turn (0, 1, 3) into (4, 5, 7),
  // and one material turns material 0 into 1.
  const MeshFace& f = r.Faces()[2];  // the second mesh's first face (0, 1, 3)
  EXPECT_EQ(f.a, 4);
  EXPECT_EQ(f.b, 5);
  EXPECT_EQ(f.c, 7);
  EXPECT_EQ(f.material, 1);
  EXPECT_EQ(r.DrawItems()[5].kind, kDrawFace);
  EXPECT_EQ(r.DrawItems()[5].index, 5);
  EXPECT_EQ(r.Materials()[1].colour, 0x222222u);

  // Called before the sprite adds another vertex, while the second grid's six vertices are still
  // the last in the list. Vertex 3 belongs to the first grid and must stay; vertices 4 to 9 move.
  r.MoveLastMesh(second, {.translation = {0, 10, 0}});
  EXPECT_EQ(r.Vertices()[3].y, 0.0f);
  EXPECT_EQ(r.Vertices()[4].y, 10.0f);
  EXPECT_EQ(r.Vertices()[9].y, 10.0f);

  ASSERT_TRUE(r.AddSprite(1, 2, 3, 0x00FF8040, -0.5f));
  const DrawItem& s = r.DrawItems()[6];
  EXPECT_EQ(s.kind, kDrawSprite);
  // This form of AddSprite adds a vertex of its own, number 10 after the two grids, and the item
  // refers to it.
  EXPECT_EQ(s.index, 10);
  // The colour is packed to 5, 6 and 5 bits: 0xFF gives 31, 0x80 gives 32 and 0x40 gives 8, and
  // 0xF800 + 0x0400 + 0x08 is 0xFC08.
  EXPECT_EQ(s.colour, 0xFC08);
  // The size is stored in units of 1/256 without its sign, so -0.5 becomes 128.
  EXPECT_EQ(s.size, 128);

  ASSERT_TRUE(r.AddLight(1, 2, 3, 0x00FF8040, 2.0f, 4.0f));
  EXPECT_EQ(r.Lights()[0].red, 255);
  EXPECT_EQ(r.Lights()[0].green, 128);
  EXPECT_EQ(r.Lights()[0].blue, 64);
  // The last argument is kept as its reciprocal, 1 / 4.
  EXPECT_EQ(r.Lights()[0].inverseRange, 0.25f);

  // A mesh whose face points past its vertices is refused.
  (*tools.Faces(grid))[0].b = 40;
  // Corner 40 lies outside the grid's 4 vertices. The face count stays at 6, so the valid face of
  // the same mesh is not added either.
  EXPECT_FALSE(r.AddMesh(grid, {}));
  EXPECT_EQ(r.Faces().size(), 6u);
  tools.Free(empty);
  tools.Free(grid);
  tools.Free(second);
}

TEST(RendererScene, CapacitiesRefuseAdds) {
  MeshTools tools;
  Renderer r(nullptr, 32, 32, 32);
  Mesh* grid = MakeGridMesh(Plain(0, 0), 1, 1, 100, 70);  // 7000 vertices, 13662 faces
  ASSERT_TRUE(r.AddMesh(grid, {}));
  EXPECT_FALSE(r.AddMesh(grid, {}));  // faces would pass 15000
  // The second copy is refused as a whole: its vertices are not left behind without their faces.
  EXPECT_EQ(r.Vertices().size(), 7000u);
  EXPECT_EQ(r.Faces().size(), 13662u);
  // Each face already holds one draw item, so the sprites fill only what the 13662 faces left
  // free.
  for (int i = int(r.DrawItems().size()); i < kMaxDrawItems; i++) ASSERT_TRUE(r.AddSprite(0, 0, 1, 0, 1)) << i;
  EXPECT_FALSE(r.AddSprite(0, 0, 1, 0, 1));
  EXPECT_EQ(r.DrawItems().size(), size_t(kMaxDrawItems));
  for (int i = 0; i < kMaxLights; i++) ASSERT_TRUE(r.AddLight(0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(r.AddLight(0, 0, 0, 0, 1, 1));
  tools.Free(grid);
}

// Records added one by one name what they refer to by index: an index that names
// nothing listed, or a full list, is refused in one line and adds nothing.
TEST(RendererScene, RecordsAddedOneByOne) {
  Renderer r(nullptr, 32, 32, 32);
  for (int i = 0; i < 3; i++) ASSERT_EQ(r.AddVertex({float(i), float(i & 1), 1, 0.5f, 0.25f}), i);
  ASSERT_EQ(r.AddMaterial(Plain(kMaterialSmooth, 0x123456)), 0);
  ASSERT_EQ(r.AddFace(2, 1, 0, 0), 0);
  // This overload places a sprite on a vertex already listed, where the five-argument one adds its
  // own. Like AddFace, it returns the index of the new draw item, here 1 after the face's 0.
  ASSERT_EQ(r.AddSprite(1, 0x00FF8040, 2.0f), 1);
  EXPECT_EQ(r.Faces()[0].a, 2);
  EXPECT_EQ(r.Faces()[0].c, 0);
  EXPECT_EQ(r.DrawItems()[0].kind, kDrawFace);
  EXPECT_EQ(r.DrawItems()[1].kind, kDrawSprite);
  EXPECT_EQ(r.DrawItems()[1].index, 1);
  EXPECT_EQ(r.DrawItems()[1].colour, 0xFC08);
  EXPECT_EQ(r.DrawItems()[1].size, 512);
  EXPECT_EQ(r.Materials()[0].colour, 0x123456u);
  EXPECT_EQ(r.Vertices()[2].u, 0.5f);

  struct Refusal {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so each row can carry its
    // own call.
    int (*add)(Renderer&);
  };
  // Three vertices and one material are listed, so 3 and -1 are the nearest bad vertex indices on
  // either side, and 1 and -1 the nearest bad materials.
  const Refusal refusals[] = {
      {"corner past the vertices", [](Renderer& q) { return q.AddFace(0, 1, 3, 0); }},
      {"negative corner", [](Renderer& q) { return q.AddFace(0, -1, 2, 0); }},
      {"material not listed", [](Renderer& q) { return q.AddFace(0, 1, 2, 1); }},
      {"negative material", [](Renderer& q) { return q.AddFace(0, 1, 2, -1); }},
      {"sprite past the vertices", [](Renderer& q) { return q.AddSprite(3, 0, 1); }},
      {"sprite on a negative vertex", [](Renderer& q) { return q.AddSprite(-1, 0, 1); }},
  };
  for (const Refusal& c : refusals) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.add(r), -1) << c.name;
    const std::string line = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start of the line, so this is a prefix check.
    EXPECT_EQ(line.rfind("Renderer::Add", 0), 0u) << c.name << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.name << ": " << line;
    // The same renderer serves all the cases, so the counts must still be those from before the
    // first refusal.
    EXPECT_EQ(r.Faces().size(), 1u) << c.name;
    EXPECT_EQ(r.DrawItems().size(), 2u) << c.name;
  }

  // Full lists.
  while (r.Vertices().size() < size_t(kMaxRenderVertices)) ASSERT_GE(r.AddVertex({0, 0, 1, 0, 0}), 0);
  while (r.Materials().size() < size_t(kMaxRenderMaterials)) ASSERT_GE(r.AddMaterial(Plain(0, 0)), 0);
  while (r.DrawItems().size() < size_t(kMaxDrawItems)) ASSERT_GE(r.AddSprite(0, 0, 1), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.AddVertex({0, 0, 1, 0, 0}), -1);
  EXPECT_EQ(r.AddMaterial(Plain(0, 0)), -1);
  // The corners and the material are valid and only one face is listed. The refusal comes from the
  // draw item list, which faces and sprites share and the sprites above have filled.
  EXPECT_EQ(r.AddFace(0, 1, 2, 0), -1);
  EXPECT_EQ(r.AddSprite(0, 0, 1), -1);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
  EXPECT_EQ(r.Vertices().size(), size_t(kMaxRenderVertices));
  EXPECT_EQ(r.Faces().size(), 1u);
}

// The generators return null for counts they refuse; the renderer refuses a null
// mesh in one line instead of reading through it.
TEST(RendererScene, NullMeshesFromRefusedGeneratorsAreRefused) {
  Renderer r(nullptr, 32, 32, 32);
  // What the generators print is dropped here, so the captures below hold only the renderer's
  // lines.
  testing::internal::CaptureStderr();
  Mesh* refused[] = {MakeGridMesh(Plain(0, 0), 1, 1, 0, 4), MakeRevolvedMesh(Plain(0, 0), 1, 8, 0, 0, 0)};
  testing::internal::GetCapturedStderr();
  for (Mesh* mesh : refused) {
    ASSERT_EQ(mesh, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.AddMesh(mesh, {}));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("Renderer::AddMesh: ", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    testing::internal::CaptureStderr();
    // These two calls only have to return when given a null mesh; what they print is captured and
    // dropped.
    r.MoveLastMesh(mesh, {});
    r.LoadMeshTextures(mesh);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_TRUE(r.Vertices().empty());
  EXPECT_TRUE(r.Faces().empty());
  EXPECT_TRUE(r.Materials().empty());
}

TEST(RendererTexture, ResampleTo256) {
  Bitmap* source = BitmapAllocate(128, 64);
  // The gradient is only a background. The checks read samples that depend on the four corner
  // pixels set below.
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) source->Pixels()[y * 128 + x] = uint32_t((x * 2) << 16 | (y * 4) << 8 | 0x40);
  source->Pixels()[0] = 0x00102030;
  source->Pixels()[127] = 0x00FF0000;            // (127, 0)
  source->Pixels()[63 * 128] = 0x0000FF00;       // (0, 63)
  source->Pixels()[63 * 128 + 127] = 0x000000FF; // (127, 63)
  Bitmap* out = ResampleTexture(source);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, 256);
  EXPECT_EQ(out->height, 256);
  // Output pixel (0, 0) falls exactly on source pixel (0, 0), so it comes through unblended.
  EXPECT_EQ(out->Pixels()[0], 0x00102030u);
  // (255, 255) samples (127.5, 63.75): (127,63) and (0,63) weigh 0.125 each,
  // (127,0) and (0,0) 0.375 each; the right and lower neighbours wrap.
  const int red = int(0xFF * 0.375f + 0x10 * 0.375f);
  const int green = int(0xFF * 0.125f + 0x20 * 0.375f);
  const int blue = int(0xFF * 0.125f + 0x30 * 0.375f);
  // The sums are 95.625 + 6 for red, 31.875 + 12 for green and 31.875 + 18 for blue, cut to 101,
  // 43 and 49. The tolerance of 1 leaves room for a different rounding of the blend.
  EXPECT_NEAR(int(out->Pixels()[255 * 256 + 255] >> 16), red, 1);
  EXPECT_NEAR(int(out->Pixels()[255 * 256 + 255] >> 8 & 0xFF), green, 1);
  EXPECT_NEAR(int(out->Pixels()[255 * 256 + 255] & 0xFF), blue, 1);
  BitmapFree(out);
  BitmapFree(source);
}

// Textures come through the asset table: a picture that is not 256 x 256 is
// resampled once and stored back under its name; a name that is not a picture
// gives no texture.
TEST(RendererTexture, LoadTextureThroughTheAssetTable) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  std::string dir = testing::TempDir() + "texture_test_" + std::to_string(getpid());
  // getcwd writes a zero-terminated path into the buffer and the string keeps its full length, so
  // it is read back through c_str().
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  std::string mkdir = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(mkdir.c_str()), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // With a single colour, blending gives the same value whatever the weights, so the resampled
  // pixel can be compared exactly.
  std::vector<uint32_t> pixels(64 * 32, 0x00336699);
  std::vector<uint8_t> tga = EncodeTga(pixels.data(), 64, 32);
  FILE* f = std::fopen("wall.tga", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(tga.data(), 1, tga.size(), f);
  std::fclose(f);
  f = std::fopen("notes.txt", "wb");
  std::fputs("not a picture", f);
  std::fclose(f);

  testing::internal::CaptureStdout();  // the table's "Loading [" lines
  AssetTable assets("no-archive-here.pak");
  Renderer renderer(&assets, 64, 64, 64);
  // The table keeps the replaced picture for whoever holds it; here that is us.
  Bitmap* original = static_cast<Bitmap*>(assets.Get("wall.tga"));
  // The capitals reach the same entry as wall.tga, as the checks on the stored picture show.
  Bitmap* texture = renderer.LoadTexture("WALL.TGA");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 256);
  EXPECT_EQ(texture->height, 256);
  EXPECT_EQ(texture->Pixels()[0], 0x00336699u);
  EXPECT_EQ(assets.Get("wall.tga"), texture);       // stored back under its name
  EXPECT_EQ(renderer.LoadTexture("wall.tga"), texture);  // and not resampled again
  EXPECT_EQ(renderer.LoadTexture("notes.txt"), nullptr);

  // A mesh's textured materials get the texture written at word 8; word 12 is
  // the renderer's own and stays as it was.
  MeshTools tools;
  // LoadMeshTextures needs only the materials, so the mesh has no vertices or faces.
  Mesh* mesh = tools.Allocate(0, 0, 3);
  const char* names[3] = {"wall.tga", "notes.txt", "wall.tga"};
  const uint32_t flags[3] = {kMaterialTextured, kMaterialTextured, 0};
  for (int i = 0; i < 3; i++) {
    MeshMaterial& m = (*tools.Materials(mesh))[i];
    memset(&m, 0, sizeof m);
    m.flags = flags[i];
    // The value differs for each material, so a word that was overwritten or swapped between
    // materials would show.
    const uint32_t word12 = 0xA5A5A500u + uint32_t(i);
    memcpy(reinterpret_cast<uint8_t*>(&m) + 12, &word12, 4);
    std::strcpy(m.name, names[i]);
  }
  renderer.LoadMeshTextures(mesh);
  for (int i = 0; i < 3; i++) {
    uint32_t word12;
    memcpy(&word12, reinterpret_cast<const uint8_t*>(&(*tools.Materials(mesh))[i]) + 12, 4);
    EXPECT_EQ(word12, 0xA5A5A500u + uint32_t(i)) << i;
  }
  const MeshMaterials& loaded = *tools.Materials(mesh);
  // EXPECT_EQ takes its arguments by reference, which a packed member cannot be bound to, so the
  // handles are copied first.
  const uint32_t handles[3] = {loaded[0].texture, loaded[1].texture, loaded[2].texture};  // packed: by value
  // A material stores a handle and not a pointer; Texture() turns it back into the bitmap.
  EXPECT_EQ(renderer.Texture(handles[0]), texture);
  EXPECT_EQ(handles[1], kNoTexture);  // not a picture
  EXPECT_EQ(handles[2], kNoTexture);  // not textured: untouched
  tools.Free(mesh);
  testing::internal::GetCapturedStdout();
  // Only the picture that was replaced is freed here; the resampled one is still stored in the
  // table.
  BitmapFree(original);

  // The working directory belongs to the whole process, so it is put back for later tests, and
  // before the directory is removed.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
