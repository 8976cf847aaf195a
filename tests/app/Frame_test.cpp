// Whole frames of the application over a world, with a recording renderer,
// a recording script sink and an injectable clock; saved games round trip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "app/Application.h"
#include "core/Config.h"
#include "app/Entry.h"
#include "core/HiResTimer.h"
#include "core/InputState.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "platform/d3d/D3D.h"
#include "render/D3DRenderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/RecordingRenderer.h"
#include "support/RecordingScriptSink.h"
#include "support/TestAvi.h"
#include "support/TestMeshes.h"
#include "video/VideoPlayer.h"

namespace vodra {
namespace {

class TestApp : public GameApplication {
 public:
  RecordingRenderer* UseRecordingRenderer(std::unique_ptr<RecordingRenderer> renderer) {
    RecordingRenderer* raw = renderer.get();
    renderer_ = std::move(renderer);
    return raw;
  }
};

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    GetInputState() = InputState{};
    Application::soundsPausedForDevice = false;
    Application::videoEndPending = false;
    SetTestClock([this] { return now_; }, 1000);
    ResetGlobalTimer();
    GetGlobalTimer();  // started now, as the renderer's creation does
    app_.mouseLook = false;
    renderer_ = app_.UseRecordingRenderer(MakeRenderer());
    SetApplication(&app_);
    world_ = new GameWorld();
    app_.SetWorld(world_);
    world_->GetScene()->Init();
    renderer_->ClearCalls();
  }
  void TearDown() override {
    SetApplication(nullptr);
    SetTestClock({}, 0);
    ResetGlobalTimer();
    ResetConfig();
    GetInputState() = InputState{};
    Application::soundsPausedForDevice = false;
    Application::videoEndPending = false;
  }
  virtual std::unique_ptr<RecordingRenderer> MakeRenderer() { return std::make_unique<RecordingRenderer>(); }
  // Runs one frame `ms` milliseconds after the last and returns the frame's
  // device and drawing calls.
  std::vector<std::string> FrameAfter(int64_t ms, bool* result = nullptr) {
    static const std::set<std::string> kDrawing = {"CheckDevice", "SetRenderMode", "RenderToTexture", "RenderFrame",
                                                   "Present"};
    now_ += ms;
    renderer_->ClearCalls();
    const bool r = app_.Frame();
    if (result) *result = r;
    std::vector<std::string> calls;
    for (const std::string& c : renderer_->calls) {
      if (kDrawing.count(c.substr(0, c.find('(')))) calls.push_back(c);
    }
    return calls;
  }

  int64_t now_ = 0;
  TestApp app_;
  RecordingRenderer* renderer_ = nullptr;
  GameWorld* world_ = nullptr;
  RecordingScriptSink sink_;
};

using Calls = std::vector<std::string>;

TEST_F(FrameTest, DrawingFollowsTheTimingRulesWithoutACurrentCamera) {
  ASSERT_EQ(world_->GetScene()->GetCurrentCamera(), nullptr);  // as after a failed level load
  bool result = false;
  EXPECT_EQ(FrameAfter(16, &result), Calls{"CheckDevice()"});  // the first frame only sets the time
  EXPECT_TRUE(result);
  EXPECT_EQ(FrameAfter(16, &result), (Calls{"CheckDevice()", "SetRenderMode(0)", "RenderFrame(0)", "Present(0)"}));
  EXPECT_TRUE(result);
  GetConfig().shadowMap = true;
  EXPECT_EQ(FrameAfter(16), (Calls{"CheckDevice()", "SetRenderMode(1)", "RenderToTexture()", "SetRenderMode(0)",
                                   "RenderFrame(0)", "Present(0)"}));
  GetConfig().shadowMap = false;
  const float before = app_.gameTime;
  EXPECT_EQ(FrameAfter(501), Calls{"CheckDevice()"});  // too long: time only
  EXPECT_NEAR(app_.gameTime, before + 0.501f, 1e-5);
  EXPECT_EQ(FrameAfter(500).size(), 4u);
}

