// Whole saved games on the demo level with an object of every saved kind:
// byte-identical round trips, atomic saves (a full disk, a process killed
// between pieces) and loads that either happen whole or leave the game as
// it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/AnimServices.h"
#include "anim/Animation.h"
#include "anim/Player.h"
#include "anim/TargetFollower.h"
#include "app/Application.h"
#include "app/Entry.h"
#include "commands/LevelCommands.h"
#include "commands/SceneBackEnds.h"
#include "core/Config.h"
#include "ercwriter/DemoLevel.h"
#include "gui/GUIManager.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManager.h"
#include "physics/PhysicsWorld.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/PickRay.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "soundwriter/SoundWriter.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

constexpr const char* kWalker = "x~actioner~walker";
constexpr const char* kCrate1 = "m~crate~crate1";
constexpr const char* kCrate2 = "m~crate~crate2";

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// "" when equal, else where the first difference lies.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

// A frame as the dumps give it: its save-order place and its name (frames
// may share a name: a model and its clone, particle views).
std::string Id(const Frame* f) { return f ? std::to_string(f->identifier) + ":" + f->GetFullName() : "-"; }

// What a saved game does not hold but the game shows: each animation
// object's frame, run, driven parts and bone controls; the map's markers;
// every camera's target and the current camera; the mirrors' frames; the
// player's captured frame and markers; each frame's model and property
// text, in save order. Models are given by address (models live as long as
// the level).
std::string Unsaved(World* world, bool withRuns = true) {
  std::ostringstream out;
  Scene* scene = world->GetScene();
  scene->BuildSaveOrder();
  // Each kind in table order (a load puts the saved objects in the file's
  // order among the others; the kinds' own orders are what a load keeps).
  for (int32_t i = 0; i < world->Count(); ++i) {
    AttachableObject* o = world->ObjectAt(i);
    if (auto* a = dynamic_cast<Animation*>(o); a && o->GetKind() == kKindAnimation) {
      // A load keeps the runs as they are: they go on from the frame they
      // were on, not from the saved one.
      out << "animation " << Id(a->GetFrame()) << " mode " << a->mode();
      if (withRuns) out << " at " << a->current();
      out << " of " << a->frameCount() << " parts";
      for (int32_t k = 0; k < a->SubFrameCount(); ++k) out << " " << Id(a->SubFrameAt(k));
      out << " controls";
      for (int k = 0; k < 4; ++k) out << " " << Id(a->BindingFrame(k));
      out << " bones " << a->BoundBoneCount() << "\n";
    }
  }
  for (int32_t i = 0; i < world->Count(); ++i) {
    AttachableObject* o = world->ObjectAt(i);
    if (auto* map = dynamic_cast<MapView*>(o)) {
      out << "map";
      for (const auto& [frame, shown] : map->MarkedFrames()) out << " " << Id(frame) << "/" << shown;
      for (GUIPanel* panel : map->Markers())
        if (panel) out << " panel " << panel->IsActive() << panel->dynamic;
      out << "\n";
    }
    if (auto* player = dynamic_cast<Player*>(o)) {
      const std::vector<Frame*>& markers = player->targets();
      out << "player " << Id(player->captured()) << " markers " << markers.size();
      if (!markers.empty()) out << " " << Id(markers.front()) << " .. " << Id(markers.back());
      out << "\n";
    }
  }
  for (int32_t i = 0; i < scene->CameraCount(); ++i) {
    Camera* camera = scene->CameraAt(i);
    out << "camera " << camera->GetFullName() << (camera == scene->GetCurrentCamera() ? " (current)" : "")
        << " target " << Id(camera->GetTarget()) << "\n";
  }
  if (Renderer* renderer = GetRenderer()) {
    for (const auto& mirror : renderer->Mirrors()) {
      out << "mirror";
      for (Frame* f : mirror->frames) out << " " << Id(f);
      out << "\n";
    }
  }
  for (Frame* f : scene->SaveOrder()) {
    out << f->GetFullName() << " model " << static_cast<const void*>(f->GetModel()) << " [" << f->GetPropertyText()
        << "] " << f->HasProperties() << "\n";
  }
  return out.str();
}

class SavedGameFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir_ = std::filesystem::temp_directory_path() / ("vodra_saves_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    GetConfig().dataDir = dir_.string() + "/";
    ASSERT_TRUE(ercw::WriteDemoLevel(dir_.string()));
    // The level's grid: flat ground of 100-unit cells over -1000 .. 1000.
    PathGrid grid;
    grid.Resize(20, 20, 100.0f, -1000.0f, -1000.0f, 0.0f);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) grid.Cell(x, y).layers = 1;
    grid.ComputeBlocked();
    ASSERT_TRUE(grid.SaveTo((dir_ / "demo.map").string()));
    GetWorldClasses() = WorldClasses{};
    InstallModelServices();
    InstallPhysicsServices();
    InstallFlyTextServices();
    InstallMapViewServices();
    InstallAnimServices();
    SetApplication(&app_);
    ASSERT_TRUE(app_.CreateRenderer(1));
    ASSERT_TRUE(ApiLoadLevel(ercw::kDemoLevelFile, 70.0f));
    ASSERT_TRUE(ApiFlushLoadLevel(true));
    world_ = app_.GetWorld();
    ASSERT_NE(world_, nullptr);
    Populate();
  }
  void TearDown() override {
    Application::saveStepHook = nullptr;
    app_.SetWorld(nullptr);
    SetApplication(nullptr);
    ResetObjectManager();
    ResetGUIManager();
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
    std::filesystem::remove_all(dir_);
  }

  // An object of every kind a save holds, and the walker mid-walk.
  void Populate() {
    ObjectManager* objects = GetObjectManager();
    ASSERT_TRUE(objects->MoveTo(kWalker, "Arrived", Vec3{0.0f, 450.0f, 0.0f}, 150.0f, false, 0.0f));
    ASSERT_TRUE(objects->Interpolate(kCrate2, kCrate2, kCrate1, 2.0f, "", "", "Moved"));
    ASSERT_TRUE(objects->SetTarget(kWalker, 7));
    Scene* scene = world_->GetScene();
    Frame* crate1 = scene->GetRoot()->FindChild(kCrate1, true);
    ASSERT_NE(crate1, nullptr);
    AttachableObject* body = GetWorldClasses().physics(crate1, 10.0f);
    ASSERT_NE(body, nullptr);
    ASSERT_GE(world_->AddObject(body), 0);
    world_->CreateFlyTexts("Arial", 2);
    FlyTextStart start;
    start.position = Vec3{200.0f, 0.0f, 100.0f};
    start.duration = 2.0f;
    start.colours[0][0] = start.colours[0][3] = 1.0f;
    world_->StartFlyText("+10", start);
    auto* map = new MapView("map.dds", 0, 0, -1000, -1000, 1000, 1000, 50, 60, 200, 100);
    map->AddMarker(crate1);
    ASSERT_GE(world_->AddObject(map), 0);
    LightRec lamp;
    lamp.type = 1;
    lamp.SetName("lamp");
    lamp.innerRadius = 100;
    lamp.outerRadius = 400;
    lamp.owner = crate1;
    scene->AddLight(lamp);
    if (Camera* camera = scene->GetCurrentCamera()) camera->SetTarget(crate1);
    GUIManager* gui = GetGUIManager();
    const float rect[4] = {0, 0, 64, 64};
    const int32_t panel = gui->CreatePanel(-1, 10, 10, 300, 200, "", rect);
    gui->CreateButton(panel, 40, 40, 50, 20, "", rect, rect, rect);
    gui->CreatePushButton(panel, 40, 80, 50, 20, "", rect, rect, rect, true);
    app_.gameTime = 3.0f;
    for (int i = 0; i < 5; ++i) Step();
  }
  void Step() {
    app_.frameTime = 0.05f;
    app_.gameTime += 0.05f;
    world_->Update(app_.gameTime);
  }

  // Saves the engine's part under `name`; the file's bytes, empty on failure.
  std::vector<uint8_t> Save(const std::string& name) {
    std::string path = name;
    FILE* file = app_.SaveGame(&path);
    if (!file || !app_.FinishSaveGame(file, path)) return {};
    return ReadBytes(path);
  }
  bool Load(const std::string& name) {
    std::string path = name;
    FILE* file = app_.LoadGame(&path);
    if (!file) return false;
    std::fclose(file);
    return true;
  }
  std::filesystem::path Path(const std::string& name) const { return dir_ / (name + ".sav"); }

  std::filesystem::path dir_;
  GameApplication app_;
  World* world_ = nullptr;
  RecordingScriptSink sink_;
};

