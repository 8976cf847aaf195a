// A saved game's light record (its owner found among the level's frames),
// entered into the scene's light table and chosen for a frame.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(save_light) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  Scene* scene = game.scene();
  static const int32_t lights = scene->LightCount();
  BinaryReader in(data, size);
  LightRec light;
  const bool read = light.Load(in, scene->SaveOrder());
  fuzz::Accept(read);
  if (read && scene->AddLight(light) >= 0) {
    LightRec chosen[4];
    if (Frame* frame = scene->GetRoot() ? scene->GetRoot()->GetFirstChild() : nullptr) scene->SelectLights(frame, chosen);
    BinaryWriter out;
    light.Save(out);
  }
  scene->SetLightCount(lights);
  return 0;
}
