// A saved game's path-grid piece (test body, blocked cells, occupants,
// footprints), read over the small game's 20 x 20 grid.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "nav/PathGrid.h"

VODRA_FUZZ_TARGET(save_pathgrid) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  PathGrid* grid = game.world().GetPathGrid();
  BinaryReader in(data, size);
  const bool read = grid->LoadState(&in);
  fuzz::Accept(read);
  grid->FindPath(Vec3{-950.0f, -950.0f, 0.0f}, Vec3{950.0f, 950.0f, 0.0f}, nullptr, true);
  BinaryWriter out;
  grid->SaveState(&out);
  return 0;
}