TEST_F(SavedGameFileTest, SaveLoadSaveIsByteIdenticalWithEveryKindOfObject) {
  std::set<uint32_t> kinds;
  for (int32_t i = 0; i < world_->Count(); ++i) {
    if (AttachableObject* o = world_->ObjectAt(i)) kinds.insert(o->GetKind());
  }
  for (uint32_t kind : {kKindInterpolator, kKindActioner, kKindAnimation, kKindTargetFollower, kKindFlyText,
                        kKindPhysics, kKindMapView}) {
    EXPECT_TRUE(kinds.count(kind)) << "no object of kind " << kind;
  }
  Frame* walker = world_->GetScene()->GetRoot()->FindChild(kWalker, true);
  ASSERT_NE(walker, nullptr);
  const Vec3 midWalk = walker->GetPosition();

  const float savedTime = app_.gameTime;
  const std::vector<uint8_t> first = Save("first");
  ASSERT_FALSE(first.empty());
  app_.gameTime = 50.0f;
  for (int i = 0; i < 10; ++i) Step();  // the game moves on
  ASSERT_TRUE(Load("first"));
  EXPECT_EQ(app_.gameTime, savedTime);
  walker = world_->GetScene()->GetRoot()->FindChild(kWalker, true);
  ASSERT_NE(walker, nullptr);
  EXPECT_EQ(walker->GetPosition().x, midWalk.x);
  EXPECT_EQ(walker->GetPosition().y, midWalk.y);
  // The target marker's follower keeps the value SetTarget gave it.
  int followers = 0;
  for (int32_t i = 0; i < world_->Count(); ++i) {
    AttachableObject* o = world_->ObjectAt(i);
    if (!o || o->GetKind() != kKindTargetFollower) continue;
    ++followers;
    EXPECT_EQ(static_cast<TargetFollower*>(o)->GetValue(), 7);
  }
  EXPECT_EQ(followers, 1);
  const std::vector<uint8_t> second = Save("second");
  EXPECT_EQ(FirstDifference(second, first), std::string());

  // And the loaded game goes on: the walker still walks.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_NE(walker->GetPosition().y, midWalk.y);
}

// The debug views (helper boxes, path grid, bounding boxes) are display
// aids: a saved game holds none of them (the same game saves the same bytes
// with the helper boxes shown), and each stays as it was across a load,
// whatever the views were when the game was saved.
TEST_F(SavedGameFileTest, DebugViewsStayAsTheyWereAcrossALoad) {
  Scene* scene = world_->GetScene();
  ASSERT_NE(scene->GetDefaultBox(), nullptr);
  // Every frame with its model ("box" for the helper box).
  auto models = [&] {
    std::vector<std::string> out;
    std::vector<Frame*> stack{scene->GetRoot()};
    while (!stack.empty()) {
      Frame* f = stack.back();
      stack.pop_back();
      const Model* m = f->GetModel();
      out.push_back(std::string(f->GetFullName()) + ":" +
                    (!m ? "-" : m == scene->GetDefaultBox() ? "box" : m->GetFullName()));
      for (Frame* c = f->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back(c);
    }
    return out;
  };
  const std::vector<std::string> plain = models();
  const std::vector<uint8_t> plainBytes = Save("plain");
  ASSERT_FALSE(plainBytes.empty());
  scene->ShowHelpers(true);
  const std::vector<std::string> boxes = models();
  ASSERT_NE(boxes, plain);
  // The same game saved with the boxes shown (their bounds refreshed, as
  // drawing does), and after they are hidden again: the same bytes.
  scene->GetRoot()->RecomputeBounds(true);
  scene->GetRoot()->UpdateBounds();
  EXPECT_EQ(FirstDifference(Save("boxes"), plainBytes), std::string());
  scene->ShowHelpers(false);
  EXPECT_EQ(FirstDifference(Save("hidden"), plainBytes), std::string());
  struct Case {
    const char* file;
    bool helpers, grid, bounds;
  };
  Config& config = GetConfig();
  for (const Case& c : {Case{"plain", true, true, false}, Case{"boxes", false, false, true},
                        Case{"boxes", true, true, true}, Case{"plain", false, false, false}}) {
    scene->ShowHelpers(c.helpers);
    config.showPathGrid = c.grid;
    config.showBoundingBoxes = c.bounds;
    ASSERT_TRUE(Load(c.file)) << c.file;
    EXPECT_EQ(models(), c.helpers ? boxes : plain) << c.file << " " << c.helpers;
    EXPECT_EQ(scene->HelpersShown(), c.helpers) << c.file;
    EXPECT_EQ(config.showPathGrid, c.grid) << c.file;
    EXPECT_EQ(config.showBoundingBoxes, c.bounds) << c.file;
  }
}

// Offsets where the engine's pieces end, found by stopping a save before
// each piece: the temporary file then holds the pieces before it.
std::vector<size_t> PieceEnds(Application& app, const std::filesystem::path& dir) {
  std::vector<size_t> ends;
  for (int stop = 2; stop <= 5; ++stop) {
    Application::saveStepHook = [stop](int piece) {
      return piece == stop ? Application::SaveStep::Stop : Application::SaveStep::Write;
    };
    std::string name = "cut";
    EXPECT_EQ(app.SaveGame(&name), nullptr);
    ends.push_back(std::filesystem::file_size(dir / "cut.sav.tmp"));
  }
  Application::saveStepHook = nullptr;
  return ends;
}

TEST_F(SavedGameFileTest, DamagedFilesAreRefusedAndLeaveTheGameAsItWas) {
  const std::vector<uint8_t> whole = Save("whole");
  ASSERT_FALSE(whole.empty());
  std::vector<size_t> cuts = PieceEnds(app_, dir_);
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(cuts[0], 4u);
  EXPECT_EQ(cuts[1], 8u);
  for (size_t end : std::vector<size_t>(cuts)) {
    cuts.push_back(end - 1);
    cuts.push_back(end + 1);
  }
  cuts.push_back(0);
  cuts.push_back(whole.size() - 1);
  for (size_t at = 13; at < whole.size(); at += whole.size() / 23 + 1) cuts.push_back(at);

  app_.gameTime = 7.0f;
  const std::vector<uint8_t> before = Save("before");
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteBytes(Path("damaged"), whole, cut);
    EXPECT_FALSE(Load("damaged"));
    EXPECT_EQ(app_.gameTime, 7.0f);
    ASSERT_EQ(FirstDifference(Save("after"), before), std::string());
  }
  // A file of another kind, and a save whose world piece names an object
  // kind that does not exist.
  std::vector<uint8_t> foreign(400, 0xAB);
  WriteBytes(Path("damaged"), foreign, foreign.size());
  EXPECT_FALSE(Load("damaged"));
  std::vector<uint8_t> strange = whole;
  strange[cuts[2] + 4] = 0x63;  // the first saved object's kind
  WriteBytes(Path("damaged"), strange, strange.size());
  EXPECT_FALSE(Load("damaged"));
  // Files that read as a game without a level: the two times, then zeros
  // (no frame, not even the root; a path grid map file reads so); and a
  // save whose camera is not a number.
  std::vector<uint8_t> empty(4000, 0);
  const float one = 1.0f, nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&empty[0], &one, 4);
  std::memcpy(&empty[4], &one, 4);
  WriteBytes(Path("damaged"), empty, empty.size());
  EXPECT_FALSE(Load("damaged"));
  std::vector<uint8_t> blind = whole;
  std::memcpy(&blind[cuts[1] + 100], &nan, 4);  // the camera's field of view
  WriteBytes(Path("damaged"), blind, blind.size());
  EXPECT_FALSE(Load("damaged"));
  EXPECT_EQ(Save("after"), before);
  // The game is still whole: it runs, and a good file still loads.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_TRUE(Load("whole"));
  EXPECT_EQ(Save("again"), whole);
}