TEST_F(FrameTest, LostDeviceSuspendsEverythingAndTheTimeJumpsAfterwards) {
  FrameAfter(16);
  FrameAfter(16);
  const float before = app_.gameTime;
  renderer_->checkDeviceResult = true;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FrameAfter(1000), Calls{"CheckDevice()"});
  EXPECT_TRUE(Application::soundsPausedForDevice);
  EXPECT_EQ(app_.gameTime, before);
  Application::videoEndPending = true;  // a video broke off meanwhile
  renderer_->checkDeviceResult = false;
  EXPECT_EQ(FrameAfter(10), Calls{"CheckDevice()"});  // measures the whole pause: over 0.5 s
  EXPECT_NEAR(app_.gameTime, before + 3.01f, 1e-4);
  EXPECT_EQ(sink_.Names(), std::vector<std::string>{"AviFinished"});
  EXPECT_FALSE(Application::soundsPausedForDevice);
  EXPECT_FALSE(Application::videoEndPending);
  EXPECT_EQ(FrameAfter(10).size(), 4u);
  EXPECT_EQ(sink_.Count("AviFinished"), 1);
}

TEST_F(FrameTest, QuitKeyEndsTheProgramAtTheNextFrame) {
  GetConfig().Bind("Quit", "q");
  FrameAfter(16);
  bool result = false;
  FrameAfter(16, &result);
  EXPECT_TRUE(result);
  WndProc(nullptr, win::WM_KEYDOWN, 'Q', 0);
  FrameAfter(16, &result);
  EXPECT_FALSE(result);
  WndProc(nullptr, win::WM_KEYUP, 'Q', 0);
  FrameAfter(16, &result);
  EXPECT_TRUE(result);
}

TEST_F(FrameTest, ASecondRendererIsRefused) {
  Renderer* first = app_.GetRenderer();
  ASSERT_NE(first, nullptr);
  // The scene's ids belong to the first renderer: it stays, whatever the mode.
  EXPECT_FALSE(app_.CreateRenderer(1));
  EXPECT_FALSE(app_.CreateRenderer(2));
  EXPECT_EQ(app_.GetRenderer(), first);
  EXPECT_EQ(app_.GetWorld(), world_);
  for (int i = 0; i < 3; ++i) {
    now_ += 16;
    EXPECT_TRUE(app_.Frame());
  }
  EXPECT_EQ(app_.GetWorld(), world_);
}

