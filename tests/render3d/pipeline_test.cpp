// Back-face removal, near clipping, depth sort, normals and lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render3d/renderer.h"

namespace {

// A renderer whose lists are built record by record and taken as camera space.
struct Scene {
  Renderer r{nullptr, 64, 48, 64};

  int Vertex(float x, float y, float z, float u = 0, float v = 0) { return r.AddVertex(RenderVertex{x, y, z, u, v}); }
  int Material(uint32_t flags, uint32_t colour) {
    MeshMaterial m;
    memset(&m, 0, sizeof m);
    m.flags = flags;
    m.colour = colour;
    return r.AddMaterial(m);
  }
  int Face(int a, int b, int c, int material) { return r.AddFace(a, b, c, material); }
  // A face at depth z turned towards the camera, centred on (x, y).
  int FrontFace(float z, int material, float x = 0, float y = 0, float s = 1) {
    int a = Vertex(x - s, y - s, z), b = Vertex(x + s, y - s, z), c = Vertex(x - s, y + s, z);
    return Face(a, b, c, material);
  }
  int Sprite(float z) { return r.AddSprite(Vertex(0, 0, z), 0, 1.0f); }

  int Vertices() const { return int(r.Vertices().size()); }
  int Faces() const { return int(r.Faces().size()); }
  int Items() const { return int(r.DrawItems().size()); }
};

TEST(CullBackFaces, KeepsFrontFacesAndSprites) {
  Scene s;
  int m = s.Material(0, 0);
  s.FrontFace(2, m);
  int a = s.Vertex(-1, -1, 2), b = s.Vertex(1, -1, 2), c = s.Vertex(-1, 1, 2);
  s.Face(a, c, b, m);  // the same face wound the other way
  s.Sprite(3);
  int e0 = s.Vertex(0, -1, 1), e1 = s.Vertex(0, 1, 1), e2 = s.Vertex(0, 0, 3);
  s.Face(e0, e1, e2, m);  // in the plane x = 0, through the camera: edge-on
  s.r.CullBackFaces();
  ASSERT_EQ(s.Items(), 2);
  EXPECT_EQ(s.r.DrawItems()[0].kind, kDrawFace);
  EXPECT_EQ(s.r.DrawItems()[0].index, 0);
  EXPECT_EQ(s.r.DrawItems()[1].kind, kDrawSprite);
  EXPECT_EQ(s.Faces(), 3);  // faces stay, only items go
}

struct ClipCase {
  const char* name;
  float z[3];
  int items, faces, vertices;
};

TEST(ClipNear, SplitsAndDrops) {
  const ClipCase cases[] = {
      {"all on the plane", {0.125f, 0.125f, 0.125f}, 1, 1, 3},
      {"all just behind", {0.124f, 0.124f, 0.124f}, 0, 1, 3},
      {"two in front", {1, 1, -1}, 2, 2, 6},
      {"one in front", {-1, -1, 1}, 1, 1, 5},
      {"one on the plane, two behind", {0.125f, -1, -1}, 1, 1, 5},
  };
  for (const ClipCase& c : cases) {
    Scene s;
    int m = s.Material(0, 0);
    s.Sprite(5);
    int a = s.Vertex(0, 0, c.z[0]), b = s.Vertex(1, 0, c.z[1]), d = s.Vertex(0, 1, c.z[2]);
    s.Face(a, b, d, m);
    s.Sprite(3);
    s.r.ClipNear(kNearPlane);
    EXPECT_EQ(s.Items(), c.items + 2) << c.name;
    EXPECT_EQ(s.Faces(), c.faces) << c.name;
    EXPECT_EQ(s.Vertices(), c.vertices + 2) << c.name;
    // Every vertex a kept face uses lies in front of the plane.
    for (int i = 0; i < s.Items(); i++) {
      if (s.r.DrawItems()[i].kind != kDrawFace) continue;
      const MeshFace& f = s.r.Faces()[s.r.DrawItems()[i].index];
      for (int v : {int(f.a), int(f.b), int(f.c)}) EXPECT_GE(s.r.Vertices()[v].z, 0.124999f) << c.name;
    }
  }
}

TEST(ClipNear, SplitFaceDetails) {
  {
    Scene s;
    int m = s.Material(0, 0);
    int a = s.Vertex(0, 0, 1, 0, 0), b = s.Vertex(2, 0, 1, 1, 0), c = s.Vertex(0, 2, -1, 0, 1);
    s.Face(a, b, c, m);
    s.Sprite(2);
    s.r.ClipNear(kNearPlane);
    // The kept items first, then the face the split added.
    ASSERT_EQ(s.Items(), 3);
    EXPECT_EQ(s.r.DrawItems()[0].index, 0);
    EXPECT_EQ(s.r.DrawItems()[1].kind, kDrawSprite);
    EXPECT_EQ(s.r.DrawItems()[2].kind, kDrawFace);
    EXPECT_EQ(s.r.DrawItems()[2].index, 1);
    // Rotated so c (behind) came first: (c, a, b) -> (Pca, a, b) and (Pcb, Pca, b).
    const MeshFace& f0 = s.r.Faces()[0];
    const MeshFace& f1 = s.r.Faces()[1];
    EXPECT_EQ(f0.b, a);
    EXPECT_EQ(f0.c, b);
    EXPECT_EQ(f1.c, b);
    EXPECT_NE(f1.b, f0.a);  // a second vertex at the same point
    const RenderVertex& pca = s.r.Vertices()[f0.a];
    EXPECT_FLOAT_EQ(pca.z, kNearPlane);
    EXPECT_FLOAT_EQ(pca.y, 2 * (1 - kNearPlane) / 2);  // t = (0.125 - 1) / (-2)
    EXPECT_FLOAT_EQ(pca.v, (1 - kNearPlane) / 2);
    EXPECT_EQ(memcmp(&s.r.Vertices()[f1.b], &pca, sizeof pca), 0);
  }
  {
    Scene s;
    int m = s.Material(0, 0);
    int a = s.Vertex(0, 0, -1), b = s.Vertex(1, 0, -1), c = s.Vertex(0, 1, 1);
    s.Face(a, b, c, m);
    s.r.ClipNear(kNearPlane);
    ASSERT_EQ(s.Items(), 1);
    const MeshFace& f = s.r.Faces()[0];
    EXPECT_EQ(f.a, c);
    EXPECT_FLOAT_EQ(s.r.Vertices()[f.b].z, kNearPlane);
    EXPECT_FLOAT_EQ(s.r.Vertices()[f.c].z, kNearPlane);
  }
}

TEST(ClipNear, EdgePointOnParallelEdgeAddsNothing) {
  Scene s;
  int a = s.Vertex(0, 0, 1), b = s.Vertex(1, 0, 1);
  EXPECT_EQ(s.r.EdgePoint(a, b, kNearPlane), a);
  EXPECT_EQ(s.Vertices(), 2);
}

TEST(ClipNear, FullListsDropTheFaceInsteadOfWritingPastThem) {
  Scene s;
  int m = s.Material(0, 0);
  int a = s.Vertex(0, 0, 1), b = s.Vertex(1, 0, 1), c = s.Vertex(0, 1, -1);
  s.Face(a, b, c, m);
  while (s.Vertices() < kMaxRenderVertices - 2) s.Vertex(0, 0, 1);  // room for two new vertices, not three
  s.r.ClipNear(kNearPlane);
  EXPECT_EQ(s.Items(), 0);
  EXPECT_EQ(s.Vertices(), kMaxRenderVertices - 2);
  EXPECT_EQ(s.Faces(), 1);
}

TEST(DepthSort, OpaqueFrontToBackThenSpritesAndSeeThroughBackToFront) {
  Scene s;
  int opaque = s.Material(0, 0), glass = s.Material(kMaterialSeeThrough, 0);
  int far = s.FrontFace(5, opaque);
  int spriteNear = s.Sprite(2);
  int near = s.FrontFace(2, opaque);
  int glassNear = s.FrontFace(3, glass);
  int spriteFar = s.Sprite(5);
  int glassFar = s.FrontFace(6, glass);
  int tieA = s.FrontFace(4, opaque);
  int tieB = s.FrontFace(4, opaque);
  s.r.DepthSort();
  const int expected[] = {near, tieA, tieB, far, glassFar, spriteFar, glassNear, spriteNear};
  for (int i = 0; i < 8; i++) EXPECT_EQ(s.r.DrawOrder()[i], expected[i]) << i;
}

TEST(DepthSort, MatchesAStableSortOfKeyPatterns) {
  Scene s;
  int opaque = s.Material(0, 0), glass = s.Material(kMaterialSeeThrough, 0);
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; i++) {
    seed = seed * 1664525u + 1013904223u;
    float z = 0.125f + float(seed >> 20) / 64.0f;
    if (seed & 1)
      s.Sprite(z);
    else
      s.FrontFace(z, (seed & 2) ? glass : opaque);
  }
  s.r.DepthSort();
  auto bits = [&](int item) {
    uint32_t u;
    float k = s.r.SortKey(item);
    memcpy(&u, &k, 4);
    return u;
  };
  for (int i = 1; i < s.Items(); i++) {
    uint32_t a = bits(s.r.DrawOrder()[i - 1]), b = bits(s.r.DrawOrder()[i]);
    ASSERT_LE(a, b) << i;
    if (a == b) {
      ASSERT_LT(s.r.DrawOrder()[i - 1], s.r.DrawOrder()[i]) << i;
    }
  }
}

