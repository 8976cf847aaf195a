// The application's level loading and the world's pieces of a saved game on
// a real file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/Application.h"
#include "commands/LevelCommands.h"
#include "core/Config.h"
#include "core/Paths.h"
#include "gui/GUIManager.h"
#include "objects/ObjectManager.h"
#include "render/MapView.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "sound/SoundManager.h"
#include "soundwriter/SoundWriter.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

class Kept : public AttachableObject {
 public:
  explicit Kept(uint32_t kind) { kind_ = kind; }
  bool Update(float) override { return true; }
};

class LevelLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir_ = std::filesystem::temp_directory_path() / ("vodra_level_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    GetConfig().dataDir = dir_.string() + "/";
    GetWorldClasses() = WorldClasses{};
    GetWorldClasses().readLevelFile = [this](Scene* scene, const std::string& path) {
      reads_.push_back(path);
      if (path.find("broken") != std::string::npos) return false;
      Frame* f = new Frame(scene->GetRoot());
      f->SetName("~actioner~hero");
      return true;
    };
    GetWorldClasses().player = [this]() -> AttachableObject* {
      ++players_;
      return new Kept(kKindPlayer);
    };
    SetApplication(&app_);
  }
  void TearDown() override {
    SetApplication(nullptr);
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::vector<std::string> reads_;
  int players_ = 0;
  GameApplication app_;
};

TEST_F(LevelLoadTest, TheFirstLoadCreatesTheWorldAndLaterOnesReuseIt) {
  ASSERT_TRUE(ApiLoadLevel("levels\\one.erc", 55.0f));
  World* world = app_.GetWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(app_.levelValue, 55.0f);
  EXPECT_EQ(GetConfig().defaultLevel, "levels\\one.erc");
  ASSERT_NE(world->FindObjectByName("Player"), nullptr);
  EXPECT_TRUE(ApiFlushLoadLevel(true));

  EXPECT_FALSE(ApiLoadLevel("broken.erc", 70.0f));  // reported, and the game goes on
  EXPECT_EQ(app_.GetWorld(), world);
  EXPECT_NE(world->GetScene()->GetCurrentCamera(), nullptr);
  EXPECT_FALSE(app_.LoadLevel(nullptr));  // the settings' level, the last one asked for
  EXPECT_EQ(players_, 1);
  EXPECT_EQ(world->Count(), 1);
  const std::string data = GetConfig().dataDir;
  EXPECT_EQ(reads_, (std::vector<std::string>{data + "levels\\one.erc", data + "broken.erc", data + "broken.erc"}));
}

// Each level change releases the previous level's objects with its frames,
// its animations among them (also one a script made on a frame of the
// level): after any number of level loads the world holds one level's
// objects, the player and the map view, and they all run.
TEST_F(LevelLoadTest, AnyNumberOfLevelLoadsLeaveOneLevelsObjects) {
  constexpr int kProps = 100;  // animated props of the level
  GetWorldClasses().readLevelFile = [](Scene* scene, const std::string&) {
    for (int i = 0; i < kProps; ++i) (new Frame(scene->GetRoot()))->SetName(("x~animation~prop" + std::to_string(i)).c_str());
    (new Frame(scene->GetRoot()))->SetName("~actioner~hero");
    return true;
  };
  class Counted : public Kept {
   public:
    Counted(uint32_t kind, int* updates) : Kept(kind), updates_(updates) {}
    bool Update(float) override {
      ++*updates_;
      return true;
    }

   private:
    int* updates_;
  };
  int updates = 0;
  auto onFrame = [&updates](uint32_t kind) {
    return [&updates, kind](Frame* f) -> AttachableObject* {
      auto* o = new Counted(kind, &updates);
      o->SetParent(f, false, true);
      return o;
    };
  };
  GetWorldClasses().animation = onFrame(kKindAnimation);
  GetWorldClasses().actioner = onFrame(kKindActioner);
  ASSERT_TRUE(ApiLoadLevel("props.erc", 70.0f));
  World* world = app_.GetWorld();
  ASSERT_GE(world->AddObject(new Kept(kKindMapView)), 0);
  const int32_t oneLevel = 1 + 1 + kProps + 1 + 1;  // player, map view, props, hero, the script's
  for (int level = 0; level < 60; ++level) {
    SCOPED_TRACE("level load " + std::to_string(level));
    ASSERT_TRUE(ApiLoadLevel("props.erc", 70.0f));
    ASSERT_TRUE(ApiFlushLoadLevel(false));
    Frame* extra = new Frame(world->GetScene()->GetRoot());
    extra->SetName("x~animation~made");
    ASSERT_GE(world->AddObject(onFrame(kKindAnimation)(extra)), 0);
    ASSERT_EQ(world->Count(), oneLevel);
    updates = 0;
    world->Update(0.0f);
    EXPECT_EQ(updates, kProps + 2);
  }
  EXPECT_EQ(players_, 1);
}

