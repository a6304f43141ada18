// A working mesh beside a saved copy, and the deformers that reshape the
// working one in place (box and sphere pushes, region moves, scaling, texture
// coordinate changes, morphs) plus a merge with another mesh.
#pragma once
#include "mesh/mesh.h"

class MeshObject {
 public:
  // Works on the caller's block (which the caller keeps owning); saves a clone.
  MeshObject(MeshTools* tools, Mesh* mesh);
  // MakeGridMesh(material, 1, 1, trunc(rows), trunc(columns)).
  MeshObject(MeshTools* tools, const MeshMaterial& material, float rows, float columns);
  // MakeRevolvedMesh(material, radius, trunc(rings), trunc(segments), bumps, amplitude).
  MeshObject(MeshTools* tools, const MeshMaterial& material, float rings, float segments, float radius, float bumps,
             float amplitude);
  ~MeshObject();
  MeshObject(const MeshObject&) = delete;
  MeshObject& operator=(const MeshObject&) = delete;

  // False when the generator refused its arguments; every operation is then a no-op.
  bool Valid() const { return working != nullptr; }
  Mesh* Working() { return working; }
  const Mesh* Saved() const { return saved; }

  void Reset();  // saved copy over the working mesh
  void Save();   // a fresh saved copy of the working mesh

  void PushOutOfBox(float cx, float cy, float cz, float d);
  void PullIntoBox(float cx, float cy, float cz, float d);
  void MoveInSphere(float cx, float cy, float cz, float d, float ox, float oy, float oz);
  void PushOutOfSphere(float cx, float cy, float cz, float d);
  void Scale(float sx, float sy, float sz);
  void ScaleUv(float su, float sv);
  void OffsetUv(float du, float dv);
  // p += (q - p) * t for every working vertex. False (mesh unchanged) when the
  // other mesh has fewer vertices.
  bool MorphTowards(const Mesh* other, float t);
  // Appends the other mesh: its vertices, its faces with vertex and material
  // indices shifted past ours, its materials. The merged mesh becomes the
  // working mesh and is saved. False (nothing changed) when a combined count
  // would overflow 16 bits or either mesh has a face index out of range.
  bool Merge(const Mesh* other);

 private:
  void Box(float cx, float cy, float cz, float d, bool pushOut);

  Mesh* working = nullptr;
  Mesh* saved = nullptr;
  MeshTools* tools;
  bool ownsWorking = false;
};
