#include "FuzzGame.h"

#include <cstdlib>
#include <vector>

#include "FuzzTarget.h"
#include "app/Application.h"
#include "app/Globals.h"
#include "commands/EngineModule.h"
#include "core/Config.h"
#include "ercwriter/DemoLevel.h"
#include "model/ModelServices.h"
#include "gui/GUIManager.h"
#include "nav/PathGrid.h"
#include "physics/PhysicsWorld.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "sound/SoundManager.h"

namespace vodra::fuzz {

FuzzGame& FuzzGame::Get() {
  static FuzzGame* game = new FuzzGame();  // never destroyed: targets run until the process ends
  return *game;
}

FuzzGame::FuzzGame() {
  QuietEngine();
  // The scripts' module `engine`, as the program registers it.
  RegisterEngineModule();
  dataDir_ = ScratchDir() + "game/";
  ercw::WriteDemoLevel(dataDir_);
  // The demo's path grid: 20 x 20 walkable cells over the ground.
  {
    PathGrid grid;
    grid.Resize(20, 20, 100.0f, -1000.0f, -1000.0f, 170.0f);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) grid.Cell(x, y).layers = 1;
    grid.ComputeBlocked();
    grid.SaveTo(dataDir_ + "demo.map");
    // A grid of another size at another place, which a saved grid piece
    // may name (the grid a script's LoadMap("small") reads).
    grid.Resize(10, 10, 50.0f, -250.0f, -250.0f, 170.0f);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) grid.Cell(x, y).layers = (x + y) % 7 != 0;
    grid.ComputeBlocked();
    grid.SaveTo(dataDir_ + "small.map");
  }
  Config& config = GetConfig();
  config.dataDir = dataDir_;
  config.defaultLevel = ercw::kDemoLevelFile;
  InstallModelServices();
  // Saved objects of the kinds this build has classes for (physics objects)
  // are restored as such; the others as plain world objects.
  WorldClasses& classes = GetWorldClasses();
  classes.newObjectOfKind = [](uint32_t kind) -> AttachableObject* { return new PieceObject(kind); };
  InstallPhysicsServices();
  InstallFlyTextServices();
  InstallMapViewServices();

  world_ = std::make_unique<GameWorld>();
  world_->GetScene()->SetRenderer(&renderer_);
  world_->GetScene()->Init();
  world_->LoadLevel(ercw::kDemoLevelFile);
  world_->FlushLoadLevel(true);
  // Held here as well: a scene load deletes every frame, and the models
  // would go with the last frame that uses them.
  for (const auto& [name, model] : world_->GetScene()->Models()) ++model->refCount;
  Populate();
  BuildInterface();
}

namespace {

// Holds the game's world without owning it.
class FuzzApplication : public GameApplication {
 public:
  explicit FuzzApplication(World* world) { world_ = world; }
  ~FuzzApplication() override { world_ = nullptr; }
  void CloseSound() {
    if (!sound_) return;
    sound_->BeginShutdown();
    sound_.reset();
  }
};

}  // namespace

void FuzzGame::CloseSound() {
  if (auto* a = dynamic_cast<FuzzApplication*>(GetApplication())) a->CloseSound();
}

Application& FuzzGame::app() {
  static Application* app = [this] {
    setenv("ALSOFT_DRIVERS", "null", 0);  // no sound device is needed
    auto* a = new FuzzApplication(world_.get());  // never destroyed, like the game
    SetApplication(a);
    return a;
  }();
  return *app;
}

void FuzzGame::BuildInterface() {
  GUIManager* gui = GetGUIManager();
  if (gui->Find(1)) return;
  const float rect[4] = {0, 0, 64, 64};
  const int32_t panel = gui->CreatePanel(-1, 10, 10, 300, 200, "Images\\panel.tga", rect);
  if (auto* p = dynamic_cast<GUIPanel*>(gui->Find(panel))) p->AddText(4, 4, "Title\nsecond line", 12, 1, 1, 0, 1);
  gui->CreateScroller(panel, 5, 5, 20, 20, "Images\\knob.tga", rect, 200, 5);
  gui->CreateButton(panel, 40, 40, 50, 20, "Images\\button.tga", rect, rect, rect);
  gui->CreatePushButton(panel, 40, 80, 50, 20, "Images\\button.tga", rect, rect, rect, true);
  const int32_t dynamic = gui->CreatePanel(-1, 400, 10, 100, 100, "", rect);
  if (GUIElement* e = gui->Find(dynamic)) e->dynamic = true;
}

void FuzzGame::Populate() {
  Scene* s = scene();
  Frame* root = s->GetRoot();
  if (!root) return;
  std::vector<Frame*> crates;
  root->CollectByType("crate", &crates);
  // Kinds the world saves without a class in this build: an interpolator
  // controlling its frame, an actioner, a target follower; then a real
  // physics object on the first crate.
  const uint32_t kinds[] = {kKindInterpolator, kKindActioner, kKindTargetFollower};
  world_->ClearLevel();
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    auto* o = new PieceObject(kinds[i]);
    Frame* frame = crates.empty() ? root : crates[(i + 1) % crates.size()];
    o->SetParent(frame, false, true);
    if (world_->AddObject(o) < 0) delete o;
  }
  const WorldClasses& classes = GetWorldClasses();
  if (!crates.empty() && classes.physics) {
    if (AttachableObject* o = classes.physics(crates.front(), 10.0f)) {
      if (world_->AddObject(o) < 0) delete o;
    }
  }
  // Two real fly texts (one started) and the map view with a marker.
  world_->CreateFlyTexts("Arial", 2);
  FlyTextStart start;
  start.position = Vec3{200.0f, 0.0f, 100.0f};
  start.duration = 2.0f;
  start.colours[0][0] = start.colours[0][3] = 1.0f;
  world_->StartFlyText("+10", start);
  auto* map = new MapView("map.dds", 0, 0, 0, 500, 1000, 0, 50, 60, 200, 100);
  map->SetName("MAP");
  if (!crates.empty()) map->AddMarker(crates.front());
  if (world_->AddObject(map) < 0) delete map;
  PathGrid* grid = world_->GetPathGrid();
  for (Frame* crate : crates) grid->PlaceDynamicObject(crate, true);
  if (!crates.empty()) {
    grid->MarkFootprint(crates.back());
    s->SetTargetWindowFrame(crates.back());
    if (Camera* camera = s->GetCurrentCamera()) camera->SetTarget(crates.front());
  }
  s->BuildSaveOrder();
}

}  // namespace vodra::fuzz
