// Commands that reach the application's renderer, scene and path grid: each
// row calls its back end in a running application (a recording renderer and
// a world of frames built here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Application.h"
#include "commands/EnumByClass.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "support/CommandWorld.h"
#include "support/RecordingRenderer.h"
#include "support/ScriptTestSupport.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

class BackEndCommands : public CommandWorldTest {
 protected:
  void TearDown() override {
    SetEnumByClassScene(nullptr);
    CommandWorldTest::TearDown();
  }
  // A frame under the root at `p`, with a flat 20 x 20 mesh when `mesh`.
  Frame* AddFrame(const char* name, Vec3 p, bool mesh) {
    Frame* frame = new Frame(scene()->GetRoot());
    frame->SetName(name);
    frame->SetPosition(p.x, p.y, p.z);
    if (mesh) frame->SetModel(MakeFloorMesh());
    return frame;
  }

};

TEST_F(BackEndCommands, DisplayCommandsReachTheRenderer) {
  renderer_->screenWidth = 1024;
  renderer_->screenHeight = 768;
  EXPECT_EQ(EvalScript("engine.GetScreenSize()"), "(1024.0, 768.0)");
  EXPECT_EQ(EvalScript("engine.GetVideoInfo()"), "('', 0, 0)");  // the null renderer's answer

  RunScript("engine.SetGammaRamp(0.5)");
  RunScript("engine.SetGammaRamp(1.5, 30)");
  EXPECT_EQ(renderer_->CallsOf("FadeGamma"), (std::vector<std::string>{"FadeGamma(0.5,0)", "FadeGamma(1.5,30)"}));

  RunScript("engine.SetRenderParam(2, (1, 2, 3, 4))");
  RunScript("engine.SetRenderParam(7, (1, 2, 3, 4))");  // no such parameter: nothing
  const float* param = renderer_->GetRenderParam(2);
  ASSERT_NE(param, nullptr);
  EXPECT_EQ((std::vector<float>(param, param + 4)), (std::vector<float>{1, 2, 3, 4}));

  // The shadow map: the settings change only when the renderer accepts.
  RunScript("engine.RenderShadowmap(1)");
  EXPECT_TRUE(GetConfig().shadowMap);
  RunScript("engine.RenderShadowmap(1)");  // already on: the renderer is not asked
  EXPECT_EQ(renderer_->Count("RenderShadowmap"), 1);
  renderer_->shadowMapResult = false;
  RunScript("engine.RenderShadowmap(0)");
  EXPECT_EQ(renderer_->Count("RenderShadowmap"), 2);
  EXPECT_TRUE(GetConfig().shadowMap);
  renderer_->shadowMapResult = true;
  RunScript("engine.RenderShadowmap(0)");
  EXPECT_FALSE(GetConfig().shadowMap);

  // Without an application the queries answer zeros.
  SetApplication(nullptr);
  EXPECT_EQ(EvalScript("engine.GetScreenSize()"), "(0.0, 0.0)");
  EXPECT_EQ(EvalScript("engine.GetVideoInfo()"), "('', 0, 0)");
}

TEST_F(BackEndCommands, BackgroundAndScreenshotsReachTheRenderer) {
  // SetBackground: a name alone takes the clip distances 250 and 10000.
  EXPECT_EQ(EvalScript("engine.SetBackground('hall.png')"), "1");
  EXPECT_EQ(EvalScript("engine.SetBackground('hall.png', 5, 900)"), "1");
  EXPECT_EQ(renderer_->CallsOf("SetBackgroundPicture"),
            (std::vector<std::string>{"SetBackgroundPicture(hall.png,250,10000)", "SetBackgroundPicture(hall.png,5,900)"}));
  // SaveScreenShot names a saved game as Save does.
  EXPECT_EQ(EvalScript("engine.DoScreenShot()"), "1");
  EXPECT_EQ(EvalScript("engine.SaveScreenShot('slot')"), "1");
  EXPECT_EQ(renderer_->CallsOf("WriteSaveThumbnail"),
            (std::vector<std::string>{"WriteSaveThumbnail(" + GetConfig().dataDir + "slot.sav)"}));
  EXPECT_EQ(renderer_->Count("CaptureScreen"), 1);
  // Without an application nothing is captured.
  SetApplication(nullptr);
  EXPECT_EQ(EvalScript("engine.DoScreenShot()"), "0");
  EXPECT_EQ(EvalScript("engine.SaveScreenShot('slot')"), "0");
  EXPECT_EQ(EvalScript("engine.SetBackground('hall.png')"), "0");
}

