// Renderer context: construction, tables, setters, scene building and the
// object and camera transforms.
#include "render3d/renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/bitmap.h"
#include "common/constants.h"

namespace {

constexpr float kDegreesToRadians = kPiFloat / 180.0f;

// sin and cos of an angle in degrees, each rounded to single precision.
void SinCos(float degrees, float* s, float* c) {
  float radians = degrees * kDegreesToRadians;
  *s = float(std::sin(double(radians)));
  *c = float(std::cos(double(radians)));
}

// The six sines and cosines and the rest of an object transform, worked out once per mesh.
struct ObjectTransform {
  // sa and ca belong to roll, sb and cb to pitch, sc and cc to yaw. Apply uses the pairs in that
  // order.
  float sa, ca, sb, cb, sc, cc;
  float tx, ty, tz, sx, sy, sz, px, py, pz;

  // Works out the trigonometry once, so that Apply costs only multiplications and additions per
  // vertex however large the mesh is.
  explicit ObjectTransform(const MeshPlacement& p)
      : tx(p.translation.x), ty(p.translation.y), tz(p.translation.z), sx(p.scale.x), sy(p.scale.y), sz(p.scale.z),
        px(p.pivot.x), py(p.pivot.y), pz(p.pivot.z) {
    // Roll and pitch enter negated because Apply's formulas turn the other way for these two axes.
    // With roll 90, sa is -1 and ca about 0, so the point (1, 0, 0) comes out at (0, 1, 0): x
    // towards y.
    SinCos(-p.roll, &sa, &ca);
    SinCos(-p.pitch, &sb, &cb);
    SinCos(p.yaw, &sc, &cc);
  }

  // Takes the coordinates by value, so `out` may be the very vertex they were read from, as in
  // MoveLastMesh. It writes x, y and z and leaves u and v alone.
  void Apply(float x, float y, float z, RenderVertex* out) const {
    // Pivot first, then scale, then the turns: x = 3 with pivot 1 and scale 2 gives 4. Scaling
    // after the turns would stretch along the scene's axes instead of the mesh's own.
    float X = (x - px) * sx, Y = (y - py) * sy, Z = (z - pz) * sz;
    float Y1 = Y * ca - X * sa;
    float X1 = Y * sa + X * ca;
    float Z2 = Z * cb - Y1 * sb;
    float Y2 = Z * sb + Y1 * cb;
    out->x = Z2 * sc + X1 * cc + tx;
    out->y = Y2 + ty;
    out->z = Z2 * cc - X1 * sc + tz;
  }
};

// Appends `record` to a list of `capacity` entries that holds `count`: its index,
// or -1 with a line on stderr ("Renderer::" then `what`) when the list is full.
template <typename T, typename Count>
int Append(T* list, Count& count, int capacity, const T& record, const char* what) {
  // Tested before the write, so a refusal leaves both the list and its count unchanged.
  if (int(count) >= capacity) {
    fprintf(stderr, "Renderer::%s refused: the list holds %d already\n", what, capacity);
    return -1;
  }
  list[count] = record;
  return count++;
}

}  // namespace

// The order matters: SetSize must store the sides before the depth buffer can be measured. A
// refused size leaves width, height and pitch at 0, so the depth buffer then has no entries.
Renderer::Renderer(AssetTable* assets, int width, int height, int pitch) : assets_(assets) {
  SetSize(width, height, pitch);
  depthCapacity_ = size_t(pitch_) * size_t(height_);
  static_assert(alignof(Storage) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "new[] aligns the Storage");
  static_assert(sizeof(Storage) % alignof(int32_t) == 0, "the depth buffer after the Storage is aligned");
  // block_ is the sole owner of this memory. store_ and depth_ merely point into it and must not
  // be released on their own.
  block_.reset(new std::byte[sizeof(Storage) + sizeof(int32_t) * depthCapacity_]);
  store_ = new (block_.get()) Storage();  // every list and table zeroed
  depth_ = reinterpret_cast<int32_t*>(block_.get() + sizeof(Storage));
  std::uninitialized_fill_n(depth_, depthCapacity_, 0);
  // Half the shorter side: 512 x 256 gives 128. It is computed here and not in SetSize, so a later
  // size change keeps the scale.
  projectionScale_ = float((width_ > height_ ? height_ : width_) / 2.0);

  uint8_t* modulateTable = store_->modulateTable;
  uint8_t* flareTable = store_->flareTable;
  // The shift divides by 256, not 255, so full times full gives 65025 >> 8 = 254, one step darker
  // than 255.
  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 256; j++) modulateTable[i * 256 + j] = uint8_t((i * j) >> 8);

  // A round spot: 1 - sin(distance) scaled by 400 and cut at 255, the distance
  // in steps of 0.05 from the centre, zero from pi/2 on.
  for (int i = 0; i < kFlareSide; i++) {
    // Index 32 is the centre, so offsets run from -32 to 31 steps. Eight steps out, d is 0.4 and
    // the value (1 - 0.389) * 400, stored as 244; up to seven steps the formula passes 255 and is
    // cut.
    for (int j = 0; j < kFlareSide; j++) {
      float x = float(j - 32) * 0.05f;
      float y = float(i - 32) * 0.05f;
      float sum = x * x + y * y;
      float d = std::sqrt(sum);
      float value;
      if (sum == 0) {
        value = 255;
      } else {
        value = d < 1.570796f ? float((1.0 - std::sin(double(d))) * 400.0) : 0.0f;
        if (value > 255) value = 255;
        if (d > 3) value = 0;
      }
      flareTable[i * kFlareSide + j] = uint8_t(int(value));
    }
  }

  Reset();
  SetAmbient(0);
  distanceOnly_ = 1;
  ClearDepth();
}

