// Mesh record helpers, generators, deformers and merge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mesh/mesh.h"
#include "mesh/mesh_object.h"

namespace {

// An aligned copy of a packed vertex, so test macros can bind references to its fields.
struct Point {
  float x, y, z, u, v;
};
// A Mesh starts with a two-byte count, so the floats behind it are not aligned, and the test
// macros may not take references to them. The memcpy needs Point to keep the same five floats in
// the same order as the packed vertex.
Point At(const Mesh* mesh, int i) {
  Point p;
  memcpy(&p, &(*mesh)[i], sizeof p);
  return p;
}

MeshMaterial TestMaterial(uint32_t colour) {
  MeshMaterial m;
  // Clearing the whole record also zeroes the bytes after the short name, which TwoByTwo needs
  // when it compares all 64 bytes of a material.
  memset(&m, 0, sizeof m);
  m.flags = 1;
  m.colour = colour;
  strcpy(m.name, "wall.tga");
  return m;
}

// A mesh with the given vertex positions, no faces and one material.
Mesh* PointMesh(MeshTools& tools, std::initializer_list<MeshVertex> points) {
  Mesh* mesh = tools.Allocate(int(points.size()), 0, 1);
  int i = 0;
  for (const MeshVertex& p : points) (*mesh)[i++] = p;
  // The caller gets the mesh to keep and must release it with tools.Free.
  return mesh;
}

// Each of the three sections is a two-byte count followed by its items: 20 bytes a vertex, 8 a
// face, 64 a material. For 3, 2 and 4 items the faces start at 62, the materials at 80, and the
// whole is 338 bytes.
TEST(MeshTools, SectionsAndSizeFollowTheCounts) {
  MeshTools tools;
  Mesh* mesh = tools.Allocate(3, 2, 4);
  ASSERT_NE(mesh, nullptr);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(mesh);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(tools.Faces(mesh)) - base, 2 + 20 * 3);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(tools.Materials(mesh)) - base, 4 + 20 * 3 + 8 * 2);
  EXPECT_EQ(mesh->count, 3);
  EXPECT_EQ(tools.Faces(mesh)->count, 2);
  EXPECT_EQ(tools.Materials(mesh)->count, 4);
  EXPECT_EQ(tools.Size(mesh), 20u * 3 + 8 * 2 + 64 * 4 + 6);
  // 65536 is one more than a two-byte count can hold.
  EXPECT_EQ(tools.Allocate(65536, 0, 0), nullptr);
  EXPECT_EQ(tools.Allocate(0, -1, 0), nullptr);

  Mesh* copy = tools.Clone(mesh);
  EXPECT_EQ(memcmp(copy, mesh, tools.Size(mesh)), 0);
  tools.Free(copy);
  tools.Free(mesh);
}

TEST(MeshTools, CheckFindsOutOfRangeIndices) {
  MeshTools tools;
  Mesh* mesh = MakeGridMesh(TestMaterial(0), 1, 1, 2, 2);
  EXPECT_TRUE(tools.Check(mesh));
  (*tools.Faces(mesh))[1].b = 4;
  // A 2 by 2 grid has vertices 0 to 3, so the 4 just written is the first index out of range.
  const char* why = nullptr;
  EXPECT_FALSE(tools.Check(mesh, &why));
  EXPECT_NE(why, nullptr);
  (*tools.Faces(mesh))[1].b = 3;
  (*tools.Faces(mesh))[0].material = 1;
  // The vertex index is back at 3, so this refusal can come from the material alone: with one
  // material, 0 is the sole valid index.
  EXPECT_FALSE(tools.Check(mesh));
  tools.Free(mesh);
}