TEST_F(FrameTest, ActivationReachesTheRenderer) {
  WndProc(nullptr, win::WM_ACTIVATE, win::WA_INACTIVE, 0);
  WndProc(nullptr, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
  EXPECT_EQ(renderer_->calls, (Calls{"MinimizeWindow(0)", "MinimizeWindow(1)"}));
}

// The brush's ray comes from the renderer's view and projection, which
// describe no view until a frame has been drawn: the brush waits for it.
TEST_F(FrameTest, TerrainBrushWaitsForTheFirstFrameDrawn) {
  renderer_->screenWidth = renderer_->screenHeight = 100;
  GetInputState().mouseX = GetInputState().mouseY = 50;
  // Ground of 100 x 100 centred under the origin, 10 below it: the ray of
  // matrices that hold no view (from the origin straight down) meets it.
  MeshObject* land = MakeTerrainMesh(11, 10.0f, false);
  Frame* ground = new Frame(world_->GetScene()->GetRoot());
  ground->SetName("x~ground~land");
  ground->SetPosition(-50.0f, -50.0f, -10.0f);
  ground->SetModel(land);
  ground->ApplyDrawSettings("terrain", 7);
  ground->ComputeWorldMatrix(nullptr, true);
  const auto flat = [land] {
    for (int32_t i = 0; i < land->vertices.Count(); ++i) {
      if (land->vertices[i].z != 0.0f) return false;
    }
    return true;
  };
  app_.StartRaiseTerrain(20.0f, 5.0f);

  FrameAfter(16);  // sets the time only
  ASSERT_FALSE(renderer_->HasCameraView());
  EXPECT_EQ(FrameAfter(16).size(), 4u);  // the first frame drawn
  EXPECT_TRUE(renderer_->HasCameraView());
  EXPECT_TRUE(flat()) << "the brush acted before a frame was drawn";
  FrameAfter(16);
  EXPECT_FALSE(flat()) << "the brush does not act once a frame is drawn";
  // Over an interface control the brush leaves the ground alone.
  const float centre = land->vertices[5 * 11 + 5].z;
  const float rect[4] = {0, 0, 1, 1};
  GUIElement* panel = GetGUIManager()->Find(GetGUIManager()->CreatePanel(-1, 40, 40, 20, 20, "", rect));
  ASSERT_NE(panel, nullptr);
  panel->SetActiveTree(true, true, true);
  FrameAfter(16);
  EXPECT_EQ(land->vertices[5 * 11 + 5].z, centre);
  panel->SetActiveTree(false, true, true);
  FrameAfter(16);
  EXPECT_GT(land->vertices[5 * 11 + 5].z, centre);
  app_.StopEditTerrain();
}

// A recording renderer whose device is a real headless one, so that a video
// plays over its back buffer and a lost device is seen as the frame sees it.
class DeviceRecordingRenderer : public RecordingRenderer {
 public:
  explicit DeviceRecordingRenderer(D3DRenderer* device) : device_(device) {}
  void** GetBackBufferSlot() override { return device_->GetBackBufferSlot(); }
  void** GetDeviceWindowSlot() override { return device_->GetDeviceWindowSlot(); }
  bool CheckDevice() override {
    RecordingRenderer::CheckDevice();
    return device_->CheckDevice();
  }
  bool IsDeviceLost() override {
    RecordingRenderer::IsDeviceLost();
    return device_->IsDeviceLost();
  }

 private:
  D3DRenderer* device_;
};

class VideoFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    ResetVideoPlayer();
    device_ = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(device_->Init(nullptr, false, 320, 240, 32, true));
    dir_ = std::filesystem::temp_directory_path() / ("vodra-video-frame-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    FrameTest::SetUp();
  }
  void TearDown() override {
    FrameTest::TearDown();
    ResetVideoPlayer();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<RecordingRenderer> MakeRenderer() override {
    return std::make_unique<DeviceRecordingRenderer>(device_.get());
  }
  std::unique_ptr<D3DRenderer> device_;
  std::filesystem::path dir_;
};

// While a video plays the frame only polls it: no scripts, no world, no
// drawing. A device lost while the video presents ends the video without
// an event; "AviFinished" is sent once, when the device is back.
TEST_F(VideoFrameTest, AVideoHoldsTheFrameAndALostDeviceDefersItsEnd) {
  TestAviOptions film;
  film.sound = false;
  film.frames = 40;  // 4 s: still playing when the device goes
  const std::string file = (dir_ / "film.avi").string();
  ASSERT_TRUE(WriteTestAvi(file, film));
  FrameAfter(16);
  EXPECT_EQ(FrameAfter(16).size(), 4u);  // drawing as usual
  app_.StartAvi(file.c_str());
  VideoPlayer* player = GetVideoPlayer();
  ASSERT_TRUE(player->IsOpen());

  // State 0: each frame polls (the pictures are shown) and does nothing else.
  const int32_t counted = app_.frameCounter;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (player->PicturesShown() < 2 && std::chrono::steady_clock::now() < deadline) {
    bool result = false;
    ASSERT_EQ(FrameAfter(16, &result), Calls{"CheckDevice()"});
    EXPECT_TRUE(result);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(player->PicturesShown(), 2);
  EXPECT_EQ(app_.frameCounter, counted);
  EXPECT_EQ(sink_.Count("AviFinished"), 0);

  // State 2: the next picture cannot be presented.
  device_->GetDevice()->SimulateLoss();
  Calls calls;
  while (player->HasPresenter() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5)) {
    calls = FrameAfter(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(player->HasPresenter());
  EXPECT_EQ(calls, Calls{"CheckDevice()"});  // nothing drawn
  EXPECT_EQ(renderer_->Count("IsDeviceLost"), 1);  // but the device asked about
  EXPECT_TRUE(Application::videoEndPending);
  EXPECT_EQ(sink_.Count("AviFinished"), 0);
  // Lost: the frames wait, the event stays pending.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FrameAfter(16), Calls{"CheckDevice()"});
  EXPECT_TRUE(Application::soundsPausedForDevice);
  EXPECT_EQ(sink_.Count("AviFinished"), 0);

  // Back: one "AviFinished", then frames as usual.
  device_->GetDevice()->EndSimulatedLoss();
  FrameAfter(16);
  EXPECT_EQ(sink_.Count("AviFinished"), 1);
  EXPECT_FALSE(Application::videoEndPending);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FrameAfter(16).size(), 4u);
  EXPECT_EQ(sink_.Count("AviFinished"), 1);
}

// A script starts a video and the frame's own poll (before drawing) finds
// the device lost while presenting its first picture: the video ends there,
// and its "AviFinished" still comes, once, when the device is back.
TEST_F(VideoFrameTest, AVideoLostInTheFrameThatStartedItStillSendsItsEnd) {
  TestAviOptions film;
  film.sound = false;
  film.frames = 40;
  const std::string file = (dir_ / "film.avi").string();
  ASSERT_TRUE(WriteTestAvi(file, film));
  FrameAfter(16);
  EXPECT_EQ(FrameAfter(16).size(), 4u);
  bool started = false;
  sink_.onEvent = [&](const RecordedEvent& event) {
    if (event.event != "Play" || started) return;
    started = true;
    app_.StartAvi(file.c_str());
    // Its first picture decoded, so that this frame's poll presents it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!GetVideoPlayer()->PictureReady() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device_->GetDevice()->SimulateLoss();
  };
  GetScriptManager().SetTimer("", "Play", 0.001f, 0.0f);
  Calls calls;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!started && std::chrono::steady_clock::now() < deadline) calls = FrameAfter(16);
  GetScriptManager().KillTimer("", "Play");
  ASSERT_TRUE(started);
  EXPECT_EQ(calls, Calls{"CheckDevice()"});  // nothing drawn
  EXPECT_FALSE(GetVideoPlayer()->HasPresenter());
  EXPECT_TRUE(Application::videoEndPending);
  EXPECT_EQ(renderer_->Count("IsDeviceLost"), 2);  // StartAvi's, then the poll's
  EXPECT_EQ(sink_.Count("AviFinished"), 0);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(FrameAfter(16), Calls{"CheckDevice()"});
  device_->GetDevice()->EndSimulatedLoss();
  FrameAfter(16);
  EXPECT_EQ(sink_.Count("AviFinished"), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FrameAfter(16).size(), 4u);
  EXPECT_EQ(sink_.Count("AviFinished"), 1);
}

class SavedGameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("vodra-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    GetConfig().dataDir = dir_.string() + "/";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    FrameTest::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(SavedGameTest, EnginePartRoundTripsAndTruncatedFilesAreRefused) {
  app_.gameTime = 12.5f;
  GetConfig().timeScale = 0.5f;
  std::string name = "slot";
  FILE* file = app_.SaveGame(&name);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(name, GetConfig().dataDir + "slot.sav");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.sav"));  // only in place once finished
  ASSERT_TRUE(app_.FinishSaveGame(file, name));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "slot.sav"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "slot.sav.tmp"));

  app_.gameTime = 99.0f;
  GetConfig().timeScale = 3.0f;
  name = "slot";
  file = app_.LoadGame(&name);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(app_.gameTime, 12.5f);
  EXPECT_EQ(GetConfig().timeScale, 0.5f);

  // A file too short for the game time changes nothing.
  std::ofstream(dir_ / "short.sav", std::ios::binary) << "ab";
  name = "short";
  EXPECT_EQ(app_.LoadGame(&name), nullptr);
  EXPECT_EQ(app_.gameTime, 12.5f);
  name = "missing";
  EXPECT_EQ(app_.LoadGame(&name), nullptr);
}

TEST_F(SavedGameTest, SaveKeyWritesTheEnginePartAsFile000) {
  GetConfig().Bind("Save_Game", "f5");
  GetConfig().Bind("Load_Game", "f9");
  app_.gameTime = 4.0f;
  WndProc(nullptr, win::WM_KEYDOWN, 0x74, 0);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "000.sav"));
  app_.gameTime = 8.0f;
  WndProc(nullptr, win::WM_KEYDOWN, 0x78, 0);
  EXPECT_EQ(app_.gameTime, 4.0f);
}

}  // namespace
}  // namespace vodra