TEST_F(SavedGameFileTest, AFailedSaveKeepsThePreviousSave) {
  const std::vector<uint8_t> previous = Save("slot");
  ASSERT_FALSE(previous.empty());
  const float savedTime = app_.gameTime;
  app_.gameTime = 20.0f;
  for (int piece = 1; piece <= 5; ++piece) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    // A full disk: the write fails, nothing is left behind.
    Application::saveStepHook = [piece](int k) {
      return k == piece ? Application::SaveStep::Fail : Application::SaveStep::Write;
    };
    EXPECT_TRUE(Save("slot").empty());
    EXPECT_EQ(ReadBytes(Path("slot")), previous);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.sav.tmp"));
    // The process killed before the piece: only the temporary file is cut short.
    Application::saveStepHook = [piece](int k) {
      return k == piece ? Application::SaveStep::Stop : Application::SaveStep::Write;
    };
    EXPECT_TRUE(Save("slot").empty());
    EXPECT_EQ(ReadBytes(Path("slot")), previous);
    EXPECT_TRUE(Load("slot"));
    EXPECT_EQ(app_.gameTime, savedTime);
  }
  // The next save replaces the stale temporary file and the save.
  Application::saveStepHook = nullptr;
  app_.gameTime = 30.0f;
  const std::vector<uint8_t> next = Save("slot");
  ASSERT_FALSE(next.empty());
  EXPECT_NE(next, previous);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.sav.tmp"));
}

// The key's save holds the engine's part only: the script command Load
// finds no script part after it and puts the game back as it was.
TEST_F(SavedGameFileTest, AKeySaveLoadedByTheScriptsIsRefusedWhole) {
  GetConfig().Bind("Save_Game", "f5");
  WndProc(nullptr, win::WM_KEYDOWN, 0x74, 0);
  ASSERT_TRUE(std::filesystem::exists(Path("000")));
  app_.gameTime = 9.0f;
  for (int i = 0; i < 3; ++i) Step();
  const std::vector<uint8_t> before = Save("before");
  std::string name = "000";
  FILE* file = app_.LoadGame(&name);
  ASSERT_NE(file, nullptr);  // the engine's part is whole
  EXPECT_FALSE(GetScriptManager().LoadState(file, name, app_.gameTime));
  EXPECT_TRUE(app_.UndoLoadGame());
  EXPECT_EQ(FirstDifference(Save("after"), before), std::string());
  EXPECT_FALSE(app_.UndoLoadGame());  // only once
}