TEST(Normalize, UnitAndZero) {
  float v[3] = {3, 0, 4};
  Normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  float z[3] = {0, 0, 0};
  Normalize(z);
  EXPECT_EQ(z[0], 0.0f);
}

// One face at z = 2 facing the camera; its normal (0, 0, 1) points away from it.
struct ShadeScene : Scene {
  int item;
  ShadeScene() {
    int m = Material(0, 0x808080);
    item = FrontFace(2, m);
    Vertex(9, 9, 9);  // used by no face
    r.ComputeNormals();
  }
};

TEST(Lighting, NormalsOfAFace) {
  ShadeScene s;
  const float* n = &s.r.FaceNormals()[3 * s.item];
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  EXPECT_FLOAT_EQ(s.r.VertexNormals()[2], 1.0f);
  EXPECT_EQ(s.r.VertexNormals()[3 * 3 + 2], 0.0f);  // the unused vertex keeps a zero normal
}

struct ShadeCase {
  const char* name;
  uint32_t ambient;
  bool light;
  float lightZ;  // light on the normal's axis through vertex 0
  uint32_t vertexShade;
};

TEST(Lighting, VertexShades) {
  const ShadeCase cases[] = {
      {"no lights, no ambient", 0, false, 0, 0xFFFFFF},
      {"full ambient", 0xFFFFFF, false, 0, 0},
      {"light half a unit before the surface", 0, true, 1.5f, 0},
      {"light behind the surface", 0, true, 2.5f, 0xFFFFFF},
      {"ambient adds per channel", 0x204060, false, 0, 0xDFBF9F},
  };
  for (const ShadeCase& c : cases) {
    ShadeScene s;
    s.r.SetAmbient(c.ambient);
    if (c.light) s.r.AddLight(-1, -1, c.lightZ, 0xFFFFFF, 1, 1);
    s.r.ShadeVertices();
    EXPECT_EQ(s.r.VertexShades()[0], c.vertexShade) << c.name;
    EXPECT_EQ(s.r.VertexShades()[3], 0xFFFFFFu) << c.name;  // no normal: black
  }
}

TEST(Lighting, DistanceOnlyIgnoresTheAngleForVerticesOnly) {
  ShadeScene s;
  // Far to the side and a little in front: light reaches at a grazing angle.
  s.r.AddLight(-1 - 0.5f, -1, 2 - 0.01f, 0xFFFFFF, 1, 1);
  s.r.ShadeVertices();
  EXPECT_EQ(s.r.VertexShades()[0], 0u);
  s.r.SetDistanceOnly(0);
  s.r.ShadeVertices();
  EXPECT_GT(s.r.VertexShades()[0] & 0xFF, 200u);
  // The face shade always uses the angle.
  s.r.SetDistanceOnly(1);
  EXPECT_GT(s.r.FaceShade(s.item) & 0xFF, 200u);
}

TEST(Lighting, FaceColourSubtractsTheShade) {
  ShadeScene s;
  // Ambient 0x5FEFDF gives the shade 0xA01020.
  s.r.SetAmbient(0x5FEFDF);
  EXPECT_EQ(s.r.FaceShade(s.item), 0xA01020u);
  EXPECT_EQ(s.r.FaceColour(s.item, 0x808080), 0x007060u);
}

}  // namespace
