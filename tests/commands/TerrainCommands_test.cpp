// The terrain and path-grid functions of the module `engine` in a running
// application (a recording renderer, a world of frames built here): stones,
// TestPoint, FindNearest's inputs and rings, the grid brush's state and the
// ground flattened under an object and put back when it is deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Application.h"
#include "core/Config.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManager.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "support/CommandWorld.h"
#include "support/RecordingRenderer.h"
#include "support/ScriptTestSupport.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

class TerrainCommands : public CommandWorldTest {
 protected:
  // A 10 x 10 grid of 10-unit cells, walkable at `height`; cell (i, j) takes
  // the points of [10i + 5, 10i + 15) x [10j + 5, 10j + 15).
  void MakeGrid(float height = 0.0f) {
    grid()->Resize(10, 10, 10.0f, 0.0f, 0.0f, 170.0f);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        grid()->Cell(x, y).layers = 1;
        grid()->Cell(x, y).height[0] = height;
      }
    grid()->ComputeBlocked();
  }
  // The current camera, turned to (pitch, yaw) degrees.
  Camera* UseCamera(float pitch, float yaw) {
    Camera* camera = scene()->GetCurrentCamera();
    if (!camera) {
      camera = new Camera(0);
      scene()->AddCamera(camera, true);
    }
    camera->SetPitchYaw(pitch, yaw);
    return camera;
  }
  Frame* AddFrame(const char* name, Vec3 p, Model* model) {
    Frame* frame = new Frame(scene()->GetRoot());
    frame->SetName(name);
    frame->SetPosition(p.x, p.y, p.z);
    if (model) frame->SetModel(model);
    frame->ComputeWorldMatrix(nullptr, true);
    return frame;
  }
  std::vector<StoneRecord> Stones() const {
    std::vector<StoneRecord> stones(kMaxStones);
    stones.resize(static_cast<size_t>(grid()->GetStones(stones.data())));
    return stones;
  }

};

void ExpectUnitAxes(const PathGrid* grid) {
  const Vec3 a = grid->StoneAxis1(), b = grid->StoneAxis2();
  EXPECT_NEAR(std::hypot(a.x, a.y), 1.0f, 1e-5f);
  EXPECT_NEAR(std::hypot(b.x, b.y), 1.0f, 1e-5f);
  EXPECT_NEAR(a.x * b.x + a.y * b.y, 0.0f, 1e-5f);
}

TEST_F(TerrainCommands, StonesTakeTheirDefaultsAndAtMostFiveAreKept) {
  MakeGrid();
  // One radius serves as both; a second radius of 0 is kept as 0. Neither
  // call has a camera: the axes stay as they were.
  RunScript("engine.AddStone('round', (15, 15, 0), 3.0)");
  RunScript("engine.AddStone('flat', (85, 85, 0), 3.0, 0.0)");
  RunScript("engine.AddStone('x' * 400, (15, 85, 0), 4.0, 2.0)");
  std::vector<StoneRecord> stones = Stones();
  ASSERT_EQ(stones.size(), 3u);
  EXPECT_EQ(stones[0].radius1Sq, 9.0f);
  EXPECT_EQ(stones[0].radius2Sq, 9.0f);
  EXPECT_EQ(stones[1].radius1Sq, 9.0f);
  EXPECT_EQ(stones[1].radius2Sq, 0.0f);
  EXPECT_EQ(stones[2].name.size(), kStoneNameMax);  // the record's name field, less its zero
  EXPECT_EQ(grid()->StoneAxis1().x, 1.0f);
  ExpectUnitAxes(grid());

  // A camera looking straight down has no horizontal view: its up vector
  // (here +y) is "ahead" on screen and becomes the long axis.
  UseCamera(-90.0f, 0.0f);
  RunScript("engine.AddStone('long', (45, 45, 0), 30.0, 5.0)");
  ExpectUnitAxes(grid());
  EXPECT_NEAR(grid()->StoneAxis1().y, 1.0f, 1e-5f);
  EXPECT_EQ(EvalScript("engine.TestStone((45, 65, 0))"), "'long'");  // 20 along the long axis
  EXPECT_EQ(EvalScript("engine.TestStone((65, 45, 0))"), "None");    // 20 across it
  EXPECT_EQ(EvalScript("engine.TestStone((15, 15, 0))"), "'round'");
  EXPECT_EQ(EvalScript("engine.TestStone((50, 95, 0))"), "None");

  // The fifth fits; a sixth changes nothing, not even the axes.
  RunScript("engine.AddStone('five', (75, 15, 0), 2.0)");
  UseCamera(-30.0f, 90.0f);
  const Vec3 axis = grid()->StoneAxis1();
  RunScript("engine.AddStone('six', (55, 15, 0), 20.0, 3.0)");
  stones = Stones();
  ASSERT_EQ(stones.size(), 5u);
  EXPECT_EQ(stones[4].name, "five");
  EXPECT_EQ(grid()->StoneAxis1().x, axis.x);
  EXPECT_EQ(grid()->StoneAxis1().y, axis.y);
  EXPECT_EQ(EvalScript("engine.TestStone((55, 15, 0))"), "None");

  // Without a grid the stone commands do nothing.
  grid()->Reset();
  EXPECT_EQ(EvalScript("engine.TestStone((45, 45, 0))"), "None");
}