Animation* WindmillAnimation(World* world) {
  for (int32_t i = 0; i < world->Count(); ++i) {
    auto* a = dynamic_cast<Animation*>(world->ObjectAt(i));
    if (a && a->GetKind() == kKindAnimation && a->FullNameIs("x~animation~windmill")) return a;
  }
  return nullptr;
}

// The level's animations are not saved: after a load, a refused load and a
// load undone they drive the frames of the game then shown, play on, and
// answer the script commands as before.
TEST_F(SavedGameFileTest, LevelAnimationsPlayOnAfterEveryKindOfLoad) {
  ObjectManager* objects = GetObjectManager();
  Animation* windmill = WindmillAnimation(world_);
  ASSERT_NE(windmill, nullptr);
  ASSERT_EQ(windmill->mode(), AnimationBase::kPlaying);
  ASSERT_GE(objects->GetFrameCount("x~animation~windmill", -1), 0);
  const std::vector<uint8_t> whole = Save("whole");
  ASSERT_FALSE(whole.empty());
  WriteBytes(Path("cut"), whole, whole.size() / 2);
  GetConfig().Bind("Save_Game", "f5");
  WndProc(nullptr, win::WM_KEYDOWN, 0x74, 0);  // "000": the engine's part only

  auto expectTurning = [&](const char* after) {
    SCOPED_TRACE(after);
    Scene* scene = world_->GetScene();
    Frame* mill = scene->FindFrameByName("x~animation~windmill");
    Frame* sail = scene->FindFrameByName("windmill_sail");
    ASSERT_NE(mill, nullptr);
    ASSERT_NE(sail, nullptr);
    EXPECT_EQ(windmill->GetFrame(), mill);
    EXPECT_EQ(mill->GetController(), windmill);
    ASSERT_GE(windmill->SubFrameIndex("windmill_sail"), 0);
    EXPECT_EQ(windmill->SubFrameAt(windmill->SubFrameIndex("windmill_sail")), sail);
    EXPECT_EQ(windmill->mode(), AnimationBase::kPlaying);
    // The sails turn: their orientation changes over a few frames.
    float before[4], later[4];
    ASSERT_TRUE(objects->GetOrientation("windmill_sail", before));
    for (int i = 0; i < 4; ++i) Step();
    ASSERT_TRUE(objects->GetOrientation("windmill_sail", later));
    EXPECT_FALSE(before[0] == later[0] && before[1] == later[1] && before[2] == later[2] && before[3] == later[3]);
    EXPECT_GE(objects->GetFrameCount("x~animation~windmill", -1), 0);
    // And a script can play it again.
    EXPECT_TRUE(objects->StartAnim("x~animation~windmill", "", 0, 10, true, 30.0f, 0.0f));
    windmill->PlayAll(true);
  };

  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(Load("whole"));
  expectTurning("a load");

  const std::string unsaved = Unsaved(world_);
  const std::vector<uint8_t> before = Save("before");
  EXPECT_FALSE(Load("cut"));
  EXPECT_EQ(Unsaved(world_), unsaved);
  EXPECT_EQ(FirstDifference(Save("after"), before), std::string());
  expectTurning("a refused load");

  // The key's load (no timers read).
  GetConfig().Bind("Load_Game", "f9");
  WndProc(nullptr, win::WM_KEYDOWN, 0x78, 0);
  expectTurning("the key's load");

  // A load whose script part proves damaged, undone.
  const std::string unsavedBeforeUndo = Unsaved(world_);
  const std::vector<uint8_t> beforeUndo = Save("before");
  std::string name = "000";
  FILE* file = app_.LoadGame(&name);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(GetScriptManager().LoadState(file, name, app_.gameTime));
  EXPECT_TRUE(app_.UndoLoadGame());
  EXPECT_EQ(Unsaved(world_), unsavedBeforeUndo);
  EXPECT_EQ(FirstDifference(Save("after"), beforeUndo), std::string());
  expectTurning("a load undone");
}

