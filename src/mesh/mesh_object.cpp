// MeshObject: deformers on a working mesh kept beside a saved copy.
#include "mesh/mesh_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Reshapes a triangle mesh in place while a saved copy keeps the shape to return to. The deformers
// write positions or texture coordinates straight into the working block, so their effects build
// up from call to call until Reset copies the saved block back. They leave the counts alone; Merge
// changes them, so it builds a new block, swaps it in and calls Save. A block passed in by pointer
// stays the caller's and is edited directly, while generated and merged blocks belong to the
// object.
MeshObject::MeshObject(MeshTools* tools, Mesh* mesh) : tools(tools) {
  if (!mesh) return;
  working = mesh;
  saved = tools->Clone(mesh);
}

MeshObject::MeshObject(MeshTools* tools, const MeshMaterial& material, float rows, float columns) : tools(tools) {
  working = MakeGridMesh(material, 1.0f, 1.0f, int(rows), int(columns));
  ownsWorking = true;
  if (working) saved = tools->Clone(working);
}

MeshObject::MeshObject(MeshTools* tools, const MeshMaterial& material, float rings, float segments, float radius,
                       float bumps, float amplitude)
    : tools(tools) {
  working = MakeRevolvedMesh(material, radius, int(rings), int(segments), bumps, amplitude);
  ownsWorking = true;
  if (working) saved = tools->Clone(working);
}

// The saved copy is a clone made here; the working block is freed only when a generator or Merge
// made it.
MeshObject::~MeshObject() {
  tools->Free(saved);
  if (ownsWorking) tools->Free(working);
}

void MeshObject::Reset() {
  if (working && saved) tools->CopyInto(working, saved);
}

void MeshObject::Save() {
  if (!working) return;
  // Cloning before freeing keeps the previous saved copy when the clone fails.
  Mesh* copy = tools->Clone(working);
  if (!copy) return;
  tools->Free(saved);
  saved = copy;
}

// Moves vertices along the ray from the centre onto the surface of a cube whose half edge is d,
// taking the largest axis offset m as the distance. With d = 2, an offset of (1, 0.5, 0) has m = 1
// and s = 2 and becomes (2, 1, 0). A vertex exactly at the centre has no direction and stays
// there.
void MeshObject::Box(float cx, float cy, float cz, float d, bool pushOut) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    float dx = v[i].x - cx, dy = v[i].y - cy, dz = v[i].z - cz;
    float m = std::fmax(std::fabs(dx), std::fmax(std::fabs(dy), std::fabs(dz)));
    if (pushOut ? !(m < d) : !(m > d)) continue;
    float s = m != 0 ? d / m : 0.0f;
    v[i].x = cx + dx * s;
    v[i].y = cy + dy * s;
    v[i].z = cz + dz * s;
  }
}

void MeshObject::PushOutOfBox(float cx, float cy, float cz, float d) { Box(cx, cy, cz, d, true); }
void MeshObject::PullIntoBox(float cx, float cy, float cz, float d) { Box(cx, cy, cz, d, false); }

void MeshObject::MoveInSphere(float cx, float cy, float cz, float d, float ox, float oy, float oz) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    float dx = v[i].x - cx, dy = v[i].y - cy, dz = v[i].z - cz;
    float m = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The edge is hard: a vertex at distance d or beyond stays put, and one just inside takes the
    // whole offset.
    if (!(m < d)) continue;
    v[i].x += ox;
    v[i].y += oy;
    v[i].z += oz;
  }
}

void MeshObject::PushOutOfSphere(float cx, float cy, float cz, float d) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    float dx = v[i].x - cx, dy = v[i].y - cy, dz = v[i].z - cz;
    float m = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(m < d)) continue;
    // Offset (0.3, 0, 0.4) with d = 1 has m = 0.5, so s = 2 gives (0.6, 0, 0.8), which lies on the
    // sphere.
    float s = m != 0 ? d / m : 0.0f;
    v[i].x = cx + dx * s;
    v[i].y = cy + dy * s;
    v[i].z = cz + dz * s;
  }
}

