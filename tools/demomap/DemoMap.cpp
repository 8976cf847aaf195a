/*
 * Builds the demo level's path grid in memory and saves it to `path`. A 20 x 20 grid of 100-unit
 * cells starts at (-1000, -1000) and every cell gets one layer. Then the ring of edge cells and
 * the squares under the crates and the tower are marked blocked.
 */
#include "demomap/DemoMap.h"

#include "nav/PathGrid.h"

namespace vodra::demomap {

namespace {

constexpr int kCells = 20;
constexpr float kCellSize = 100.0f, kOrigin = -1000.0f;

// Truncates the offset from the origin in cells. For example, 200 gives (200 + 1000) / 100 = 12.
// Coordinates below -1000 are not expected.
int CellOf(float coordinate) { return static_cast<int>((coordinate - kOrigin) / kCellSize); }

// Blocks the cells a square of `size` centred on (x, y) covers.
void BlockSquare(PathGrid* grid, float x, float y, float size) {
  const float h = size * 0.5f;
  // The upper bound is pulled in by 0.01 so that a square ending exactly on a cell boundary does
  // not block the next cell. For example, a 60-unit crate at x 200 spans 170..230 and blocks cells
  // 11 and 12.
  for (int cy = CellOf(y - h); cy <= CellOf(y + h - 0.01f); ++cy)
    for (int cx = CellOf(x - h); cx <= CellOf(x + h - 0.01f); ++cx) grid->SetBlocked(cx, cy, 1);
}

}  // namespace

bool WriteDemoMap(const std::string& path) {
  PathGrid grid;
  grid.Resize(kCells, kCells, kCellSize, kOrigin, kOrigin, 170.0f);
  for (int y = 0; y < kCells; ++y)
    for (int x = 0; x < kCells; ++x) grid.Cell(x, y).layers = 1;
  grid.ComputeBlocked();
  // Each i blocks one cell on each of the four sides: the bottom row, the top row, the left column
  // and the right column.
  for (int i = 0; i < kCells; ++i) {
    grid.SetBlocked(i, 0, 1);
    grid.SetBlocked(i, kCells - 1, 1);
    grid.SetBlocked(0, i, 1);
    grid.SetBlocked(kCells - 1, i, 1);
  }
  // The crates (60 units) and the windmill's tower (100 units).
  BlockSquare(&grid, 200.0f, 0.0f, 60.0f);
  BlockSquare(&grid, -200.0f, 150.0f, 60.0f);
  BlockSquare(&grid, 400.0f, 400.0f, 100.0f);
  return grid.SaveTo(path);
}

}  // namespace vodra::demomap
