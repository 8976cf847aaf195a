// The demo level's path grid.
#pragma once

#include <string>

namespace vodra::demomap {

// A flat 20 x 20 grid of 100-unit cells over the demo's ground (-1000 ..
// 1000 in x and y, height 0). The cells under the crates and the windmill's
// tower, and the ring of cells along the ground's edge, are blocked: walkers
// go round them, and the path-grid view shows them. False when the file
// cannot be written.
bool WriteDemoMap(const std::string& path);

}  // namespace vodra::demomap