TEST_F(TerrainCommands, TestPointSaysWhetherThePointLiesOnAFreeCell) {
  EXPECT_EQ(EvalScript("engine.TestPoint((5, 5, 0))"), "0");  // no grid yet
  MakeGrid();
  grid()->SetBlocked(3, 3, 1);
  const struct {
    const char* point;
    const char* result;
  } cases[] = {
      {"(5, 5, 0)", "1"}, {"(104, 5, 50)", "1"}, {"(35, 35, 0)", "0"},  // blocked
      {"(-5, 5, 0)", "0"}, {"(105, 5, 0)", "0"}, {"(5, 4.9, 0)", "0"},  // off the grid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvalScript(std::string("engine.TestPoint(") + c.point + ")"), c.result) << c.point;
  }
}

TEST_F(TerrainCommands, FindNearestReadsItsPlacesAndSearchesRingByRing) {
  AddFrame("x~crate~a", {15, 15, 0}, nullptr);
  AddFrame("x~crate~b", {75, 75, 0}, nullptr);
  EXPECT_EQ(EvalScript("engine.FindNearest((50, 50, 0), (1, 0, 0), 0, 30)"), "None");  // no grid
  MakeGrid();
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      // Places: a bare name is no tuple; an unknown name ends the search.
      {"'x~crate~a', (1, 0, 0), 0, 30", "None"},
      {"('ghost', (50, 50, 0)), (1, 0, 0), 0, 30", "None"},
      {"(('x~crate~a', 'ghost')), (1, 0, 0), 0, 30", "None"},
      // Two names: the start and the target; a distance of 0 is the target.
      {"('x~crate~a', 'x~crate~b'), (0, 1, 0), 90, 0", "(75.0, 75.0, 0.0)"},
      // One point serves as start and target; far first begins at the full distance.
      {"(15, 15, 0), (1, 0, 0), 0, 30", "(45.0, 15.0, 0.0)"},
      {"(15, 15, 0, 'more'), (0, 2, 0), 0, 30, 0", "(15.0, 45.0, 0.0)"},
      {"((15, 15, 0), (50, 50, 0)), (1, 0, 0), 0, 30, 1", "(50.0, 50.0, 0.0)"},
      // Distances the search cannot use.
      {"(15, 15, 0), (1, 0, 0), 0, -1", "None"},
      {"(15, 15, 0), (1, 0, 0), 0, float('nan')", "None"},
      {"(15, 15, 0), (1, 0, 0), 0, float('inf')", "None"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EvalScript(std::string("engine.FindNearest(") + c.call + ")"), c.result) << c.call;
  }

  // Rings: 30 / 10 + 1 = 4 rings of 7.5. Near first, the target's own cell
  // is blocked, and so is the first ring's: the second ring gives the point.
  grid()->SetBlocked(4, 4, 1);
  grid()->SetBlocked(5, 4, 1);
  EXPECT_EQ(EvalScript("engine.FindNearest(((15, 15, 0), (50, 50, 0)), (1, 0, 0), 0, 30, 1)"),
            "(65.0, 50.0, 0.0)");
  // Within a ring the angles run from -range/2 up: the first candidate far
  // first lies a quarter turn clockwise of the direction.
  EXPECT_EQ(EvalScript("tuple(round(v) for v in engine.FindNearest(((15, 15, 0), (50, 50, 0)), (1, 0, 0), 180, 30))"),
            "(50, 20, 0)");

  // A candidate that no path reaches: the nearest reachable point round it,
  // on the start's side of a wall over x = 55..65.
  for (int y = 0; y < 10; ++y) grid()->SetBlocked(5, y, 1);
  EXPECT_EQ(EvalScript("engine.FindNearest(((15, 55, 0), (85, 55, 0)), (-1, 0, 0), 0, 60, 1)"),
            "(45.0, 55.0, 0.0)");
}