Renderer::Renderer(AssetTable* assets) : Renderer(assets, 512, 256, 512) {}

// Releasing block_ frees the lists, the tables and the depth buffer together. The asset table and
// the registered pictures are held by plain pointer and are not released here.
Renderer::~Renderer() = default;

// Checks everything before storing anything. The sign test comes first because a negative side
// would turn into a huge size_t in the product. A renderer built at 512 x 256 has 131072 depth
// entries, so 640 x 200 at pitch 640 (128000) fits and 640 x 256 (163840) is refused.
bool Renderer::SetSize(int w, int h, int p) {
  const bool positive = w > 0 && h > 0;
  if (!positive || w > p || (depth_ && size_t(p) * size_t(h) > depthCapacity_)) {
    fprintf(stderr, "Renderer::SetSize: %d x %d with pitch %d refused: ", w, h, p);
    if (!positive)
      fprintf(stderr, "width and height must be positive\n");
    else if (w > p)
      fprintf(stderr, "the width is larger than the pitch\n");
    else
      fprintf(stderr, "pitch x height does not fit the %zu-entry depth buffer\n", depthCapacity_);
    return false;
  }
  width_ = w;
  height_ = h;
  pitch_ = p;
  // Must follow the three assignments, since ClearDepth walks the buffer by the current sides. On
  // the constructor's call depth_ is still null, so nothing is cleared there.
  if (w != previousWidth_ && h != previousHeight_ && p != previousPitch_ && depth_) ClearDepth();
  previousWidth_ = w;
  previousHeight_ = h;
  previousPitch_ = p;
  return true;
}

// Setting the counts to 0 is enough: old records stay in memory past the counts. The texture table
// is left alone, so handles given out earlier stay valid across frames, and so are the ambient
// colour, the target and the depths.
void Renderer::Reset() {
  vertexCount_ = 0;
  faceCount_ = 0;
  materialCount_ = 0;
  drawItemCount_ = 0;
  lightCount_ = 0;
  SetCamera(Camera{});
}

void Renderer::SetCamera(const Camera& camera) { camera_ = camera; }

void Renderer::SetAmbient(uint32_t colour) {
  ambient_[0] = int32_t((colour >> 16) & 0xFF);
  ambient_[1] = int32_t((colour >> 8) & 0xFF);
  ambient_[2] = int32_t(colour & 0xFF);
}

void Renderer::SetDistanceOnly(int value) { distanceOnly_ = value; }

void Renderer::SetTarget(uint32_t* target) { target_ = target; }

void Renderer::ClearDepth() {
  // Row by row, because the entries between width and pitch are not in use and are left as they
  // are.
  for (int y = 0; y < height_; y++) memset(&depth_[size_t(y) * pitch_], 0, sizeof(int32_t) * width_);
  depthOffset_ = 0;
}

