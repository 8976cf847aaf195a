#include "model/ModelServices.h"

#include <string>

#include "core/Config.h"
#include "model/ErcReader.h"
#include "model/MeshObject.h"
#include "model/ParticleSystem.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

// The box triangles wind clockwise seen from outside; a box that is drawn
// (`gpu`) turns them round, since the renderer culls clockwise faces: its
// sides face outward, and from inside it (a camera in its own frame's helper
// box) nothing of it is drawn.
void BuildBox(MeshObject* mesh, const Vec3& mn, const Vec3& mx, int32_t sortKey, bool gpu) {
  mesh->StartBuild();
  Vec3 corners[8];
  MeshObject::BoxCorners(mn, mx, corners);
  mesh->SetVertexCount(8);
  for (const Vec3& c : corners) mesh->AddVertex(c);
  mesh->SetNormalCount(1);
  mesh->AddNormal({0, 0, 1});
  mesh->SetTexCoordCount(1);
  mesh->AddTexCoord(0, 0);
  mesh->SetFaceCount(12);
  for (const auto& f : MeshObject::kBoxTriangles) {
    MeshFace face;
    if (gpu) {
      face.Init(f[0], f[2], f[1]);
    } else {
      face.Init(f[0], f[1], f[2]);
    }
    face.sortKey = sortKey;
    mesh->AddFace(face);
  }
  mesh->EndBuild(gpu);
}

// The level name is the file name given to LoadLevel: the path without the
// data directory in front.
std::string LevelName(const std::string& path) {
  const std::string& data = GetConfig().dataDir;
  if (!data.empty() && path.compare(0, data.size(), data) == 0) return path.substr(data.size());
  return path;
}

}  // namespace

void CreateDefaultBox(Scene* scene) {
  if (!scene) return;
  RenderStateRecord rs;
  rs.textures[0] = scene->LoadTexture((GetConfig().dataDir + "Images\\default.dds").c_str(), false);
  const int32_t state = scene->AddRenderState(rs);
  auto* box = new MeshObject();
  box->SetName("default_box");
  BuildBox(box, {-30, -30, -30}, {30, 30, 30}, state, true);
  box->ChooseEffect("std_nolight");
  box->flags = MeshObject::kFlagPreset;
  scene->SetDefaultBox(box);
}

MeshObject* MakeBoxMesh(const Vec3& min, const Vec3& max) {
  auto* box = new MeshObject();
  box->SetName("box");
  BuildBox(box, min, max, 0, false);
  return box;
}

void InstallModelServices() {
  WorldClasses& classes = GetWorldClasses();
  if (!classes.readLevelFile) {
    classes.readLevelFile = [](Scene* scene, const std::string& path) {
      ErcReader reader(scene);
      reader.SetLevelName(LevelName(path));
      return reader.Load(path.c_str(), false, true);
    };
  }
  if (!classes.createDefaultBox) classes.createDefaultBox = CreateDefaultBox;
  if (!classes.particleSystem) {
    classes.particleSystem = [](const char* effect, int32_t count) -> Model* {
      auto* system = new ParticleSystem(count);
      system->SetName("particles");
      system->ChooseEffect(effect && *effect ? effect : "particles");
      return system;
    };
  }
  if (!classes.boxModel) {
    classes.boxModel = [](const Vec3& min, const Vec3& max) -> Model* { return MakeBoxMesh(min, max); };
  }
  if (!classes.saveFrameGeometry) {
    classes.saveFrameGeometry = [](Frame* frame) {
      MeshObject* mesh = frame && frame->GetModel() ? frame->GetModel()->AsMesh() : nullptr;
      if (!mesh || !mesh->modified) return false;
      return SaveMeshGeometry(mesh);
    };
  }
}

}  // namespace vodra
