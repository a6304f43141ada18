// Software 3D renderer: draws textured, lit triangle meshes and flare sprites
// into a caller's 32-bit pixel buffer (0x00RRGGBB, `pitch` pixels per row) with
// a float depth buffer (1/z stored as its bit pattern, compared as int32,
// larger is nearer, 0 is far).
//
// A frame: Reset(), SetCamera(), AddMesh()/AddLight()/AddSprite(), Render(target).
// Render transforms the lists in place, so every frame rebuilds its scene.
// All storage is allocated once at construction; adds and clips that would
// pass a list capacity are refused (the item is dropped).
#pragma once
#include <cstdint>
#include <memory>

#include "mesh/mesh.h"

class AssetTable;
struct Bitmap;

struct RenderVertex {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(RenderVertex) == 20, "RenderVertex is 20 bytes");

struct DrawItem {
  uint8_t kind;      // kDrawFace or kDrawSprite
  uint8_t zero;
  uint16_t index;    // face index for a face, vertex index for a sprite
  uint16_t colour;   // sprite colour RGB 5-6-5, 0 for a face
  uint16_t size;     // sprite size * 256, 0 for a face
};
static_assert(sizeof(DrawItem) == 8, "DrawItem is 8 bytes");

struct Light {
  float x, y, z;
  int32_t red, green, blue;  // 0..255
  float strength;
  float inverseRange;
};
static_assert(sizeof(Light) == 32, "Light is 32 bytes");

constexpr uint8_t kDrawFace = 0;
constexpr uint8_t kDrawSprite = 1;

constexpr int kMaxRenderVertices = 14000;
constexpr int kMaxRenderFaces = 15000;
constexpr int kMaxRenderMaterials = 1000;
constexpr int kMaxDrawItems = 15000;
constexpr int kMaxLights = 500;
// Handles 1..kMaxRenderTextures: a full scene's materials name at most this many pictures.
constexpr int kMaxRenderTextures = kMaxRenderMaterials;
constexpr int kSortBuckets = 16;      // one per 4-bit digit value
constexpr int kFlareSide = 64;        // flare table is 64 x 64
constexpr int kTextureSide = 256;     // every texture is brought to 256 x 256
constexpr float kNearPlane = 0.125f;
constexpr int32_t kDepthOffsetStep = 8;    // added after each drawn frame
constexpr int32_t kDepthOffsetLimit = 80;  // above this a frame clears the depth buffer first

// A point, a move or a per-axis factor in scene space.
struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// Where a mesh goes in the scene. Each vertex v becomes
//   turned((v - pivot) * scale) + translation
// (per-axis scale), turned by three angles in degrees, in this order: `roll` about
// the z axis (x towards y), then `pitch` about the x axis (y towards z), then `yaw`
// about the y axis (x towards -z).
struct MeshPlacement {
  float roll = 0, pitch = 0, yaw = 0;
  Vec3 translation{};
  Vec3 scale{1, 1, 1};
  Vec3 pivot{};
};

// The camera: where it stands, how it is turned (degrees: `yaw` about the
// vertical axis, a quarter turn bringing +x in front; `pitch` about the x axis;
// `roll` about the line of sight) and its zoom. The defaults are the camera a
// Reset() leaves.
struct Camera {
  float yaw = 0, pitch = 0, roll = 0;
  Vec3 position{0, 0, -3.0f};
  float zoom = 3.2f;
};

// Packed-pixel arithmetic on 0x00RRGGBB words, per channel, without branches.
uint32_t PixelSubtract(uint32_t a, uint32_t b);  // a - b, each channel limited at 0
uint32_t PixelAdd(uint32_t a, uint32_t b);       // a + b, each channel limited at 255
uint32_t PixelHalfOver(uint32_t a, uint32_t b);  // a at 50 % over b

// Scales unit length in place; a zero vector stays zero.
void Normalize(float v[3]);

// A new 256 x 256 picture resampled bilinearly from `source` (neighbours wrap
// around). The caller owns it (BitmapFree). nullptr for an empty source.
Bitmap* ResampleTexture(const Bitmap* source);

class Renderer {
 public:
  Renderer(AssetTable* assets, int width, int height, int pitch);
  explicit Renderer(AssetTable* assets);  // 512 x 256, pitch 512
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Records a new target size. Refused (false, size kept, the reason on stderr)
  // when a side is not positive, the width exceeds the pitch, or pitch x height
  // does not fit the depth buffer allocated at construction.
  // Depth: the buffer is cleared (ClearDepth, which also resets the depth offset)
  // only when width, height and pitch all three differ from the size recorded
  // before; a size that changes one or two of them keeps the depths already there,
  // which the depth offset's periodic clear then ages out.
  bool SetSize(int width, int height, int pitch);
  // Empties the scene and restores the default Camera.
  void Reset();
  void SetCamera(const Camera& camera);
  void SetAmbient(uint32_t colour);
  void SetDistanceOnly(int value);
  void ClearDepth();

