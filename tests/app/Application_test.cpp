// The application object: frame timing with an injectable clock, renderer
// creation, mouse look, saved-game names, forwarders.
#include "app/Application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/Config.h"
#include "core/HiResTimer.h"
#include "core/InputState.h"
#include "model/MeshObject.h"
#include "platform/d3d/D3D.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    GetInputState() = InputState{};
    SetTestClock([this] { return now_; }, 1000);  // counts are milliseconds
    ResetGlobalTimer();
  }
  void TearDown() override {
    SetTestClock({}, 0);
    ResetGlobalTimer();
    ResetConfig();
    GetInputState() = InputState{};
  }
  int64_t now_ = 0;
  GameApplication app_;
};

TEST_F(ApplicationTest, FrameTimingRules) {
  struct Step {
    int64_t elapsedMs;
    float timeScale;
    bool runs;         // the rest of the frame runs
    float frameTime;   // seconds
    float gameTime;    // seconds
    int32_t fps;
  } steps[] = {
      {0, 1.0f, false, 0.0f, 0.0f, 0},        // a first frame measuring 0 keeps the game time at 0...
      {16, 1.0f, false, 0.016f, 0.016f, 0},   // ...so the next frame is the first: it only sets the time
      {250, 1.0f, true, 0.25f, 0.266f, 0},
      {250, 0.0f, true, 0.25f, 0.266f, 0},    // time scale 0: the game time stands still
      {250, 2.0f, true, 0.25f, 0.766f, 0},
      {250, 1.0f, true, 0.25f, 1.016f, 0},    // exactly 1 s summed: no fps yet
      {500, 1.0f, true, 0.5f, 1.516f, 3},     // exactly 0.5 s still runs; 5 frames in 1.5 s give 3 fps
      {501, 1.0f, false, 0.501f, 2.017f, 3},  // just over 0.5 s: the game time moves, nothing else runs
      {10, 1.0f, true, 0.01f, 2.027f, 3},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    GetConfig().timeScale = s.timeScale;
    now_ += s.elapsedMs;
    const bool runs = app_.AdvanceTime();
    if (runs) app_.CountFrame();
    EXPECT_EQ(runs, s.runs) << "step " << i;
    EXPECT_NEAR(app_.frameTime, s.frameTime, 1e-6) << "step " << i;
    EXPECT_NEAR(app_.gameTime, s.gameTime, 1e-5) << "step " << i;
    EXPECT_EQ(app_.fps, s.fps) << "step " << i;
  }
  EXPECT_STREQ(app_.fpsText, "fps: 3");
}

TEST_F(ApplicationTest, FramesShorterThanAMillisecondStillAdvanceTheGameTime) {
  SetTestClock([this] { return now_; }, 1000000);  // counts are microseconds
  ResetGlobalTimer();
  GetGlobalTimer();
  for (int i = 0; i < 10; ++i) {
    now_ += 400;
    if (app_.AdvanceTime()) app_.CountFrame();
  }
  EXPECT_NEAR(app_.gameTime, 0.004f, 1e-6);  // 4 ms in whole milliseconds, nothing lost
}

TEST_F(ApplicationTest, GlobalTimerStartsWhenCreated) {
  now_ = 86400000;  // a machine up for a day
  ResetGlobalTimer();
  EXPECT_EQ(GetGlobalTimer().ElapsedMs(), 0);
  now_ += 25;
  EXPECT_EQ(GetGlobalTimer().ElapsedMs(), 25);
}

TEST_F(ApplicationTest, FrameWithoutWorldEndsTheProgram) {
  EXPECT_FALSE(app_.Frame());
  GetInputState().actions = kActionQuit;
  EXPECT_FALSE(app_.Frame());
}

TEST_F(ApplicationTest, CreateRendererModesAndDisplaySettings) {
  EXPECT_FALSE(app_.CreateRenderer(0));
  EXPECT_FALSE(app_.CreateRenderer(3));
  EXPECT_EQ(app_.GetRenderer(), nullptr);

  struct Case {
    bool fullScreen;
    uint32_t mode;
    int32_t width, height;
  } cases[] = {{false, 3, 800, 600}, {true, 0, 800, 600}, {true, 1, 1024, 768},
               {true, 2, 800, 600},  {true, 3, 1024, 768}, {true, 4, 1, 1}};  // mode 4: no Init
  Config& config = GetConfig();
  {
    // With the settings as they start, the fog is on: grey, 500 to 5000.
    GameApplication app;
    ASSERT_TRUE(app.CreateRenderer(1));
    const Renderer* r = app.GetRenderer();
    EXPECT_TRUE(r->fogEnabled);
    EXPECT_EQ(r->fogStart, 500.0f);
    EXPECT_EQ(r->fogEnd, 5000.0f);
    EXPECT_EQ((std::vector<float>(r->fogColour, r->fogColour + 3)), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  }
  config.fogColor[1] = 0.25f;
  config.fogStart = 7.0f;
  config.fogEnd = 9.0f;
  config.fog = false;
  for (const Case& c : cases) {
    config.fullScreen = c.fullScreen;
    config.displayMode = c.mode;
    GameApplication app;
    ASSERT_TRUE(app.CreateRenderer(1));
    Renderer* r = app.GetRenderer();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->screenWidth, c.width) << c.mode;
    EXPECT_EQ(r->screenHeight, c.height) << c.mode;
    EXPECT_EQ(r->fogColour[1], 0.25f);
    EXPECT_EQ(r->fogStart, 7.0f);
    EXPECT_EQ(r->fogEnd, 9.0f);
    EXPECT_FALSE(r->fogEnabled);
  }
  EXPECT_TRUE(HasGlobalTimer());
}

