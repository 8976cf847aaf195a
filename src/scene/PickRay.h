// Rays from the camera: the pick ray through a pixel of the view (the
// terrain brush and the scripts' Pick use it), and the frames under it that
// take the terrain brush. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Maths.h"

namespace vodra {

class Frame;

// The pick ray through pixel (mx, my) of a w x h viewport
// with projection `projection` and view `view`: origin at the camera, unit
// direction. False when the viewport or the matrices cannot give a ray.
bool BuildPickRay(int32_t mx, int32_t my, int32_t w, int32_t h, const Matrix4& projection, const Matrix4& view,
                  Vec3* origin, Vec3* direction);

// How far the terrain brush looks along the pick ray (world units).
inline constexpr float kTerrainPickLength = 30000.0f;

// The terrain brush's target: the nearest model face under the ray from the
// root frame's subtree gives `point` (origin + direction x distance); then
// `terrain` receives the root's active descendants that take the brush: with
// a model, not a bone (flag bit 0), a full name containing "land", "Land" or
// "Plane" (case-sensitive) and "terrain" in their property text. False, with
// `terrain` empty, when the ray hits nothing.
bool FindTerrainUnderRay(Frame* root, const Vec3& origin, const Vec3& direction, Vec3* point,
                         std::vector<Frame*>* terrain);

}  // namespace vodra