  // Scene building. A mesh that would pass a capacity, has an out-of-range
  // index, or is null (a generator's refusal) is refused with a line on stderr.
  bool AddMesh(const Mesh* mesh, const MeshPlacement& placement);
  // Places the last mesh->count vertices (the mesh added last) again, in place;
  // a null mesh moves nothing.
  void MoveLastMesh(const Mesh* mesh, const MeshPlacement& placement);
  bool AddLight(float x, float y, float z, uint32_t colour, float strength, float range);
  bool AddSprite(float x, float y, float z, uint32_t colour, float size);
  // Resolves the texture of every textured material through the asset table
  // and writes its handle (kNoTexture when it has none) into the material.
  void LoadMeshTextures(Mesh* mesh);
  // The 256 x 256 picture for an asset name (resampled and stored back under the
  // same name when it has another size). nullptr without an asset table.
  Bitmap* LoadTexture(const char* name);
  // The texture table that materials refer to by handle. AddTexture registers a
  // 256 x 256 picture (not owned; it must outlive the frames that use it) and
  // returns its handle, the same handle for the same picture; kNoTexture for
  // null, and with a line on stderr for another size or a full table.
  uint32_t AddTexture(const Bitmap* picture);
  // The picture behind a handle; nullptr for kNoTexture and handles never given out.
  const Bitmap* Texture(uint32_t handle) const;
  void TransformToCamera();

  // Draws the scene into `target` (width x height pixels, pitch apart).
  void Render(uint32_t* target);
  void CullBackFaces();
  void ClipNear(float planeZ);
  // The point on edge a-b at z = planeZ, appended as a new vertex; a when the
  // edge is parallel to the plane. -1 when the vertex list is full.
  int EdgePoint(int a, int b, float planeZ);
  void DepthSort();

  void ComputeNormals();
  void ShadeVertices();
  uint32_t VertexShade(int vertex);
  uint32_t FaceShade(int item);
  uint32_t FaceColour(int item, uint32_t colour);

  void DrawPass();
  void DrawFace(uint32_t* target, int item);
  void DrawFlare(float x, float y, uint32_t colour, float size, float depth);
  void PutPixel(float x, float y, uint32_t value);

  // Sort key of a draw item in camera space (see DepthSort).
  float SortKey(int item) const;
  // Pixel mode 0..7 (material bits 0 to 2); a textured material whose handle
  // names no texture falls back to its untextured mode.
  int PixelMode(const MeshMaterial& material) const;

  // --- state, public for the toolkit's callers and tests ---
  std::unique_ptr<int32_t[]> depthBuffer;
  AssetTable* assets = nullptr;
  int32_t width = 0, previousWidth = 0;
  int32_t height = 0, previousHeight = 0;
  int32_t minSide = 0;
  int32_t pitch = 0, previousPitch = 0;
  float projectionScale = 0;
  std::unique_ptr<uint8_t[]> flareTable;     // kFlareSide x kFlareSide
  std::unique_ptr<uint8_t[]> modulateTable;  // 256 x 256, (i * j) >> 8
  uint32_t* target = nullptr;

  int32_t vertexCount = 0;
  std::unique_ptr<RenderVertex[]> vertices;
  uint16_t faceCount = 0;
  std::unique_ptr<MeshFace[]> faces;
  uint16_t materialCount = 0;
  std::unique_ptr<MeshMaterial[]> materials;
  uint32_t textureCount = 0;                  // handles 1..textureCount are given out
  std::unique_ptr<const Bitmap*[]> textures;  // kMaxRenderTextures, entry handle - 1
  uint16_t drawItemCount = 0;
  std::unique_ptr<DrawItem[]> drawItems;
  int32_t lightCount = 0;
  std::unique_ptr<Light[]> lights;
  std::unique_ptr<uint32_t[]> vertexShades;
  std::unique_ptr<int32_t[]> drawOrder;
  std::unique_ptr<int32_t[]> sortBuckets;  // kSortBuckets x kMaxDrawItems
  std::unique_ptr<float[]> sortKeys;
  std::unique_ptr<float[]> faceNormals;    // 3 per draw item
  std::unique_ptr<float[]> vertexNormals;  // 3 per vertex

  // The camera SetCamera stored (Reset() stores the default Camera).
  float cameraAngles[3] = {};  // yaw, pitch, roll
  float cameraPosition[3] = {};
  float zoom = 0;
  int32_t ambient[3] = {0, 0, 0};
  int32_t distanceOnly = 1;
  // Added to every depth a frame tests and writes; grows by kDepthOffsetStep per
  // drawn frame, so the depth buffer is cleared only every eleventh frame.
  int32_t depthOffset = 0;

 private:
  size_t depthCapacity = 0;  // entries allocated for the constructed size
};
