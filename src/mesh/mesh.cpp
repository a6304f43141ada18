// Mesh record helpers and the grid and revolved-body generators.
#include "mesh/mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A mesh is one block: a 2-byte count and the vertices, a 2-byte count and the faces, then a
// 2-byte count and the materials. The face section is located from the vertex count, so changing
// that count moves where everything after it is looked for.
MeshFaces* MeshTools::Faces(Mesh* mesh) const {
  return reinterpret_cast<MeshFaces*>(reinterpret_cast<uint8_t*>(mesh) + 2 + sizeof(MeshVertex) * mesh->count);
}

const MeshFaces* MeshTools::Faces(const Mesh* mesh) const {
  return reinterpret_cast<const MeshFaces*>(reinterpret_cast<const uint8_t*>(mesh) + 2 +
                                            sizeof(MeshVertex) * mesh->count);
}

// Needs both the vertex and the face count to be set already, because it steps over both arrays.
MeshMaterials* MeshTools::Materials(Mesh* mesh) const {
  MeshFaces* faces = Faces(mesh);
  return reinterpret_cast<MeshMaterials*>(reinterpret_cast<uint8_t*>(faces) + 2 + sizeof(MeshFace) * faces->count);
}

const MeshMaterials* MeshTools::Materials(const Mesh* mesh) const {
  const MeshFaces* faces = Faces(mesh);
  return reinterpret_cast<const MeshMaterials*>(reinterpret_cast<const uint8_t*>(faces) + 2 +
                                                sizeof(MeshFace) * faces->count);
}

// The 6 is the three 2-byte counts.
size_t MeshTools::Size(const Mesh* mesh) const {
  return sizeof(MeshVertex) * mesh->count + sizeof(MeshFace) * Faces(mesh)->count +
         sizeof(MeshMaterial) * Materials(mesh)->count + 6;
}

Mesh* MeshTools::Allocate(int vertexCount, int faceCount, int materialCount) const {
  if (vertexCount < 0 || vertexCount > kMeshMaxCount || faceCount < 0 || faceCount > kMeshMaxCount ||
      materialCount < 0 || materialCount > kMeshMaxCount)
    return nullptr;
  size_t size = sizeof(MeshVertex) * size_t(vertexCount) + sizeof(MeshFace) * size_t(faceCount) +
                sizeof(MeshMaterial) * size_t(materialCount) + 6;
  // Zeroed memory leaves all vertices, faces and materials at 0 until the caller fills them. The
  // block belongs to the caller, who releases it with Free.
  Mesh* mesh = static_cast<Mesh*>(calloc(1, size));
  if (!mesh) return nullptr;
  // The order matters: each later section is found through the counts before it. Setting the
  // material count before the face count would write it where the first face belongs.
  mesh->count = uint16_t(vertexCount);
  Faces(mesh)->count = uint16_t(faceCount);
  Materials(mesh)->count = uint16_t(materialCount);
  return mesh;
}

// One copy takes the whole record, since all sections share a block. The caller owns the result,
// which is null if memory runs out.
Mesh* MeshTools::Clone(const Mesh* mesh) const {
  size_t size = Size(mesh);
  Mesh* copy = static_cast<Mesh*>(malloc(size));
  if (copy) memcpy(copy, mesh, size);
  return copy;
}

// The destination must have room for Size(source) bytes; its own counts are not consulted and get
// overwritten. The two blocks must not overlap.
void MeshTools::CopyInto(Mesh* destination, const Mesh* source) const {
  memcpy(destination, source, Size(source));
}

// Only for blocks from Allocate, Clone or the generators below, which all use the C heap; null is
// accepted.
void MeshTools::Free(Mesh* mesh) const { free(mesh); }

// Tests face indices only and takes the three counts as given, since it needs them to find the
// sections. A mesh without faces passes; one with faces but no materials fails. On failure, why
// receives a string literal that must not be freed; on success it is left unchanged.
bool MeshTools::Check(const Mesh* mesh, const char** why) const {
  const MeshFaces* faces = Faces(mesh);
  int materialCount = Materials(mesh)->count;
  for (int i = 0; i < faces->count; i++) {
    const MeshFace& f = (*faces)[i];
    if (f.a >= mesh->count || f.b >= mesh->count || f.c >= mesh->count) {
      if (why) *why = "a face refers to a vertex past the vertex count";
      return false;
    }
    if (f.material >= materialCount) {
      if (why) *why = "a face refers to a material past the material count";
      return false;
    }
  }
  return true;
}

