// The path grid's ".map" reader. The waypoint graph is built and a path
// found over what was read for grids up to 64 cells: on larger ones the
// cost is the path finder's (a wave between every pair of waypoints), not
// the reader's.
#include "FuzzTarget.h"
#include "nav/PathGrid.h"

VODRA_FUZZ_TARGET(map) {
  using namespace vodra;
  static const bool quiet = (fuzz::QuietEngine(), true);
  (void)quiet;
  const float threshold = PathGrid::FloorThreshold();
  PathGrid grid;
  const std::vector<uint8_t> bytes(data, data + size);
  const bool read = grid.ReadMap(bytes, "fuzz.map", false);
  fuzz::Accept(read);
  if (read && static_cast<int64_t>(grid.Width()) * grid.Height() <= 64) {
    grid.BuildWaypoints();
    // One query over what was read.
    grid.FindPath(Vec3{grid.OriginX(), grid.OriginY(), 0.0f},
                  Vec3{grid.OriginX() + grid.CellSize() * static_cast<float>(grid.Width() - 1),
                       grid.OriginY() + grid.CellSize() * static_cast<float>(grid.Height() - 1), 0.0f},
                  nullptr, false);
  }
  PathGrid::SetFloorThreshold(threshold);  // a file sets the shared threshold
  return 0;
}
