// Texture lookup through the asset table: every texture is brought to 256 x 256
// once and stored back under its name. The texture table gives materials a
// 32-bit handle for each picture instead of its address.
#include <cstdio>

#include "assets/asset_table.h"
#include "common/bitmap.h"
#include "render3d/renderer.h"

Bitmap* Renderer::LoadTexture(const char* name) {
  if (!assets_) {
    fprintf(stderr, "Renderer::LoadTexture: no asset table for \"%s\"\n", name);
    return nullptr;
  }
  // A material may name anything; only pictures come back from the table as Bitmaps.
  if (!AssetTable::IsPictureName(name)) {
    fprintf(stderr, "Renderer::LoadTexture: \"%s\" is not a picture name\n", name);
    return nullptr;
  }
  Bitmap* picture = static_cast<Bitmap*>(assets_->Get(name));
  if (picture->width == kTextureSide && picture->height == kTextureSide) return picture;
  Bitmap* resampled = ResampleTexture(picture);
  if (!resampled) {
    fprintf(stderr, "Renderer::LoadTexture: %s: cannot resample a %d x %d picture\n", name, picture->width,
            picture->height);
    return nullptr;
  }
  assets_->Put(name, resampled);
  return resampled;
}

void Renderer::LoadMeshTextures(Mesh* mesh) {
  if (!mesh) {
    fprintf(stderr, "Renderer::LoadMeshTextures: no mesh (null)\n");
    return;
  }
  MeshTools tools;
  MeshMaterials* list = tools.Materials(mesh);
  for (int i = 0; i < list->count; i++) {
    MeshMaterial& m = (*list)[i];
    if (!(m.flags & kMaterialTextured)) continue;
    char name[sizeof m.name + 1] = {};
    for (size_t k = 0; k < sizeof m.name && m.name[k]; k++) name[k] = m.name[k];  // always terminated
    m.texture = AddTexture(LoadTexture(name));
  }
}

uint32_t Renderer::AddTexture(const Bitmap* picture) {
  if (!picture) return kNoTexture;
  Storage& store = *store_;
  for (uint32_t i = 0; i < textureCount_; i++)
    if (store.textures[i] == picture) return i + 1;
  if (picture->width != kTextureSide || picture->height != kTextureSide) {
    fprintf(stderr, "Renderer::AddTexture: a %d x %d picture refused: textures are %d x %d\n", picture->width,
            picture->height, kTextureSide, kTextureSide);
    return kNoTexture;
  }
  if (textureCount_ >= uint32_t(kMaxRenderTextures)) {
    fprintf(stderr, "Renderer::AddTexture: texture refused: %d textures already\n", kMaxRenderTextures);
    return kNoTexture;
  }
  store.textures[textureCount_++] = picture;
  return textureCount_;
}

const Bitmap* Renderer::Texture(uint32_t handle) const {
  return handle != kNoTexture && handle <= textureCount_ ? store_->textures[handle - 1] : nullptr;
}
