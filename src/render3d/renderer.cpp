// Renderer context: construction, tables, setters, scene building and the
// object and camera transforms.
#include "render3d/renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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
  float sa, ca, sb, cb, sc, cc;
  float tx, ty, tz, sx, sy, sz, px, py, pz;

  explicit ObjectTransform(const MeshPlacement& p)
      : tx(p.translation.x), ty(p.translation.y), tz(p.translation.z), sx(p.scale.x), sy(p.scale.y), sz(p.scale.z),
        px(p.pivot.x), py(p.pivot.y), pz(p.pivot.z) {
    SinCos(-p.roll, &sa, &ca);
    SinCos(-p.pitch, &sb, &cb);
    SinCos(p.yaw, &sc, &cc);
  }

  void Apply(float x, float y, float z, RenderVertex* out) const {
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

}  // namespace

// The lists' counts and indices are as wide as their records make them: the face,
// material and draw item counts are 16 bits, and a face's corners and a sprite's
// draw item name a vertex in 16 bits.
static_assert(kMaxRenderFaces <= UINT16_MAX && kMaxRenderMaterials <= UINT16_MAX && kMaxDrawItems <= UINT16_MAX,
              "the 16-bit list counts hold every capacity");
static_assert(kMaxRenderVertices - 1 <= UINT16_MAX, "a 16-bit index names every vertex");

Renderer::Renderer(AssetTable* assets, int width, int height, int pitch) {
  SetSize(width, height, pitch);
  this->assets = assets;
  depthCapacity = size_t(this->pitch) * size_t(this->height);
  depthBuffer.reset(new int32_t[depthCapacity]());
  projectionScale = float(minSide / 2.0);

  vertices.reset(new RenderVertex[kMaxRenderVertices]());
  faces.reset(new MeshFace[kMaxRenderFaces]());
  drawItems.reset(new DrawItem[kMaxDrawItems]());
  materials.reset(new MeshMaterial[kMaxRenderMaterials]());
  textures.reset(new const Bitmap*[kMaxRenderTextures]());
  faceNormals.reset(new float[3 * kMaxDrawItems]());     // indexed by draw item
  vertexNormals.reset(new float[3 * kMaxRenderVertices]());  // indexed by vertex
  drawOrder.reset(new int32_t[kMaxDrawItems]());
  sortBuckets.reset(new int32_t[kSortBuckets * kMaxDrawItems]());
  sortKeys.reset(new float[kMaxDrawItems]());
  lights.reset(new Light[kMaxLights]());
  vertexShades.reset(new uint32_t[kMaxRenderVertices]());
  modulateTable.reset(new uint8_t[256 * 256]);
  flareTable.reset(new uint8_t[kFlareSide * kFlareSide]);

  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 256; j++) modulateTable[i * 256 + j] = uint8_t((i * j) >> 8);

  // A round spot: 1 - sin(distance) scaled by 400 and cut at 255, the distance
  // in steps of 0.05 from the centre, zero from pi/2 on.
  for (int i = 0; i < kFlareSide; i++) {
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
  distanceOnly = 1;
  ClearDepth();
}

Renderer::Renderer(AssetTable* assets) : Renderer(assets, 512, 256, 512) {}

Renderer::~Renderer() = default;

bool Renderer::SetSize(int w, int h, int p) {
  const bool positive = w > 0 && h > 0;
  if (!positive || w > p || (depthBuffer && size_t(p) * size_t(h) > depthCapacity)) {
    fprintf(stderr, "Renderer::SetSize: %d x %d with pitch %d refused: ", w, h, p);
    if (!positive)
      fprintf(stderr, "width and height must be positive\n");
    else if (w > p)
      fprintf(stderr, "the width is larger than the pitch\n");
    else
      fprintf(stderr, "pitch x height does not fit the %zu-entry depth buffer\n", depthCapacity);
    return false;
  }
  width = w;
  height = h;
  pitch = p;
  minSide = w > h ? h : w;
  if (w != previousWidth && h != previousHeight && p != previousPitch && depthBuffer) ClearDepth();
  previousWidth = w;
  previousHeight = h;
  previousPitch = p;
  return true;
}

void Renderer::Reset() {
  vertexCount = 0;
  faceCount = 0;
  materialCount = 0;
  drawItemCount = 0;
  lightCount = 0;
  SetCamera(Camera{});
}

void Renderer::SetCamera(const Camera& camera) {
  cameraAngles[0] = camera.yaw;
  cameraAngles[1] = camera.pitch;
  cameraAngles[2] = camera.roll;
  cameraPosition[0] = camera.position.x;
  cameraPosition[1] = camera.position.y;
  cameraPosition[2] = camera.position.z;
  zoom = camera.zoom;
}

void Renderer::SetAmbient(uint32_t colour) {
  ambient[0] = int32_t((colour >> 16) & 0xFF);
  ambient[1] = int32_t((colour >> 8) & 0xFF);
  ambient[2] = int32_t(colour & 0xFF);
}

void Renderer::SetDistanceOnly(int value) { distanceOnly = value; }

void Renderer::ClearDepth() {
  for (int y = 0; y < height; y++) memset(&depthBuffer[size_t(y) * pitch], 0, sizeof(int32_t) * width);
  depthOffset = 0;
}