// Builds a flat grid at y = 0 with one material. The caller owns the mesh; null means refused
// sizes or a failed allocation, and only the former prints a message.
Mesh* MakeGridMesh(const MeshMaterial& material, float width, float depth, int rows, int columns) {
  if (rows < 1 || columns < 1) {
    fprintf(stderr, "MakeGridMesh: %d rows and %d columns: both must be at least 1\n", rows, columns);
    return nullptr;
  }
  // Computed in 64 bits so that large arguments reach the limit test without overflowing. A single
  // row or column is allowed and gives vertices but no faces.
  long long vertexCount = (long long)rows * columns;
  long long faceCount = 2LL * (rows - 1) * (columns - 1);
  if (vertexCount > kMeshMaxCount || faceCount > kMeshMaxCount) {
    fprintf(stderr, "MakeGridMesh: %d x %d gives %lld vertices and %lld faces, more than %d\n", rows, columns,
            vertexCount, faceCount, kMeshMaxCount);
    return nullptr;
  }
  MeshTools tools;
  Mesh* mesh = tools.Allocate(int(vertexCount), int(faceCount), 1);
  if (!mesh) return nullptr;

  // Positions divide by C and R (not C - 1, R - 1): the far row and column
  // stop one step short of the edge, so tiled grids meet without overlap.
  MeshVertex* v = mesh->Items();
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < columns; j++) {
      MeshVertex& p = v[i * columns + j];
      float fu = float(j) / float(columns);
      float fv = float(i) / float(rows);
      // With width 10 and 5 columns, x runs -5, -3, -1, 1, 3.
      p.x = fu * width - width * 0.5f;
      p.y = 0;
      p.z = fv * depth - depth * 0.5f;
      p.u = fu;
      p.v = fv;
    }
  }
  MeshFace* f = tools.Faces(mesh)->Items();
  for (int i = 0; i < rows - 1; i++) {
    for (int j = 0; j < columns - 1; j++) {
      // Each cell makes two triangles with the same winding, split along the diagonal from g + 1
      // to g + columns. With 3 columns, the cell at i = 1, j = 0 has k = 4 and g = 3, giving faces
      // (3, 4, 6) and (4, 7, 6).
      int k = 2 * ((columns - 1) * i + j);
      uint16_t g = uint16_t(i * columns + j);
      f[k] = MeshFace{g, uint16_t(g + 1), uint16_t(g + columns), 0};
      f[k + 1] = MeshFace{uint16_t(g + 1), uint16_t(g + columns + 1), uint16_t(g + columns), 0};
    }
  }
  (*tools.Materials(mesh))[0] = material;
  return mesh;
}

Mesh* MakeRevolvedMesh(const MeshMaterial& material, float radius, int rings, int segments, float bumps,
                       float amplitude) {
  // Two rings are the minimum because ringStep divides by rings - 1.
  if (rings < 2 || segments < 1) {
    fprintf(stderr, "MakeRevolvedMesh: %d rings and %d segments: need at least 2 rings and 1 segment\n", rings,
            segments);
    return nullptr;
  }
  long long vertexCount = (long long)rings * segments;
  // Every ring has as many cells as segments, not one fewer as in the grid, because the last
  // segment joins back to the first.
  long long faceCount = 2LL * (rings - 1) * segments;
  if (vertexCount > kMeshMaxCount || faceCount > kMeshMaxCount) {
    fprintf(stderr, "MakeRevolvedMesh: %d x %d gives %lld vertices and %lld faces, more than %d\n", rings,
            segments, vertexCount, faceCount, kMeshMaxCount);
    return nullptr;
  }
  MeshTools tools;
  Mesh* mesh = tools.Allocate(int(vertexCount), int(faceCount), 1);
  if (!mesh) return nullptr;

  // 3.14 and 6.28 rather than full-precision pi: the last ring stops just short
  // of the pole, and the segments just short of a full turn.
  const float ringStep = 3.14f / float(rings - 1);
  const float segmentStep = 6.28f / float(segments);
  // Rounding bumps down to a whole number makes the ripple complete full waves around the ring, so
  // it meets itself where the last segment joins the first. A value of 3.7 gives 3 bumps.
  const float bumpFactor = std::floor(bumps) / float(segments);
  const int half = segments / 2;
  MeshVertex* v = mesh->Items();
  for (int i = 0; i < rings; i++) {
    float theta = float(i) * ringStep;
    float y = radius * float(std::cos(double(theta)));
    float rho = radius * float(std::sin(double(theta)));
    for (int j = 0; j < segments; j++) {
      float ripple = float(std::cos(double(float(j) * 6.283185308f * bumpFactor)));
      // The ripple only pushes outward for a positive amplitude: at 0.2 the factor runs from 1 to
      // 1.2. Scaling rho keeps the first ring a single point, as its rho is 0.
      float ringRadius = rho * (1.0f + 0.5f * amplitude * (1.0f + ripple));
      float phi = float(j) * segmentStep;
      MeshVertex& p = v[i * segments + j];
      p.x = ringRadius * float(std::cos(double(phi)));
      p.y = y;
      p.z = ringRadius * float(std::sin(double(phi)));
      float u = 2.0f * float(j) / float(segments);
      p.u = j < half ? u : 1.0f - u;
      // Divides by rings, so the last ring stops short of 1: with 10 rings it gets 0.9.
      p.v = float(i) / float(rings);
    }
  }
  MeshFace* f = tools.Faces(mesh)->Items();
  for (int i = 0; i < rings - 1; i++) {
    for (int j = 0; j < segments; j++) {
      // Wraps the last segment to vertex 0 of the ring. With 4 segments, i = 0 and j = 3, next is
      // 0 and k is 6, giving faces (3, 0, 7) and (0, 4, 7). The first triangle of each cell in the
      // top band has no area, since ring 0 is one point, but it is kept so that k stays regular.
      int next = (j + 1) % segments;
      int k = 2 * (i * segments + j);
      f[k] = MeshFace{uint16_t(i * segments + j), uint16_t(i * segments + next), uint16_t((i + 1) * segments + j), 0};
      f[k + 1] = MeshFace{uint16_t(i * segments + next), uint16_t((i + 1) * segments + next),
                          uint16_t((i + 1) * segments + j), 0};
    }
  }
  (*tools.Materials(mesh))[0] = material;
  return mesh;
}