TEST_F(TerrainCommands, OneBrushAtATimeAndTheGridBrushKeepsItsValue) {
  Camera* camera = UseCamera(-45.0f, 0.0f);
  // The terrain brush started last is the one that acts.
  RunScript("engine.StartRaiseTerrain(0, 0, 2, 3.0)");
  RunScript("engine.StartLowerTerrain(0, 0, 2, 3.0)");
  EXPECT_FALSE(app_.raise);
  EXPECT_TRUE(app_.lower);
  RunScript("engine.StartRaiseTerrain(0, 0, 2, 3.0)");
  EXPECT_TRUE(app_.raise);
  EXPECT_FALSE(app_.lower);
  RunScript("engine.StopEditTerrain()");

  for (const char* name : {"StartFillPathGrid", "StartClearPathGrid"}) {
    SCOPED_TRACE(name);
    RunScript(std::string("engine.") + name + "(0, 0, 7)");
    EXPECT_EQ(app_.gridFillValue, 7);
    EXPECT_TRUE(camera->terrainEdit);
    EXPECT_TRUE(world_->editing);
    RunScript("engine.StopEditTerrain()");
    EXPECT_FALSE(camera->terrainEdit);
    EXPECT_FALSE(world_->editing);
  }
}

// Every stone is measured along the axes of the last ellipse added.
TEST_F(TerrainCommands, StonesShareTheAxesOfTheLastEllipse) {
  MakeGrid();
  UseCamera(-90.0f, 0.0f);  // "ahead" on screen: +y
  RunScript("engine.AddStone('long', (45, 45, 0), 30.0, 5.0)");
  EXPECT_EQ(EvalScript("engine.TestStone((45, 65, 0))"), "'long'");
  EXPECT_EQ(EvalScript("engine.TestStone((65, 45, 0))"), "None");
  UseCamera(-30.0f, 90.0f);  // looking along -x
  RunScript("engine.AddStone('other', (85, 85, 0), 8.0, 2.0)");
  EXPECT_EQ(EvalScript("engine.TestStone((45, 65, 0))"), "None");
  EXPECT_EQ(EvalScript("engine.TestStone((65, 45, 0))"), "'long'");
  // A round stone leaves the axes as they are.
  UseCamera(-90.0f, 0.0f);
  RunScript("engine.AddStone('round', (15, 15, 0), 3.0)");
  EXPECT_EQ(EvalScript("engine.TestStone((65, 45, 0))"), "'long'");
}

// LoadMap reads "<name>.map", or builds the grid from the frame "s~<name>"
// only when there is no such file; SavePathGrid writes the level's map and
// nothing for a grid without cells; the display switch flips.
TEST_F(TerrainCommands, LoadMapTakesTheFileElseTheFrameAndKeepsTheGridOtherwise) {
  AddFrame("s~yard", {50, 50, 7}, MakeFloorMesh());  // 20 x 20 at height 7
  struct Case {
    const char* what;
    const char* file;  // "<data>yard.map" when not null
    const char* call;
    int32_t width;     // after the call
  };
  const Case cases[] = {
      {"no file: built from the frame", nullptr, "engine.LoadMap('yard', 5)", 4},
      {"a file that does not read: kept", "not a grid", "engine.LoadMap('yard', 5)", 10},
      {"no file and no frame: kept", nullptr, "engine.LoadMap('nothing', 5)", 10},
      {"no cell size: kept", nullptr, "engine.LoadMap('yard', 0)", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeGrid();
    std::filesystem::remove(dir_ / "yard.map");
    if (c.file) {
      std::ofstream out(dir_ / "yard.map", std::ios::binary);
      out << c.file;
    }
    RunScript(c.call);
    EXPECT_EQ(grid()->Width(), c.width);
  }
  RunScript("engine.LoadMap('yard', 5)");
  EXPECT_EQ(grid()->Cell(0, 0).height[0], 7.0f);

  GetConfig().defaultLevel = "level.erc";
  grid()->Reset();
  RunScript("engine.SavePathGrid()");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "level.map"));

  ASSERT_FALSE(GetConfig().showPathGrid);
  RunScript("engine.TogglePathGridVisibility()");
  EXPECT_TRUE(GetConfig().showPathGrid);
  RunScript("engine.TogglePathGridVisibility()");
  EXPECT_FALSE(GetConfig().showPathGrid);
}