bool Renderer::AddMesh(const Mesh* mesh, const MeshPlacement& placement) {
  if (!mesh) {
    fprintf(stderr, "Renderer::AddMesh: mesh refused: no mesh (null)\n");
    return false;
  }
  MeshTools tools;
  const MeshFaces* meshFaces = tools.Faces(mesh);
  const MeshMaterials* meshMaterials = tools.Materials(mesh);
  int V = mesh->count, F = meshFaces->count, M = meshMaterials->count;
  if (F == 0) return true;
  const char* why = nullptr;
  if (!tools.Check(mesh, &why)) {
    fprintf(stderr, "Renderer::AddMesh: mesh refused: %s\n", why);
    return false;
  }
  if (vertexCount + V > kMaxRenderVertices || faceCount + F > kMaxRenderFaces ||
      materialCount + M > kMaxRenderMaterials || drawItemCount + F > kMaxDrawItems) {
    fprintf(stderr, "Renderer::AddMesh: mesh of %d vertices, %d faces, %d materials refused: the scene is full\n", V,
            F, M);
    return false;
  }
  int V0 = vertexCount, F0 = faceCount, M0 = materialCount, D0 = drawItemCount;
  ObjectTransform transform(placement);
  const MeshVertex* source = mesh->Items();
  for (int i = 0; i < V; i++) {
    RenderVertex& out = vertices[V0 + i];
    transform.Apply(source[i].x, source[i].y, source[i].z, &out);
    out.u = source[i].u;
    out.v = source[i].v;
  }
  memcpy(&materials[M0], meshMaterials->Items(), sizeof(MeshMaterial) * M);
  for (int i = 0; i < F; i++) {
    const MeshFace& f = (*meshFaces)[i];
    faces[F0 + i] = MeshFace{uint16_t(V0 + f.a), uint16_t(V0 + f.b), uint16_t(V0 + f.c), uint16_t(M0 + f.material)};
    drawItems[D0 + i] = DrawItem{kDrawFace, 0, uint16_t(F0 + i), 0, 0};
    float* n = &faceNormals[3 * (D0 + i)];
    n[0] = n[1] = n[2] = 0;
  }
  materialCount = uint16_t(M0 + M);
  drawItemCount = uint16_t(D0 + F);
  faceCount = uint16_t(F0 + F);
  vertexCount = V0 + V;
  return true;
}

void Renderer::MoveLastMesh(const Mesh* mesh, const MeshPlacement& placement) {
  if (!mesh) return;  // AddMesh refused it and said so
  int V = mesh->count;
  if (V > vertexCount) V = vertexCount;  // never reach before the list
  ObjectTransform transform(placement);
  for (int i = vertexCount - V; i < vertexCount; i++) {
    RenderVertex& p = vertices[i];
    transform.Apply(p.x, p.y, p.z, &p);
  }
}

bool Renderer::AddLight(float x, float y, float z, uint32_t colour, float strength, float range) {
  if (lightCount >= kMaxLights) {
    fprintf(stderr, "Renderer::AddLight: light refused: %d lights already\n", kMaxLights);
    return false;
  }
  lights[lightCount++] = Light{x,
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
  if (vertexCount >= kMaxRenderVertices || drawItemCount >= kMaxDrawItems) {
    fprintf(stderr, "Renderer::AddSprite: sprite refused: the scene is full\n");
    return false;
  }
  RenderVertex& v = vertices[vertexCount];
  v = RenderVertex{x, y, z, 0, 0};
  uint16_t packed = uint16_t(((colour >> 19) & 0x1F) << 11 | ((colour >> 10) & 0x3F) << 5 | ((colour >> 3) & 0x1F));
  // |size| * 256 truncated, limited to what the 16-bit field holds.
  float scaled = std::fabs(size * 256.0f);
  uint16_t stored = uint16_t(scaled < 65535.0f ? int(scaled) : 65535);
  drawItems[drawItemCount++] = DrawItem{kDrawSprite, 0, uint16_t(vertexCount), packed, stored};
  vertexCount++;
  return true;
}

void Renderer::TransformToCamera() {
  float sA, cA, sB, cB, sC, cC;
  SinCos(cameraAngles[0], &sA, &cA);
  SinCos(-cameraAngles[1], &sB, &cB);
  SinCos(-cameraAngles[2], &sC, &cC);
  const float m[3][3] = {
      {cA * cC + sB * sA * sC, -sC * cB, -sA * cC + sB * cA * sC},
      {-sB * sA * cC + cA * sC, cB * cC, -sA * sC - sB * cA * cC},
      {sA * cB, sB, cA * cB},
  };
  auto apply = [&](float& x, float& y, float& z) {
    float dx = x - cameraPosition[0], dy = y - cameraPosition[1], dz = z - cameraPosition[2];
    x = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz;
    y = -(m[1][0] * dx + m[1][1] * dy + m[1][2] * dz);
    z = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz;
  };
  for (int i = 0; i < vertexCount; i++) apply(vertices[i].x, vertices[i].y, vertices[i].z);
  for (int i = 0; i < lightCount; i++) apply(lights[i].x, lights[i].y, lights[i].z);
}
