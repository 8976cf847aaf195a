/*
 * Turns a viewport pixel into a world-space pick ray and finds what the terrain brush hits along
 * it. BuildPickRay works in the inverse of the view matrix. FindTerrainUnderRay casts a
 * fixed-length segment through the root's RayTest, then filters the root's collected children by
 * model, flag, name and property text.
 */
#include "scene/PickRay.h"

#include <cstring>

#include "scene/Frame.h"

namespace vodra {

bool BuildPickRay(int32_t mx, int32_t my, int32_t w, int32_t h, const Matrix4& projection, const Matrix4& view,
                  Vec3* origin, Vec3* direction) {
  // Rejects a zero-size viewport and zero scale terms, which the divisions below need. A view
  // matrix that cannot be inverted also gives false.
  if (w <= 0 || h <= 0 || projection(0, 0) == 0.0f || projection(1, 1) == 0.0f) return false;
  Matrix4 m;
  if (!view.Inverse(&m)) return false;
  // x maps 0..w to +1..-1 before the division, and y maps 0..h to -1..+1. Example: mx=0, w=800
  // gives vx=1/projection(0,0). The centre pixel gives vx=vy=0, so the direction is minus the
  // inverse view's third row.
  const float vx = -((2.0f * static_cast<float>(mx) / static_cast<float>(w)) - 1.0f) / projection(0, 0);
  const float vy = ((2.0f * static_cast<float>(my) / static_cast<float>(h)) - 1.0f) / projection(1, 1);
  direction->x = -(vx * m(0, 0) + vy * m(1, 0) + m(2, 0));
  direction->y = -(vx * m(0, 1) + vy * m(1, 1) + m(2, 1));
  direction->z = -(vx * m(0, 2) + vy * m(1, 2) + m(2, 2));
  Vec3Normalize(direction);
  // The origin is the translation row of the inverse view.
  origin->x = m(3, 0);
  origin->y = m(3, 1);
  origin->z = m(3, 2);
  return true;
}

bool FindTerrainUnderRay(Frame* root, const Vec3& origin, const Vec3& direction, Vec3* point,
                         std::vector<Frame*>* terrain) {
  // Cleared first, so terrain is empty on every false return.
  terrain->clear();
  if (!root) return false;
  Vec3 end;
  // The segment end is origin + direction x 30000. Since direction is a unit vector, hit.distance
  // places the point in world units.
  Vec3Scale(&end, &direction, kTerrainPickLength);
  Vec3Add(&end, &origin, &end);
  FrameRayHit hit;
  if (!root->RayTest(origin, end, &hit)) return false;
  Vec3Scale(point, &direction, hit.distance);
  Vec3Add(point, &origin, point);

  std::vector<Frame*> frames;
  root->CollectChildren(&frames, true, true, false);
  for (Frame* frame : frames) {
    if (!frame->GetModel() || (frame->flags & Frame::kFlagSkinned)) continue;
    const char* name = frame->GetFullName();
    // The name filter runs before the property text is fetched; both tests are case-sensitive.
    if (!std::strstr(name, "land") && !std::strstr(name, "Land") && !std::strstr(name, "Plane")) continue;
    if (frame->GetPropertyText().find("terrain") == std::string::npos) continue;
    terrain->push_back(frame);
  }
  return true;
}

}  // namespace vodra