// Appends the mesh's vertices, materials, faces and one draw item per face. The counts move only
// at the very end, so a refused mesh leaves the scene as it was.
bool Renderer::AddMesh(const Mesh* mesh, const MeshPlacement& placement) {
  if (!mesh) {
    fprintf(stderr, "Renderer::AddMesh: mesh refused: no mesh (null)\n");
    return false;
  }
  MeshTools tools;
  const MeshFaces* meshFaces = tools.Faces(mesh);
  const MeshMaterials* meshMaterials = tools.Materials(mesh);
  int V = mesh->count, F = meshFaces->count, M = meshMaterials->count;
  // A mesh without faces counts as success, yet none of its vertices or materials are added.
  if (F == 0) return true;
  const char* why = nullptr;
  if (!tools.Check(mesh, &why)) {
    fprintf(stderr, "Renderer::AddMesh: mesh refused: %s\n", why);
    return false;
  }
  // The sums are made in int, so the 16-bit counts cannot wrap before the comparison. F is tested
  // twice because each face also takes a draw item.
  if (vertexCount_ + V > kMaxRenderVertices || faceCount_ + F > kMaxRenderFaces ||
      materialCount_ + M > kMaxRenderMaterials || drawItemCount_ + F > kMaxDrawItems) {
    fprintf(stderr, "Renderer::AddMesh: mesh of %d vertices, %d faces, %d materials refused: the scene is full\n", V,
            F, M);
    return false;
  }
  Storage& store = *store_;
  // The old counts are the offsets for the new records: with 100 vertices listed, the mesh's
  // corner 5 becomes vertex 105.
  int V0 = vertexCount_, F0 = faceCount_, M0 = materialCount_, D0 = drawItemCount_;
  ObjectTransform transform(placement);
  const MeshVertex* source = mesh->Items();
  for (int i = 0; i < V; i++) {
    RenderVertex& out = store.vertices[V0 + i];
    transform.Apply(source[i].x, source[i].y, source[i].z, &out);
    out.u = source[i].u;
    out.v = source[i].v;
  }
  // The scene gets its own copy of the materials, texture handles included, so LoadMeshTextures
  // has to run on the mesh before this point for its handles to be drawn.
  memcpy(&store.materials[M0], meshMaterials->Items(), sizeof(MeshMaterial) * M);
  for (int i = 0; i < F; i++) {
    const MeshFace& f = (*meshFaces)[i];
    store.faces[F0 + i] =
        MeshFace{uint16_t(V0 + f.a), uint16_t(V0 + f.b), uint16_t(V0 + f.c), uint16_t(M0 + f.material)};
    store.drawItems[D0 + i] = DrawItem{kDrawFace, 0, uint16_t(F0 + i), 0, 0};
    // Normals are indexed by draw item, not by face; the two numbers drift apart once a sprite is
    // listed.
    float* n = &store.faceNormals[3 * (D0 + i)];
    n[0] = n[1] = n[2] = 0;
  }
  materialCount_ = uint16_t(M0 + M);
  drawItemCount_ = uint16_t(D0 + F);
  faceCount_ = uint16_t(F0 + F);
  vertexCount_ = V0 + V;
  return true;
}

// Works on the coordinates already in the scene, not on the mesh's originals, so placements add
// up: scale 2 here after scale 2 in AddMesh gives 4. Call it before anything else appends a
// vertex, as the mesh is found by counting back from the end of the list.
void Renderer::MoveLastMesh(const Mesh* mesh, const MeshPlacement& placement) {
  if (!mesh) return;  // AddMesh refused it and said so
  int V = mesh->count;
  if (V > vertexCount_) V = vertexCount_;  // never reach before the list
  ObjectTransform transform(placement);
  for (int i = vertexCount_ - V; i < vertexCount_; i++) {
    RenderVertex& p = store_->vertices[i];
    transform.Apply(p.x, p.y, p.z, &p);
  }
}

bool Renderer::AddLight(float x, float y, float z, uint32_t colour, float strength, float range) {
  if (lightCount_ >= kMaxLights) {
    fprintf(stderr, "Renderer::AddLight: light refused: %d lights already\n", kMaxLights);
    return false;
  }
  // The reciprocal of the range is stored, for example 0.25 for a range of 4.
  store_->lights[lightCount_++] = Light{x,
                                        y,
                                        z,
                                        int32_t((colour >> 16) & 0xFF),
                                        int32_t((colour >> 8) & 0xFF),
                                        int32_t(colour & 0xFF),
                                        strength,
                                        1.0f / range};
  return true;
}

bool Renderer::AddSprite(float x, float y, float z, uint32_t colour, float size) {
  // Both lists are checked up front. Otherwise a full draw item list would be noticed only after
  // the vertex had been appended, leaving it behind without a sprite.
  if (vertexCount_ >= kMaxRenderVertices || drawItemCount_ >= kMaxDrawItems) {
    fprintf(stderr, "Renderer::AddSprite: sprite refused: the scene is full\n");
    return false;
  }
  return AddSprite(AddVertex(RenderVertex{x, y, z, 0, 0}), colour, size) >= 0;
}

