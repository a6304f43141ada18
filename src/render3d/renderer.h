// Software 3D renderer: draws textured, lit triangle meshes and flare sprites
// into a caller's 32-bit pixel buffer (0x00RRGGBB, `pitch` pixels per row) with
// a float depth buffer (1/z stored as its bit pattern, compared as int32,
// larger is nearer, 0 is far).
//
// A frame: Reset(), SetCamera(), AddMesh()/AddLight()/AddSprite() (or the
// record-by-record AddVertex()/AddMaterial()/AddFace()), Render(target).
// Render transforms the lists in place, so every frame rebuilds its scene.
// All storage is one block allocated at construction, every list as long as its
// named capacity (kMax... below); adds and clips that would pass a capacity are
// refused (the item is dropped). What the renderer holds is read through const
// accessors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

// List capacities: every list is allocated at this length once, at construction.
constexpr int kMaxRenderVertices = 14000;
constexpr int kMaxRenderFaces = 15000;
constexpr int kMaxRenderMaterials = 1000;
constexpr int kMaxDrawItems = 15000;
constexpr int kMaxLights = 500;
// Handles 1..kMaxRenderTextures: a full scene's materials name at most this many pictures.
constexpr int kMaxRenderTextures = kMaxRenderMaterials;
// The lists' counts and indices are as wide as their records make them: the face,
// material and draw item counts are 16 bits, and a face's corners and a sprite's
// draw item name a vertex in 16 bits.
static_assert(kMaxRenderFaces <= UINT16_MAX && kMaxRenderMaterials <= UINT16_MAX && kMaxDrawItems <= UINT16_MAX,
              "the 16-bit list counts hold every capacity");
