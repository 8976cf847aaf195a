// Fly texts (progress, colours, layout, saved record) and the map view
// (marker placement, map-to-world, blinking, refused rectangles).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "gui/GUIManager.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

// Each test starts from a reset configuration, with the recording renderer attached before the
// scene is initialised and the scene made current before any frame is created under its root.
class FlyTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    scene.SetRenderer(&renderer);
    scene.Init();
    scene.MakeCurrent();
  }
  RecordingRenderer renderer;
  Scene scene;
};

TEST_F(FlyTextTest, ProgressDrivesTheFadeAndEndsTheText) {
  Frame* frame = new Frame(scene.GetRoot());
  frame->SetName("flytext0");
  auto* mesh = new FlyTextMesh(0);
  frame->SetModel(mesh);
  FlyText text;
  text.SetParent(frame, false, true);
  EXPECT_EQ(text.Progress(), 2.0f);  // never started
  FlyTextStart start;
  start.position = Vec3{1, 2, 3};
  start.duration = 2.0f;
  start.colours[0][0] = 0.5f;
  text.Start("hit!", start, 10.0f);
  EXPECT_FALSE(frame->IsHidden());
  EXPECT_EQ(frame->GetPosition().z, 3.0f);
  struct Case {
    float now;
    float alpha;
    bool shown;
  };
  // Started at time 10 with a duration of 2, times 10, 11 and 12 are the start, middle and end:
  // the (2,3) entry of the frame's extra matrix must read 0, 0.75 and 1 there, while the (0,0)
  // entry keeps the first colour's first channel, 0.5.
  for (const Case& c : {Case{10.0f, 0.0f, true}, Case{11.0f, 0.75f, true}, Case{12.0f, 1.0f, true}}) {
    text.Update(c.now);
    ASSERT_TRUE(frame->extraMatrix);
    EXPECT_NEAR((*frame->extraMatrix)(2, 3), c.alpha, 1e-6f) << c.now;
    EXPECT_FLOAT_EQ((*frame->extraMatrix)(0, 0), 0.5f);
    EXPECT_EQ(!frame->IsHidden(), c.shown);
  }
  // One hundredth of a second past time 12 the text must hide its frame and become inactive.
  text.Update(12.01f);  // just past the end
  EXPECT_TRUE(frame->IsHidden());
  EXPECT_FALSE(text.IsActive());
}

TEST_F(FlyTextTest, TwentyCharactersAtMostAndABoundedSavedText) {
  FlyTextMesh mesh(0);
  // The expected counts are 4 vertices and 2 faces for each of 20 character slots, which is why 25
  // characters are cut to 20.
  EXPECT_EQ(mesh.vertices.Count(), 80);
  EXPECT_EQ(mesh.faces.Count(), 40);
  mesh.SetText(std::string(25, 'a'));
  EXPECT_EQ(mesh.Text().size(), 20u);

  FlyText text;
  FlyTextStart start;
  text.Start(std::string(300, 'x').c_str(), start, 0.0f);
  // A 300-character start text is cut to FlyText::kMaxText before it is saved.
  EXPECT_EQ(text.Text().size(), FlyText::kMaxText);
  BinaryWriter out;
  ASSERT_TRUE(text.SaveLink(out));
  FlyText back;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.Load(in));
  EXPECT_EQ(back.Text(), text.Text());
  // A saved length beyond 255 is refused.
  std::vector<uint8_t> bad = out.bytes();
  const uint32_t huge = 100000;
  // Four bytes at offset 5 of the saved record are overwritten with 100000 as the stored text
  // length; Load must then return false.
  std::memcpy(bad.data() + 5, &huge, 4);
  FlyText refused;
  BinaryReader badIn(bad);
  EXPECT_FALSE(refused.Load(badIn));
}

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetGUIManager();
    scene.Init();
    scene.MakeCurrent();
  }
  void TearDown() override { ResetGUIManager(); }
  Scene scene;
};