// The windmill's copy under the gate (made by CloneModel, with the same
// names), the level camera, a mirror, the player's frame and markers, and
// bone controls of the windmill's animation: after a load, a load of a save
// made before frames were made in front of the others, a refused load, the
// key's load and a load undone, each refers to the same frame as before.
// The copy's sails turn on, and the level camera keeps to its frame, which
// an interpolation moves.
TEST_F(SavedGameFileTest, EveryReferenceToAFrameFindsItsOwnFrameAfterEveryKindOfLoad) {
  ObjectManager* objects = GetObjectManager();
  Scene* scene = world_->GetScene();
  Animation* windmill = WindmillAnimation(world_);
  ASSERT_NE(windmill, nullptr);
  ASSERT_TRUE(ApiCloneModel("x~trigger~gate", "x~animation~windmill", "Root"));
  ASSERT_TRUE(ApiSetActiveCamera("main_camera"));
  ASSERT_TRUE(objects->AddMirror("terrain", 10.0f, {kCrate1, "x~animation~windmill"}));
  Player* player = dynamic_cast<Player*>(world_->FindObjectByName("Player"));
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->CaptureObject(kCrate2));
  ASSERT_FALSE(player->targets().empty());
  Frame* post = scene->FindFrameByName("gate_post_left");
  ASSERT_NE(post, nullptr);
  ASSERT_TRUE(windmill->AssignBoneControls("windmill_sail", post, {{"gate_post_left", "windmill_sail"}}));
  ASSERT_TRUE(objects->Interpolate("main_camera", "main_camera", kCrate1, 5.0f, "", "", ""));
  // The map's markers are dropped by a load (see below): none here.
  for (int32_t i = 0; i < world_->Count(); ++i) {
    if (auto* map = dynamic_cast<MapView*>(world_->ObjectAt(i))) map->RemoveMarker(scene->FindFrameByName(kCrate1));
  }
  for (int i = 0; i < 3; ++i) Step();

  auto copySail = [&]() -> Frame* {
    Frame* gate = scene->FindFrameByName("x~trigger~gate");
    return gate ? gate->FindChild("windmill_sail", true) : nullptr;
  };
  auto expectCopyTurns = [&] {
    Frame* sail = copySail();
    ASSERT_NE(sail, nullptr);
    ASSERT_NE(sail, scene->FindFrameByName("windmill_sail"));  // not the windmill's own
    const Matrix4 before = sail->local;
    for (int i = 0; i < 4; ++i) Step();
    EXPECT_NE(std::memcmp(before.m, sail->local.m, sizeof before.m), 0) << "the copy's sails stand still";
  };
  auto expectCameraKeepsToItsFrame = [&] {
    Camera* camera = scene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    Frame* frame = camera->GetTarget();
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame->GetFullName(), "main_camera");
    camera->SetWorldPosition(Vec3{0.0f, 0.0f, 3000.0f});  // SetCamera: not a level camera
    Vec3 last{};
    for (int i = 0; i < 2; ++i) {
      Step();
      camera->Update(app_.gameTime);
      const Vec3 at = frame->GetWorldPosition();
      EXPECT_FLOAT_EQ(camera->GetPosition().x, at.x);
      EXPECT_FLOAT_EQ(camera->GetPosition().y, at.y);
      EXPECT_FLOAT_EQ(camera->GetPosition().z, at.z);
      if (i == 1) {
        EXPECT_FALSE(last.x == at.x && last.y == at.y && last.z == at.z) << "the frame did not move";
      }
      last = at;
    }
  };
  expectCopyTurns();
  expectCameraKeepsToItsFrame();

  const std::string saved = Unsaved(world_, false);
  const std::vector<uint8_t> whole = Save("whole");
  ASSERT_FALSE(whole.empty());
  GetConfig().Bind("Save_Game", "f5");
  GetConfig().Bind("Load_Game", "f9");
  WndProc(nullptr, win::WM_KEYDOWN, 0x74, 0);  // "000", the same game
  WriteBytes(Path("cut"), whole, whole.size() / 2);

  struct Case {
    const char* what;
    bool takes;  // the game becomes the saved one, else it stays as it was
    std::function<void()> load;
  } cases[] = {
      {"a load", true, [&] { EXPECT_TRUE(Load("whole")); }},
      {"a load after frames were made in front of the saved ones", true,
       [&] {
         world_->CreateFlyTexts("Arial", 3);
         ASSERT_TRUE(ApiLoadModel("Models\\Common\\crate.erc", false, 1.0f));
         EXPECT_TRUE(Load("whole"));
       }},
      {"a refused load", false, [&] { EXPECT_FALSE(Load("cut")); }},
      {"the key's load", true, [&] { WndProc(nullptr, win::WM_KEYDOWN, 0x78, 0); }},
      {"a load undone", false,
       [&] {
         std::string name = "000";
         FILE* file = app_.LoadGame(&name);
         ASSERT_NE(file, nullptr);
         EXPECT_FALSE(GetScriptManager().LoadState(file, name, app_.gameTime));
         EXPECT_TRUE(app_.UndoLoadGame());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Unsaved(world_, false);
    c.load();
    EXPECT_EQ(Unsaved(world_, false), c.takes ? saved : before);
    expectCopyTurns();
    expectCameraKeepsToItsFrame();
  }
}

// Frames get back their property texts (and what is chosen from them:
// explicit lights, terrain) and their own models, also models of one name.
TEST_F(SavedGameFileTest, FramePropertiesAndModelsComeBack) {
  Scene* scene = world_->GetScene();
  Frame* crate2 = scene->FindFrameByName(kCrate2);
  Frame* ground = scene->FindFrameByName("terrain");
  ASSERT_NE(crate2, nullptr);
  ASSERT_NE(ground, nullptr);
  // A second ground that takes the brush (by its name and its property).
  Frame* land = new Frame(scene->GetRoot());
  land->SetName("x~ground~land");
  land->SetModel(ground->GetModel());
  land->ApplyDrawSettings("terrain", 7);
  // Markers are not saved (see below).
  for (int32_t i = 0; i < world_->Count(); ++i) {
    if (auto* map = dynamic_cast<MapView*>(world_->ObjectAt(i))) map->RemoveMarker(scene->FindFrameByName(kCrate1));
  }
  LightRec lamp;
  lamp.type = 1;
  lamp.SetName("red");
  lamp.colour1[0] = 1.0f;
  lamp.position = crate2->GetWorldPosition();
  lamp.innerRadius = 100;
  lamp.outerRadius = 4000;
  scene->AddLight(lamp);
  const std::string crateText = "light1=red\r\nclip_dst=5000\r\n";
  crate2->ApplyDrawSettings(crateText.c_str(), crateText.size());
  // Two frames of one name, each with a model of its own (as particle
  // frames' "PartView" children are).
  Model* first = new Model();
  Model* second = new Model();
  Frame* viewA = new Frame(scene->GetRoot());
  viewA->SetName("PartView");
  viewA->SetModel(first);
  Frame* viewB = new Frame(crate2);
  viewB->SetName("PartView");
  viewB->SetModel(second);
  ASSERT_EQ(scene->FindFrame("PartView"), second);

  scene->GetCurrentCamera()->SetTarget(nullptr);  // not saved: a load clears it
  const std::string unsaved = Unsaved(world_);
  const std::vector<uint8_t> whole = Save("whole");
  ASSERT_FALSE(whole.empty());
  land->ApplyDrawSettings("", 0);  // the game moves on
  ASSERT_TRUE(Load("whole"));
  EXPECT_EQ(Unsaved(world_), unsaved);
  EXPECT_EQ(FirstDifference(Save("again"), whole), std::string());

  crate2 = scene->FindFrameByName(kCrate2);
  ASSERT_NE(crate2, nullptr);
  EXPECT_EQ(crate2->GetPropertyText(), crateText);
  EXPECT_EQ(crate2->lights[0].name, "red");
  std::vector<Frame*> views;
  for (Frame* f : scene->SaveOrder())
    if (f->FullNameIs("PartView")) views.push_back(f);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->GetModel(), first);
  EXPECT_EQ(views[1]->GetModel(), second);
  EXPECT_EQ(views[1]->GetParent(), crate2);
  // The brush and SmoothBackground find the ground by its property.
  Vec3 point;
  std::vector<Frame*> terrain;
  ASSERT_TRUE(FindTerrainUnderRay(scene->GetRoot(), Vec3{0, 0, 5000}, Vec3{0, 0, -1}, &point, &terrain));
  ASSERT_EQ(terrain.size(), 1u);
  EXPECT_EQ(terrain[0]->GetFullName(), std::string("x~ground~land"));
}

