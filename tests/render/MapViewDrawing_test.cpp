// The map view drawn by the Direct3D renderer frame after frame, as the
// frame loop runs it: the world's update (blinking markers), then the frame,
// which draws the map, hides it for the rest of the interface and shows it
// again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "gui/GUIManager.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/MapView.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

class MapViewDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetGUIManager();
    ResetLogger();
    dir = fs::temp_directory_path() / ("vodra_mappx_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
    app = std::make_unique<GameApplication>();
    SetApplication(app.get());
    app->frameTime = 0.05f;
    world = new GameWorld();
    app->SetWorld(world);
    Scene* scene = world->GetScene();
    scene->SetRenderer(renderer.get());
    scene->Init();
    scene->MakeCurrent();
    scene->AddCamera(new Camera(), true);
  }
  void TearDown() override {
    ResetGUIManager();
    SetApplication(nullptr);
    app.reset();  // the world and its scene before the renderer
    renderer.reset();
    fs::remove_all(dir);
  }

  void WritePicture(const std::string& name, uint32_t argb) {
    image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 16, 16, 1, 1);
    std::vector<uint32_t> texels(256, argb);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), 16, 16, 1, image::Format::A8R8G8B8, &img.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(img, &bytes));
    std::ofstream((dir / "Images" / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A map of the world 0..1000 x 0..500 at (100, 100), 200 x 100 pixels, with
  // one marker on an object in the middle of it.
  MapView* AddMap(const char* picture) {
    auto* view = new MapView(picture, 0, 0, 0, 500, 1000, 0, 100, 100, 200, 100);
    EXPECT_TRUE(view->valid());
    world->AddObject(view);
    Frame* object = new Frame(world->GetScene()->GetRoot());
    object->SetPosition(500, 250, 0);
    object->ComputeWorldMatrix(nullptr, true);
    EXPECT_EQ(view->AddMarker(object), 0);
    return view;
  }
  // One pass of the frame loop's drawing part.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      world->Update(0.0f);
      renderer->RenderFrame(false);
    }
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }
  // Lines of the log that name `text`.
  static int LogLinesNaming(const std::string& text) {
    std::ifstream log("game.log");
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos;
    return count;
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  std::unique_ptr<GameApplication> app;
  GameWorld* world = nullptr;
};

// A missing map or marker picture is reported when the panel is made, not
// at every frame or blink: over 200 frames (30 blinks) the log names each
// picture once (a line or two of reasons). The map still blinks its marker.
TEST_F(MapViewDrawingTest, AMissingPictureIsReportedOnce) {
  MapView* view = AddMap("nomap.dds");
  Frames(200);
  for (const char* picture : {"nomap.dds", "marker.dds"}) {
    EXPECT_GE(LogLinesNaming(picture), 1) << picture;
    EXPECT_LE(LogLinesNaming(picture), 3) << picture;
  }
  EXPECT_TRUE(view->IsVisible());
  bool shown = false, hidden = false;
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    (view->MarkerShown(0) ? shown : hidden) = true;
  }
  EXPECT_TRUE(shown && hidden);
}

// A map whose pictures exist is drawn at every frame: hiding it for the rest
// of the interface and showing it again keeps its picture.
TEST_F(MapViewDrawingTest, TheMapIsDrawnAtEveryFrame) {
  WritePicture("map.dds", 0xFFFF0000);
  WritePicture("marker.dds", 0xFF0000FF);
  AddMap("map.dds");
  for (int i = 0; i < 50; ++i) {
    Frames(1);
    const uint32_t p = Pixel(120, 120);
    ASSERT_TRUE(((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 50 && (p & 0xFF) < 50)
        << "frame " << i << std::hex << " 0x" << p;
  }
  EXPECT_EQ(LogLinesNaming("map.dds"), 0);
}

}  // namespace
}  // namespace vodra