TEST_F(MapViewTest, MarkersSitOnTheirObjectsAndMapBackToTheWorld) {
  // World 0..1000 x 0..500 on a 200 x 100 map at (50, 60).
  MapView view("map.dds", 0, 0, 0, 500, 1000, 0, 50, 60, 200, 100);
  ASSERT_TRUE(view.valid());
  Frame* corner = new Frame(scene.GetRoot());
  // World y 500 is the map's top edge, so this corner maps to the map's top-left pixel (50, 60).
  corner->SetPosition(0, 500, 0);
  corner->ComputeWorldMatrix(nullptr, true);
  Frame* middle = new Frame(scene.GetRoot());
  middle->SetPosition(500, 250, 0);
  middle->ComputeWorldMatrix(nullptr, true);
  // AddMarker returns marker indices in the order the markers were added.
  ASSERT_EQ(view.AddMarker(corner), 0);
  ASSERT_EQ(view.AddMarker(middle), 1);
  view.Update(0.0f);
  // The corner's marker is centred on the map's corner.
  EXPECT_FLOAT_EQ(view.Markers()[0]->AbsoluteX(), 50.0f - 8.0f);
  EXPECT_FLOAT_EQ(view.Markers()[0]->AbsoluteY(), 60.0f - 8.0f);
  float x = 0, y = 0;
  // With 1000 world units over 200 pixels, (500, 250) maps to the map centre (150, 110), so the
  // marker sits at (142, 102); MapToWorld takes that top-left and must give back (500, 250).
  view.MapToWorld(view.Markers()[1]->AbsoluteX(), view.Markers()[1]->AbsoluteY(), &x, &y);
  EXPECT_NEAR(x, 500.0f, 0.01f);
  EXPECT_NEAR(y, 250.0f, 0.01f);
  // Objects far outside the map, or at no number at all, land far off the
  // screen (the sanitizer checks the arithmetic).
  struct Far {
    float x, y;
    bool left, top;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Huge x lands right and y 0 lands low, so neither is negative; minus infinity, plus infinity in
  // y and NaN must all come out negative.
  for (const Far& f : {Far{3.4e38f, 0, false, false}, Far{-inf, inf, true, true}, Far{nan, nan, true, true}}) {
    int32_t px = 0, py = 0;
    view.WorldToMarker(f.x, f.y, &px, &py);
    EXPECT_EQ(px < 0, f.left) << f.x;
    EXPECT_GE(std::abs(px), 100000) << f.x;
    EXPECT_EQ(py < 0, f.top) << f.y;
  }
  EXPECT_EQ(view.RemoveMarker(corner), 0);
  // RemoveMarker returns the removed index, and -1 when the frame has no marker.
  EXPECT_EQ(view.RemoveMarker(corner), -1);
  // Loading keeps no markers.
  BinaryWriter out;
  view.SaveLink(out);
  BinaryReader in(out.bytes());
  // Loading into the same view that still holds one marker must clear it.
  ASSERT_TRUE(view.Load(in));
  EXPECT_TRUE(view.Markers().empty());
}

// Each marker toggles every 0.3 s of frame time: shown, hidden, shown.
TEST_F(MapViewTest, MarkersBlinkEveryThreeTenthsOfASecond) {
  GameApplication app;
  SetApplication(&app);
  // At 0.15 s per update, a marker toggles on every second update, giving the pairs in the
  // expected sequence.
  app.frameTime = 0.15f;
  MapView view("map.dds", 0, 0, 0, 500, 1000, 0, 50, 60, 200, 100);
  ASSERT_TRUE(view.valid());
  Frame* frame = new Frame(scene.GetRoot());
  ASSERT_EQ(view.AddMarker(frame), 0);
  const bool first = view.MarkerShown(0);
  std::vector<bool> shown, active;
  for (int i = 0; i < 6; ++i) {
    view.Update(0.0f);
    shown.push_back(view.MarkerShown(0));
    active.push_back(view.Markers()[0]->IsActive());
  }
  // The application is cleared before the local app goes out of scope.
  SetApplication(nullptr);
  EXPECT_EQ(shown, (std::vector<bool>{first, !first, !first, first, first, !first}));
  EXPECT_EQ(active, shown);  // the marker's panel follows (the map itself is shown)
}

TEST_F(MapViewTest, ARectangleWithoutAreaIsRefused) {
  // The fourth argument is 0 where the other tests pass 500, so the world rectangle has no height.
  MapView flat("map.dds", 0, 0, 0, 0, 1000, 0, 0, 0, 200, 100);
  EXPECT_FALSE(flat.valid());
  // An invalid view accepts no markers and returns -1.
  EXPECT_EQ(flat.AddMarker(scene.GetRoot()), -1);
}

}  // namespace
}  // namespace vodra