TEST_F(BackEndCommands, MirrorsReflectTheNamedFramesThroughTheModelsTop) {
  AddFrame("pond", {100, 200, -10}, true);
  Frame* hero = AddFrame("hero", {0, 0, 0}, false);
  RunScript("engine.AddMirror('pond', 5.0, ['hero', 'nobody'])");
  ASSERT_EQ(renderer_->Mirrors().size(), 1u);
  const MirrorPlane& mirror = *renderer_->Mirrors()[0];
  EXPECT_EQ(mirror.frames, std::vector<Frame*>{hero});  // names not found are left out
  EXPECT_EQ(mirror.value, 5.0f);
  // The plane 5 above the pond's top (z = -10), facing up.
  const Vec3 in{1, 2, 3};
  Vec3 out;
  Matrix4::TransformPoint(&out, &mirror.reflection, &in);
  EXPECT_NEAR(out.x, 1.0f, 1e-4f);
  EXPECT_NEAR(out.y, 2.0f, 1e-4f);
  EXPECT_NEAR(out.z, -13.0f, 1e-4f);
  // A frame without a model, or none, makes no mirror.
  RunScript("engine.AddMirror('hero', 0.0, [])");
  RunScript("engine.AddMirror('nobody', 0.0, [])");
  EXPECT_EQ(renderer_->Mirrors().size(), 1u);
  RunScript("engine.ClearMirrors()");
  EXPECT_TRUE(renderer_->Mirrors().empty());
  // A tuple of names serves as well; the next level takes the mirrors away.
  RunScript("engine.AddMirror('pond', 0.0, ('hero',))");
  ASSERT_EQ(renderer_->Mirrors().size(), 1u);
  EXPECT_EQ(renderer_->Mirrors()[0]->frames, std::vector<Frame*>{hero});
  RunScript("engine.LoadLevel('empty.erc')");
  EXPECT_TRUE(renderer_->Mirrors().empty());
}

TEST_F(BackEndCommands, HelpersAndLightNamesComeFromTheScene) {
  InstallModelServices();
  GetWorldClasses().createDefaultBox(scene());
  ASSERT_NE(scene()->GetDefaultBox(), nullptr);
  Frame* empty = AddFrame("x~marker~spot", {0, 0, 0}, false);
  RunScript("engine.HelpersVisualize(1)");
  EXPECT_EQ(empty->GetModel(), scene()->GetDefaultBox());
  RunScript("engine.HelpersVisualize(0)");
  EXPECT_EQ(empty->GetModel(), nullptr);

  EXPECT_EQ(EvalScript("engine.GetLightsNames()"), "[[], []]");
  struct {
    const char* name;
    uint32_t type;
  } lights[] = {{"sun", 0}, {"lamp", 1}, {"odd", 2}, {"torch", 1}, {"moon", 0}};
  for (const auto& l : lights) {
    LightRec light;
    light.SetName(l.name);
    light.type = l.type;
    scene()->AddLight(light);
  }
  // Local lights first, then global ones; other types are left out.
  EXPECT_EQ(EvalScript("engine.GetLightsNames()"), "[['lamp', 'torch'], ['sun', 'moon']]");
}