// A deleted frame takes the sounds it owns with it; a level change releases
// every owned sound and keeps the others.
TEST_F(LevelLoadTest, SoundsDoNotOutliveTheirOwners) {
  ASSERT_TRUE(ApiLoadLevel("levels\\one.erc", 55.0f));
  std::filesystem::create_directories(dir_ / "Sounds");
  ASSERT_TRUE(sndw::WriteWav((dir_ / "Sounds" / "hum.wav").string(), sndw::Tone(100, 1.0, 8000, 1), 8000, 1));
  Frame* hero = app_.GetWorld()->GetScene()->GetRoot()->FindChild("~actioner~hero", true);
  ASSERT_NE(hero, nullptr);
  const int32_t owned = app_.LoadSound("hum.wav");
  const int32_t music = app_.LoadSound("hum.wav");
  const int32_t kept = app_.LoadSound("hum.wav");
  app_.PlaySound(owned, hero, 1.0f, 0.0f, "", "FinishSound", true);
  app_.PlaySound(music, nullptr, 1.0f, 0.0f, "", "FinishSound", true);
  app_.PlaySound(kept, app_.GetWorld()->GetScene()->GetRoot(), 1.0f, 0.0f, "", "FinishSound", true);
  ASSERT_EQ(app_.AddSoundMarker(owned, 1.0f, "", "m"), 1);
  delete hero;
  EXPECT_EQ(app_.AddSoundMarker(owned, 1.0f, "", "m"), -1);  // gone with its frame
  EXPECT_EQ(app_.AddSoundMarker(kept, 1.0f, "", "m"), 1);
  ASSERT_TRUE(ApiLoadLevel("levels\\two.erc", 55.0f));
  EXPECT_EQ(app_.AddSoundMarker(kept, 1.0f, "", "m"), -1);
  EXPECT_EQ(app_.AddSoundMarker(music, 1.0f, "", "m"), 1);
}

// A level change empties the scene's texture table; the interface's
// pictures (the map view's among them) must name their own pictures in the
// new table, not whatever the new level put at their old places.
TEST_F(LevelLoadTest, InterfacePicturesSurviveALevelChange) {
  class PictureApp : public GameApplication {
   public:
    void UseRenderer(std::unique_ptr<Renderer> r) { renderer_ = std::move(r); }
  };
  PictureApp app;
  app.UseRenderer(std::make_unique<RecordingRenderer>());
  SetApplication(&app);
  ResetGUIManager();
  int32_t levelTextures = 1;
  GetWorldClasses().readLevelFile = [&](Scene* scene, const std::string&) {
    for (int32_t i = 0; i < levelTextures; ++i) scene->LoadTexture(("ground" + std::to_string(i) + ".dds").c_str(), false);
    return true;
  };
  auto pictureOf = [&](const GUIImage* image) -> std::string {
    const TextureRecord* record = image->texture >= 0 ? app.GetScene()->GetTexture(image->texture) : nullptr;
    return record ? PathFileName(record->fileName) : "none";
  };

  ASSERT_TRUE(app.LoadLevel("one.erc"));
  GUIManager* gui = GetGUIManager();
  const float rect[4] = {0, 0, 10, 10};
  auto* shown = dynamic_cast<GUIImage*>(gui->Find(gui->CreatePanel(-1, 0, 0, 10, 10, "blue.dds", rect)));
  auto* hidden = dynamic_cast<GUIImage*>(gui->Find(gui->CreatePanel(-1, 0, 0, 10, 10, "red.dds", rect)));
  ASSERT_TRUE(shown && hidden);
  shown->SetActiveTree(true, true, true);
  auto* map = new MapView("map.dds", 0, 0, 0, 0, 100, 100, 0, 0, 64, 64);
  ASSERT_TRUE(map->valid());
  app.GetWorld()->AddObject(map);
  ASSERT_EQ(pictureOf(shown), "blue.dds");
  ASSERT_EQ(pictureOf(map->Panel()), "map.dds");

  levelTextures = 4;  // the new level's own textures take the old indexes
  ASSERT_TRUE(app.LoadLevel("two.erc"));
  EXPECT_EQ(pictureOf(shown), "blue.dds");
  EXPECT_EQ(pictureOf(map->Panel()), "map.dds");
  EXPECT_EQ(hidden->texture, -1);
  hidden->SetActiveTree(true, true, true);
  EXPECT_EQ(pictureOf(hidden), "red.dds");

  SetApplication(&app_);
  ResetGUIManager();
}

