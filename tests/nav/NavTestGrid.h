// Grids drawn as text for the navigation tests.
//
// Row 0 of the art is grid row y = 0. '.' is a walkable cell at height 0,
// '#' a cell without a layer, 'x' a blocked walkable cell, a digit d a
// walkable cell at height d * 100, '2'..'9' included. Cell size 1, origin 0.
#pragma once

#include <string>
#include <vector>

#include "nav/PathGrid.h"

namespace vodra::test {

inline void DrawGrid(PathGrid* grid, const std::vector<std::string>& art, float zOffset = 10.0f) {
  const int32_t h = static_cast<int32_t>(art.size());
  const int32_t w = static_cast<int32_t>(art[0].size());
  grid->Resize(w, h, 1.0f, 0.0f, 0.0f, zOffset);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      PathCell& c = grid->Cell(x, y);
      const char ch = art[y][x];
      c.layers = ch == '#' ? 0 : 1;
      c.height[0] = (ch >= '0' && ch <= '9') ? (ch - '0') * 100.0f : 0.0f;
      grid->SetBlocked(x, y, ch == 'x' ? 1 : 0);
    }
  }
}

// The world point at the centre of a cell (height 0).
inline Vec3 At(int32_t x, int32_t y, float z = 0.0f) { return Vec3{x + 0.5f, y + 0.5f, z}; }

}  // namespace vodra::test