// The map's markers are not saved: after a load the map shows only the
// markers added again; a refused load keeps those it had.
TEST_F(SavedGameFileTest, MapMarkersAfterALoadAreOnlyThoseAddedAgain) {
  MapView* map = nullptr;
  for (int32_t i = 0; i < world_->Count() && !map; ++i) map = dynamic_cast<MapView*>(world_->ObjectAt(i));
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->MarkedFrames().size(), 1u);
  GUIPanel* old = map->Markers()[0];
  ASSERT_TRUE(old->IsActive());
  const std::vector<uint8_t> whole = Save("whole");
  ASSERT_TRUE(Load("whole"));
  EXPECT_TRUE(map->MarkedFrames().empty());
  EXPECT_FALSE(old->IsActive());
  for (int i = 0; i < 20; ++i) Step();  // blinks come and go: the old panel stays off
  EXPECT_FALSE(old->IsActive());
  Frame* walker = world_->GetScene()->FindFrameByName(kWalker);
  ASSERT_GE(map->AddMarker(walker), 0);
  ASSERT_EQ(map->MarkedFrames().size(), 1u);
  EXPECT_EQ(map->MarkedFrames()[0].first, walker);
  // Saved and loaded again: still no marker comes back by itself.
  ASSERT_FALSE(Save("next").empty());
  ASSERT_TRUE(Load("next"));
  EXPECT_TRUE(map->MarkedFrames().empty());

  // A refused load leaves the markers there were, and the camera's target.
  walker = world_->GetScene()->FindFrameByName(kWalker);
  map->AddMarker(walker);
  world_->GetScene()->GetCurrentCamera()->SetTarget(walker);
  const std::string unsaved = Unsaved(world_);
  WriteBytes(Path("cut"), whole, whole.size() - 3);
  EXPECT_FALSE(Load("cut"));
  EXPECT_EQ(Unsaved(world_), unsaved);
  ASSERT_EQ(map->MarkedFrames().size(), 1u);
  EXPECT_EQ(map->MarkedFrames()[0].first, world_->GetScene()->FindFrameByName(kWalker));
  EXPECT_EQ(world_->GetScene()->GetCurrentCamera()->GetTarget(), world_->GetScene()->FindFrameByName(kWalker));
}