void MeshObject::Scale(float sx, float sy, float sz) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    v[i].x *= sx;
    v[i].y *= sy;
    v[i].z *= sz;
  }
}

void MeshObject::ScaleUv(float su, float sv) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    v[i].u *= su;
    v[i].v *= sv;
  }
}

// Order matters beside ScaleUv: u = 0.5 scaled by 2 then offset by 0.25 gives 1.25, the other way
// round 1.5.
void MeshObject::OffsetUv(float du, float dv) {
  if (!working) return;
  MeshVertex* v = working->Items();
  for (int i = 0; i < working->count; i++) {
    v[i].u += du;
    v[i].v += dv;
  }
}

// Vertices pair up by index and extra target vertices are ignored; texture coordinates stay as
// they are. Repeated calls close in on the target: with t = 0.5, a coordinate going from 0 to 8
// passes 4, 6, 7.
bool MeshObject::MorphTowards(const Mesh* other, float t) {
  if (!working || !other) return false;
  if (other->count < working->count) {
    fprintf(stderr, "MeshObject::MorphTowards: target has %d vertices, fewer than the %d of this mesh\n",
            other->count, working->count);
    return false;
  }
  MeshVertex* v = working->Items();
  const MeshVertex* q = other->Items();
  for (int i = 0; i < working->count; i++) {
    v[i].x += (q[i].x - v[i].x) * t;
    v[i].y += (q[i].y - v[i].y) * t;
    v[i].z += (q[i].z - v[i].z) * t;
  }
  return true;
}

bool MeshObject::Merge(const Mesh* other) {
  if (!working || !other) return false;
  const char* why = nullptr;
  if (!tools->Check(working, &why) || !tools->Check(other, &why)) {
    fprintf(stderr, "MeshObject::Merge: %s\n", why);
    return false;
  }
  const MeshFaces* faces1 = tools->Faces(working);
  const MeshFaces* faces2 = tools->Faces(other);
  const MeshMaterials* materials1 = tools->Materials(working);
  const MeshMaterials* materials2 = tools->Materials(other);
  int v1 = working->count, v2 = other->count;
  int f1 = faces1->count, f2 = faces2->count;
  int m1 = materials1->count, m2 = materials2->count;
  if (v1 + v2 > kMeshMaxCount || f1 + f2 > kMeshMaxCount || m1 + m2 > kMeshMaxCount) {
    fprintf(stderr, "MeshObject::Merge: %d vertices, %d faces, %d materials: a count passes %d\n", v1 + v2,
            f1 + f2, m1 + m2, kMeshMaxCount);
    return false;
  }
  Mesh* merged = tools->Allocate(v1 + v2, f1 + f2, m1 + m2);
  if (!merged) return false;

  memcpy(merged->Items(), working->Items(), sizeof(MeshVertex) * v1);
  memcpy(merged->Items() + v1, other->Items(), sizeof(MeshVertex) * v2);
  MeshFace* f = tools->Faces(merged)->Items();
  memcpy(f, faces1->Items(), sizeof(MeshFace) * f1);
  for (int i = 0; i < f2; i++) {
    MeshFace g = (*faces2)[i];
    // Check and the count limit keep these sums within 16 bits. After 4 vertices and 1 material,
    // face (0, 1, 2) with material 0 becomes (4, 5, 6) with material 1.
    f[f1 + i] = MeshFace{uint16_t(g.a + v1), uint16_t(g.b + v1), uint16_t(g.c + v1), uint16_t(g.material + m1)};
  }
  MeshMaterial* m = tools->Materials(merged)->Items();
  memcpy(m, materials1->Items(), sizeof(MeshMaterial) * m1);
  memcpy(m + m1, materials2->Items(), sizeof(MeshMaterial) * m2);

  // Freed only after all copying, since other may be the working mesh itself. Pointers taken
  // earlier from Working() no longer refer to the current mesh.
  if (ownsWorking) tools->Free(working);
  working = merged;
  ownsWorking = true;
  Save();
  return true;
}
