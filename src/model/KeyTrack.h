// An animation track read from a world or model file: the keys of one
// animated object, one key per frame, each carrying a position and, when the
// file gives them, a rotation and a scale. Owned by the scene's track list
// (Scene::RegisterTrack); the track's name is the name of the object it
// animates.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Maths.h"
#include "scene/Scene.h"

namespace vodra {

class KeyTrack : public Track {
 public:
  static constexpr size_t kNameMax = 255;

  uint32_t frameCount = 0;  // keys per part (the file's frames-per-track value)
  std::vector<Vec3> positions;
  std::vector<Quaternion> rotations;  // empty when the keys carry no rotation
  std::vector<Vec3> scales;           // empty when the keys carry no scale
};

}  // namespace vodra
