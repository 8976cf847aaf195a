// demomap: writes the demo level's path grid.
//   demomap <file>   a flat 20 x 20 grid of 100-unit cells over the demo's
//                    ground (-1000 .. 1000 in x and y, height 0)
#include <cstdio>

#include "nav/PathGrid.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demomap <file>\n");
    return 2;
  }
  vodra::PathGrid grid;
  grid.Resize(20, 20, 100.0f, -1000.0f, -1000.0f, 170.0f);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) grid.Cell(x, y).layers = 1;
  grid.ComputeBlocked();
  if (!grid.SaveTo(argv[1])) {
    std::fprintf(stderr, "demomap: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
