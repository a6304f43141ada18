// Software 3D renderer context.
#pragma once

class AssetTable;

class Renderer {
 public:
  Renderer(AssetTable* assets, int width, int height, int pitch);
};