// A load makes the level's frames anew: the sounds played for an object end
// with it and are released, the others play on.
TEST_F(SavedGameFileTest, ALoadEndsTheSoundsPlayedForObjects) {
  std::filesystem::create_directories(dir_ / "Sounds");
  ASSERT_TRUE(sndw::WriteWav((dir_ / "Sounds" / "hum.wav").string(), sndw::Tone(100, 5.0, 8000, 1), 8000, 1));
  Frame* crate = world_->GetScene()->GetRoot()->FindChild(kCrate1, true);
  ASSERT_NE(crate, nullptr);
  const int32_t owned = app_.LoadSound("hum.wav");
  const int32_t free = app_.LoadSound("hum.wav");
  app_.PlaySound(owned, crate, 1.0f, 0.0f, "", "FinishSound", true);
  app_.PlaySound(free, nullptr, 1.0f, 0.0f, "", "FinishSound", true);
  ASSERT_FALSE(Save("slot").empty());
  ASSERT_TRUE(Load("slot"));
  EXPECT_EQ(app_.AddSoundMarker(owned, 1.0f, "", "m"), -1);
  EXPECT_EQ(app_.AddSoundMarker(free, 1.0f, "", "m"), 1);
}

// The key's load reads no timers: they keep what was left of their periods
// on the loaded game's clock.
TEST_F(SavedGameFileTest, TimersKeepTheirRateAcrossTheKeysLoad) {
  ScriptManager& scripts = GetScriptManager();
  GetConfig().Bind("Save_Game", "f5");
  GetConfig().Bind("Load_Game", "f9");
  app_.gameTime = 10.0f;
  scripts.SetTimer("clock", "tick", 0.2f, 0.0f);
  scripts.Update(app_.gameTime);
  WndProc(nullptr, win::WM_KEYDOWN, 0x74, 0);
  app_.gameTime = 14.05f;  // four seconds on, mid-period
  scripts.Update(app_.gameTime);
  sink_.Clear();
  auto& timers = *scripts.FindTimers("clock");
  const float left = timers["tick"].due - scripts.scriptTime();
  WndProc(nullptr, win::WM_KEYDOWN, 0x78, 0);
  ASSERT_EQ(app_.gameTime, 10.0f);
  EXPECT_EQ(scripts.scriptTime(), 10.0f);
  EXPECT_NEAR(scripts.FindTimers("clock")->at("tick").due - scripts.scriptTime(), left, 1e-4f);
  // Ticking on at its rate: five ticks in one second.
  for (int i = 1; i <= 20; ++i) scripts.Update(10.0f + 0.05f * static_cast<float>(i));
  EXPECT_GE(sink_.Count("tick"), 4);
  EXPECT_LE(sink_.Count("tick"), 6);
  scripts.KillTimer("clock", "");
  scripts.Update(app_.gameTime);
}

TEST_F(SavedGameFileTest, PathsLongerThan260BytesWork) {
  std::filesystem::path deep = dir_;
  for (int i = 0; i < 4; ++i) deep /= std::string(80, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  GetConfig().dataDir = deep.string() + "/";
  const std::string name = std::string(100, 'n');
  const std::vector<uint8_t> saved = Save(name);
  ASSERT_FALSE(saved.empty());
  EXPECT_GT((deep / (name + ".sav")).string().size(), 400u);
  EXPECT_EQ(ReadBytes(deep / (name + ".sav")), saved);
  EXPECT_TRUE(Load(name));
}

}  // namespace
}  // namespace vodra