TEST(MakeGridMesh, TwoByTwo) {
  MeshTools tools;
  MeshMaterial material = TestMaterial(0x123456);
  Mesh* mesh = MakeGridMesh(material, 1.0f, 1.0f, 2, 2);
  ASSERT_NE(mesh, nullptr);
  // 6 bytes of counts + 4 * 20 for vertices + 2 * 8 for faces + 64 for the material = 166.
  EXPECT_EQ(tools.Size(mesh), 166u);
  // The step is the side divided by the count, not by the count less one: 1 / 2 = 0.5. Starting at
  // -0.5, the positions therefore end at 0, and u and v end at 0.5. x and u change fastest.
  const float expected[4][5] = {
      {-0.5f, 0, -0.5f, 0, 0}, {0, 0, -0.5f, 0.5f, 0}, {-0.5f, 0, 0, 0, 0.5f}, {0, 0, 0, 0.5f, 0.5f}};
  ASSERT_EQ(mesh->count, 4);
  for (int i = 0; i < 4; i++) {
    const Point v = At(mesh, i);
    EXPECT_FLOAT_EQ(v.x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v.y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v.z, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v.u, expected[i][3]) << i;
    EXPECT_FLOAT_EQ(v.v, expected[i][4]) << i;
  }
  const MeshFaces* faces = tools.Faces(mesh);
  ASSERT_EQ(faces->count, 2);
  // Four little-endian 16-bit numbers: corners 0, 1, 2 and material 0. The second triangle is 1,
  // 3, 2, which shares the edge between 1 and 2.
  EXPECT_EQ(memcmp(&(*faces)[0], "\0\0\1\0\2\0\0\0", 8), 0);
  EXPECT_EQ(memcmp(&(*faces)[1], "\1\0\3\0\2\0\0\0", 8), 0);
  ASSERT_EQ(tools.Materials(mesh)->count, 1);
  EXPECT_EQ(memcmp(&(*tools.Materials(mesh))[0], &material, 64), 0);
  tools.Free(mesh);
}

TEST(MakeGridMesh, RefusesBadCounts) {
  const struct {
    // The last two cases overflow 16-bit counts in different ways: 256 * 257 = 65792 vertices are
    // too many, while 200 * 200 = 40000 vertices fit but their 2 * 199 * 199 = 79202 faces do not.
    int rows, columns;
  } cases[] = {{0, 4}, {4, 0}, {-2, 3}, {256, 257}, {200, 200}};
  for (const auto& c : cases) EXPECT_EQ(MakeGridMesh(TestMaterial(0), 1, 1, c.rows, c.columns), nullptr) << c.rows;
}

TEST(MakeRevolvedMesh, RingsSegmentsAndTextureCoordinates) {
  MeshTools tools;
  const float r = 2.0f;
  const int R = 5, S = 8;
  Mesh* mesh = MakeRevolvedMesh(TestMaterial(0), r, R, S, 0.0f, 0.0f);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->count, R * S);
  ASSERT_EQ(tools.Faces(mesh)->count, 2 * (R - 1) * S);
  // u climbs over the first half of the ring, then starts again at 0 and runs negative over the
  // second half.
  const float expectedU[S] = {0, 0.25f, 0.5f, 0.75f, 0, -0.25f, -0.5f, -0.75f};
  for (int j = 0; j < S; j++) {
    const Point first = At(mesh, j);
    EXPECT_FLOAT_EQ(first.y, r);
    EXPECT_NEAR(first.x, 0, 1e-6);
    EXPECT_NEAR(first.z, 0, 1e-6);
    const Point last = At(mesh, (R - 1) * S + j);
    // The rings span angles from 0 to 3.14, not the full pi, so the last ring stops just short of
    // the pole and its y stays strictly above -r.
    EXPECT_NEAR(last.y, r * std::cos(3.14), 1e-5);
    EXPECT_GT(last.y, -r);
    EXPECT_FLOAT_EQ(first.u, expectedU[j]) << j;
    EXPECT_FLOAT_EQ(At(mesh, 2 * S + j).v, 2.0f / R);
    // Amplitude 0: every ring is a circle of radius r sin(theta).
    const Point p = At(mesh, 2 * S + j);
    // Ring 2 of 5 lies at 2 * 3.14 / 4 = 1.57, close to the equator, so the radius is almost the
    // full 2.
    EXPECT_NEAR(std::hypot(p.x, p.z), r * std::sin(2 * 3.14 / (R - 1)), 1e-5);
  }
  // The last segment's faces wrap around to segment 0.
  const MeshFace& wrap = (*tools.Faces(mesh))[2 * (S - 1)];
  // With 8 segments this is face 14: a is 7, b returns to 0 instead of running on to 8 in the next
  // ring, and c is 15, segment 7 of ring 1.
  EXPECT_EQ(wrap.a, S - 1);
  EXPECT_EQ(wrap.b, 0);
  EXPECT_EQ(wrap.c, 2 * S - 1);
  EXPECT_TRUE(tools.Check(mesh));
  tools.Free(mesh);
}