TEST_F(BackEndCommands, PathGridFilesHeightsStonesAndTheTerrainBrush) {
  PathGrid source;
  source.Resize(4, 3, 25.0f, 100.0f, 200.0f, 170.0f);
  for (int32_t x = 0; x < 4; ++x) {
    for (int32_t y = 0; y < 3; ++y) {
      source.Cell(x, y).layers = 1;
      source.Cell(x, y).height[0] = static_cast<float>(x + y);
    }
  }
  ASSERT_TRUE(source.SaveTo(GetConfig().dataDir + "field.map"));

  RunScript("engine.LoadMap('field')");
  ASSERT_EQ(grid()->Width(), 4);
  EXPECT_EQ(grid()->CellSize(), 25.0f);
  grid()->Cell(0, 0).layers = 2;  // a cell with an upper floor keeps it
  grid()->Cell(0, 0).height[1] = 300.0f;
  RunScript("engine.ChangePathGridHeight(5.5)");
  EXPECT_EQ(grid()->Cell(3, 2).height[0], 10.5f);
  EXPECT_EQ(grid()->Cell(0, 0).height[0], 5.5f);
  EXPECT_EQ(grid()->Cell(0, 0).height[1], 300.0f);
  GetConfig().defaultLevel = "level.erc";
  RunScript("engine.SavePathGrid()");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(GetConfig().dataDir + "level.map", &bytes));
  PathGrid saved;
  ASSERT_TRUE(saved.ReadMap(bytes, "level.map", false));
  EXPECT_EQ(saved.Height(), 3);
  EXPECT_EQ(saved.Cell(1, 2).height[0], 8.5f);

  // Stones: found by the cell a point falls in.
  EXPECT_EQ(EvalScript("engine.TestStone((150, 250, 0))"), "None");
  RunScript("engine.AddStone('rock', (137.5, 237.5, 0), 30)");
  EXPECT_EQ(EvalScript("engine.TestStone((150, 250, 0))"), "'rock'");
  EXPECT_EQ(EvalScript("engine.TestStone((200, 260, 0))"), "None");

  // The brushes: radius in cells of the grid; lowering negates the strength.
  RunScript("engine.StartRaiseTerrain(0, 0, 3, 2.0)");
  EXPECT_TRUE(app_.raise);
  EXPECT_EQ(app_.brushRadius, 75.0f);
  EXPECT_EQ(app_.brushStrength, 2.0f);
  RunScript("engine.StopEditTerrain()");
  EXPECT_FALSE(app_.raise);
  EXPECT_EQ(app_.brushRadius, 0.0f);
  RunScript("engine.StartLowerTerrain(0, 0, 2, 2.0)");
  EXPECT_TRUE(app_.lower);
  EXPECT_EQ(app_.brushRadius, 50.0f);
  EXPECT_EQ(app_.brushStrength, -2.0f);
  RunScript("engine.StopEditTerrain()");
  EXPECT_FALSE(app_.lower);
}

TEST_F(BackEndCommands, EnumByClassFindsTheScenesFrames) {
  SetEnumByClassScene(GameEnumByClassScene());
  AddFrame("x~crate~near", {30, 0, 0}, true);     // 58.3 from the origin
  AddFrame("s~crate~tall", {0, 0, -150}, true);   // measured 160 higher: (0, 0, 10), 40 away
  AddFrame("x~crate~under", {0, 0, -200}, true);  // 250 away, below the roof
  AddFrame("x~crate~far", {500, 0, 0}, true);     // beyond the distance
  AddFrame("x~wall~roof", {0, 0, -100}, true);    // a flat square between the origin and "under"
  RunScript(R"(
class Obj:
    def __init__(self, name):
        self._OName, self._class = name, "crate"
for n in ["x~crate~near", "s~crate~tall", "x~crate~under", "x~crate~far", "x~crate~ghost"]:
    engine.Register(Obj(n))
)");
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 50), (1, 0, 0), 360, 300)]"),
            "['s~crate~tall', 'x~crate~near', 'x~crate~under']");
  // With the occlusion test the roof hides "under"; the others' own faces do not count.
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 50), (1, 0, 0), 360, 300, 1)]"),
            "['s~crate~tall', 'x~crate~near']");

  // Only static geometry hides: a lid across the way to "near" hides it
  // until a world object drives the lid (an animated prop, a character).
  struct Driver : AttachableObject {
    explicit Driver(Frame* frame) { SetParent(frame, false, true); }
    bool Update(float) override { return true; }
  };
  Frame* lid = AddFrame("x~lid~moving", {15, 0, 25}, true);
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 50), (1, 0, 0), 360, 300, 1)]"),
            "['s~crate~tall']");
  world_->AddObject(new Driver(lid));
  EXPECT_EQ(EvalScript("[o._OName for o in engine.EnumByClass('crate', (0, 0, 50), (1, 0, 0), 360, 300, 1)]"),
            "['s~crate~tall', 'x~crate~near']");
}

}  // namespace
}  // namespace vodra