// AddDynamicObject's mode 0 makes the object's surfaces the ground of the
// cells under it and sets their blocked state by its value; DeleteDynamicObject
// measures them again without the object, or keeps their heights.
TEST_F(TerrainCommands, AnObjectsSurfacesBecomeTheGroundOfTheCellsUnderIt) {
  MakeGrid();
  // The ground (0..100, 0..100) at z 0; named "terrain", it is a floor of
  // every cell that a probe of the whole level crosses.
  AddFrame("terrain", {0, 0, 0}, MakeTerrainMesh(11, 10.0f, false));
  // A deck of 20 x 20 at height 40 over (42..62, 42..62): of the cells
  // probed ((3..4, 3..4), measured at 35 and 45), only cell (4, 4) lies under it.
  AddFrame("x~bridge~deck", {52, 52, 40}, MakeFloorMesh());
  struct Case {
    const char* call;
    float height;
    uint8_t blocked;
  };
  const Case cases[] = {
      {"engine.AddDynamicObject('x~bridge~deck', 0, '', 2)", 40.0f, 1},
      {"engine.AddDynamicObject('x~bridge~deck', 0, '', 7)", 40.0f, 1},  // other values keep the state
      {"engine.AddDynamicObject('x~bridge~deck', 0, '', 1)", 40.0f, 0},
      {"engine.DeleteDynamicObject('x~bridge~deck', 1)", 40.0f, 0},      // heights kept
      {"engine.AddDynamicObject('x~bridge~deck', 0, '', 2)", 40.0f, 1},
      {"engine.DeleteDynamicObject('x~bridge~deck')", 0.0f, 1},          // the ground without the deck
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    RunScript(c.call);
    EXPECT_EQ(grid()->Cell(4, 4).layers, 1);
    EXPECT_EQ(grid()->Cell(4, 4).height[0], c.height);
    EXPECT_EQ(grid()->Blocked(4, 4), c.blocked);
    // The cells beside it keep their ground and stay free.
    EXPECT_EQ(grid()->Cell(3, 3).height[0], 0.0f);
    EXPECT_EQ(grid()->Blocked(3, 3), 0);
  }
}

TEST_F(TerrainCommands, SmoothBackgroundFlattensUnderTheObjectUntilItIsDeleted) {
  MakeGrid(4.0f);
  MeshObject* land = MakeTerrainMesh(11, 10.0f, true);  // (0..100, 0..100) at z 0
  ASSERT_GE(land->GetRendererMesh(), 0);
  Frame* ground = AddFrame("x~ground~land", {0, 0, 0}, land);
  ground->ApplyDrawSettings("terrain", 7);
  // The same ground without "terrain" in its properties is left alone.
  MeshObject* other = MakeTerrainMesh(11, 10.0f, true);
  AddFrame("x~ground~other", {0, 0, 0}, other);
  // A crate of 20 x 20 standing at (50, 50).
  AddFrame("x~crate~c", {50, 50, 4}, MakeBoxMesh({-10, -10, 0}, {10, 10, 20}));
  auto height = [](MeshObject* mesh, int x, int y) { return mesh->vertices[y * 11 + x].z; };

  RunScript("engine.SmoothBackground('x~crate~c')");
  EXPECT_NEAR(height(land, 5, 5), 4.0f, 1e-5f);  // inside the inner ellipse: the grid's height
  EXPECT_NEAR(height(land, 6, 5), 4.0f, 1e-5f);  // on it
  // Between the ellipses the old height blends in: t = (sqrt 2 - 1) / 0.5.
  EXPECT_NEAR(height(land, 6, 6), 4.0f * (1.0f - (std::sqrt(2.0f) - 1.0f) / 0.5f), 1e-4f);
  EXPECT_EQ(height(land, 7, 5), 0.0f);  // beyond the outer one
  EXPECT_EQ(height(other, 5, 5), 0.0f);
  // Flattened twice and moved away, the deletion still brings back the
  // ground from before the first flattening.
  RunScript("engine.SmoothBackground('x~crate~c')");
  EXPECT_NEAR(height(land, 5, 5), 4.0f, 1e-5f);
  RunScript("engine.SetPos('x~crate~c', (500, 500, 4))");
  RunScript("engine.DeleteObject('x~crate~c')");
  EXPECT_EQ(scene()->GetRoot()->FindChild("x~crate~c", true), nullptr);
  for (int i = 0; i < 121; ++i) EXPECT_EQ(land->vertices[i].z, 0.0f) << i;
  EXPECT_TRUE(land->savedHeights.empty());

  // An unknown name or an object away from every terrain does nothing.
  RunScript("engine.SmoothBackground('ghost')");
  AddFrame("x~crate~far", {500, 500, 4}, MakeBoxMesh({-10, -10, 0}, {10, 10, 20}));
  RunScript("engine.SmoothBackground('x~crate~far')");
  EXPECT_EQ(height(land, 5, 5), 0.0f);
  EXPECT_TRUE(land->savedHeights.empty());

  // Without a grid cell under it, the object's base is the height.
  grid()->Reset();
  AddFrame("x~crate~high", {50, 50, 9}, MakeBoxMesh({-10, -10, 0}, {10, 10, 20}));
  RunScript("engine.SmoothBackground('x~crate~high')");
  EXPECT_NEAR(height(land, 5, 5), 9.0f, 1e-5f);
}

}  // namespace
}  // namespace vodra
