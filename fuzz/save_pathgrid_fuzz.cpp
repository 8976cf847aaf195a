// A saved game's path-grid piece (the grid it names, test body, blocked
// cells, occupants, footprints), read over the small game's 20 x 20 grid;
// a piece that names another grid makes that grid, and the small game's
// grid is taken back after each input.
#include <cstdlib>
#include <vector>

#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "nav/PathGrid.h"

VODRA_FUZZ_TARGET(save_pathgrid) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  PathGrid* grid = game.world().GetPathGrid();
  static const std::vector<uint8_t> original = [grid] {
    BinaryWriter out;
    grid->SaveState(&out);
    return out.bytes();
  }();
  BinaryReader in(data, size);
  const bool read = grid->LoadState(&in);
  fuzz::Accept(read);
  grid->FindPath(Vec3{-950.0f, -950.0f, 0.0f}, Vec3{950.0f, 950.0f, 0.0f}, nullptr, true);
  BinaryWriter out;
  grid->SaveState(&out);
  BinaryReader back(original);
  if (!grid->LoadState(&back)) std::abort();  // the small game's own grid must always come back
  return 0;
}
