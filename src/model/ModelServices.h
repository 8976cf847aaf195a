// What the model code offers the world (GetWorldClasses, src/scene/World.h):
// the level-file reader, the scene's default box, the path grid's test box
// and the writing back of edited geometry.
//
// InstallModelServices() fills those entries that are still empty; the
// program entry calls it once at start-up (tests that load levels through
// the world call it too). Main thread only.
#pragma once

#include "core/Maths.h"

namespace vodra {

class MeshObject;
class Scene;

void InstallModelServices();

// The scene's default box: a 60-unit cube around the origin drawn
// with "std_nolight" and "Images\default.dds"; flag word 32. Installed as the
// scene's default box.
void CreateDefaultBox(Scene* scene);
// A box mesh from min to max: 8 vertices, 12 faces, no renderer mesh.
MeshObject* MakeBoxMesh(const Vec3& min, const Vec3& max);

}  // namespace vodra