// While a level loads, the screen shows the game's loading picture
// Images\loading_00.bmp (the README tells authors its name), put up before
// the level file is read.
TEST_F(LevelLoadTest, ALevelLoadShowsTheLoadingPictureBeforeReadingTheLevel) {
  class PictureApp : public GameApplication {
   public:
    void UseRenderer(std::unique_ptr<Renderer> r) { renderer_ = std::move(r); }
  };
  PictureApp app;
  auto recording = std::make_unique<RecordingRenderer>();
  RecordingRenderer* renderer = recording.get();
  app.UseRenderer(std::move(recording));
  SetApplication(&app);
  std::vector<std::string> picturesShownBeforeTheRead;
  GetWorldClasses().readLevelFile = [&](Scene*, const std::string&) {
    picturesShownBeforeTheRead = renderer->CallsOf("ShowPicture");
    return true;
  };
  ASSERT_TRUE(app.LoadLevel("one.erc"));
  EXPECT_EQ(picturesShownBeforeTheRead, (std::vector<std::string>{"ShowPicture(loading_00.bmp)"}));
  SetApplication(&app_);
}

// A level change keeps the map view, shown, but takes every marker from it:
// the scripts add the new level's objects again.
TEST_F(LevelLoadTest, TheMapOutlivesALevelChangeWithoutItsMarkers) {
  ResetGUIManager();
  ASSERT_TRUE(ApiLoadLevel("one.erc", 55.0f));
  auto* map = new MapView("map.dds", 0, 0, 0, 100, 100, 0, 0, 0, 64, 64);
  ASSERT_TRUE(map->valid());
  ASSERT_GE(app_.GetWorld()->AddObject(map), 0);
  Frame* hero = app_.GetWorld()->GetScene()->GetRoot()->FindChild("~actioner~hero", true);
  ASSERT_EQ(map->AddMarker(hero), 0);
  ASSERT_EQ(map->MarkedFrames().size(), 1u);
  ASSERT_TRUE(ApiLoadLevel("two.erc", 55.0f));
  EXPECT_EQ(app_.GetWorld()->FindObjectByName("MAP"), map);
  EXPECT_TRUE(map->IsVisible());
  EXPECT_TRUE(map->MarkedFrames().empty());
  ResetGUIManager();
}

// No level load provides the objects that Shot and Explosion would start:
// their pools stay empty, so both show nothing.
TEST_F(LevelLoadTest, NoLevelProvidesObjectsForShotsOrExplosions) {
  ResetObjectManager();
  for (const char* level : {"one.erc", "two.erc"}) {
    ASSERT_TRUE(ApiLoadLevel(level, 55.0f));
    ObjectManager* objects = GetObjectManager();
    for (EffectPool* pool : {&objects->ImpactPool(), &objects->HitMarkerPool(), &objects->ExplosionPoolA(),
                             &objects->ExplosionPoolB()}) {
      EXPECT_EQ(pool->Count(), 0) << level;
    }
    EXPECT_FALSE(objects->Explosion(Vec3{0, 0, 0})) << level;
  }
  ResetObjectManager();
}

TEST_F(LevelLoadTest, SavedGameLeavesTheFileAfterTheEnginesPart) {
  ASSERT_TRUE(ApiLoadLevel("one.erc", 70.0f));
  ASSERT_TRUE(ApiFlushLoadLevel(false));
  std::string name = "slot";
  FILE* out = app_.SaveGame(&name);
  ASSERT_NE(out, nullptr);
  const char tail[] = "script part";
  ASSERT_EQ(std::fwrite(tail, 1, sizeof tail, out), sizeof tail);
  ASSERT_TRUE(app_.FinishSaveGame(out, name));

  name = "slot";
  FILE* in = app_.LoadGame(&name);
  ASSERT_NE(in, nullptr);
  char back[sizeof tail] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back, in), sizeof back);
  EXPECT_STREQ(back, tail);
  std::fclose(in);
  EXPECT_NE(app_.GetWorld()->GetScene()->GetRoot()->FindChild("~actioner~hero", true), nullptr);
}

}  // namespace
}  // namespace vodra