TEST(MakeRevolvedMesh, BumpsRippleTheRingRadius) {
  MeshTools tools;
  Mesh* mesh = MakeRevolvedMesh(TestMaterial(0), 1.0f, 3, 8, 2.0f, 0.5f);
  ASSERT_NE(mesh, nullptr);
  // Ring 1 lies at theta = 1.57: rho = sin(1.57); two bumps over 8 segments put
  // the ripple's peaks at segments 0 and 4 and its troughs at 2 and 6.
  const float rho = std::sin(1.57f);
  // Adding 8 skips the vertices of ring 0.
  auto radius = [&](int j) { return std::hypot(At(mesh, 8 + j).x, At(mesh, 8 + j).z); };
  EXPECT_NEAR(radius(0), rho * 1.5f, 1e-5);
  EXPECT_NEAR(radius(4), rho * 1.5f, 1e-5);
  // A trough keeps the plain radius, factor 1.0 rather than 0.5: the ripple is added outwards and
  // does not cut into the ring.
  EXPECT_NEAR(radius(2), rho * 1.0f, 1e-5);
  tools.Free(mesh);
}

TEST(MakeRevolvedMesh, RefusesBadCounts) {
  const struct {
    // One ring is refused because the angle step divides by the rings less one; 300 * 300 = 90000
    // vertices exceed a 16-bit count.
    int rings, segments;
  } cases[] = {{1, 8}, {0, 8}, {4, 0}, {300, 300}};
  for (const auto& c : cases)
    EXPECT_EQ(MakeRevolvedMesh(TestMaterial(0), 1, c.rings, c.segments, 0, 0), nullptr) << c.rings;
}

struct DeformCase {
  const char* name;
  // A plain function pointer suffices because the lambdas in the table capture nothing.
  void (*apply)(MeshObject&);
  MeshVertex before, after;
};

