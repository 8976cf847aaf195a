// Shared set-up of the model tests: a temporary data directory, a scene
// that is current, and a renderer that loads only files that exist.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/Config.h"
#include "core/Paths.h"
#include "ercwriter/ErcWriter.h"
#include "ercwriter/TextureWriter.h"
#include "model/ErcReader.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "support/RecordingRenderer.h"

namespace vodra {

struct TempDir {
  std::string path;  // ends with '/'
  TempDir() {
    char pattern[] = "/tmp/vodra_model_XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? std::string(made) + "/" : std::string("/tmp/");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Textures and effects load only when their file exists; every texture
// path asked for is kept in order.
class FileRenderer : public RecordingRenderer {
 public:
  std::vector<std::string> attempts;

  int32_t LoadTexture(const char* path, bool managed, int32_t slot) override {
    attempts.push_back(path ? path : "");
    if (!path || !FileExists(path)) return -1;
    return RecordingRenderer::LoadTexture(path, managed, slot);
  }
  bool FindOrLoadEffect(int32_t mesh, const char* path) override {
    RecordingRenderer::FindOrLoadEffect(mesh, path);
    return path && FileExists(path);
  }
};

struct SceneFixture {
  TempDir dir;
  FileRenderer renderer;
  Scene scene;

  SceneFixture() {
    ResetConfig();
    GetConfig().dataDir = dir.path;
    scene.MakeCurrent();
    scene.SetRenderer(&renderer);
    scene.Init();
  }
  ~SceneFixture() { ResetConfig(); }

  std::string Path(const std::string& relative) const { return dir.path + relative; }

  // Writes a small file below the data directory.
  void Touch(const std::string& relative) {
    ercw::WriteBytesFile(Path(relative), std::vector<uint8_t>{0});
  }

  bool Save(const ercw::ErcWriter& w, const std::string& relative = "level.erc") {
    return w.Save(Path(relative));
  }

  bool Load(const ercw::ErcWriter& w, const std::string& relative = "level.erc", bool fromScript = false,
            bool buildCollision = false) {
    if (!Save(w, relative)) return false;
    ErcReader reader(&scene);
    return reader.Load(Path(relative).c_str(), fromScript, buildCollision);
  }

  Frame* Find(const char* name) { return scene.GetRoot()->FindChild(name, true); }
};

}  // namespace vodra
