// Where a frame stands in its scene's tree: the identity by which whatever
// refers to a frame without being saved with it (a level's animation, a
// camera's target, a mirror's frames, the player's frames) finds "the same
// frame" again once a saved game has replaced every frame of the scene.
//
// The place runs from the frame's parentless ancestor down to the frame. At
// each level it holds the frame's full name and its rank among the frames
// of that name at that level, oldest first: parentless frames in the order
// the scene made them, children from the last one on (a new child goes in
// front of its siblings, and a saved game keeps their order). So two frames
// of one name under different parents (a model and its clone) have
// different places, and frames made, moved or deleted elsewhere in the tree
// (a model loaded, fly texts made) leave a place as it was.
//
// Scene::PlaceOf gives a frame's place, Scene::FindPlace the frame at a
// place. Plain data; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vodra {

struct FramePlace {
  // (full name, rank among the frames of that name at that level), from the
  // parentless frame down.
  std::vector<std::pair<std::string, int32_t>> steps;

  bool Empty() const { return steps.empty(); }
  void Clear() { steps.clear(); }
};

}  // namespace vodra
