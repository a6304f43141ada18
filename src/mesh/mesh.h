// Triangle meshes in one contiguous block: the record the 3D renderer takes as
// input, the stateless helpers that find its sections, and two generators.
//
// Mesh block layout (packed, little-endian; V, F, M are the three counts):
//   offset 0              uint16 V
//   offset 2              V MeshVertex   (20 bytes each: x, y, z, u, v floats)
//   offset 2+20V          uint16 F
//   offset 4+20V          F MeshFace     (8 bytes: uint16 a, b, c, material)
//   offset 4+20V+8F       uint16 M
//   offset 6+20V+8F       M MeshMaterial (64 bytes, below)
//   size                  20V + 8F + 64M + 6
//
// MeshMaterial (64 bytes):
//   0   uint32 flags    bit 0 textured, bit 1 smooth, bit 2 see-through,
//                       bit 31 reflection-mapped (the renderer's bits)
//   4   uint32 colour   0x00RRGGBB
//   8   uint32 texture  handle of the 256x256 picture the renderer samples,
//                       an entry of the renderer's texture table (0: none)
//   12  uint32 reserved the renderer's word; it reads none of it, and every
//                       helper copies it unchanged
//   16  char name[48]   texture asset name, zero-terminated
// Every field is 32 bits wide on every target, so a record means the same to a
// 32-bit and a 64-bit build and holds no address.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct MeshVertex {
  float x, y, z;
  float u, v;
};

struct MeshFace {
  uint16_t a, b, c;
  uint16_t material;
};

struct MeshMaterial {
  uint32_t flags;
  uint32_t colour;
  uint32_t texture;
  uint32_t reserved;
  char name[48];
};

// A 16-bit count followed by its packed records, as laid out inside a Mesh.
template <typename T>
struct MeshSection {
  uint16_t count;
  // The records follow the count inside one allocated block; the address goes
  // through an integer so the compiler does not bound it by sizeof(*this).
  T* Items() { return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + 2); }
  const T* Items() const { return reinterpret_cast<const T*>(reinterpret_cast<uintptr_t>(this) + 2); }
  T& operator[](int i) { return Items()[i]; }
  const T& operator[](int i) const { return Items()[i]; }
};

// The block itself starts with the vertex section.
struct Mesh : MeshSection<MeshVertex> {};
#pragma pack(pop)

static_assert(sizeof(MeshVertex) == 20, "MeshVertex is 20 bytes");
static_assert(sizeof(MeshFace) == 8, "MeshFace is 8 bytes");
static_assert(sizeof(MeshMaterial) == 64, "MeshMaterial is 64 bytes");
static_assert(offsetof(MeshMaterial, texture) == 8 && offsetof(MeshMaterial, reserved) == 12 &&
                  offsetof(MeshMaterial, name) == 16,
              "MeshMaterial keeps its 32-bit layout");

constexpr uint32_t kMaterialTextured = 1u << 0;
constexpr uint32_t kMaterialSmooth = 1u << 1;
constexpr uint32_t kMaterialSeeThrough = 1u << 2;
constexpr uint32_t kMaterialReflective = 1u << 31;

constexpr uint32_t kNoTexture = 0;  // texture handle of a material without a picture

constexpr int kMeshMaxCount = 65535;  // every count is an unsigned 16-bit field

using MeshVertices = MeshSection<MeshVertex>;
using MeshFaces = MeshSection<MeshFace>;
using MeshMaterials = MeshSection<MeshMaterial>;

// Stateless record helpers. Blocks come from malloc; release them with Free.
class MeshTools {
 public:
  MeshVertices* Vertices(Mesh* mesh) const { return mesh; }
  const MeshVertices* Vertices(const Mesh* mesh) const { return mesh; }
  MeshFaces* Faces(Mesh* mesh) const;
  const MeshFaces* Faces(const Mesh* mesh) const;
  MeshMaterials* Materials(Mesh* mesh) const;
  const MeshMaterials* Materials(const Mesh* mesh) const;
  size_t Size(const Mesh* mesh) const;

  // A block of 20V + 8F + 64M + 6 bytes with the three counts written; the
  // records are left for the caller. nullptr when a count is outside 0..65535.
  Mesh* Allocate(int vertexCount, int faceCount, int materialCount) const;
  Mesh* Clone(const Mesh* mesh) const;
  // Copies source over destination; both must have the same counts.
  void CopyInto(Mesh* destination, const Mesh* source) const;
  void Free(Mesh* mesh) const;

  // True when every face's vertex indices are below V and its material index
  // below M. Otherwise false, with a one-line reason in *why (when given).
  bool Check(const Mesh* mesh, const char** why = nullptr) const;
};

// A flat grid in the y = 0 plane, R rows along z, C columns along x, one
// material. Returns nullptr (with a line on stderr) for counts below 1 or
// counts that overflow 16 bits.
Mesh* MakeGridMesh(const MeshMaterial& material, float width, float depth, int rows, int columns);

// A body of revolution around the y axis: R rings from y = r to about -r, S
// segments around, with floor(bumps) ripples of amplitude `amplitude` around
// each ring. Returns nullptr (with a line on stderr) for R below 2, S below 1
// or counts that overflow 16 bits.
Mesh* MakeRevolvedMesh(const MeshMaterial& material, float radius, int rings, int segments, float bumps,
                       float amplitude);