static_assert(kMaxRenderVertices - 1 <= UINT16_MAX, "a 16-bit index names every vertex");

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

  // Scene building record by record, for geometry that is not a Mesh. Each returns
  // the index of what it added, or -1 with a line on stderr when the list is full
  // or an index it is given names nothing listed.
  int AddVertex(const RenderVertex& vertex);
  // The record is kept as given; a texture handle that names no texture draws the
  // material untextured.
  int AddMaterial(const MeshMaterial& material);
  // A face on three listed vertices with a listed material; returns its draw item.
  int AddFace(int a, int b, int c, int material);
  // A sprite on a listed vertex; returns its draw item.
  int AddSprite(int vertex, uint32_t colour, float size);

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

  // Draws the scene into `target` (width x height pixels, pitch apart): sets the
  // target, then runs the frame stages below in their order.
  void Render(uint32_t* target);

  // The frame stages Render runs, in this order; each can be called on its own.
  // They work on the lists in place, and those after TransformToCamera take the
  // lists as camera space.
  void TransformToCamera();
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
  // DrawFlare, PutPixel and DrawPass draw into the target Render or SetTarget set.
  void SetTarget(uint32_t* target);
  void DrawFlare(float x, float y, uint32_t colour, float size, float depth);
  void PutPixel(float x, float y, uint32_t value);

  // Sort key of a draw item in camera space (see DepthSort).
  float SortKey(int item) const;
  // Pixel mode 0..7 (material bits 0 to 2); a textured material whose handle
  // names no texture falls back to its untextured mode.
  int PixelMode(const MeshMaterial& material) const;

  // --- what the renderer holds, read-only ---
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }
  // Pixels per unit of x / z and y / z that faces are drawn at, at zoom 1: half
  // the shorter side of the size the renderer was constructed with.
  float ProjectionScale() const { return projectionScale_; }
  // The depth buffer: Height() rows, Pitch() entries apart, the first Width() of
  // each row in use.
  std::span<const int32_t> Depth() const { return {depth_, size_t(pitch_) * size_t(height_)}; }
  // Added to every depth a frame tests and writes; grows by kDepthOffsetStep per
  // drawn frame, so the depth buffer is cleared only every eleventh frame.
  int32_t DepthOffset() const { return depthOffset_; }
  // The camera SetCamera stored (Reset() stores the default Camera).
  const Camera& GetCamera() const { return camera_; }
  uint32_t Ambient() const { return uint32_t(ambient_[0]) << 16 | uint32_t(ambient_[1]) << 8 | uint32_t(ambient_[2]); }
  int DistanceOnly() const { return distanceOnly_; }

  // The scene's lists; after Render (or the stages) they hold the frame in camera
  // space, clipped, with the removed draw items gone.
  std::span<const RenderVertex> Vertices() const { return {store_->vertices, size_t(vertexCount_)}; }
  std::span<const MeshFace> Faces() const { return {store_->faces, faceCount_}; }
  std::span<const MeshMaterial> Materials() const { return {store_->materials, materialCount_}; }
  std::span<const DrawItem> DrawItems() const { return {store_->drawItems, drawItemCount_}; }
  std::span<const Light> Lights() const { return {store_->lights, size_t(lightCount_)}; }
  // What the stages worked out, for the lists as they were when the stage ran:
  // DepthSort's draw items in drawing order, ComputeNormals' normals (3 floats per
  // draw item, faces only, and per vertex), ShadeVertices' shade per vertex.
  std::span<const int32_t> DrawOrder() const { return {store_->drawOrder, drawItemCount_}; }
  std::span<const float> FaceNormals() const { return {store_->faceNormals, 3 * size_t(drawItemCount_)}; }
  std::span<const float> VertexNormals() const { return {store_->vertexNormals, 3 * size_t(vertexCount_)}; }
  std::span<const uint32_t> VertexShades() const { return {store_->vertexShades, size_t(vertexCount_)}; }
  // Made at construction: (i * j) >> 8 at [i * 256 + j], and the kFlareSide x
  // kFlareSide flare spot.
  std::span<const uint8_t> ModulateTable() const { return store_->modulateTable; }
  std::span<const uint8_t> FlareTable() const { return store_->flareTable; }

 private:
  // Every list and table, each as long as the capacity it is named after.
  struct Storage {
    RenderVertex vertices[kMaxRenderVertices];
    MeshFace faces[kMaxRenderFaces];
    MeshMaterial materials[kMaxRenderMaterials];
    const Bitmap* textures[kMaxRenderTextures];  // entry handle - 1
    DrawItem drawItems[kMaxDrawItems];
    Light lights[kMaxLights];
    // Per frame, by vertex.
    uint32_t vertexShades[kMaxRenderVertices];
    float vertexNormals[3 * kMaxRenderVertices];
    // Per frame, by draw item.
    float faceNormals[3 * kMaxDrawItems];
    float sortKeys[kMaxDrawItems];
    int32_t drawOrder[kMaxDrawItems];
    int32_t sortBuckets[kSortBuckets * kMaxDrawItems];
    uint8_t modulateTable[256 * 256];
    uint8_t flareTable[kFlareSide * kFlareSide];
  };

  // One block, allocated and zeroed at construction: the Storage, then the depth
  // buffer for pitch x height of the constructed size (depthCapacity_ entries).
  std::unique_ptr<std::byte[]> block_;
  Storage* store_ = nullptr;
  int32_t* depth_ = nullptr;
  size_t depthCapacity_ = 0;

  AssetTable* assets_ = nullptr;
  uint32_t* target_ = nullptr;
  int32_t width_ = 0, previousWidth_ = 0;
  int32_t height_ = 0, previousHeight_ = 0;
  int32_t pitch_ = 0, previousPitch_ = 0;
  float projectionScale_ = 0;

  int32_t vertexCount_ = 0;
  uint16_t faceCount_ = 0;
  uint16_t materialCount_ = 0;
  uint32_t textureCount_ = 0;  // handles 1..textureCount_ are given out
  uint16_t drawItemCount_ = 0;
  int32_t lightCount_ = 0;

  Camera camera_{};
  int32_t ambient_[3] = {0, 0, 0};
  int32_t distanceOnly_ = 1;
  int32_t depthOffset_ = 0;
};