TEST_F(ApplicationTest, DeviceResetMakesTheScenesTexturesAgain) {
  // A one-colour DDS picture in the test's working directory.
  image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 4, 4, 1, 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image::WriteDds(picture, &bytes));
  const std::string file = (std::filesystem::current_path() / "reset_texture.dds").string();
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);

  SetApplication(&app_);
  app_.SetWorld(new World());
  GetConfig().fullScreen = false;
  ASSERT_TRUE(app_.CreateRenderer(2));
  auto* renderer = static_cast<D3DRenderer*>(app_.GetRenderer());
  Scene* scene = app_.GetScene();
  ASSERT_NE(scene, nullptr);
  const int32_t record = scene->LoadTexture(file.c_str(), false);
  ASSERT_GE(record, 0);
  ASSERT_NE(renderer->TextureAt(scene->GetTexture(record)->id), nullptr);

  // The reset empties the renderer's table; the scene fills it again.
  renderer->GetDevice()->SimulateLoss();
  renderer->Present(0);
  renderer->GetDevice()->EndSimulatedLoss();
  EXPECT_FALSE(renderer->CheckDevice());
  EXPECT_EQ(renderer->TextureCount(), 1);
  EXPECT_NE(renderer->TextureAt(scene->GetTexture(record)->id), nullptr);
  SetApplication(nullptr);
  std::remove(file.c_str());
}

TEST_F(ApplicationTest, MouseLookDeltasAndEdgeRecentre) {
  GetConfig().fullScreen = true;
  GetConfig().displayMode = 3;  // 1024 x 768
  ASSERT_TRUE(app_.CreateRenderer(1));
  struct Case {
    int32_t x, y;
    int32_t wantX, wantY, wantDx, wantDy;
  } cases[] = {
      {500, 300, 500, 300, 400, -200},  // from the start position (100, 100); up is positive
      {510, 290, 510, 290, 10, 10},
      {2, 290, 512, 384, 0, 0},         // inside the 3-pixel edge: back to the centre
      {1021, 765, 1021, 765, 509, -381},
      {1022, 400, 512, 384, 0, 0},
      {600, 0, 512, 384, 0, 0},
  };
  InputState& input = GetInputState();
  for (const Case& c : cases) {
    input.mouseX = c.x;
    input.mouseY = c.y;
    app_.UpdateMouseLook();
    EXPECT_EQ(input.mouseX, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(input.mouseY, c.wantY) << c.x << "," << c.y;
    EXPECT_EQ(input.prevX, c.wantX);
    EXPECT_EQ(input.prevY, c.wantY);
    EXPECT_EQ(input.deltaX, c.wantDx) << c.x << "," << c.y;
    EXPECT_EQ(input.deltaY, c.wantDy) << c.x << "," << c.y;
  }
}

TEST(SavedGames, FileNames) {
  ResetConfig();
  GetConfig().dataDir = "data\\";
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"000", "data\\000.sav"},
      {"slot1.dat", "data\\slot1.dat"},
      {"slot1.sav", "data\\slot1.sav"},
      {"..\\saves\\x", "data\\..\\saves\\x.sav"},  // the last dot starts a directory
      {"old.saves\\x", "data\\old.saves\\x.sav"},
  };
  for (const Case& c : cases) EXPECT_EQ(Application::SaveGamePath(c.name), c.path) << c.name;
  ResetConfig();
}

TEST_F(ApplicationTest, WithoutWorldNoGameIsSaved) {
  std::string name = "000";
  EXPECT_EQ(app_.SaveGame(&name), nullptr);
  EXPECT_EQ(app_.LoadGame(&name), nullptr);
}

// The application owns a sound manager from its construction on; the
// forwarders reach it (ids that name no sound change nothing).
TEST_F(ApplicationTest, SoundForwardersReachTheSoundManager) {
  ASSERT_NE(app_.GetSoundManager(), nullptr);
  EXPECT_EQ(app_.LoadSound("a.txt"), -1);
  const int32_t id = app_.LoadSound("missing.ogg");  // a silent stream
  EXPECT_GT(id, 0);
  EXPECT_EQ(app_.GetSoundLength(id), 0);
  EXPECT_EQ(app_.AddSoundMarker(id, 1.0f, "t", "e"), 1);
  EXPECT_EQ(app_.AddSoundMarker(id + 1000, 1.0f, "t", "e"), -1);
  app_.StopAllSounds();
  app_.PauseAllSounds();
  app_.ResumeAllSounds();
  app_.StopSound(id);
  EXPECT_EQ(app_.AddSoundMarker(id, 1.0f, "t", "e"), -1);
}

}  // namespace
}  // namespace vodra