int Renderer::AddVertex(const RenderVertex& vertex) {
  return Append(store_->vertices, vertexCount_, kMaxRenderVertices, vertex, "AddVertex: vertex");
}

int Renderer::AddMaterial(const MeshMaterial& material) {
  return Append(store_->materials, materialCount_, kMaxRenderMaterials, material, "AddMaterial: material");
}

// Tests the indices while they are still int. Narrowed first, 65536 would become 0 and pass as a
// valid vertex.
int Renderer::AddFace(int a, int b, int c, int material) {
  const char* why = nullptr;
  if (faceCount_ >= kMaxRenderFaces || drawItemCount_ >= kMaxDrawItems)
    why = "the scene is full";
  else if (a < 0 || a >= vertexCount_ || b < 0 || b >= vertexCount_ || c < 0 || c >= vertexCount_)
    why = "a corner names no listed vertex";
  else if (material < 0 || material >= materialCount_)
    why = "its material is not listed";
  if (why) {
    fprintf(stderr, "Renderer::AddFace: face (%d, %d, %d) with material %d refused: %s\n", a, b, c, material, why);
    return -1;
  }
  store_->faces[faceCount_] = MeshFace{uint16_t(a), uint16_t(b), uint16_t(c), uint16_t(material)};
  float* n = &store_->faceNormals[3 * drawItemCount_];
  n[0] = n[1] = n[2] = 0;
  // The draw item takes the face's index, while the caller gets the draw item's. After one face
  // and one sprite, the next face is face 1 but draw item 2.
  store_->drawItems[drawItemCount_] = DrawItem{kDrawFace, 0, faceCount_++, 0, 0};
  return drawItemCount_++;
}

int Renderer::AddSprite(int vertex, uint32_t colour, float size) {
  const char* why = nullptr;
  if (drawItemCount_ >= kMaxDrawItems)
    why = "the scene is full";
  else if (vertex < 0 || vertex >= vertexCount_)
    why = "it names no listed vertex";
  if (why) {
    fprintf(stderr, "Renderer::AddSprite: sprite on vertex %d refused: %s\n", vertex, why);
    return -1;
  }
  // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 gives 31, 32 and 8, packed as
  // 0xFC08.
  uint16_t packed = uint16_t(((colour >> 19) & 0x1F) << 11 | ((colour >> 10) & 0x3F) << 5 | ((colour >> 3) & 0x1F));
  // |size| * 256 truncated, limited to what the 16-bit field holds.
  float scaled = std::fabs(size * 256.0f);
  // Size 1.5 is stored as 384, while 300 would need 76800 and is held at 65535. The comparison
  // comes before the conversion to int, so a huge or NaN size also ends at 65535.
  uint16_t stored = uint16_t(scaled < 65535.0f ? int(scaled) : 65535);
  store_->drawItems[drawItemCount_] = DrawItem{kDrawSprite, 0, uint16_t(vertex), packed, stored};
  return drawItemCount_++;
}

// Builds one rotation from the three angles and applies it to vertices and lights alike, so
// shading can compare them in the same space. Sprites move with the vertices they name. Zoom plays
// no part here.
void Renderer::TransformToCamera() {
  float sA, cA, sB, cB, sC, cC;
  SinCos(camera_.yaw, &sA, &cA);
  SinCos(-camera_.pitch, &sB, &cB);
  SinCos(-camera_.roll, &sC, &cC);
  const float m[3][3] = {
      {cA * cC + sB * sA * sC, -sC * cB, -sA * cC + sB * cA * sC},
      {-sB * sA * cC + cA * sC, cB * cC, -sA * sC - sB * cA * cC},
      {sA * cB, sB, cA * cB},
  };
  // The differences are taken before x, y and z are overwritten, since the three results each need
  // all the old coordinates. Row 1 is negated, which flips y: under the default camera at (0, 0,
  // -3), the point (0, 1, 0) becomes (0, -1, 3).
  auto apply = [&](float& x, float& y, float& z) {
    float dx = x - camera_.position.x, dy = y - camera_.position.y, dz = z - camera_.position.z;
    x = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz;
    y = -(m[1][0] * dx + m[1][1] * dy + m[1][2] * dz);
    z = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz;
  };
  RenderVertex* vertices = store_->vertices;
  Light* lights = store_->lights;
  for (int i = 0; i < vertexCount_; i++) apply(vertices[i].x, vertices[i].y, vertices[i].z);
  for (int i = 0; i < lightCount_; i++) apply(lights[i].x, lights[i].y, lights[i].z);
}
