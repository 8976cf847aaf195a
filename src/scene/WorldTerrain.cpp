// The world's terrain under objects: flattening the ground under an object
// (the SmoothBackground command) and putting it back when the object goes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/MeshObject.h"
#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/World.h"

namespace vodra {

namespace {

// How far round its own centre a terrain's bounds are grown before they are
// tested against the object's.
constexpr float kTerrainReach = 1.5f;

// The frames whose meshes take flattening: a model, not a bone, "terrain"
// in the property text (the rule of the commands that flatten and restore).
void CollectTerrain(Frame* root, Frame* object, std::vector<std::pair<Frame*, MeshObject*>>* out) {
  std::vector<Frame*> frames;
  root->CollectChildren(&frames, true, false, false);
  for (Frame* f : frames) {
    if (f == object || !f->GetModel() || (f->flags & Frame::kFlagSkinned)) continue;
    if (f->GetPropertyText().find("terrain") == std::string::npos) continue;
    if (MeshObject* mesh = f->GetModel()->AsMesh()) out->emplace_back(f, mesh);
  }
}

// Whether the terrain's world bounds, grown about their centre, overlap the
// box in x and y. The heights are left out: an object standing above a flat
// terrain must still flatten it.
bool Reaches(Frame* terrain, const Vec3& min, const Vec3& max) {
  Vec3 tmin, tmax;
  terrain->RecomputeBounds(false);
  terrain->GetBounds(&tmin, &tmax);
  const float cx = 0.5f * (tmin.x + tmax.x), cy = 0.5f * (tmin.y + tmax.y);
  const float hx = 0.5f * (tmax.x - tmin.x) * kTerrainReach, hy = 0.5f * (tmax.y - tmin.y) * kTerrainReach;
  return cx - hx <= max.x && cx + hx >= min.x && cy - hy <= max.y && cy + hy >= min.y;
}

}  // namespace

bool World::SmoothBackground(Frame* frame) {
  Frame* root = scene_ ? scene_->GetRoot() : nullptr;
  if (!frame || !root) return false;
  frame->ComputeWorldMatrix(nullptr, false);
  frame->RecomputeBounds(false);
  Vec3 min, max;
  frame->GetBounds(&min, &max);
  const Vec3 position = frame->GetWorldPosition();
  // The ground height under the object: the last height of its cell; the
  // object's own base where the grid has none.
  float target = min.z;
  int32_t x = 0, y = 0;
  if (grid_ && grid_->HasCells() && grid_->LocatePoint(position, &x, &y, nullptr, false)) {
    const PathCell& cell = std::as_const(*grid_).Cell(x, y);
    const int32_t layers = std::clamp(cell.layers, 0, 2);
    if (layers > 0) target = cell.height[layers - 1];
  }
  frame->terrainSmoothed = 1;
  smoothedBoxes_[frame] = {min, max};

  std::vector<std::pair<Frame*, MeshObject*>> terrain;
  CollectTerrain(root, frame, &terrain);
  int32_t changed = 0;
  for (auto& [f, mesh] : terrain) {
    if (!Reaches(f, min, max)) continue;
    f->ComputeWorldMatrix(nullptr, false);
    changed += mesh->FlattenUnderObject(f->world, min, max, target);
  }
  return changed > 0;
}

void World::RestoreTerrainUnder(Frame* frame) {
  Frame* root = scene_ ? scene_->GetRoot() : nullptr;
  if (!frame || !root) return;
  Vec3 min, max;
  auto kept = smoothedBoxes_.find(frame);
  if (kept != smoothedBoxes_.end()) {
    min = kept->second.first;
    max = kept->second.second;
    smoothedBoxes_.erase(kept);
  } else {
    // Flattened before a saved game was loaded: the object's present box.
    frame->ComputeWorldMatrix(nullptr, false);
    frame->RecomputeBounds(false);
    frame->GetBounds(&min, &max);
  }
  frame->terrainSmoothed = 0;
  std::vector<std::pair<Frame*, MeshObject*>> terrain;
  CollectTerrain(root, frame, &terrain);
  for (auto& [f, mesh] : terrain) {
    f->ComputeWorldMatrix(nullptr, false);
    mesh->RestoreUnderObject(f->world, min, max);
  }
}

}  // namespace vodra
