// The ".erc" reader: a whole level read into a fresh scene with the null
// renderer. Model references ("m~crate~...") resolve inside the game's data
// directory, where the demo's model "Models/Common/crate.erc" lies; a
// reference to the level itself ("m~fuzz~...") meets the reference check.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "model/ErcReader.h"
#include "render/NullRenderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(erc) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();  // data directory and model services
  static NullRenderer renderer;
  static const std::string path = game.dataDir() + "fuzz.erc";
  if (!fuzz::WriteFile(path, data, size)) return 0;
  Scene* previous = Scene::Current();
  {
    Scene scene;
    scene.MakeCurrent();
    scene.SetRenderer(&renderer);
    scene.Init();
    ErcReader reader(&scene);
    reader.SetLevelName("fuzz.erc");
    const bool loaded = reader.Load(path.c_str(), false, true);
    fuzz::Accept(loaded);
    if (loaded && scene.GetRoot()) {
      scene.GetRoot()->UpdateWorldMatrix(nullptr, false);
      scene.BuildSaveOrder();
    }
  }
  if (previous) previous->MakeCurrent();
  return 0;
}