TEST(MeshObject, Deformers) {
  // Pushing and pulling scale the offset from the centre, so its direction stays: (0.5, 0.25, 0)
  // has largest part 0.5 and is doubled to (1, 0.5, 0) to reach the box of half side 1. A point at
  // the centre has no direction and stays put. A point exactly on the sphere's surface counts as
  // outside for MoveInSphere.
  const DeformCase cases[] = {
      {"push out of box", [](MeshObject& o) { o.PushOutOfBox(0, 0, 0, 1); }, {0.5f, 0.25f, 0, 0, 0}, {1, 0.5f, 0, 0, 0}},
      {"push out of box, outside", [](MeshObject& o) { o.PushOutOfBox(0, 0, 0, 1); }, {2, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
      {"push out of box, at centre", [](MeshObject& o) { o.PushOutOfBox(1, 1, 1, 1); }, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}},
      {"pull into box", [](MeshObject& o) { o.PullIntoBox(0, 0, 0, 1); }, {2, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
      {"pull into box, on surface", [](MeshObject& o) { o.PullIntoBox(0, 0, 0, 1); }, {1, 0.5f, 0, 0, 0}, {1, 0.5f, 0, 0, 0}},
      {"push out of sphere", [](MeshObject& o) { o.PushOutOfSphere(0, 0, 0, 2); }, {0, 0.5f, 0, 0, 0}, {0, 2, 0, 0, 0}},
      {"push out of sphere, at centre", [](MeshObject& o) { o.PushOutOfSphere(1, 2, 3, 2); }, {1, 2, 3, 0, 0}, {1, 2, 3, 0, 0}},
      {"move in sphere", [](MeshObject& o) { o.MoveInSphere(0, 0, 0, 1, 1, 2, 3); }, {0.5f, 0, 0, 0, 0}, {1.5f, 2, 3, 0, 0}},
      {"move in sphere, outside", [](MeshObject& o) { o.MoveInSphere(0, 0, 0, 1, 1, 2, 3); }, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
      {"scale", [](MeshObject& o) { o.Scale(2, 3, -1); }, {1, 1, 1, 0.5f, 0.5f}, {2, 3, -1, 0.5f, 0.5f}},
      {"scale uv", [](MeshObject& o) { o.ScaleUv(2, 4); }, {1, 1, 1, 0.5f, 0.25f}, {1, 1, 1, 1, 1}},
      {"offset uv", [](MeshObject& o) { o.OffsetUv(0.5f, -1); }, {1, 1, 1, 0.5f, 0.25f}, {1, 1, 1, 1, -0.75f}},
  };
  MeshTools tools;
  for (const DeformCase& c : cases) {
    Mesh* mesh = PointMesh(tools, {c.before});
    {
      // The object edits the caller's mesh in place without owning it, so this block ends the
      // object's life before the mesh is freed.
      MeshObject object(&tools, mesh);
      c.apply(object);
      const Point v = At(object.Working(), 0);
      EXPECT_FLOAT_EQ(v.x, c.after.x) << c.name;
      EXPECT_FLOAT_EQ(v.y, c.after.y) << c.name;
      EXPECT_FLOAT_EQ(v.z, c.after.z) << c.name;
      EXPECT_FLOAT_EQ(v.u, c.after.u) << c.name;
      EXPECT_FLOAT_EQ(v.v, c.after.v) << c.name;
      // The saved copy is untouched, and Reset brings the original back.
      EXPECT_EQ(memcmp(&(*object.Saved())[0], &c.before, sizeof c.before), 0) << c.name;
      object.Reset();
      EXPECT_EQ(memcmp(&(*object.Working())[0], &c.before, sizeof c.before), 0) << c.name;
    }
    tools.Free(mesh);
  }
}

TEST(MeshObject, ResetRestoresTheLastSave) {
  MeshTools tools;
  MeshObject sphere(&tools, TestMaterial(0), 10.0f, 12.0f, 1.0f, 3.0f, 0.2f);
  ASSERT_TRUE(sphere.Valid());
  // Working is changed in place, so the comparison needs a copy of its own.
  Mesh* built = tools.Clone(sphere.Working());
  sphere.PushOutOfBox(0, 0, 0, 0.8f);
  sphere.ScaleUv(3, 3);
  // Without this check, deformers that did nothing would let the Reset test below pass.
  EXPECT_NE(memcmp(sphere.Working(), built, tools.Size(built)), 0);
  sphere.Reset();
  EXPECT_EQ(memcmp(sphere.Working(), built, tools.Size(built)), 0);

  sphere.Scale(2, 2, 2);
  // Save moves the point Reset returns to: from here on it is the scaled shape, no longer the
  // built one.
  sphere.Save();
  Mesh* scaled = tools.Clone(sphere.Working());
  sphere.MoveInSphere(0, 0, 0, 5, 1, 1, 1);
  sphere.Reset();
  EXPECT_EQ(memcmp(sphere.Working(), scaled, tools.Size(scaled)), 0);
  tools.Free(built);
  tools.Free(scaled);
}

TEST(MeshObject, GridConstructorTruncatesCounts) {
  MeshTools tools;
  MeshObject grid(&tools, TestMaterial(0), 3.9f, 4.2f);
  ASSERT_TRUE(grid.Valid());
  // 3.9 and 4.2 become 3 and 4, giving 12 vertices; rounding to nearest would give 16.
  EXPECT_EQ(grid.Working()->count, 12);
  MeshObject bad(&tools, TestMaterial(0), 1.5f, 4.0f, 1.0f, 0.0f, 0.0f);  // one ring
  EXPECT_FALSE(bad.Valid());
  bad.Scale(2, 2, 2);  // a no-op, not a crash
  EXPECT_FALSE(bad.MorphTowards(grid.Working(), 0.5f));
}

TEST(MeshObject, MorphTowards) {
  MeshTools tools;
  Mesh* from = PointMesh(tools, {{0, 0, 0, 0.25f, 0.5f}, {1, 1, 1, 0, 0}});
  // The target may have more vertices than the object, and its third is ignored. The 9s would show
  // up in the object if texture coordinates were blended too.
  Mesh* to = PointMesh(tools, {{2, 4, 6, 9, 9}, {1, 3, 5, 9, 9}, {7, 7, 7, 7, 7}});
  Mesh* shorter = PointMesh(tools, {{5, 5, 5, 0, 0}});
  {
  MeshObject object(&tools, from);
  EXPECT_TRUE(object.MorphTowards(to, 0));
  EXPECT_FLOAT_EQ(At(from, 0).x, 0);
  EXPECT_TRUE(object.MorphTowards(to, 0.5f));
  // Halfway from 0 to 4 is 2; for the second vertex, z goes halfway from 1 to 5, which is 3.
  EXPECT_FLOAT_EQ(At(from, 0).y, 2);
  EXPECT_FLOAT_EQ(At(from, 1).z, 3);
  EXPECT_TRUE(object.MorphTowards(to, 1));
  for (int i = 0; i < 2; i++) {
    EXPECT_FLOAT_EQ(At(from, i).x, At(to, i).x);
    EXPECT_FLOAT_EQ(At(from, i).y, At(to, i).y);
    EXPECT_FLOAT_EQ(At(from, i).z, At(to, i).z);
  }
  EXPECT_FLOAT_EQ(At(from, 0).u, 0.25f);  // texture coordinates stay
  EXPECT_FLOAT_EQ(At(from, 0).v, 0.5f);
  EXPECT_FALSE(object.MorphTowards(shorter, 1));
  // A target with too few vertices is refused as a whole: even vertex 0, which has a partner at 5,
  // keeps the 2 from the previous morph.
  EXPECT_FLOAT_EQ(At(from, 0).x, 2);
  }
  // `from` belongs to the object's caller: freed after the object is gone.
  tools.Free(from);
  tools.Free(to);
  tools.Free(shorter);
}

TEST(MeshObject, MergeAppendsAndShiftsIndices) {
  MeshTools tools;
  MeshObject a(&tools, TestMaterial(0xAA), 2.0f, 2.0f);
  Mesh* b = MakeGridMesh(TestMaterial(0xBB), 2, 2, 2, 3);
  ASSERT_TRUE(a.Merge(b));
  // Fetched after the merge, since the larger mesh need not be at the address of the old one.
  Mesh* m = a.Working();
  ASSERT_EQ(m->count, 4 + 6);
  const MeshFaces* faces = tools.Faces(m);
  ASSERT_EQ(faces->count, 2 + 4);
  const MeshMaterials* materials = tools.Materials(m);
  ASSERT_EQ(materials->count, 2);
  EXPECT_EQ(uint32_t((*materials)[0].colour), 0xAAu);
  EXPECT_EQ(uint32_t((*materials)[1].colour), 0xBBu);
  const MeshFaces* bFaces = tools.Faces(b);
  for (int i = 0; i < bFaces->count; i++) {
    const MeshFace& f = (*faces)[2 + i];
    // The first mesh has 2 * 2 = 4 vertices and one material, so appended corners move up by 4 and
    // material 0 becomes 1.
    EXPECT_EQ(f.a, (*bFaces)[i].a + 4);
    EXPECT_EQ(f.b, (*bFaces)[i].b + 4);
    EXPECT_EQ(f.c, (*bFaces)[i].c + 4);
    EXPECT_EQ(f.material, 1);
  }
  EXPECT_EQ(memcmp(&(*m)[4], b->Items(), 6 * sizeof(MeshVertex)), 0);
  EXPECT_TRUE(tools.Check(m));
  // The merged mesh is the saved one too: Reset keeps its shape.
  a.Scale(0, 0, 0);
  a.Reset();
  // Had Reset gone back to a copy saved before the merge, the six appended vertices would not
  // return here.
  EXPECT_EQ(memcmp(&(*a.Working())[4], b->Items(), 6 * sizeof(MeshVertex)), 0);
  tools.Free(b);
}

TEST(MeshObject, MergeRefusesOverflowAndBadIndices) {
  MeshTools tools;
  MeshObject big(&tools, TestMaterial(0), 180.0f, 180.0f);  // 32400 vertices
  ASSERT_TRUE(big.Valid());
  Mesh* bigger = MakeGridMesh(TestMaterial(0), 1, 1, 182, 182);  // 33124 vertices
  ASSERT_NE(bigger, nullptr);
  Mesh* before = tools.Clone(big.Working());
  // The vertices together, 65524, would still fit a 16-bit count; the faces, 64082 + 65522 =
  // 129604, do not.
  EXPECT_FALSE(big.Merge(bigger));
  EXPECT_EQ(memcmp(big.Working(), before, tools.Size(before)), 0);

  Mesh* broken = MakeGridMesh(TestMaterial(0), 1, 1, 2, 2);
  (*tools.Faces(broken))[0].c = 9;
  // By size this small grid would fit, with 32404 vertices and 64084 faces, so the refusal rests
  // on corner 9 in a mesh of four vertices. The target must again stay unchanged byte for byte.
  EXPECT_FALSE(big.Merge(broken));
  EXPECT_EQ(memcmp(big.Working(), before, tools.Size(before)), 0);
  tools.Free(bigger);
  tools.Free(broken);
  tools.Free(before);
}

}  // namespace
