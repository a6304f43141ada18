// Face and vertex normals, point-light shading, and shades: per channel how far
// below full brightness a point is (0 lit .. 255 black), packed 0x00RRGGBB.
#include <cmath>

#include "render3d/renderer.h"

// Sums in double and leaves a zero vector as it is instead of dividing by zero; ShadeVertices
// relies on this to recognise vertices without a normal.
void Normalize(float v[3]) {
  double sum = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
  float length = float(std::sqrt(sum));
  if (length == 0) return;
  float inverse = 1.0f / length;
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
}

namespace {

// Sum of the lights' colours at point p with unit normal n, then ambient,
// limited to 0..255 and turned into a shade.
uint32_t Shade(const Light* lights, int lightCount, const int32_t ambient[3], const float p[3], const float n[3],
               bool vertex, bool distanceOnly) {
  float R = 0, G = 0, B = 0;
  for (int l = 0; l < lightCount; l++) {
    const Light& L = lights[l];
    float d[3] = {(p[0] - L.x) * L.inverseRange, (p[1] - L.y) * L.inverseRange, (p[2] - L.z) * L.inverseRange};
    // Measured before d is normalized, so the falloff uses the scaled distance; the small constant
    // keeps the division finite when the point sits on the light.
    float q = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2] + 0.00001f;
    float a = L.strength / q;
    Normalize(d);
    float t = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    // d runs from the light to the point, so a lit face's normal points away from the light, just
    // as CullBackFaces keeps faces whose normal points away from the camera. The negated test also
    // drops NaN.
    if (!(t > 0)) continue;
    if (vertex) {
      // Distance-only shading still needs the facing test above; it only drops the angle's effect
      // on brightness.
      if (distanceOnly) t = 1;
      if (a > 1) a = 1;
    } else {
      if (a > 1) a = 1;
      if (!(a >= 0)) a = 0;
    }
    float k = t * a;
    if (k > 0) {
      if (k > 1) k = 1;
      R += float(L.red) * k;
      G += float(L.green) * k;
      B += float(L.blue) * k;
    }
  }
  float c[3] = {R + float(ambient[0]), G + float(ambient[1]), B + float(ambient[2])};
  uint32_t shade = 0;
  for (int i = 0; i < 3; i++) {
    float v = c[i];
    if (v > 255) v = 255;
    if (!(v >= 0)) v = 0;
    // Red goes in first and ends in bits 16 to 23. A sum of 100.5 gives 154.5, stored as 154.
    shade = (shade << 8) | uint32_t(int(255.0f - v));
  }
  return shade;
}

}  // namespace

// Runs after culling and clipping, so only the faces left to draw shape the vertex normals. Face
// normals are stored by draw item, not by face index.
void Renderer::ComputeNormals() {
  Storage& store = *store_;
  float* vn = store.vertexNormals;
  for (int i = 0; i < 3 * vertexCount_; i++) vn[i] = 0;
  for (int i = 0; i < drawItemCount_; i++) {
    if (store.drawItems[i].kind != kDrawFace) continue;
    const MeshFace& f = store.faces[store.drawItems[i].index];
    const RenderVertex& pa = store.vertices[f.a];
    const RenderVertex& pb = store.vertices[f.b];
    const RenderVertex& pc = store.vertices[f.c];
    float e1[3] = {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z};
    float e2[3] = {pa.x - pc.x, pa.y - pc.y, pa.z - pc.z};
    float* n = &store.faceNormals[3 * i];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    // Unit length before the sums below, so a large face weighs no more than a small one at a
    // shared vertex.
    Normalize(n);
    for (int v : {int(f.a), int(f.b), int(f.c)}) {
      vn[3 * v] += n[0];
      vn[3 * v + 1] += n[1];
      vn[3 * v + 2] += n[2];
    }
  }
  for (int i = 0; i < vertexCount_; i++) Normalize(&vn[3 * i]);
}

uint32_t Renderer::VertexShade(int i) {
  const Storage& store = *store_;
  const float p[3] = {store.vertices[i].x, store.vertices[i].y, store.vertices[i].z};
  return Shade(store.lights, lightCount_, ambient_, p, &store.vertexNormals[3 * i], true, distanceOnly_ != 0);
}

void Renderer::ShadeVertices() {
  Storage& store = *store_;
  for (int i = 0; i < vertexCount_; i++) {
    const float* n = &store.vertexNormals[3 * i];
    float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // A zero normal, from no drawn face or from normals that cancel, gets the full shade; Shade
    // would still have added ambient.
    store.vertexShades[i] = lengthSquared != 0 ? VertexShade(i) : 0xFFFFFFu;
  }
}

uint32_t Renderer::FaceShade(int item) {
  const Storage& store = *store_;
  const MeshFace& f = store.faces[store.drawItems[item].index];
  const RenderVertex& pa = store.vertices[f.a];
  const RenderVertex& pb = store.vertices[f.b];
  const RenderVertex& pc = store.vertices[f.c];
  // The face is lit once, at the mean of its corners.
  const float p[3] = {((pa.x + pb.x) + pc.x) * 0.33333334f, ((pa.y + pb.y) + pc.y) * 0.33333334f,
                      ((pa.z + pb.z) + pc.z) * 0.33333334f};
  return Shade(store.lights, lightCount_, ambient_, p, &store.faceNormals[3 * item], false, false);
}

// PixelSubtract stops each channel at 0: 0x80 less a shade of 0x90 gives 0.
uint32_t Renderer::FaceColour(int item, uint32_t colour) { return PixelSubtract(colour, FaceShade(item)); }
