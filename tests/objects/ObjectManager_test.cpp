// The object manager in a running application: names and their cache,
// regions, deletion, placing, visibility, positions and the effect pools,
// through its operations and through the module `engine`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "anim/Actioner.h"
#include "anim/AnimServices.h"
#include "anim/AnimContext.h"
#include "anim/Animation.h"
#include "anim/FlatAnim.h"
#include "anim/Interpolator.h"
#include "anim/Player.h"
#include "anim/TargetFollower.h"
#include "app/Application.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "model/KeyTrack.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "nav/PathGrid.h"
#include "objects/ObjectManager.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "platform/image/Image.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "render/Renderer.h"
#include "rlawriter/RlaWriter.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "support/CommandWorld.h"
#include "support/RecordingRenderer.h"
#include "support/RecordingScriptSink.h"
#include "support/ScriptTestSupport.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

// A world object that only counts its updates.
class Dummy : public AttachableObject {
 public:
  explicit Dummy(Frame* frame, int* deleted = nullptr) : deleted_(deleted) {
    if (frame) SetParent(frame, false, true);
  }
  ~Dummy() override {
    if (deleted_) ++*deleted_;
  }
  bool Update(float) override {
    ++updates;
    return true;
  }
  int updates = 0;

 private:
  int* deleted_;
};

class ObjectManagerTest : public CommandWorldTest {
 protected:
  ObjectManager* om() const { return GetObjectManager(); }
  Frame* AddFrame(const char* name, Vec3 p, Frame* parent = nullptr, bool mesh = false) {
    Frame* frame = new Frame(parent ? parent : scene()->GetRoot());
    frame->SetName(name);
    frame->SetPosition(p.x, p.y, p.z);
    if (mesh) frame->SetModel(MakeFloorMesh());
    frame->ComputeWorldMatrix(nullptr, true);
    return frame;
  }
  // A 10 x 10 grid of 40-unit cells, cell (i, j) covering [40i, 40i + 40) x
  // [40j, 40j + 40), every cell walkable at height 5.
  void MakeGrid() {
    grid()->Resize(10, 10, 40.0f, -20.0f, -20.0f, 0.0f);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        grid()->Cell(x, y).layers = 1;
        grid()->Cell(x, y).height[0] = 5.0f;
      }
    }
  }
  static std::string Str(const Vec3& v) {
    char text[96];
    snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return text;
  }

};

// The map view and interface wrappers: their arguments reach the map and the
// controls in the places the formats give them, and the map answers for the
// mouse.
TEST_F(ObjectManagerTest, MapViewAndInterfaceWrappersPlaceTheirValues) {
  // World 0..1000 x 0..500 shown on a 200 x 100 map at (50, 60).
  EXPECT_EQ(EvalScript("engine.CreateMap('map.dds', (0, 0), (0, 500, 1000, 0), (50, 60, 200, 100))"), "1");
  MapView* view = nullptr;
  for (int32_t i = 0; i < world_->Count(); ++i)
    if (world_->ObjectAt(i) && world_->ObjectAt(i)->GetKind() == kKindMapView)
      view = static_cast<MapView*>(world_->ObjectAt(i));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(EvalScript("engine.CreateMap('map.dds', (0, 0), (0, 0, 0, 0), (0, 0, 20, 10))"), "None");
  AddFrame("o~crate~c", {500, 250, 0});
  RunScript("engine.AddObjectToMap('o~crate~c')\nengine.AddObjectToMap('nobody')");
  ASSERT_EQ(view->Markers().size(), 1u);
  RunScript("engine.DeleteObjectFromMap('o~crate~c')");
  EXPECT_EQ(view->Markers()[0], nullptr);
  // The point under the mouse: (150, 110) is the map's centre.
  GetInputState().mouseX = 150;
  GetInputState().mouseY = 110;
  EXPECT_EQ(EvalScript("tuple(round(v) for v in engine.GetWorldPositionFromMap())"), "(500, 250)");
  GetInputState().mouseX = 10;
  EXPECT_EQ(EvalScript("engine.GetWorldPositionFromMap()"), "None");

  // -1 keeps a size; the scissor is set (in whole pixels) and cleared.
  const int32_t panel = std::stoi(EvalScript("engine.GUICreatePanel(-1, (0, 0), (64, 64), 'p.dds', (0, 0, 1, 1))"));
  auto* image = dynamic_cast<GUIImage*>(GetGUIManager()->Find(panel));
  ASSERT_NE(image, nullptr);
  RunScript("engine.GUISetSize(" + std::to_string(panel) + ", -1, 30)");
  EXPECT_FLOAT_EQ(image->w, 64.0f);
  EXPECT_FLOAT_EQ(image->h, 30.0f);
  RunScript("engine.GUISetScissor(" + std::to_string(panel) + ", (4, 8), (16, 32.9))");
  EXPECT_TRUE(image->scissor);
  EXPECT_EQ(image->scissorRect[0], 4u);
  EXPECT_EQ(image->scissorRect[1], 8u);
  EXPECT_EQ(image->scissorRect[2], 16u);
  EXPECT_EQ(image->scissorRect[3], 32u);
  RunScript("engine.GUISetScissor(" + std::to_string(panel) + ")");
  EXPECT_FALSE(image->scissor);
}

// A second CreateMap adds a second map; AddObjectToMap and
// GetWorldPositionFromMap keep to the first.
TEST_F(ObjectManagerTest, ASecondMapIsAddedAndTheMapCommandsUseTheFirst) {
  EXPECT_EQ(EvalScript("engine.CreateMap('map.dds', (0, 0), (0, 500, 1000, 0), (50, 60, 200, 100))"), "1");
  EXPECT_EQ(EvalScript("engine.CreateMap('map.dds', (0, 0), (0, 100, 100, 0), (400, 60, 100, 100))"), "1");
  std::vector<MapView*> maps;
  for (int32_t i = 0; i < world_->Count(); ++i)
    if (world_->ObjectAt(i) && world_->ObjectAt(i)->GetKind() == kKindMapView)
      maps.push_back(static_cast<MapView*>(world_->ObjectAt(i)));
  ASSERT_EQ(maps.size(), 2u);
  AddFrame("o~crate~c", {50, 50, 0});
  RunScript("engine.AddObjectToMap('o~crate~c')");
  EXPECT_EQ(maps[0]->MarkedFrames().size(), 1u);
  EXPECT_TRUE(maps[1]->MarkedFrames().empty());
  GetInputState().mouseX = 450;  // the second map's centre
  GetInputState().mouseY = 110;
  EXPECT_EQ(EvalScript("engine.GetWorldPositionFromMap()"), "None");
}

// Every control is created hidden; SetVisible on a panel shows (or hides)
// the controls it holds at that time, and a control created in a shown panel
// later stays hidden until it is shown itself.
TEST_F(ObjectManagerTest, ControlsStartHiddenAndAPanelShowsOnlyTheControlsItHoldsThen) {
  const std::string rects = "(0, 0, 10, 10), (0, 0, 10, 10), (0, 0, 10, 10)";
  const auto create = [&](const std::string& call) { return std::stoi(EvalScript(call)); };
  const int32_t panel = create("engine.GUICreatePanel(-1, (0, 0), (64, 64), 'p.dds', (0, 0, 8, 8))");
  const int32_t early = create("engine.GUICreateButton(" + std::to_string(panel) + ", (2, 2), (8, 8), 'p.dds', " +
                               rects + ")");
  const auto shown = [&](int32_t id) { return GetGUIManager()->Find(id)->IsActive(); };
  EXPECT_FALSE(shown(panel));
  EXPECT_FALSE(shown(early));
  RunScript("engine.SetVisible(" + std::to_string(panel) + ", 1)");
  EXPECT_TRUE(shown(panel));
  EXPECT_TRUE(shown(early));
  const int32_t late = create("engine.GUICreatePushButton(" + std::to_string(panel) + ", (20, 2), (8, 8), 'p.dds', " +
                              rects + ")");
  EXPECT_FALSE(shown(late));
  RunScript("engine.SetVisible(" + std::to_string(panel) + ", 1)");  // again, after the last control
  EXPECT_TRUE(shown(late));
  RunScript("engine.SetVisible(" + std::to_string(panel) + ", 0)");
  EXPECT_FALSE(shown(panel) || shown(early) || shown(late));
}

// GUISetRect keeps a pair given as -1 (only the pair's first value
// decides); GUIPressPushButton sets a push button's state and picture
// without an event; GUISetScrollPos places a scroller along its track (or
// at its origin without one) and reports it.
TEST_F(ObjectManagerTest, RectsPushButtonsAndScrollPositionsThroughTheScripts) {
  RecordingScriptSink sink;
  const int32_t panel = std::stoi(EvalScript("engine.GUICreatePanel(-1, (0, 0), (64, 64), 'p.dds', (0, 0, 8, 8))"));
  GUIElement* e = GetGUIManager()->Find(panel);
  struct RectCase {
    const char* values;
    std::array<float, 4> rect;
  };
  for (const RectCase& c : {RectCase{"1, 2, 3, 4", {1, 2, 3, 4}}, RectCase{"-1, 0, 5, 5", {1, 2, 5, 5}},
                            RectCase{"6, -1, -1, 9", {6, -1, 5, 5}}, RectCase{"-1, 7, -1, 8", {6, -1, 5, 5}},
                            RectCase{"-1.5, 7, 0, -1", {-1.5f, 7, 0, -1}}}) {
    RunScript("engine.GUISetRect(" + std::to_string(panel) + ", " + c.values + ")");
    EXPECT_EQ((std::array<float, 4>{e->rect[0], e->rect[1], e->rect[2], e->rect[3]}), c.rect) << c.values;
  }

  const std::string rects = "(0, 0, 10, 10), (10, 0, 20, 10), (20, 0, 30, 10)";
  const int32_t push =
      std::stoi(EvalScript("engine.GUICreatePushButton(-1, (100, 100), (20, 20), 'p.dds', " + rects + ")"));
  const int32_t button =
      std::stoi(EvalScript("engine.GUICreateButton(-1, (200, 100), (20, 20), 'p.dds', " + rects + ")"));
  auto* p = dynamic_cast<GUIPushButton*>(GetGUIManager()->Find(push));
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->pressed);
  struct PressCase {
    int pressed;
    bool over;
    float left;  // the picture rectangle's left: normal 0, hover 10, pressed 20
  };
  for (const PressCase& c : {PressCase{1, false, 20}, PressCase{0, false, 0}, PressCase{1, true, 20},
                             PressCase{0, true, 10}, PressCase{7, false, 20}}) {
    p->state = c.over ? GUIElement::kMouseOver : 0;
    RunScript("engine.GUIPressPushButton(" + std::to_string(push) + ", " + std::to_string(c.pressed) + ")");
    EXPECT_EQ(p->pressed, c.pressed != 0) << c.pressed << " " << c.over;
    EXPECT_EQ(p->rect[0], c.left) << c.pressed << " " << c.over;
  }
  // Other controls and unknown ids are left alone.
  RunScript("engine.GUIPressPushButton(" + std::to_string(button) + ", 1)\nengine.GUIPressPushButton(999, 1)");
  EXPECT_EQ(GetGUIManager()->Find(button)->rect[0], 0.0f);
  EXPECT_TRUE(sink.events.empty());

  // Scrollers on a panel the size of the screen: vertical (92, 84) -> (92, 284),
  // horizontal (84, 92) -> (284, 92), and one without a track at (92, 92).
  const int32_t screen = std::stoi(EvalScript("engine.GUICreatePanel(-1, (0, 0), (1024, 768), '', (0, 0, 1024, 768))"));
  const std::string on = std::to_string(screen) + ", ";
  auto scroller = [&](const char* ends, const char* rect) {
    return std::stoi(EvalScript("engine.GUICreateScroller(" + on + ends + ", 'p.dds', " + rect + ")"));
  };
  const int32_t v = scroller("(100, 100), (100, 300)", "(0, 0, 16, 32)");
  const int32_t h = scroller("(100, 100), (300, 100)", "(0, 0, 32, 16)");
  const int32_t still = scroller("(100, 100), (100, 100)", "(0, 0, 16, 16)");
  // An end above the start still runs the track down from the start; ends
  // that differ in x and y make a vertical scroller.
  const int32_t up = scroller("(100, 300), (100, 100)", "(0, 0, 16, 32)");
  const int32_t slanted = scroller("(100, 100), (300, 200)", "(0, 0, 16, 32)");
  sink.Clear();
  struct ScrollCase {
    int32_t id;
    const char* pos;
    float x, y;
    bool sent;
  };
  for (const ScrollCase& c : {ScrollCase{v, "0.5", 92, 184, true}, ScrollCase{v, "1.5", 92, 184, false},
                              ScrollCase{h, "0.25", 134, 92, true}, ScrollCase{h, "-0.25", 134, 92, false},
                              ScrollCase{still, "0.75", 92, 92, true}, ScrollCase{up, "1", 92, 484, true},
                              ScrollCase{slanted, "1", 92, 184, true}, ScrollCase{999, "0.5", 0, 0, false}}) {
    RunScript("engine.GUISetScrollPos(" + std::to_string(c.id) + ", " + c.pos + ")");
    if (GUIElement* s = GetGUIManager()->Find(c.id)) {
      EXPECT_FLOAT_EQ(s->AbsoluteX(), c.x) << c.id << " " << c.pos;
      EXPECT_FLOAT_EQ(s->AbsoluteY(), c.y) << c.id << " " << c.pos;
    }
    ASSERT_EQ(sink.events.size(), c.sent ? 1u : 0u) << c.id << " " << c.pos;
    if (c.sent) {
      EXPECT_EQ(sink.events[0].target, "GUI");
      EXPECT_EQ(sink.events[0].event, "Changed");
      EXPECT_EQ(sink.IntArg(0, 0), c.id);
      EXPECT_DOUBLE_EQ(std::get<double>(sink.events[0].args[1]), std::stod(c.pos));
    }
    sink.Clear();
  }
}

// Values the interface and fly-text wrappers hand on: GUIUpdateText without
// a colour turns the line white and (-1, -1, -1) keeps its colour;
// GUISetBright keeps whole numbers only (the fraction dropped, below 0 as
// 0); GUIGetTextSize asks the renderer's fonts with the size and the bold
// flag and answers (0, 0) for a size without a font; StartFlyText's vector
// gets the progress for its third value and the fade as a fourth, beside
// the pair.
TEST_F(ObjectManagerTest, TextColoursBrightnessTextSizesAndFlyTextValuesThroughTheScripts) {
  const int32_t panel = std::stoi(EvalScript("engine.GUICreatePanel(-1, (0, 0), (64, 64), 'p.dds', (0, 0, 64, 64))"));
  const std::string id = std::to_string(panel);
  auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(panel));
  ASSERT_NE(p, nullptr);
  RunScript("engine.GUIAddText(" + id + ", (0, 0), 'one\\ntwo', 8, (1, 0, 0))");
  ASSERT_EQ(p->lines.size(), 2u);
  struct ColourCase {
    const char* args;  // after the panel's id
    const char* first;
    std::array<float, 3> colour;  // of the first line afterwards
  };
  for (const ColourCase& c : {ColourCase{"0, 'kept', (-1, -1, -1)", "kept", {1, 0, 0}},
                              ColourCase{"0, 'blue', (0, 0, 1)", "blue", {0, 0, 1}},
                              ColourCase{"0, 'white'", "white", {1, 1, 1}},
                              ColourCase{"2, 'no such line', (0, 0, 1)", "white", {1, 1, 1}}}) {
    RunScript("engine.GUIUpdateText(" + id + ", " + c.args + ")");
    ASSERT_EQ(p->lines.size(), 2u) << c.args;
    EXPECT_EQ(p->lines[0].text, c.first) << c.args;
    EXPECT_EQ((std::array<float, 3>{p->lines[0].colour[0], p->lines[0].colour[1], p->lines[0].colour[2]}), c.colour)
        << c.args;
    EXPECT_EQ(p->lines[1].text, "two") << c.args;
  }

  struct BrightCase {
    const char* value;
    uint32_t stored;
  };
  for (const BrightCase& c : {BrightCase{"0.9", 0}, BrightCase{"1.5", 1}, BrightCase{"3", 3}, BrightCase{"-2", 0}}) {
    RunScript("engine.GUISetBright(" + id + ", " + c.value + ")");
    EXPECT_EQ(p->brightness, c.stored) << c.value;
  }

  renderer_->ClearCalls();
  EXPECT_EQ(EvalScript("engine.GUIGetTextSize('abc', 12, 1)"), "(21, 121)");
  EXPECT_EQ(EvalScript("engine.GUIGetTextSize('ab', 3, 0)"), "(14, 30)");
  EXPECT_EQ(EvalScript("engine.GUIGetTextSize('ab', -1, 0)"), "(0, 0)");
  EXPECT_EQ(renderer_->CallsOf("MeasureText"),
            (std::vector<std::string>{"MeasureText(12,1,abc)", "MeasureText(3,0,ab)", "MeasureText(-1,0,ab)"}));

  const WorldClasses saved = GetWorldClasses();
  InstallFlyTextServices();
  RunScript("engine.CreateFlyTexts('Arial 20', 1)");
  RunScript("engine.StartFlyText('+5', (1, 2, 3), 2.0, (0.1, 0.2, 0.3, 0.4), (0.5, 0.6, 0.7, 0.8), (9, 8, 7), (6, 5))");
  Frame* frame = scene()->GetRoot()->FindChild("flytext0", true);
  ASSERT_NE(frame, nullptr);
  AttachableObject* text = world_->FindObjectById(frame, kKindFlyText);
  ASSERT_NE(text, nullptr);
  text->Update(ApplicationGameTime() + 1.0f);  // half-way
  ASSERT_TRUE(frame->extraMatrix);
  const Matrix4& m = *frame->extraMatrix;
  const std::array<std::array<float, 4>, 4> rows = {{{0.1f, 0.2f, 0.3f, 0.4f},
                                                     {0.5f, 0.6f, 0.7f, 0.8f},
                                                     {9, 8, 0.5f, 0.75f},
                                                     {6, 5, 0, 0}}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(m(row, col), rows[row][col]) << row << "," << col;
  GetWorldClasses() = saved;
}

TEST_F(ObjectManagerTest, EverySpellingIsCachedAndEveryOneIsForgottenWithTheFrame) {
  Frame* crate = AddFrame("o~box~Crate", {1, 2, 3});
  Frame* lid = AddFrame("o~box~Lid", {0, 0, 1}, crate);
  EXPECT_EQ(om()->FindObject("o~box~crate"), crate);
  EXPECT_EQ(om()->FindObject("O~BOX~CRATE"), crate);
  EXPECT_EQ(om()->FindObject("o~box~lid"), lid);
  EXPECT_EQ(om()->CacheSize(), 3u);
  EXPECT_EQ(om()->FindObject("o~box~none"), nullptr);
  EXPECT_EQ(om()->CacheSize(), 3u);  // misses are not cached

  // Deleted under one spelling: gone under both, and its cached child too.
  EXPECT_TRUE(om()->DeleteObject("o~box~crate"));
  EXPECT_EQ(om()->CacheSize(), 0u);
  EXPECT_EQ(om()->FindObject("O~BOX~CRATE"), nullptr);
  EXPECT_EQ(om()->FindObject("o~box~crate"), nullptr);
  EXPECT_EQ(om()->FindObject("o~box~lid"), nullptr);
  EXPECT_FALSE(om()->DeleteObject("o~box~crate"));

  // A new frame of the same name is found afresh; a frame deleted by other
  // means (a level change) leaves nothing cached either.
  Frame* again = AddFrame("o~box~crate", {0, 0, 0});
  EXPECT_EQ(om()->FindObject("O~Box~Crate"), again);
  scene()->Clear();
  EXPECT_EQ(om()->CacheSize(), 0u);
  EXPECT_EQ(om()->FindObject("O~Box~Crate"), nullptr);

  // The root is never deleted by name.
  EXPECT_FALSE(om()->DeleteObject(scene()->GetRoot()->GetFullName()));
  EXPECT_NE(scene()->GetRoot(), nullptr);
}

TEST_F(ObjectManagerTest, DeletingAnObjectLeavesNoPointerToItBehind) {
  int deleted = 0;
  Frame* door = AddFrame("o~door~front", {0, 0, 0}, nullptr, true);
  Frame* knob = AddFrame("o~door~knob", {1, 0, 0}, door);
  world_->AddObject(new Dummy(door, &deleted));
  Frame* mirror = AddFrame("o~mirror~m", {0, 0, -10}, nullptr, true);
  RunScript("engine.AddMirror('o~mirror~m', 0.0, ['o~door~front', 'o~door~knob', 'nobody'])");
  ASSERT_EQ(renderer_->Mirrors().size(), 1u);
  EXPECT_EQ(renderer_->Mirrors()[0]->frames, (std::vector<Frame*>{door, knob}));
  RunScript("engine.SetTargetWindowObject('o~door~front')");
  EXPECT_EQ(scene()->GetTargetWindowFrame(), door);

  RunScript("engine.DeleteObject('o~door~front')");
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(renderer_->Mirrors()[0]->frames.empty());
  EXPECT_EQ(scene()->GetTargetWindowFrame(), nullptr);
  EXPECT_EQ(scene()->FindFrameByName("o~door~knob"), nullptr);
  EXPECT_EQ(om()->FindObject("o~mirror~m"), mirror);
  RunScript("engine.ClearMirrors()");
  EXPECT_TRUE(renderer_->Mirrors().empty());
}

TEST_F(ObjectManagerTest, RegionsContainByTheirEdgesDepthAndEnabledFlag) {
  // A square of (0, 0)-(100, 100) at depth 5 and a nearer square on its right half.
  om()->AddActive("b_square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 5.0f);
  const PartViewRegion* square = om()->FindRegion("b_square");
  ASSERT_NE(square, nullptr);
  struct {
    float x, y;
    bool inside;
  } cases[] = {{50, 50, true}, {150, 50, false}, {-1, 50, false}, {0, 50, true}, {50, 0, true}, {99.5f, 99.5f, true}};
  // Inside this winding every edge value is negative, so its edges count as inside.
  for (const auto& c : cases) EXPECT_EQ(square->Contains(c.x, c.y), c.inside) << c.x << "," << c.y;

  // In the other winding the inside is positive and an edge (0 counts as negative) is outside.
  om()->AddActive("reverse", {{0, 100}, {100, 100}, {100, 0}, {0, 0}}, 5.0f);
  EXPECT_TRUE(om()->FindRegion("reverse")->Contains(50, 50));
  EXPECT_FALSE(om()->FindRegion("reverse")->Contains(0, 50));

  // Nearest depth wins; equal depths keep the name that sorts first.
  om()->AddActive("c_near", {{50, 0}, {100, 0}, {100, 100}, {50, 100}}, 2.0f);
  EXPECT_EQ(om()->RegionAt(75, 50)->name, "c_near");
  EXPECT_EQ(om()->RegionAt(25, 50)->name, "b_square");
  om()->AddActive("a_tie", {{50, 0}, {100, 0}, {100, 100}, {50, 100}}, 2.0f);
  EXPECT_EQ(om()->RegionAt(75, 50)->name, "a_tie");
  EXPECT_EQ(om()->RegionAt(500, 500), nullptr);

  // SetActive with a region's name switches the region only, not a frame of that name.
  Frame* frame = AddFrame("a_tie", {0, 0, 0});
  RunScript("engine.SetActive('a_tie', 0)");
  EXPECT_TRUE(frame->IsActive());
  EXPECT_EQ(om()->RegionAt(75, 50)->name, "c_near");
  RunScript("engine.SetActive('a_tie', 1)");
  EXPECT_EQ(om()->RegionAt(75, 50)->name, "a_tie");

  // A region without corners contains nothing.
  om()->AddActive("empty", {}, 0.0f);
  EXPECT_FALSE(om()->FindRegion("empty")->Contains(0, 0));
  EXPECT_EQ(om()->RegionAt(75, 50)->name, "a_tie");

  // Pick finds the region first and appends its point and depth.
  RunScript("found = []\nname = engine.Pick(75, 50, found)");
  EXPECT_EQ(EvalScript("(name, found)"), "('a_tie', [75.0, 50.0, 2.0, 2.0])");
}

// Picks on a background picture drawn by the real renderer. A picture of
// another size than the screen is stretched to it, and a pick reads the
// depth under the screen pixel as drawn there.
TEST(ObjectManagerPicks, BackgroundDepthIsTheOneDrawnUnderTheScreenPixel) {
  ResetConfig();
  ResetObjectManager();
  ResetGUIManager();
  GetInputState() = InputState{};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vodra-picks-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Background");
  GetConfig().dataDir = dir.string() + "/";
  GetConfig().fullScreen = false;
  {
    GameApplication app;
    app.mouseLook = false;
    SetApplication(&app);
    struct Detach {
      ~Detach() { SetApplication(nullptr); }
    } detach;  // also when an assertion ends the test early
    app.SetWorld(new GameWorld());
    Scene* scene = app.GetScene();
    ASSERT_NE(scene, nullptr);
    scene->Init();
    ASSERT_TRUE(app.CreateRenderer(2));
    Renderer* renderer = app.GetRenderer();
    const int32_t w = renderer->screenWidth, h = renderer->screenHeight;
    ASSERT_GT(w, 64);
    ASSERT_GT(h, 48);

    // A 64 x 48 picture whose depth differs by quarter: 100 top left, 200
    // top right, 300 bottom left, 400 bottom right.
    constexpr uint32_t kW = 64, kH = 48;
    image::Image picture = image::MakeImage(image::ImageType::Texture2D, image::Format::X8R8G8B8, kW, kH, 1, 1);
    std::vector<uint32_t> texels(kW * kH, 0xFF336699);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), kW, kH, 1, image::Format::X8R8G8B8, &picture.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(picture, &bytes));
    std::ofstream((dir / "Background/room.dds").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    rlawriter::RlaImage rla;
    rla.width = kW;
    rla.height = kH;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) rla.depth.push_back(-100.0f * static_cast<float>(1 + (x >= 32) + 2 * (y >= 24)));
    }
    bytes = rlawriter::WriteRla(rla);
    std::ofstream((dir / "Background/room.rla").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    scene->AddCamera(new Camera(), true);
    ASSERT_TRUE(renderer->SetBackgroundPicture("room.dds", 10.0f, 10000.0f));
    renderer->RenderFrame(false);
    ASSERT_TRUE(renderer->HasCameraView());

    const struct {
      int32_t x, y;
      float depth;
    } cases[] = {
        {w / 4, h / 4, 100.0f},  {3 * w / 4, h / 4, 200.0f}, {w / 4, 3 * h / 4, 300.0f},
        {3 * w / 4, 3 * h / 4, 400.0f},
        {40, 30, 100.0f},         // inside the picture's own size too: still the top left
        {w - 1, h - 1, 400.0f},   // the last screen pixel shows the picture's last one
    };
    for (const auto& c : cases) {
      std::string name;
      float out[4] = {0, 0, 0, 0};
      EXPECT_TRUE(GetObjectManager()->Pick(c.x, c.y, &name, out)) << c.x << "," << c.y;
      EXPECT_EQ(name, "Background") << c.x << "," << c.y;
      EXPECT_EQ(out[3], c.depth) << c.x << "," << c.y;
    }
    // The renderer's own reading stays in the picture's pixels.
    float depth = 0.0f;
    ASSERT_TRUE(renderer->GetBackgroundDepth(40, 30, &depth));
    EXPECT_EQ(depth, 400.0f);
    EXPECT_FALSE(renderer->GetBackgroundDepth(kW, 0, &depth));
  }
  ResetObjectManager();
  ResetConfig();
  std::filesystem::remove_all(dir);
}

TEST_F(ObjectManagerTest, PlaceObjectTriesRingsAndDirectionsInOrder) {
  MakeGrid();
  InstallModelServices();
  Frame* crate = AddFrame("o~crate~a", {0, 0, 0});
  crate->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  // The start cell (5, 5) is blocked, and with it every candidate that has it in its ring.
  grid()->SetBlocked(5, 5, 1);
  // With a bridge deck over every cell the object stands on the deck (the
  // cell's last layer), not on the ground below it.
  struct {
    bool fromFar;
    bool bridge;
    const char* expected;
  } cases[] = {{false, false, "(256.59, 143.45, 5.00)"},
               {true, false, "(284.89, 115.18, 5.00)"},
               {false, true, "(256.59, 143.45, 300.00)"}};
  for (const auto& c : cases) {
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        grid()->Cell(x, y).layers = c.bridge ? 2 : 1;
        grid()->Cell(x, y).height[1] = c.bridge ? 300.0f : 0.0f;
      }
    }
    Vec3 found;
    ASSERT_TRUE(om()->PlaceObject("o~crate~a", {200, 200, 0}, {1, 0, 0}, 120.0f, 90.0f, &found, c.fromFar));
    EXPECT_EQ(Str(found), c.expected);
    EXPECT_EQ(Str(crate->GetWorldPosition()), c.expected);
    EXPECT_TRUE(grid()->ContainsId(crate));
    grid()->ClearFootprint(crate);
  }
  MakeGrid();  // back to one layer

  // The script's last argument: 1 (its default) searches from the far ring
  // inward, any other value from the nearest ring outward.
  grid()->SetBlocked(5, 5, 1);
  const struct {
    const char* flag;
    const char* expected;
  } flags[] = {{"", "'284.89 115.18 5.00'"}, {", 1", "'284.89 115.18 5.00'"},
               {", 0", "'256.59 143.45 5.00'"}, {", 2", "'256.59 143.45 5.00'"}};
  for (const auto& f : flags) {
    EXPECT_EQ(EvalScript(std::string("'%.2f %.2f %.2f' % engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), "
                                     "120, 90") + f.flag + ")"),
              f.expected)
        << f.flag;
    grid()->ClearFootprint(crate);
  }

  // Below 40 units and 45 degrees the start point is the only candidate
  // (the script's default searches from the far end).
  grid()->SetBlocked(5, 5, 0);
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 10, 10, 0)"), "(200.0, 200.0, 5.0)");
  grid()->ClearFootprint(crate);
  grid()->SetBlocked(5, 5, 1);
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 10, 10, 0)"), "None");

  // Nowhere free: no result, and the crate is back where it was.
  crate->SetPosition(7, 8, 9);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) grid()->SetBlocked(x, y, 1);
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 200, 360)"), "None");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(7.00, 8.00, 9.00)");
  EXPECT_EQ(EvalScript("engine.PlaceObject('nobody', (200, 200, 0), (1, 0, 0), 200, 360)"), "None");
}

// PlaceObject looks at the cells under the model's bounds: an object held
// in a cell that only the crate's user box covers does not stop it. Without
// a path grid nothing is placed.
TEST_F(ObjectManagerTest, PlaceObjectGoesByTheModelNotTheUserBox) {
  MakeGrid();
  InstallModelServices();
  Frame* crate = AddFrame("o~crate~a", {7, 8, 9});
  crate->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  crate->SetUserBoundBox(-150, -150, -5, 150, 150, 5);
  Frame* rock = AddFrame("o~rock~r", {0, 0, 0});
  grid()->Cell(grid()->WorldToCellX(320), grid()->WorldToCellY(200)).occupants[0] = rock;
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 10, 10, 0)"), "(200.0, 200.0, 5.0)");
  grid()->ClearFootprint(crate);
  grid()->Reset();
  crate->SetPosition(7, 8, 9);
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 10, 10, 0)"), "None");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(7.00, 8.00, 9.00)");
}

TEST_F(ObjectManagerTest, PlaceObjectRefusesNonFiniteInputAndBoundsItsSearch) {
  MakeGrid();
  InstallModelServices();
  Frame* crate = AddFrame("o~crate~a", {7, 8, 9});
  crate->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  // Not a number anywhere: nothing placed, though the ground is free
  // (1e308 is infinity in single precision).
  const char* refused[] = {
      "engine.PlaceObject('o~crate~a', (200, 200, 1e308), (1, 0, 0), 10, 10, 0)",
      "engine.PlaceObject('o~crate~a', (200, float('nan'), 0), (1, 0, 0), 10, 10, 0)",
      "engine.PlaceObject('o~crate~a', (200, 200, 0), (1, float('inf'), 0), 10, 10, 0)",
      "engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), float('inf'), 10, 0)",
      "engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 10, float('nan'), 0)",
  };
  for (const char* call : refused) {
    EXPECT_EQ(EvalScript(call), "None") << call;
    EXPECT_EQ(Str(crate->GetWorldPosition()), "(7.00, 8.00, 9.00)") << call;
    EXPECT_FALSE(grid()->ContainsId(crate)) << call;
  }

  // An angle range of 2^31 and rings out to 10^9 units: one turn of
  // directions, and only the rings that reach the grid. The start cell is
  // blocked, so the first rings fail; a ring farther out holds the crate.
  grid()->SetBlocked(5, 5, 1);
  for (bool fromFar : {false, true}) {
    Vec3 found;
    ASSERT_TRUE(om()->PlaceObject("o~crate~a", {200, 200, 0}, {1, 0, 0}, 1e9f, 2147483648.0f, &found, fromFar));
    const float distance = std::hypot(found.x - 200.0f, found.y - 200.0f);
    EXPECT_GE(distance, 80.0f) << fromFar;
    EXPECT_LT(distance, 400.0f) << fromFar;
    EXPECT_EQ(found.z, 5.0f) << fromFar;
    grid()->ClearFootprint(crate);
  }
  // Nowhere free: the same search ends with no result.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) grid()->SetBlocked(x, y, 1);
  crate->SetPosition(7, 8, 9);
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1, 0, 0), 1e9, 2147483648, 0)"), "None");
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (0, 0, 1), 1e9, 2147483648, 1)"), "None");
  EXPECT_EQ(EvalScript("engine.PlaceObject('o~crate~a', (200, 200, 0), (1e-30, 0, 1), 1e9, 2147483648, 0)"), "None");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(7.00, 8.00, 9.00)");
}

TEST_F(ObjectManagerTest, VisibilityByDistanceAngleAndGeometry) {
  AddFrame("o~guard~g", {100, 0, 0});
  AddFrame("s~guard~tall", {100, 0, -160});  // aimed at 160 higher
  AddFrame("o~guard~under", {0, 0, -50});
  AddFrame("o~floor~f", {0, 0, 0}, nullptr, true);
  struct {
    const char* name;
    Vec3 eye, view;
    float fov, distance;
    bool visible;
  } cases[] = {
      {"o~guard~g", {0, 0, 0}, {1, 0, 0}, 90, 500, true},
      {"o~guard~g", {0, 0, 0}, {5, 0, 0}, 90, 500, true},  // the direction need not be a unit vector
      {"o~guard~g", {0, 0, 0}, {-1, 0, 0}, 90, 500, false},
      {"o~guard~g", {0, 0, 0}, {1, 0, 0}, 90, 50, false},
      {"o~guard~g", {0, 0, 0}, {0, 1, 0}, 181, 500, true},
      {"o~guard~g", {0, 0, 0}, {0, 1, 0}, 180, 500, false},  // 57.32484 degrees a radian: 90.04
      {"o~guard~g", {0, 0, 0}, {0, 0, 0}, 360, 500, false},    // no direction
      {"o~guard~g", {100, 0, 0}, {1, 0, 0}, 360, 500, false},  // the eye on the target
      {"s~guard~tall", {0, 0, 0}, {1, 0, 0}, 2, 500, true},
      {"o~guard~under", {0, 0, 50}, {0, 0, -1}, 90, 500, false},  // the floor lies between
      {"o~guard~under", {0, 0, -10}, {0, 0, -1}, 90, 500, true},
      {"nobody", {0, 0, 0}, {1, 0, 0}, 90, 500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(om()->IsObjectVisible(c.name, c.eye, c.view, c.fov, c.distance), c.visible)
        << c.name << " from " << Str(c.eye) << " looking " << Str(c.view) << " fov " << c.fov;
  }
  EXPECT_EQ(EvalScript("engine.IsObjectVisible('o~guard~g', (0, 0, 0), (1, 0, 0), 90, 500)"), "1");
}

// Sight tests and shots meet only the level's static geometry: whatever a
// world object drives (a character, an animated prop, a pooled effect) lets
// them pass. The walker's frame is looked at where its figure stands.
TEST_F(ObjectManagerTest, SightAndShotsMeetOnlyStaticGeometry) {
  InstallModelServices();
  AddFrame("o~guard~g", {100, 0, 0});
  AddFrame("o~floor~f", {0, 0, 0}, nullptr, true);
  Frame* prop = AddFrame("o~barrel~prop", {50, 0, 0});
  prop->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  world_->AddObject(new Dummy(prop));
  Frame* walker = AddFrame("walker_frame", {0, 0, 0});
  Frame* hero = AddFrame("x~actioner~hero", {300, 0, 0}, walker);
  hero->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  world_->AddObject(new Dummy(hero));
  struct Case {
    const char* name;
    Vec3 eye, view;
    bool visible;
  } cases[] = {
      {"o~guard~g", {0, 0, 0}, {1, 0, 0}, true},     // through the driven barrel
      {"walker_frame", {200, 0, 0}, {1, 0, 0}, true},  // the figure, not the frame's origin behind the eye
      {"WALKER_FRAME", {200, 0, 0}, {-1, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(om()->IsObjectVisible(c.name, c.eye, c.view, 90, 500), c.visible) << c.name << " from " << Str(c.eye);
  }
  // A wall that nothing drives hides them.
  Frame* wall = AddFrame("o~wall~w", {250, 0, 0});
  wall->SetModel(MakeBoxMesh({-5, -50, -50}, {5, 50, 50}));
  EXPECT_FALSE(om()->IsObjectVisible("walker_frame", {200, 0, 0}, {1, 0, 0}, 90, 500));
  wall->SetPosition(50, 0, 0);
  EXPECT_FALSE(om()->IsObjectVisible("o~guard~g", {0, 0, 0}, {1, 0, 0}, 90, 500));

  // A shot down through a driven box over the floor hits the floor.
  prop->SetPosition(0, 0, 50);
  Frame* spark = AddFrame("o~impact~0", {0, 0, -500});
  spark->SetActive(false);
  auto* impact = new Dummy(spark);
  ASSERT_GE(om()->ImpactPool().Add(impact), 0);
  EXPECT_TRUE(om()->Shot({0, 0, 100}, {0, 0, -1}, 200));
  EXPECT_EQ(Str(spark->GetWorldPosition()), "(0.00, 0.00, 0.00)");
}

TEST_F(ObjectManagerTest, SetPosModes) {
  MakeGrid();
  Frame* other = AddFrame("o~rock~other", {0, 0, 0});
  grid()->Cell(3, 3).occupants[0] = other;
  grid()->Cell(7, 7).layers = 0;
  Frame* crate = AddFrame("o~crate~c", {1, 1, 1});
  struct {
    Vec3 to;
    int32_t mode;
    bool ok;
    const char* after;
  } cases[] = {
      {{200, 200, 99}, 0, true, "(200.00, 200.00, 5.00)"},   // snapped to the ground
      {{290, 290, 0}, 0, false, "(200.00, 200.00, 5.00)"},   // a cell without ground
      {{130, 130, 0}, 0, false, "(200.00, 200.00, 5.00)"},   // a cell held by another object
      {{-500, 0, 0}, 0, false, "(200.00, 200.00, 5.00)"},    // off the grid
      {{130, 130, 0}, 2, true, "(130.00, 130.00, 5.00)"},    // placing mode ignores occupants
      {{290, 290, 0}, 1, false, "(130.00, 130.00, 5.00)"},   // placing mode refused: the object stays
      {{-500, 0, 0}, 1, false, "(130.00, 130.00, 5.00)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(om()->SetPos("o~crate~c", c.to.x, c.to.y, c.to.z, 0, c.mode), c.ok) << Str(c.to) << " mode " << c.mode;
    EXPECT_EQ(Str(crate->GetWorldPosition()), c.after) << Str(c.to) << " mode " << c.mode;
  }
  // Through the script: always 0; an integer fifth argument is the mode.
  EXPECT_EQ(EvalScript("engine.SetPos('o~crate~c', (200, 200, 0))"), "0");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(200.00, 200.00, 5.00)");
  EXPECT_EQ(EvalScript("engine.SetPos('o~crate~c', (130, 130, 0), (0, 0, 0))"), "0");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(200.00, 200.00, 5.00)");
  EXPECT_EQ(EvalScript("engine.SetPos('o~crate~c', (130, 130, 0), 3)"), "0");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(130.00, 130.00, 5.00)");
  EXPECT_EQ(EvalScript("engine.SetPos('o~crate~c', (1, 1, 1), 'face')").rfind("<error: TypeError", 0), 0u);
  EXPECT_EQ(EvalScript("engine.SetPos('nobody', (1, 1, 1), 0, 'ignored')"), "0");
  // Obstacles on the grid, on and off (unknown names do nothing).
  RunScript("engine.AddDynamicObject('o~crate~c')\nengine.DeleteDynamicObject('o~crate~c')\n"
            "engine.AddDynamicObject('o~crate~c', 0)\nengine.AddDynamicObject('nobody')");
  // Without a grid nothing moves.
  grid()->Reset();
  EXPECT_FALSE(om()->SetPos("o~crate~c", 10, 10, 10, 0, 0));
  EXPECT_FALSE(om()->SetPos("o~crate~c", 10, 10, 10, 0, 1));
}

// The cells that hold `frame` as an occupant.
std::set<std::pair<int32_t, int32_t>> CellsHeldBy(PathGrid* grid, Frame* frame) {
  std::set<std::pair<int32_t, int32_t>> out;
  for (int32_t y = 0; y < grid->Height(); ++y)
    for (int32_t x = 0; x < grid->Width(); ++x)
      for (Frame* o : grid->Cell(x, y).occupants)
        if (o == frame) out.insert({x, y});
  return out;
}

// The cells a placement of the frame where it stands takes, on a grid
// without it, with its bounds worked out afresh (it stays placed there).
std::set<std::pair<int32_t, int32_t>> FreshCells(PathGrid* grid, Frame* frame) {
  for (int32_t y = 0; y < grid->Height(); ++y)
    for (int32_t x = 0; x < grid->Width(); ++x)
      for (Frame*& o : grid->Cell(x, y).occupants)
        if (o == frame) o = nullptr;
  frame->ComputeWorldMatrix(nullptr, false);
  frame->RecomputeBounds(false);
  grid->PlaceDynamicObject(frame, true);
  return CellsHeldBy(grid, frame);
}

// The cells whose footprint names the frame, and the cells under the box
// of its model where it stands.
std::set<std::pair<int32_t, int32_t>> FootprintOf(PathGrid* grid, Frame* frame) {
  std::set<std::pair<int32_t, int32_t>> out;
  for (int32_t y = 0; y < grid->Height(); ++y) {
    for (int32_t x = 0; x < grid->Width(); ++x) {
      const Vec3 centre = grid->CellPoint(x, y, 0);
      if (grid->ObjectIdAt(centre.x, centre.y) == frame) out.insert({x, y});
    }
  }
  return out;
}
std::set<std::pair<int32_t, int32_t>> CellsUnder(PathGrid* grid, Frame* frame) {
  frame->ComputeWorldMatrix(nullptr, false);
  Vec3 min{1e9f, 1e9f, 1e9f}, max{-1e9f, -1e9f, -1e9f};
  frame->GetModel()->GetTransformedBounds(frame->world, &min, &max);
  std::set<std::pair<int32_t, int32_t>> out;
  for (int32_t y = grid->WorldToCellY(min.y); y <= grid->WorldToCellY(max.y); ++y)
    for (int32_t x = grid->WorldToCellX(min.x); x <= grid->WorldToCellX(max.x); ++x) out.insert({x, y});
  return out;
}

// Every frame's place and whether it stands on the grid as an obstacle,
// then every cell's occupants, user box and footprint, by name.
std::string ObstacleDump(Scene* scene, PathGrid* grid) {
  std::ostringstream out;
  std::vector<Frame*> frames{scene->GetRoot()};
  scene->GetRoot()->CollectChildren(&frames, true, false, false);
  char text[128];
  for (Frame* f : frames) {
    const Vec3 p = f->GetWorldPosition();
    snprintf(text, sizeof text, " (%.2f, %.2f, %.2f)%s\n", p.x, p.y, p.z, grid->IsPlaced(f) ? " placed" : "");
    out << f->GetFullName() << text;
  }
  auto name = [](Frame* f) { return std::string(f ? f->GetFullName() : "-"); };
  for (int32_t y = 0; y < grid->Height(); ++y) {
    for (int32_t x = 0; x < grid->Width(); ++x) {
      const PathCell& cell = grid->Cell(x, y);
      std::string occupants;
      for (Frame* o : cell.occupants)
        if (o) occupants += " " + name(o);
      const Vec3 centre = grid->CellPoint(x, y, 0);
      Frame* box = grid->CellValue(x, y);
      Frame* foot = grid->ObjectIdAt(centre.x, centre.y);
      if (occupants.empty() && !box && !foot) continue;
      out << "cell " << x << "," << y << occupants << " box " << name(box) << " foot " << name(foot) << "\n";
    }
  }
  return out.str();
}

// Whatever moves an obstacle (or turns or scales it), it holds exactly the
// cells that placing it afresh where it now stands gives: the cells it left
// are free again. A move that is refused leaves it, and its cells, where
// they were; an interpolation takes its cells along at every step; a load
// puts back the cells of the game saved. A footprint goes along the same way.
TEST_F(ObjectManagerTest, AMovedObstacleHoldsOnlyTheCellsUnderItsNewPlace) {
  // A saved game's interpolator comes back as the animation code makes it.
  struct KeptClasses {
    WorldClasses classes = GetWorldClasses();
    ~KeptClasses() { GetWorldClasses() = classes; }
  } kept;
  InstallAnimServices();
  MakeGrid();
  app_.frameTime = 0.05f;
  AddFrame("d~crate~c", {60, 60, 5}, nullptr, true);
  const Vec3 a{60, 60, 5}, c{260, 260, 5};
  AddFrame("o~spot~a", a);
  AddFrame("o~spot~c", c);
  // Another obstacle, in the way of a move to (340, 60), and a cell without
  // ground under (100, 340).
  Frame* rock = AddFrame("o~rock~r", {340, 60, 5}, nullptr, true);
  grid()->PlaceDynamicObject(rock, true);
  grid()->Cell(2, 8).layers = 0;
  auto crate = [&] { return scene()->GetRoot()->FindChild("d~crate~c", true); };
  // The cells a placement at the crate's place takes, on a grid without it.
  auto fresh = [&] { return FreshCells(grid(), crate()); };
  auto free = [&](const Vec3& p) {
    return EvalScript("engine.TestPoint((" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", 5))") == "1";
  };
  auto script = [](const std::string& code) { return std::function<void()>([code] { RunScript(code); }); };
  // Until the crate's interpolation has ended, each world update is a step
  // after which its cells must be those under it.
  auto interpolate = [&](const std::string& code) {
    return std::function<void()>([&, code] {
      RunScript(code);
      Vec3 last = crate()->GetWorldPosition();
      int moves = 0;
      for (int i = 0; i < 1000 && EvalScript("engine.GetInterpolate('d~crate~c')") != "None"; ++i) {
        world_->Update(0.0f);
        const Vec3 now = crate()->GetWorldPosition();
        if (Str(now) == Str(last)) continue;
        last = now;
        ++moves;
        const auto held = CellsHeldBy(grid(), crate());
        ASSERT_EQ(held, fresh()) << "at " << Str(now);
      }
      EXPECT_GT(moves, 3);  // it went by steps
    });
  };
  std::string saved;
  // Saved with the crate at c; the crate is then moved, and the load puts
  // it and its cells back.
  auto saveMoveLoad = std::function<void()>([&] {
    saved = ObstacleDump(scene(), grid());
    std::string path = "moved";
    FILE* file = app_.SaveGame(&path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(app_.FinishSaveGame(file, path));
    RunScript("engine.SetWorldPosition('d~crate~c', (60, 60, 5))");
    ASSERT_NE(ObstacleDump(scene(), grid()), saved);
    path = "moved";
    file = app_.LoadGame(&path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(ObstacleDump(scene(), grid()), saved);
  });
  struct {
    const char* what;
    std::function<void()> act;
    Vec3 at;
    bool held;
  } cases[] = {
      {"AddDynamicObject", script("engine.AddDynamicObject('d~crate~c')"), a, true},
      {"placing SetPos", script("engine.SetPos('d~crate~c', (260, 260, 0), 1)"), c, true},
      {"moving SetPos", script("engine.SetPos('d~crate~c', (60, 60, 0))"), a, true},
      {"SetWorldPosition", script("engine.SetWorldPosition('d~crate~c', (260, 260, 5))"), c, true},
      {"SetEqual", script("engine.SetEqual('d~crate~c', 'o~spot~a')"), a, true},
      {"SetWorldPosition", script("engine.SetWorldPosition('d~crate~c', (260, 260, 5))"), c, true},
      {"PlaceObject", script("engine.PlaceObject('d~crate~c', (60, 60, 5), (1, 0, 0), 0, 0)"), a, true},
      {"placing SetPos off the grid", script("engine.SetPos('d~crate~c', (5000, 5000, 0), 1)"), a, true},
      {"placing SetPos on no ground", script("engine.SetPos('d~crate~c', (100, 340, 0), 1)"), a, true},
      {"moving SetPos onto the rock", script("engine.SetPos('d~crate~c', (340, 60, 0))"), a, true},
      {"moving SetPos on no ground", script("engine.SetPos('d~crate~c', (100, 340, 0))"), a, true},
      {"SetScale", script("engine.SetScale('d~crate~c', 2)"), a, true},
      {"RotateAngle", script("engine.RotateAngle('d~crate~c', 30)"), a, true},
      {"SetOrientation", script("engine.SetOrientation('d~crate~c', (0, 0, 0, 1))"), a, true},
      {"Interpolate", interpolate("engine.Interpolate('d~crate~c', 'o~spot~a', 'o~spot~c', 100)"), c, true},
      {"a load", saveMoveLoad, c, true},
      {"SetWorldPosition after the load", script("engine.SetWorldPosition('d~crate~c', (60, 60, 5))"), a, true},
      {"Interpolate back", interpolate("engine.Interpolate('d~crate~c', 'o~spot~a', 'o~spot~c', 100)"), c, true},
      {"DeleteDynamicObject", script("engine.DeleteDynamicObject('d~crate~c', 1)"), c, false},
      {"SetEqual of an object taken off the grid", script("engine.SetEqual('d~crate~c', 'o~spot~a')"), a, false},
      {"placing SetPos", script("engine.SetPos('d~crate~c', (60, 60, 0), 2)"), a, true},
      {"SetWorldPosition", script("engine.SetWorldPosition('d~crate~c', (260, 260, 5))"), c, true},
      {"AddDynamicObject", script("engine.AddDynamicObject('d~crate~c')"), c, true},
      // Re-probes the cells (last: no ground is left under the crate).
      {"DeleteDynamicObject", script("engine.DeleteDynamicObject('d~crate~c')"), c, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    t.act();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Str(crate()->GetWorldPosition()), Str(t.at));
    const auto held = CellsHeldBy(grid(), crate());
    EXPECT_EQ(held.empty(), !t.held);
    EXPECT_EQ(grid()->IsPlaced(crate()), t.held);
    // Once PlaceObject has marked its footprint, the footprint goes along.
    const auto footprint = FootprintOf(grid(), crate());
    if (!footprint.empty()) {
      EXPECT_EQ(footprint, CellsUnder(grid(), crate()));
    }
    if (!t.held) continue;
    EXPECT_EQ(held, fresh());
    const bool atA = t.at.x == a.x;
    EXPECT_EQ(free(a), !atA);
    EXPECT_EQ(free(c), atA);
  }
  // Deleting the object leaves none of its cells taken.
  RunScript("engine.AddDynamicObject('d~crate~c')");
  Frame* last = crate();
  RunScript("engine.DeleteObject('d~crate~c')");
  EXPECT_TRUE(CellsHeldBy(grid(), last).empty());
}

// An obstacle below the frame that moves keeps to its cells too: a cart
// moved, turned and refused a place takes its load's cells along.
TEST_F(ObjectManagerTest, AnObstacleBelowAMovedFrameKeepsToItsCells) {
  MakeGrid();
  Frame* cart = AddFrame("o~cart~k", {60, 60, 5});
  Frame* load = AddFrame("d~load~l", {40, 0, 0}, cart, true);
  AddFrame("o~spot~c", {260, 260, 5});
  RunScript("engine.AddDynamicObject('o~cart~k', 1, 'd~load~l')");
  auto fresh = [&] { return FreshCells(grid(), load); };
  struct {
    const char* script;
    const char* at;  // the load's place
  } cases[] = {
      {"", "(100.00, 60.00, 5.00)"},
      {"engine.SetWorldPosition('o~cart~k', (260, 60, 5))", "(300.00, 60.00, 5.00)"},
      {"engine.SetPos('o~cart~k', (60, 260, 0))", "(100.00, 260.00, 5.00)"},
      {"engine.RotateAngle('o~cart~k', 90)", "(60.03, 300.00, 5.00)"},
      {"engine.SetEqual('o~cart~k', 'o~spot~c')", "(300.00, 260.00, 5.00)"},
      {"engine.SetPos('o~cart~k', (5000, 60, 0), 1)", "(300.00, 260.00, 5.00)"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.script);
    RunScript(t.script);
    EXPECT_EQ(Str(load->GetWorldPosition()), t.at);
    const auto held = CellsHeldBy(grid(), load);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held, fresh());
  }
}

// A crate whose user box stands on the ground (z 0 to 100 over its
// origin): placing it over a cell another object holds fails, and once
// placed the grid's user-box cells under it name it.
TEST_F(ObjectManagerTest, PlacingHonoursAUserBoxStandingOnTheGround) {
  MakeGrid();
  Frame* other = AddFrame("o~rock~other", {0, 0, 0});
  const int32_t heldX = grid()->WorldToCellX(130), heldY = grid()->WorldToCellY(130);
  grid()->Cell(heldX, heldY).occupants[0] = other;
  Frame* crate = AddFrame("o~crate~c", {0, 0, 0}, nullptr, true);
  crate->SetUserBoundBox(-30, -30, 0, 30, 30, 100);
  crate->ComputeWorldMatrix(nullptr, true);

  EXPECT_FALSE(om()->SetPos("o~crate~c", 130, 130, 5, 0, 1));
  EXPECT_EQ(grid()->CellValue(heldX, heldY), nullptr);
  // Beside it, the held cell's centre lies outside the box but inside it
  // once widened by a cell.
  const float heldCentre = (heldX + 0.5f) * grid()->CellSize() + grid()->OriginX();
  EXPECT_FALSE(om()->SetPos("o~crate~c", heldCentre + 40, 130, 5, 0, 1));

  ASSERT_TRUE(om()->SetPos("o~crate~c", 290, 290, 5, 0, 1));
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(290.00, 290.00, 5.00)");
  const int32_t x = grid()->WorldToCellX(290), y = grid()->WorldToCellY(290);
  EXPECT_EQ(grid()->CellValue(x, y), crate);
  EXPECT_EQ(grid()->CellValue(heldX, heldY), nullptr);
}

TEST_F(ObjectManagerTest, PositionsOrientationsAndBoundsThroughTheScript) {
  Frame* crate = AddFrame("o~crate~c", {10, 20, 30});
  AddFrame("o~crate~handle", {1, 0, 0}, crate);
  AddFrame("camera", {1, 1, 1});  // a frame does not hide the camera
  auto* camera = new Camera();
  scene()->AddCamera(camera, true);
  camera->SetWorldPosition({7, 8, 9});

  EXPECT_EQ(EvalScript("engine.GetPos('o~crate~c')"), "(10.0, 20.0, 30.0)");
  EXPECT_EQ(EvalScript("engine.GetPos('o~crate~c', 'o~crate~handle')"), "(11.0, 20.0, 30.0)");
  EXPECT_EQ(EvalScript("engine.GetPos('nobody')"), "None");
  EXPECT_EQ(EvalScript("engine.GetPos('cAmErA')"), "(7.0, 8.0, 9.0)");
  RunScript("engine.SetWorldPosition('CAMERA', (1, 2, 3))");
  EXPECT_EQ(EvalScript("engine.GetPos('Camera')"), "(1.0, 2.0, 3.0)");
  EXPECT_EQ(EvalScript("engine.GetDistance('o~crate~c', (10, 20, 35))"), "5.0");
  EXPECT_EQ(EvalScript("engine.GetDistance('o~crate~c', 'nobody')"), "None");

  // A child placed in world coordinates under a moved parent.
  RunScript("engine.SetWorldPosition('o~crate~handle', (0, 0, 0))");
  EXPECT_EQ(EvalScript("engine.GetPos('o~crate~handle')"), "(0.0, 0.0, 0.0)");

  // A quarter turn: the program's factor turns a little less than pi/2.
  RunScript("engine.RotateAngle('o~crate~c', 90)");
  EXPECT_FLOAT_EQ(crate->local(0, 1), std::sin(90.0f * 0.017444444f));
  EXPECT_EQ(EvalScript("tuple(round(v, 2) for v in engine.GetBasis('o~crate~c', 4))"), "(1.0, -0.0, -0.0)");
  EXPECT_EQ(EvalScript("tuple(round(v, 2) for v in engine.GetBasis('o~crate~c', 0))"), "(0.0, 1.0, 0.0)");
  EXPECT_EQ(EvalScript("engine.GetBasis('nobody', 0)"), "None");
  RunScript("engine.SetOrientation('o~crate~c', (0, 0, 0, 1))");
  EXPECT_EQ(EvalScript("engine.GetOrientation('o~crate~c')"), "(0.0, 0.0, 0.0, 1.0)");
  EXPECT_EQ(EvalScript("engine.GetOrientation('nobody')"), "(0.0, 0.0, 0.0, 0.0)");
  EXPECT_EQ(EvalScript("engine.GetPos('o~crate~c')"), "(10.0, 20.0, 30.0)");

  // SetEqual: the target (first) takes the source's (second) world matrix.
  Frame* copy = AddFrame("o~crate~copy", {0, 0, 0});
  RunScript("engine.SetEqual('o~crate~copy', 'o~crate~c', 'o~crate~handle')");
  EXPECT_EQ(Str(copy->GetWorldPosition()), "(0.00, 0.00, 0.00)");
  RunScript("engine.SetEqual('o~crate~copy', 'o~crate~c')");
  EXPECT_EQ(Str(copy->GetWorldPosition()), "(10.00, 20.00, 30.00)");
  EXPECT_EQ(Str(crate->GetWorldPosition()), "(10.00, 20.00, 30.00)");

  RunScript("engine.SetScale('o~crate~copy', 2)");
  EXPECT_FLOAT_EQ(copy->local(0, 0), 2.0f);
  RunScript("engine.SetOpacity('o~crate~copy', 0.25)");
  EXPECT_FLOAT_EQ(copy->opacity, 0.25f);
  RunScript("engine.SetVisible('o~crate~c', 0, 'o~crate~handle')");
  EXPECT_FALSE(crate->IsHidden());
  EXPECT_TRUE(crate->GetFirstChild()->IsHidden());
  RunScript("engine.SetVisible('o~crate~c', 0)");
  EXPECT_TRUE(crate->IsHidden());
  RunScript("engine.SetActive('o~crate~c', 0)");
  EXPECT_FALSE(crate->IsActive());
  EXPECT_FALSE(crate->GetFirstChild()->IsActive());
  RunScript("engine.SetActive('o~crate~c', 1, '', 0)");
  EXPECT_TRUE(crate->IsActive());
  EXPECT_FALSE(crate->GetFirstChild()->IsActive());

  // Bounds: the model's, the user box, the path grid by its exact name only.
  Frame* floor = AddFrame("o~floor~f", {100, 0, 0}, nullptr, true);
  EXPECT_EQ(EvalScript("engine.GetBoundBox('o~floor~f')"), "((90.0, -10.0, 0.0), (110.0, 10.0, 0.0))");
  EXPECT_EQ(EvalScript("engine.GetBoundBox('o~crate~c')"), "None");
  RunScript("engine.SetUserBoundBox('o~floor~f', (-1, -2, -3), (1, 2, 3))");
  EXPECT_TRUE(floor->HasUserBox());
  MakeGrid();
  EXPECT_EQ(EvalScript("engine.GetBoundBox('PathGrid')"), "((-20.0, -20.0, 0.0), (380.0, 380.0, 0.0))");
  EXPECT_EQ(EvalScript("engine.GetBoundBox('pathgrid')"), "None");
}

// What each command does to an object's matrix and what the queries read
// from it: SetScale multiplies, RotateAngle and SetOrientation replace the
// rotation and set the scale back to 1, quaternions turn the engine's way,
// GetOrientation is relative to the parent, GetBasis carries the scale,
// SetEqual copies the whole matrix, and GetBoundBox is the own model's box.
// Every case starts from the crate at (10, 20, 30), unturned, at scale 1.
TEST_F(ObjectManagerTest, ScaleTurnsAndBoxesThroughTheScript) {
  Frame* crate = AddFrame("o~crate~c", {10, 20, 30}, nullptr, true);
  Frame* handle = AddFrame("o~crate~handle", {1, 0, 0}, crate, true);
  Frame* copy = AddFrame("o~crate~copy", {0, 0, 0});
  RunScript("c, h = 'o~crate~c', 'o~crate~handle'\n"
            "basis = lambda name, i: tuple(round(v, 2) + 0.0 for v in engine.GetBasis(name, i))");
  struct Case {
    const char* what;
    const char* script;
    const char* expression;
    const char* expected;
  } cases[] = {
      {"SetScale twice multiplies", "engine.SetScale(c, 2)\nengine.SetScale(c, 2)", "basis(c, 0)",
       "(4.0, 0.0, 0.0)"},
      {"0.5 after 2 gives the size back", "engine.SetScale(c, 2)\nengine.SetScale(c, 0.5)", "basis(c, 2)",
       "(0.0, 0.0, 1.0)"},
      {"the frames below grow with it", "engine.SetScale(c, 2)", "engine.GetPos(h)", "(12.0, 20.0, 30.0)"},
      {"GetBasis carries the scale", "engine.SetScale(c, 2)", "basis(c, 1)", "(0.0, 2.0, 0.0)"},
      {"RotateAngle turns counterclockwise at scale 1", "engine.SetScale(c, 3)\nengine.RotateAngle(c, 90)",
       "basis(c, 0)", "(0.0, 1.0, 0.0)"},
      {"RotateAngle keeps the position", "engine.RotateAngle(c, 90)", "engine.GetPos(c)", "(10.0, 20.0, 30.0)"},
      {"RotateAngle's quaternion has a negative z", "engine.RotateAngle(c, 90)",
       "tuple(round(v, 2) for v in engine.GetOrientation(c))", "(0.0, 0.0, -0.71, 0.71)"},
      {"a positive z quaternion turns clockwise", "engine.SetOrientation(c, (0, 0, 0.70710678, 0.70710678))",
       "basis(c, 0)", "(0.0, -1.0, 0.0)"},
      {"SetOrientation keeps the position", "engine.SetOrientation(c, (0, 0, 0.70710678, 0.70710678))",
       "engine.GetPos(c)", "(10.0, 20.0, 30.0)"},
      {"the default quaternion is no turn, at scale 1",
       "engine.SetScale(c, 3)\nengine.RotateAngle(c, 90)\nengine.SetOrientation(c)", "(basis(c, 0), basis(c, 1))",
       "((1.0, 0.0, 0.0), (0.0, 1.0, 0.0))"},
      {"GetOrientation is relative to the parent", "engine.RotateAngle(c, 90)", "engine.GetOrientation(h)",
       "(0.0, 0.0, 0.0, 1.0)"},
      {"a scaled object's quaternion is no unit one", "engine.SetScale(c, 2)",
       "round(sum(v * v for v in engine.GetOrientation(c)), 2)", "1.75"},
      {"SetEqual copies the scale too", "engine.SetScale(c, 2)\nengine.SetEqual('o~crate~copy', c)",
       "basis('o~crate~copy', 0)", "(2.0, 0.0, 0.0)"},
      {"GetBoundBox is the own model's box", "", "engine.GetBoundBox(c)", "((0.0, 10.0, 30.0), (20.0, 30.0, 30.0))"},
      {"a user box leaves it so", "engine.SetUserBoundBox(c, (-50, -50, -50), (50, 50, 50))", "engine.GetBoundBox(c)",
       "((0.0, 10.0, 30.0), (20.0, 30.0, 30.0))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crate->SetTransformParts({10, 20, 30}, Quaternion{0, 0, 0, 1}, {1, 1, 1});
    handle->SetTransformParts({1, 0, 0}, Quaternion{0, 0, 0, 1}, {1, 1, 1});
    copy->SetTransformParts({0, 0, 0}, Quaternion{0, 0, 0, 1}, {1, 1, 1});
    crate->ComputeWorldMatrix(nullptr, true);
    RunScript(c.script);
    EXPECT_EQ(EvalScript(c.expression), c.expected);
  }
  // The debug drawing of the boxes shows the user box.
  renderer_->ClearCalls();
  scene()->GetRoot()->DrawDebugGeometry();
  EXPECT_EQ(renderer_->CallsOf("DrawWireBox"), (std::vector<std::string>{"DrawWireBox(-50,-50,-50,50,50,50,1,0,1)"}));
  // The opacity is the object's own mesh's: the frames below keep theirs.
  RunScript("engine.SetOpacity(c, 0.5)");
  EXPECT_FLOAT_EQ(crate->opacity, 0.5f);
  EXPECT_FLOAT_EQ(handle->opacity, 0.0f);
}

TEST_F(ObjectManagerTest, PhysicsCommandsReachTheBody) {
  InstallModelServices();
  GetPhysicsWorld()->Reset();
  Frame* stone = AddFrame("o~stone~s", {0, 0, 100});
  stone->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  auto* body = new PhysicsObject(10.0f);
  GetPhysicsWorld()->Activate(stone, body);
  world_->AddObject(body);

  RunScript("engine.SetPActive('o~stone~s', 0)");
  EXPECT_TRUE(GetPhysicsWorld()->IsParked(body));
  RunScript("engine.SetPActive('o~stone~s')");
  EXPECT_FALSE(GetPhysicsWorld()->IsParked(body));
  // Switched off while awake and on again, the body is at rest.
  RunScript("engine.SetDActive('o~stone~s', 1)\nengine.SetPActive('o~stone~s', 0)\nengine.SetPActive('o~stone~s', 1)");
  EXPECT_FALSE(GetPhysicsWorld()->IsAwake(body));
  EXPECT_TRUE(GetPhysicsWorld()->IsResting(body));
  RunScript("engine.SetDActive('o~stone~s', 1)");
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(body));
  RunScript("engine.SetDActive('o~stone~s', 0)");
  EXPECT_FALSE(GetPhysicsWorld()->IsAwake(body));
  RunScript("engine.ThrowObject('o~stone~s', (1000, 0, 100))");
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(body));
  EXPECT_NEAR(body->LinearVelocity().x, 1000.0f, 1.0f);  // the default speed
  // The tuple is the point the body is thrown at: it starts toward it at
  // `speed` across, with the upward part that gravity (981 units/s/s) takes
  // back over the flight of distance / speed seconds.
  const struct {
    const char* args;
    Vec3 velocity;
  } throws[] = {
      {"(500, 0, 100)", {1000, 0, 245.25f}},           // 0.5 s
      {"(-1000, 0, 100), 500", {-500, 0, 981}},        // behind it, 2 s
      {"(0, 0, 1100), 500", {0, 0, 500 + 981}},        // straight up, 2 s
      {"(0, 300, 500), 500", {0, 300, 400 + 490.5f}},  // 1 s
  };
  for (const auto& t : throws) {
    stone->SetPosition(0, 0, 100);
    stone->ComputeWorldMatrix(nullptr, true);
    RunScript(std::string("engine.ThrowObject('o~stone~s', ") + t.args + ")");
    EXPECT_NEAR(body->LinearVelocity().x, t.velocity.x, 0.5f) << t.args;
    EXPECT_NEAR(body->LinearVelocity().y, t.velocity.y, 0.5f) << t.args;
    EXPECT_NEAR(body->LinearVelocity().z, t.velocity.z, 0.5f) << t.args;
  }
  // Objects without a body, and unknown names, change nothing.
  AddFrame("o~plain~p", {0, 0, 0});
  RunScript("engine.ThrowObject('o~plain~p', (1, 0, 0))\nengine.SetDActive('nobody')");
  GetPhysicsWorld()->Reset();
}

TEST_F(ObjectManagerTest, ShotsAndExplosionsUseOnlyFreePooledObjects) {
  AddFrame("o~floor~f", {0, 0, 0}, nullptr, true);
  auto pooled = [&](EffectPool& pool, const char* name, bool frameActive) {
    Frame* frame = AddFrame(name, {0, 0, -500});
    frame->SetActive(frameActive);
    auto* object = new Dummy(frame);
    object->SetActive(false);
    EXPECT_GE(pool.Add(object), 0);
    return object;
  };
  Dummy* impact = pooled(om()->ImpactPool(), "o~impact~0", false);
  Dummy* marker = pooled(om()->HitMarkerPool(), "o~marker~0", false);

  // No hit: nothing moves.
  EXPECT_FALSE(om()->Shot({50, 50, 100}, {0, 0, -1}, 200));
  EXPECT_FALSE(marker->IsActive());
  RunScript("engine.Shot((0, 0, 100), (0, 0, -1), 200, 0)");
  EXPECT_TRUE(impact->GetFrame()->IsActive());
  EXPECT_EQ(Str(impact->GetFrame()->GetWorldPosition()), "(0.00, 0.00, 0.00)");
  EXPECT_TRUE(marker->IsActive());

  Dummy* a0 = pooled(om()->ExplosionPoolA(), "o~blast~a0", false);
  Dummy* b0 = pooled(om()->ExplosionPoolB(), "o~blast~b0", false);
  Dummy* a1 = pooled(om()->ExplosionPoolA(), "o~blast~a1", false);
  Dummy* b1 = pooled(om()->ExplosionPoolB(), "o~blast~b1", false);
  RunScript("engine.Explosion((1, 2, 3), 0, 0)");
  EXPECT_TRUE(a0->GetFrame()->IsActive() && b0->GetFrame()->IsActive());
  EXPECT_FALSE(a1->GetFrame()->IsActive() || b1->GetFrame()->IsActive());
  RunScript("engine.Explosion((1, 2, 3), 0, 0)");
  EXPECT_TRUE(a1->GetFrame()->IsActive() && b1->GetFrame()->IsActive());
  EXPECT_FALSE(om()->Explosion({0, 0, 0}));  // none free

  om()->UpdateAll();
  EXPECT_EQ(impact->updates + marker->updates + a0->updates + b1->updates, 4);
  // A pooled object whose frame goes (a level change) forgets it.
  delete b0->GetFrame();
  EXPECT_EQ(b0->GetFrame(), nullptr);
  om()->UpdateAll();
  EXPECT_FALSE(om()->Explosion({0, 0, 0}));
  // Pools never grow.
  for (int i = 1; i < ObjectManager::kImpactCapacity; ++i) om()->ImpactPool().Add(new Dummy(nullptr));
  auto* extra = new Dummy(nullptr);
  EXPECT_EQ(om()->ImpactPool().Add(extra), -1);
  delete extra;
}

// AssignTexture gives the frame and everything below it the picture's render
// state as their drawing group (the renderer draws every subset of their
// meshes with it); an actioner's picture goes to its first child; frames that
// share the model elsewhere keep their own materials; a picture that does not
// load changes nothing.
TEST_F(ObjectManagerTest, AssignTextureGroupsTheFrameAndWhatIsBelowIt) {
  std::filesystem::create_directories(dir_ / "Images");
  Frame* crate = AddFrame("o~crate~c1", {0, 0, 0}, nullptr, true);
  Frame* lid = AddFrame("lid", {0, 0, 10}, crate, true);
  Frame* handle = AddFrame("handle", {0, 0, 12}, lid);
  Frame* other = AddFrame("o~crate~c2", {100, 0, 0});
  other->SetModel(crate->GetModel());  // the same model
  Frame* walker = AddFrame("o~actioner~w", {0, 100, 0}, nullptr, true);
  Frame* body = AddFrame("body", {0, 100, 0}, walker, true);
  Frame* all[] = {crate, lid, handle, other, walker, body};
  auto kinds = [&]() {
    std::vector<int32_t> out;
    for (Frame* f : all) out.push_back(f->GetKind());
    return out;
  };
  auto stateOf = [&](const char* file) {
    for (int32_t i = 0; i < scene()->RenderStateCount(); ++i) {
      const RenderStateRecord* rs = scene()->GetRenderState(i);
      const TextureRecord* t = rs ? scene()->GetTexture(rs->textures[0]) : nullptr;
      if (t && t->fileName.find(file) != std::string::npos) return i;
    }
    return -1;
  };
  const std::vector<int32_t> none(6, -1);
  ASSERT_EQ(kinds(), none);

  renderer_->failTextures = true;
  RunScript("engine.AssignTexture('o~crate~c1', '', 'gone.png')");
  EXPECT_EQ(kinds(), none);
  renderer_->failTextures = false;

  RunScript("engine.AssignTexture('o~crate~c1', '', 'grain.png')");
  const int32_t grain = stateOf("grain.png");
  ASSERT_GE(grain, 0);
  EXPECT_EQ(kinds(), (std::vector<int32_t>{grain, grain, grain, -1, -1, -1}));
  // The same picture again finds the same render state; a child alone.
  const int32_t states = scene()->RenderStateCount();
  RunScript("engine.AssignTexture('o~crate~c2', '', 'grain.png')");
  EXPECT_EQ(scene()->RenderStateCount(), states);
  RunScript("engine.AssignTexture('o~crate~c1', 'lid', 'moss.png')");
  const int32_t moss = stateOf("moss.png");
  ASSERT_GE(moss, 0);
  EXPECT_NE(moss, grain);
  EXPECT_EQ(kinds(), (std::vector<int32_t>{grain, moss, moss, grain, -1, -1}));
  RunScript("engine.AssignTexture('o~actioner~w', '', 'moss.png')");
  EXPECT_EQ(kinds(), (std::vector<int32_t>{grain, moss, moss, grain, -1, moss}));
  // A frame without a model of its own (a group) takes no picture, nor do
  // the frames below it.
  Frame* group = AddFrame("o~shelf~g", {0, 200, 0});
  Frame* board = AddFrame("board", {0, 200, 0}, group, true);
  RunScript("engine.AssignTexture('o~shelf~g', '', 'grain.png')");
  EXPECT_EQ(group->GetKind(), -1);
  EXPECT_EQ(board->GetKind(), -1);
}

TEST_F(ObjectManagerTest, MessagesTexturesAndLightsByName) {
  struct Listener : Dummy {
    using Dummy::Dummy;
    void ReceiveMessage(const char* m, const char* arg) override { got = std::string(m) + "/" + arg; }
    std::string got;
  };
  Frame* frame = AddFrame("o~radio~r", {0, 0, 0}, nullptr, true);
  auto* listener = new Listener(frame);
  listener->SetName("radio");
  world_->AddObject(listener);
  RunScript("engine.SendMessage('radio', 'play', 'loud')\nengine.SendMessage('nobody', 'a', 'b')");
  EXPECT_EQ(listener->got, "play/loud");

  // A texture the renderer loads becomes the drawing group of the frame.
  std::filesystem::create_directories(dir_ / "Images");
  RunScript("engine.AssignTexture('o~radio~r', '', 'grain.png')");
  const int32_t state = frame->GetKind();
  if (scene()->TextureCount() > 0) {
    ASSERT_GE(state, 0);
    EXPECT_EQ(scene()->GetTexture(scene()->GetRenderState(state)->textures[0])->fileName.find("grain.png") !=
                  std::string::npos,
              true);
  }

  // Integers name interface controls (below the root, whose id is 0).
  RunScript("panel = engine.GUICreatePanel(-1, (0, 0), (10, 10), 'p.dds', (0, 0, 1, 1))");
  EXPECT_EQ(EvalScript("engine.Pickable(panel)"), "1");
  EXPECT_EQ(EvalScript("engine.Pickable(panel, 0)"), "None");
  EXPECT_EQ(EvalScript("engine.Pickable(panel)"), "0");
  EXPECT_EQ(EvalScript("(engine.Pickable(0), engine.Pickable('o~radio~r'), engine.Pickable('o~radio~r', 1))"),
            "(0, 0, None)");
  // Only an integer names a control: None, a float (even one that would
  // truncate to the panel's id) and a string give 0 when asked, else None,
  // and change nothing.
  RunScript("engine.Pickable(panel, 1)");
  EXPECT_EQ(EvalScript("[engine.Pickable(x) for x in (None, panel + 0.5, 'x', 2**40)]"), "[0, 0, 0, 0]");
  EXPECT_EQ(EvalScript("[engine.Pickable(x, 0) for x in (None, panel + 0.5, 'x', 2**40)]"),
            "[None, None, None, None]");
  EXPECT_EQ(EvalScript("engine.Pickable(panel)"), "1");
  GUIElement* panel = GetGUIManager()->Find(std::stoi(EvalScript("panel")));
  ASSERT_NE(panel, nullptr);
  RunScript("engine.SetVisible(panel, 0)");
  EXPECT_FALSE(panel->IsActive());
  RunScript("engine.SetVisible(panel, 1)");
  EXPECT_TRUE(panel->IsActive());
  RunScript("engine.DeleteObject(panel)");
  EXPECT_TRUE(panel->deleted);
  EXPECT_FALSE(panel->IsActive());
  // Neither a text nor a number: TypeError; a number no control has: nothing.
  EXPECT_EQ(EvalScript("engine.DeleteObject(None)").rfind("<error: TypeError", 0), 0u);
  EXPECT_EQ(EvalScript("engine.DeleteObject(panel + 1000)"), "None");
  // The root is no control of the scripts.
  GetGUIManager()->Root()->SetActiveTree(true, false, false);
  RunScript("engine.SetVisible(0, 0)");
  EXPECT_TRUE(GetGUIManager()->Root()->IsActive());

  LightRec lamp;
  lamp.SetName("lamp");
  scene()->AddLight(lamp);
  RunScript("engine.SetLightPos('lamp', (4, 5, 6))");
  EXPECT_EQ(Str(scene()->FindLight("lamp")->position), "(4.00, 5.00, 6.00)");
}

// Pickable decides only whether Pick answers "GUI" over the control: a
// button that is not pickable still gets its mouse events and activates.
TEST_F(ObjectManagerTest, PickableOnlyHidesTheControlFromPick) {
  RecordingScriptSink sink;
  const std::string rects = "(0, 0, 10, 10), (0, 0, 10, 10), (0, 0, 10, 10)";
  const std::string button = EvalScript("engine.GUICreateButton(-1, (100, 100), (20, 20), 'p.dds', " + rects + ")");
  RunScript("engine.SetVisible(" + button + ", 1)");
  InputState& input = GetInputState();
  input.mouseX = input.mouseY = 110;
  for (const char* pickable : {"1", "0"}) {
    SCOPED_TRACE(pickable);
    RunScript("engine.Pickable(" + button + ", " + pickable + ")");
    EXPECT_EQ(EvalScript("engine.Pick(500, 500)"), pickable[0] == '1' ? "'GUI'" : "None");
    sink.Clear();
    for (int left : {1, 0}) {
      input.leftButton = static_cast<uint8_t>(left);
      GetGUIManager()->ProcessInput();
    }
    EXPECT_EQ(sink.Count("Activate"), 1);
  }
  input = InputState{};
}

// SendMessage reaches the player object of the level by its name (case
// ignored): "CaptureObject" makes the named object the player's.
TEST_F(ObjectManagerTest, ThePlayerTakesTheObjectItIsSent) {
  Frame* crate = AddFrame("o~crate~c", {0, 0, 0}, nullptr, true);
  auto* player = new Player();
  world_->AddObject(player);
  RunScript("engine.SendMessage('PLAYER', 'NoMap', 'o~crate~c')");
  EXPECT_EQ(player->captured(), nullptr);
  RunScript("engine.SendMessage('Player', 'CaptureObject', 'o~crate~c')");
  EXPECT_EQ(player->captured(), crate);
}

// A walking character "x~actioner~bob" at (60, 60) on the grid, its model
// "bob_model" with an animated part "arm" (a 4-frame track), one action of
// that part, and an animated object "x~animation~fan".
class ActorCommandsTest : public ObjectManagerTest {
 protected:
  void SetUp() override {
    ObjectManagerTest::SetUp();
    // After the interpreter has started: events then go to the sink.
    sink_ = std::make_unique<RecordingScriptSink>();
    anim::SetFrameTimeForTest(&frameTime_);
    MakeGrid();
    for (const char* name : {"arm", "blade"}) {
      auto* track = new KeyTrack();
      track->name = name;
      track->frameCount = 4;
      track->positions.assign(4, Vec3{});
      scene()->RegisterTrack(track);
    }
    bob_ = AddFrame("x~actioner~bob", {60, 60, 5});
    Frame* model = AddFrame("bob_model", {0, 0, 0}, bob_);
    AddFrame("arm", {0, 0, 0}, model);
    actioner_ = new Actioner();
    actioner_->Attach(bob_);
    world_->AddObject(actioner_);
    ASSERT_EQ(actioner_->AddAction({"arm"}, {false}), 0);
    fan_ = AddFrame("x~animation~fan", {0, 0, 0});
    AddFrame("blade", {0, 0, 0}, fan_);
    fanAnimation_ = new Animation();
    fanAnimation_->AttachToModel(fan_, false);
    world_->AddObject(fanAnimation_);
  }
  void TearDown() override {
    anim::SetFrameTimeForTest(nullptr);
    sink_.reset();
    ObjectManagerTest::TearDown();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world_->Update(0.0f);
  }
  // The events sent so far, as "event@target" in order.
  std::string EventsSent() const {
    std::string events;
    for (const RecordedEvent& e : sink_->events) events += (events.empty() ? "" : " ") + e.event + "@" + e.target;
    return events;
  }

  float frameTime_ = 0.05f;
  std::unique_ptr<RecordingScriptSink> sink_;
  Frame* bob_ = nullptr;
  Actioner* actioner_ = nullptr;
  Frame* fan_ = nullptr;
  Animation* fanAnimation_ = nullptr;
};

TEST_F(ActorCommandsTest, MoveToAnswersBeforeReturningThenWalksToTheArrival) {
  // The outcome arrives inside the call, after the walk's first segment,
  // before the script goes on.
  EXPECT_EQ(EvalScript("engine.MoveTo('x~actioner~bob', (300, 60, 0), 'Arrived', 200)"), "1");
  EXPECT_EQ(sink_->Names(), (std::vector<std::string>{"StartSegment", "MoveSuccess"}));
  EXPECT_EQ(sink_->events[1].target, "x~actioner~bob");
  EXPECT_TRUE(sink_->events[1].args.empty());
  for (int i = 0; i < 200 && sink_->Count("Arrived") == 0; ++i) Frames(1);
  const std::vector<std::string> names = sink_->Names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.back(), "Arrived");
  EXPECT_EQ(sink_->Count("MoveSuccess"), 1);
  EXPECT_EQ(EvalScript("tuple(round(v) for v in engine.GetPos('x~actioner~bob'))"), "(300, 60, 5)");
  // Arrived: nothing left to walk (the last step's overshoot is not owed).
  EXPECT_EQ(EvalScript("engine.GetPathLength('x~actioner~bob')"), "0.0");

  // An empty event keeps the arrival event; an unreachable goal is refused.
  sink_->Clear();
  EXPECT_EQ(EvalScript("engine.MoveTo('x~actioner~bob', (2000, 60, 0), '', 200)"), "0");
  EXPECT_EQ(sink_->Names(), (std::vector<std::string>{"MoveError"}));
  EXPECT_STREQ(actioner_->GetUserString(0), "Arrived");

  // Only walking characters move: an animated object answers 0 and hears nothing.
  sink_->Clear();
  EXPECT_FALSE(om()->MoveTo("x~animation~fan", "Arrived", {100, 100, 0}, 100, true, 0));
  EXPECT_EQ(EvalScript("engine.MoveTo('x~animation~fan', (100, 100, 0), '', 100)"), "0");
  EXPECT_TRUE(sink_->events.empty());

  RunScript("engine.SetMoveSpeed('x~actioner~bob', 321)");
  EXPECT_FLOAT_EQ(actioner_->speed(), 321.0f);
}

TEST_F(ActorCommandsTest, TurnsPlacesAndStops) {
  // Speed 0 turns at once with no event; the default speed sends EndCommand.
  EXPECT_EQ(EvalScript("engine.Rotate('x~actioner~bob', (60, 200, 0), 0)"), "0");
  EXPECT_EQ(EvalScript("engine.Rotate('x~actioner~bob', (200, 60, 0))"), "1");
  EXPECT_STREQ(actioner_->GetUserString(1), "EndCommand");
  Frames(60);
  EXPECT_EQ(sink_->Count("EndCommand"), 1);
  EXPECT_EQ(EvalScript("engine.RotateDir('nobody', (1, 0, 0))"), "1");

  // SetPos on a walking character places it on the grid's ground.
  RunScript("engine.SetPos('x~actioner~bob', (140, 140, 99))");
  EXPECT_EQ(Str(bob_->GetWorldPosition()), "(140.00, 140.00, 5.00)");

  ASSERT_TRUE(om()->MoveTo("x~actioner~bob", "Arrived", {300, 140, 0}, 100, true, 0));
  RunScript("engine.StopCommand('x~actioner~bob')");
  EXPECT_EQ(actioner_->state(), 0u);
}

// Where the events of turns and walks go, one call after the other: turn
// and arrival events to the character's full name however the call spelled
// it, "MoveSuccess" to the name as the call wrote it; an empty event keeps
// the last one (or "FinishRotate" for a turn) until StopCommand forgets them;
// a speed below 0 other than -1 turns at once without an event, though the
// call answers 1.
TEST_F(ActorCommandsTest, TurnAndWalkEventsGoToTheNamesTheReferenceGives) {
  struct Step {
    const char* call;
    const char* result;
    const char* events;  // "event@target" in order, after the character is still
  } steps[] = {
      {"engine.Rotate('x~actioner~bob', (200, 60, 0), 90, '')", "0", "FinishRotate@x~actioner~bob"},
      {"engine.Rotate('X~ACTIONER~BOB', (60, 200, 0), 90, 'Faced')", "1", "Faced@x~actioner~bob"},
      {"engine.Rotate('x~actioner~bob', (200, 60, 0), 90, '')", "0", "Faced@x~actioner~bob"},
      {"engine.RotateDir('x~actioner~bob', (0, 1, 0), -5)", "1", ""},
      {"engine.MoveTo('X~ACTIONER~BOB', (300, 60, 0), 'Arrived', 200)", "1",
       "StartSegment@x~actioner~bob MoveSuccess@X~ACTIONER~BOB Arrived@x~actioner~bob"},
      {"engine.MoveTo('x~actioner~bob', (60, 60, 0), '', 150)", "0",
       "StartSegment@x~actioner~bob MoveSuccess@x~actioner~bob Arrived@x~actioner~bob"},
      {"engine.StopCommand('x~actioner~bob')", "None", ""},
      {"engine.MoveTo('x~actioner~bob', (300, 60, 0), '', 200)", "0",
       "StartSegment@x~actioner~bob MoveSuccess@x~actioner~bob"},
      {"(engine.MoveTo('x~actioner~bob', (60, 60, 0), 'Back', 200), "
       "engine.Rotate('x~actioner~bob', (60, 400, 0), 90, 'Faced'), engine.StopCommand('x~actioner~bob'))",
       "(1, 1, None)", "StartSegment@x~actioner~bob MoveSuccess@x~actioner~bob"},  // stopped: no event
      {"engine.Rotate('x~actioner~bob', (60, 200, 0), 90, '')", "0", "FinishRotate@x~actioner~bob"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    sink_->Clear();
    EXPECT_EQ(EvalScript(step.call), step.result);
    for (int i = 0; i < 400 && actioner_->state() != 0; ++i) Frames(1);
    ASSERT_EQ(actioner_->state(), 0u);
    EXPECT_EQ(EventsSent(), step.events);
  }
  // The turn of speed -5 was made at once: the character faces +y.
  RunScript("engine.StopCommand('x~actioner~bob')\nengine.RotateDir('x~actioner~bob', (0, 1, 0), -5)");
  EXPECT_EQ(EvalScript("tuple(round(v, 2) + 0.0 for v in engine.GetBasis('x~actioner~bob', 4))"), "(0.0, 1.0, 0.0)");
  // MoveTo's speed stays the walking speed.
  EXPECT_FLOAT_EQ(actioner_->speed(), 200.0f);
}

// SetPos on a walking character: its z chooses between the two grounds of
// a cell that has two; a face point turns it also when the place is refused;
// other objects do not turn.
TEST_F(ActorCommandsTest, PlacingAndFacingAWalkingCharacter) {
  PathCell& bridge = grid()->Cell(grid()->WorldToCellX(140), grid()->WorldToCellY(140));
  bridge.layers = 2;
  bridge.height[1] = 300.0f;
  grid()->Cell(grid()->WorldToCellX(300), grid()->WorldToCellY(300)).layers = 0;
  const auto facing = [&] {
    return EvalScript("tuple(round(v, 2) + 0.0 for v in engine.GetBasis('x~actioner~bob', 4))");
  };
  struct Case {
    const char* call;
    const char* at;
    const char* facing;
  } cases[] = {
      {"engine.SetPos('x~actioner~bob', (140, 140, 0), (140, 400, 0))", "(140.00, 140.00, 5.00)", "(0.0, 1.0, 0.0)"},
      {"engine.SetPos('x~actioner~bob', (140, 140, 290), (400, 140, 0))", "(140.00, 140.00, 300.00)",
       "(1.0, 0.0, 0.0)"},
      {"engine.SetPos('x~actioner~bob', (300, 300, 0), (140, -400, 0))", "(140.00, 140.00, 300.00)",
       "(0.0, -1.0, 0.0)"},  // no ground there: refused, but turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(EvalScript(c.call), "0");
    EXPECT_EQ(Str(bob_->GetWorldPosition()), c.at);
    EXPECT_EQ(facing(), c.facing);
  }
  const Matrix4 fan = fan_->local;
  RunScript("engine.Rotate('x~animation~fan', (0, 100, 0), 0)");
  EXPECT_EQ(std::memcmp(fan.m, fan_->local.m, sizeof fan.m), 0);
}

// A level's camera frame plays its track when a script starts it, and the
// camera that follows the frame goes with it; a camera frame without a
// track has nothing to play.
TEST_F(ActorCommandsTest, StartAnimPlaysACameraFramesTrack) {
  auto* track = new KeyTrack();
  track->name = "x~camera~intro";
  track->frameCount = 4;
  track->positions = {{0, 0, 50}, {10, 0, 50}, {20, 0, 50}, {30, 0, 50}};
  scene()->RegisterTrack(track);
  Frame* frame = AddFrame("x~camera~intro", {0, 0, 50});
  auto* camera = new Camera(1);
  camera->SetName("x~camera~intro");
  camera->SetTarget(frame);
  scene()->AddCamera(camera, false);
  const int32_t objects = world_->Count();

  EXPECT_EQ(EvalScript("engine.StartAnim('x~camera~intro', (0, 3), 0, 'CameraDone', 20)"), "1");
  ASSERT_NE(frame->GetController(), nullptr);
  ASSERT_EQ(frame->GetController()->GetKind(), kKindAnimation);
  auto* animation = static_cast<Animation*>(frame->GetController());
  EXPECT_STREQ(animation->GetUserString(0), "CameraDone");
  EXPECT_FLOAT_EQ(animation->speed, 20.0f);
  EXPECT_EQ(world_->Count(), objects + 1);
  for (int i = 0; i < 100 && sink_->Count("CameraDone") == 0; ++i) Frames(1);
  EXPECT_EQ(sink_->Count("CameraDone"), 1);
  frame->ComputeWorldMatrix(nullptr, true);
  EXPECT_NEAR(frame->GetWorldPosition().x, 30.0f, 1e-3f);
  camera->Update(0.0f);
  EXPECT_NEAR(camera->GetPosition().x, 30.0f, 1e-3f);

  // Started again: the same animation, from the start.
  EXPECT_TRUE(om()->StartAnim("x~camera~intro", "", 0, 1, false, 30.0f, 0.0f));
  EXPECT_EQ(frame->GetController(), animation);
  EXPECT_EQ(world_->Count(), objects + 1);

  Frame* still = AddFrame("x~camera~still", {0, 0, 0});
  EXPECT_FALSE(om()->StartAnim("x~camera~still", "", 0, 1, false, 30.0f, 0.0f));
  EXPECT_EQ(still->GetController(), nullptr);
  EXPECT_EQ(world_->Count(), objects + 1);
}

TEST_F(ActorCommandsTest, AnimationsActionsRatesAndMarkers) {
  Animation* base = actioner_->BaseAnimation();
  Animation* action = actioner_->GetAction(0);
  ASSERT_NE(action, nullptr);

  EXPECT_EQ(EvalScript("engine.StartAnim('x~actioner~bob', (0, 2), -1, 'Done', 20)"), "1");
  EXPECT_FALSE(base->loop());  // -1 does not loop
  EXPECT_STREQ(base->GetUserString(0), "Done");
  EXPECT_FLOAT_EQ(base->speed, 20.0f);
  EXPECT_EQ(EvalScript("engine.StartAnim('x~animation~fan', (1, 3), 1)"), "0");
  EXPECT_TRUE(fanAnimation_->loop());
  EXPECT_EQ(fanAnimation_->rangeStart(), 1);
  EXPECT_EQ(EvalScript("engine.StartAnim('nobody', (1, 3), 1, 'x')"), "1");
  // Ranges at the ends of an int (the sanitizer checks the count).
  RunScript("engine.StartAnim('x~animation~fan', (65536, -2147483648), 0)\n"
            "engine.PlayAction('x~actioner~bob', 0, (-2147483648, 2147483647), 0)");

  EXPECT_EQ(EvalScript("engine.PlayAction('x~actioner~bob', 0, (0, 3), 1, 'Waved', 15)"), "1");
  EXPECT_STREQ(action->GetUserString(0), "Waved");
  EXPECT_FLOAT_EQ(action->speed, 15.0f);
  EXPECT_EQ(action->mode(), AnimationBase::kPlaying);
  RunScript("engine.StopAction('x~actioner~bob', 0)");
  EXPECT_STREQ(action->GetUserString(0), "");
  EXPECT_EQ(action->mode(), AnimationBase::kStopped);

  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~actioner~bob', 0)"), std::to_string(action->GetFrameCount()));
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~actioner~bob', 5)"), "-1");
  EXPECT_EQ(EvalScript("engine.GetFrameCount('nobody')"), "-1");
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~crate~none')"), "-1");

  RunScript("engine.SetFPS('x~actioner~bob', 25, 0.7)");  // the index is truncated to 0
  EXPECT_FLOAT_EQ(action->speed, 25.0f);
  RunScript("engine.SetFPS('x~actioner~bob', 12)");
  EXPECT_FLOAT_EQ(base->speed, 12.0f);
  RunScript("engine.SetFPS('x~animation~fan', 8)");
  EXPECT_FLOAT_EQ(fanAnimation_->speed, 8.0f);
  Frame* plain = AddFrame("o~crate~plain", {0, 0, 0});
  EXPECT_TRUE(om()->SetFPS("o~crate~plain", 5, -1));  // other classes: nothing, success
  EXPECT_TRUE(om()->UnAssignControls("o~crate~plain"));
  (void)plain;

  RunScript("engine.AddAnimationMarker('x~actioner~bob', 2, 'Step')");
  EXPECT_EQ(base->MarkerCount(), 1u);
  RunScript("engine.RemoveAnimationMarker('x~actioner~bob', 2.0)");
  EXPECT_EQ(base->MarkerCount(), 0u);
  RunScript("engine.AddAnimationMarker('x~animation~fan', 2, 'Step')");
  EXPECT_EQ(fanAnimation_->MarkerCount(), 0u);

  // A further animation for an animated object; other classes get none.
  const int32_t objects = world_->Count();
  RunScript("engine.CreateFuncObject('x~animation~fan')\nengine.CreateFuncObject('x~actioner~bob')");
  EXPECT_EQ(world_->Count(), objects + 1);
  EXPECT_EQ(world_->ObjectAt(objects)->GetKind(), kKindAnimation);

  EXPECT_EQ(EvalScript("engine.AddAction('x~actioner~bob', (('arm', 1),))"), "1");
  EXPECT_EQ(EvalScript("engine.AddAction('x~animation~fan', (('blade', 0),))"), "-1");

  // Bone controls: none assigned gives two empty names; unknown names give None.
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~actioner~bob')"), "('', '')");
  EXPECT_EQ(EvalScript("engine.GetAssignControls('nobody')"), "None");
  RunScript("engine.UnAssignControls('x~actioner~bob')\nengine.UnAssignControlsById('x~actioner~bob', 0)");
}

// StopCommand on each kind of animated object, and StopAction: which
// animation stops, and which end event comes (if any) once it has stopped.
TEST_F(ActorCommandsTest, StopsEndTheRightAnimationWithTheRightEvent) {
  const float rect[4] = {0, 0, 1, 1};
  FlatAnim* spark = FlatAnim::Create("spark", rect, 10.0f, 2, 2);
  ASSERT_NE(spark, nullptr);
  spark->SetParent(AddFrame("spark", {0, 0, 0}), false, true);
  world_->AddObject(spark);
  Animation* base = actioner_->BaseAnimation();
  Animation* action = actioner_->GetAction(0);
  struct Case {
    const char* script;
    const char* events;  // "event@target" in order, once everything has stopped
    AnimationBase* stopped;
    AnimationBase* playing;  // or null
  } cases[] = {
      // An animated object sends StartAnim's event, not StopCommand's.
      {"engine.StartAnim('x~animation~fan', (0, 3), 1, 'FanEnd', 20)\n"
       "engine.StopCommand('x~animation~fan', 'Ev', 1)",
       "FanEnd@x~animation~fan", fanAnimation_, nullptr},
      {"engine.StartAnim('x~animation~fan', (0, 3), 1, 'FanEnd', 20)\n"
       "engine.StopCommand('x~animation~fan', 'Ev', 0)",
       "", fanAnimation_, nullptr},
      // A walking character sends StopCommand's event, else StartAnim's.
      {"engine.StartAnim('x~actioner~bob', (0, 3), 1, 'Walked', 20)\n"
       "engine.StopCommand('X~ACTIONER~BOB', 'Sat', 1)",
       "Sat@x~actioner~bob", base, nullptr},
      {"engine.StartAnim('x~actioner~bob', (0, 3), 1, 'Walked', 20)\n"
       "engine.StopCommand('x~actioner~bob', '', 1)",
       "Walked@x~actioner~bob", base, nullptr},
      // A sprite sheet is stopped too, with its own event.
      {"engine.StartFlatAnim('spark', (-1, 0), 1, 'Sparked', 20)\nengine.StopCommand('spark', 'Ev', 1)",
       "Sparked@spark", spark, nullptr},
      // StopAction: the action at once, its event forgotten; a negative
      // index stops the current animation, not the action.
      {"engine.PlayAction('x~actioner~bob', 0, (0, 3), 1, 'Waved', 20)\nengine.StopAction('x~actioner~bob', 0)", "",
       action, nullptr},
      {"engine.StartAnim('x~actioner~bob', (0, 3), 1, 'Walked', 20)\n"
       "engine.PlayAction('x~actioner~bob', 0, (0, 3), 1, '', 20)\nengine.StopAction('x~actioner~bob', -1)",
       "", base, action},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    sink_->Clear();
    RunScript(c.script);
    for (int i = 0; i < 100 && c.stopped->mode() != AnimationBase::kStopped; ++i) Frames(1);
    EXPECT_EQ(c.stopped->mode(), AnimationBase::kStopped);
    Frames(5);
    EXPECT_EQ(EventsSent(), c.events);
    if (c.playing) {
      EXPECT_EQ(c.playing->mode(), AnimationBase::kPlaying);
    }
    RunScript("engine.StopAction('x~actioner~bob', 0)");
  }
}

// A marker sends its event from the next StartAnim whose frames hold it,
// once a pass, with the frame, to the name as AddAnimationMarker wrote it.
TEST_F(ActorCommandsTest, MarkersFireFromTheNextRunToTheNameAsWritten) {
  RunScript("engine.StartAnim('x~actioner~bob', (0, 3), 1, '', 20)\n"
            "engine.AddAnimationMarker('X~ACTIONER~BOB', 2, 'Step')");
  Frames(12);  // three passes of four frames
  EXPECT_EQ(sink_->Count("Step"), 0);
  RunScript("engine.StartAnim('x~actioner~bob', (0, 3), 1, '', 20)");
  Frames(12);
  ASSERT_EQ(sink_->Count("Step"), 3);
  EXPECT_EQ(sink_->events.back().target, "X~ACTIONER~BOB");
  EXPECT_EQ(sink_->IntArg(sink_->events.size() - 1, 0), 2);
  // A run whose frames leave it out does not fire it.
  sink_->Clear();
  RunScript("engine.StartAnim('x~actioner~bob', (0, 1), 1, '', 20)");
  Frames(12);
  EXPECT_EQ(sink_->Count("Step"), 0);
}

// What goes on for an object out of sight: an inactive or hidden walking
// character still walks, though its own animation pauses; an inactive
// animated object's frames go on. An animation that never ran is on frame -1.
TEST_F(ActorCommandsTest, ObjectsOutOfSightKeepMoving) {
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~animation~fan')"), "-1");
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~actioner~bob')"), "-1");
  RunScript("engine.StartAnim('x~animation~fan', (0, 3), 1, '', 20)\nengine.SetActive('x~animation~fan', 0)");
  Frames(2);
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~animation~fan')"), "2");
  for (const char* hide : {"engine.SetActive('x~actioner~bob', 0)", "engine.SetVisible('x~actioner~bob', 0)"}) {
    SCOPED_TRACE(hide);
    RunScript("engine.SetActive('x~actioner~bob', 1)\nengine.SetVisible('x~actioner~bob', 1)\n"
              "engine.StartAnim('x~actioner~bob', (0, 3), 1, '', 20)\n"
              "engine.MoveTo('x~actioner~bob', (300, 60, 0), 'Arrived', 200)");
    RunScript(hide);
    sink_->Clear();
    std::set<std::string> shown;  // the frames of its animation seen on the way
    for (int i = 0; i < 400 && sink_->Count("Arrived") == 0; ++i) {
      Frames(1);
      shown.insert(EvalScript("engine.GetFrameCount('x~actioner~bob')"));
    }
    EXPECT_EQ(sink_->Count("Arrived"), 1);
    EXPECT_EQ(shown, std::set<std::string>{"0"});
    RunScript("engine.SetPos('x~actioner~bob', (60, 60, 0))");
  }
}

// The bone-control wrappers: the two controlling frames and the control id
// come back as "(ssi)" ("(ss)" without an id), and each removal undoes its
// own assignment.
TEST_F(ActorCommandsTest, BoneControlsAssignReadAndRemoveThroughTheScripts) {
  RunScript("engine.AssignControls('x~animation~fan', 'blade', 'x~actioner~bob')");
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~fan')"), "('x~actioner~bob', 'blade', 0)");
  EXPECT_EQ(fanAnimation_->BindingFrame(0), bob_);
  RunScript("engine.UnAssignControls('x~animation~fan')");
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~fan')"), "('', '')");

  // By action index, with a control map as a dictionary or as pairs.
  Animation* action = actioner_->GetAction(0);
  ASSERT_NE(action, nullptr);
  for (const char* map : {"{'blade': 'arm'}", "[('blade', 'arm')]"}) {
    RunScript(std::string("engine.AssignControlsById('x~actioner~bob', 'arm', 'x~animation~fan', 0, ") + map + ")");
    EXPECT_EQ(action->BindingFrame(0), fan_) << map;
    ASSERT_NE(action->BindingFrame(1), nullptr) << map;
    EXPECT_STREQ(action->BindingFrame(1)->GetFullName(), "arm") << map;
    RunScript("engine.UnAssignControlsById('x~actioner~bob', 0)");
    EXPECT_EQ(action->BindingFrame(0), nullptr) << map;
  }
  // A map that is not (bone, track) pairs is the script's error and assigns nothing.
  EXPECT_EQ(EvalScript("engine.AssignControls('x~animation~fan', 'blade', 'x~actioner~bob', [('blade',)])")
                .rfind("<error: TypeError", 0),
            0u);
  EXPECT_EQ(fanAnimation_->BindingFrame(0), nullptr);
}

// CopyControls gives an object's animation the bone controls and the run
// of the source object's animation; a missing object, or the animation
// itself as its source, changes nothing.
TEST_F(ActorCommandsTest, CopyControlsTakesTheSourcesBoneControlsAndRun) {
  Frame* fan2 = AddFrame("x~animation~fan2", {0, 0, 0});
  AddFrame("blade", {0, 0, 0}, fan2);
  auto* fan2Animation = new Animation();
  fan2Animation->AttachToModel(fan2, false);
  world_->AddObject(fan2Animation);
  RunScript("engine.AssignControls('x~animation~fan', 'blade', 'x~actioner~bob')\n"
            "engine.StartAnim('x~animation~fan', (1, 3), 1)");
  ASSERT_EQ(fanAnimation_->BindingFrame(0), bob_);
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~fan2')"), "('', '')");

  RunScript("engine.CopyControls('x~animation~fan2', 'x~animation~fan')");
  EXPECT_EQ(fan2Animation->BindingFrame(0), bob_);
  EXPECT_EQ(fan2Animation->BindingFrame(1), fanAnimation_->BindingFrame(1));
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~fan2')"),
            EvalScript("engine.GetAssignControls('x~animation~fan')"));
  EXPECT_EQ(fan2Animation->rangeStart(), 1);
  EXPECT_TRUE(fan2Animation->loop());
  // The source keeps its own controls.
  EXPECT_EQ(fanAnimation_->BindingFrame(0), bob_);

  for (const char* call : {"engine.CopyControls('x~animation~fan2', 'nobody')",
                           "engine.CopyControls('nobody', 'x~animation~fan')",
                           "engine.CopyControls('x~animation~fan2', 'x~animation~fan2')"}) {
    EXPECT_EQ(EvalScript(call), "None") << call;
    EXPECT_EQ(fan2Animation->BindingFrame(0), bob_) << call;
  }
  // Copying from an animation without controls removes the target's.
  RunScript("engine.UnAssignControls('x~animation~fan')\n"
            "engine.CopyControls('x~animation~fan2', 'x~animation~fan')");
  EXPECT_EQ(fan2Animation->BindingFrame(0), nullptr);
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~fan2')"), "('', '')");
}

TEST_F(ActorCommandsTest, InterpolationsReuseTheirInterpolatorAndForgetDeletedGoals) {
  Frame* door = AddFrame("o~door~d", {0, 0, 0});
  AddFrame("o~spot~a", {10, 0, 0});
  AddFrame("o~spot~b", {0, 100, 0});
  RunScript("engine.Interpolate('o~door~d', 'o~spot~a', 'o~spot~b', 50, '', '', 'Opened')");
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "('o~spot~b', 'o~spot~a', 0.0, 'Opened')");
  Interpolator* first = static_cast<Interpolator*>(door->GetController());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetKind(), kKindInterpolator);
  for (int i = 0; i < 400 && sink_->Count("Opened") == 0; ++i) Frames(1);
  EXPECT_EQ(sink_->Count("Opened"), 1);
  EXPECT_EQ(Str(door->GetWorldPosition()), "(0.00, 100.00, 0.00)");
  // Ended: nothing to report, though the world keeps the interpolator.
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "None");

  // A second interpolation reuses the door's interpolator; it starts from
  // the door itself.
  const int32_t count = world_->Count();
  RunScript("engine.InterpolateActioner('o~door~d', 'o~spot~a', 50)");
  EXPECT_EQ(world_->Count(), count);
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "('o~spot~a', 'o~door~d', 0.0, '')");

  // Deleting the goal leaves no interpolation to report.
  RunScript("engine.DeleteObject('o~spot~a')");
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "None");
  Frames(5);
  EXPECT_EQ(EvalScript("engine.GetInterpolate('nobody')"), "None");
}

// The fourth argument of Interpolate (the third of InterpolateActioner) is a
// speed in world units per second over the move's length, not a duration:
// 100 units at 50 take 2 s, whatever the call.
TEST_F(ActorCommandsTest, InterpolationsRunAtTheirSpeedOverTheMovesLength) {
  struct Case {
    const char* call;
    const char* afterOneSecond;
    bool ended;
  } cases[] = {
      {"engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~b', 50, '', '', 'Moved')", "(50.00, 0.00, 0.00)", false},
      {"engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~b', 25, '', '', 'Moved')", "(25.00, 0.00, 0.00)", false},
      {"engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~b', 200, '', '', 'Moved')", "(100.00, 0.00, 0.00)", true},
      {"engine.InterpolateActioner('o~door~d', 'o~spot~b', 50, '', 0, 'Moved')", "(50.00, 0.00, 0.00)", false},
      {"engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~b', 0, '', '', 'Moved')", "(100.00, 0.00, 0.00)", true},
      {"engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~b', -50, '', '', 'Moved')", "(100.00, 0.00, 0.00)", true},
  };
  Frame* door = AddFrame("o~door~d", {0, 0, 0});
  AddFrame("o~spot~b", {100, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    door->SetPosition(0, 0, 0);
    sink_->events.clear();
    RunScript(c.call);
    Frames(20);  // 1 s of game time at 0.05 s a frame
    EXPECT_EQ(Str(door->GetWorldPosition()), c.afterOneSecond);
    EXPECT_EQ(sink_->Count("Moved"), c.ended ? 1 : 0);
    Frames(80);  // every case has ended after 5 s
    EXPECT_EQ(sink_->Count("Moved"), 1);
    EXPECT_EQ(Str(door->GetWorldPosition()), "(100.00, 0.00, 0.00)");
  }
}

// The frames below an interpolated object go onto the frames below the
// goal, one for one in the scene's order, as many as both have; the rest
// keep their place on the object. Every moved frame ends at scale 1.
TEST_F(ActorCommandsTest, InterpolationsCarryTheFramesBelowOntoTheGoals) {
  Frame* door = AddFrame("o~door~d", {0, 0, 0});
  Frame* knob = AddFrame("o~door~knob", {10, 0, 0}, door);
  Frame* hinge = AddFrame("o~door~hinge", {0, 0, 20}, door);
  Frame* spot = AddFrame("o~spot~s", {100, 0, 0});
  AddFrame("o~spot~peg", {0, 50, 7}, spot);
  door->SetTransformParts({0, 0, 0}, Quaternion{0, 0, 0, 1}, {2, 2, 2});
  door->ComputeWorldMatrix(nullptr, true);
  RunScript("engine.Interpolate('O~DOOR~D', 'o~door~d', 'o~spot~s', 1000, '', '', 'Done')");
  for (int i = 0; i < 100 && sink_->Count("Done") == 0; ++i) Frames(1);
  ASSERT_EQ(sink_->Count("Done"), 1);
  EXPECT_EQ(sink_->events.back().target, "o~door~d");
  door->ComputeWorldMatrix(nullptr, true);
  EXPECT_EQ(Str(door->GetWorldPosition()), "(100.00, 0.00, 0.00)");
  // The hinge, added last, is the door's first frame below it: it goes onto
  // the peg; the knob finds no second frame below the goal and stays on the
  // door, now at scale 1.
  EXPECT_EQ(Str(hinge->GetWorldPosition()), "(100.00, 50.00, 7.00)");
  EXPECT_EQ(Str(knob->GetWorldPosition()), "(110.00, 0.00, 0.00)");
  EXPECT_EQ(EvalScript("tuple(round(v, 2) + 0.0 for v in engine.GetBasis('o~door~d', 0))"), "(1.0, 0.0, 0.0)");
}

// The bones of the other object follow the named object's animation: its
// frames named "Bip..." or "Bone..." by their own track, those of the control
// map by the track it names; a `child` that no animated frame's name holds
// assigns nothing; after UnAssignControls the bones keep their last pose.
TEST_F(ActorCommandsTest, BoneControlsMoveTheOtherObjectsBones) {
  for (const auto& [name, x] : {std::pair{"hook", 10.0f}, std::pair{"Bip01 Hand", 100.0f}}) {
    auto* track = new KeyTrack();
    track->name = name;
    track->frameCount = 4;
    for (int f = 0; f < 4; ++f) track->positions.push_back(Vec3{x * static_cast<float>(f), 0, 0});
    scene()->RegisterTrack(track);
  }
  Frame* crane = AddFrame("x~animation~crane", {0, 0, 0});
  AddFrame("hook", {0, 0, 0}, crane);
  AddFrame("Bip01 Hand", {0, 0, 0}, crane);
  auto* animation = new Animation();
  animation->AttachToModel(crane, false);
  world_->AddObject(animation);
  Frame* sword = AddFrame("x~gear~sword", {0, 0, 0});
  Frame* bone = AddFrame("Bip01 Hand", {0, 0, 0}, sword);
  Frame* grip = AddFrame("grip", {0, 0, 0}, sword);
  Frame* blade = AddFrame("blade", {5, 0, 0}, sword);
  const auto xs = [&] {
    return Str(Vec3{bone->GetPosition().x, grip->GetPosition().x, blade->GetPosition().x});
  };
  RunScript("engine.AssignControls('x~animation~crane', 'Hook', 'x~gear~sword', {'grip': 'hook'})");
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~crane')"), "('', '')");
  RunScript("engine.AssignControls('x~animation~crane', 'ook', 'x~gear~sword', {'grip': 'hook'})\n"
            "engine.StartAnim('x~animation~crane', (2, 3), 0, '', 20)");
  EXPECT_EQ(EvalScript("engine.GetAssignControls('x~animation~crane')"), "('x~gear~sword', 'hook', 1)");
  EXPECT_EQ(xs(), "(200.00, 20.00, 5.00)");
  RunScript("engine.UnAssignControls('x~animation~crane')\nengine.StartAnim('x~animation~crane', (0, 1), 0, '', 20)");
  EXPECT_EQ(xs(), "(200.00, 20.00, 5.00)");
  // As pairs: the same.
  RunScript("engine.AssignControls('x~animation~crane', 'hook', 'x~gear~sword', [('GRIP', 'hook')])\n"
            "engine.StartAnim('x~animation~crane', (3, 3), 0, '', 20)");
  EXPECT_EQ(xs(), "(300.00, 30.00, 5.00)");
}

// AddAction takes the parts by name without regard to case, leaves out
// names that are missing, and numbers the actions in the order added.
TEST_F(ActorCommandsTest, ActionsTakeTheirPartsByName) {
  struct Case {
    const char* parts;
    const char* index;
    int32_t subFrames;
  } cases[] = {
      {"(('ARM', 0),)", "1", 1},
      {"[('nothing', 1), ('arm', 1)]", "2", 1},
      {"(('nothing', 0),)", "3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    EXPECT_EQ(EvalScript(std::string("engine.AddAction('x~actioner~bob', ") + c.parts + ")"), c.index);
    Animation* action = actioner_->GetAction(std::stoi(c.index));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->SubFrameCount(), c.subFrames);
  }
}

// A range beyond the frames plays nothing, but the animation takes the
// call's event and rate all the same.
TEST_F(ActorCommandsTest, ARefusedRangeStillGivesItsEventAndRate) {
  RunScript("engine.StartAnim('x~animation~fan', (0, 3), 0, 'Before', 20)");
  Frames(10);
  const struct {
    const char* call;
    AnimationBase* animation;
  } cases[] = {
      {"engine.StartAnim('x~animation~fan', (2, 9), 1, 'Late', 12)", fanAnimation_},
      {"engine.PlayAction('x~actioner~bob', 0, (5, 9), 1, 'Late', 12)", actioner_->GetAction(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    RunScript(c.call);
    EXPECT_EQ(c.animation->mode(), AnimationBase::kStopped);
    EXPECT_STREQ(c.animation->GetUserString(0), "Late");
    EXPECT_FLOAT_EQ(c.animation->speed, 12.0f);
  }
}

// StartAnim's blend is in hundredths of a second of game time: the blend
// of 50 ends between 0.4 s and 0.6 s after it starts. While a walking
// character is interpolated, GetFrameCount reads its own animation.
TEST_F(ActorCommandsTest, BlendsInHundredthsAndFramesWhileInterpolated) {
  RunScript("engine.StartAnim('x~animation~fan', (2, 3), 0, '', 20, 50)");
  ASSERT_TRUE(fanAnimation_->blending());
  world_->Update(10.0f);
  world_->Update(10.4f);
  EXPECT_TRUE(fanAnimation_->blending());
  world_->Update(10.6f);
  EXPECT_FALSE(fanAnimation_->blending());

  AddFrame("o~spot~s", {300, 60, 5});
  RunScript("engine.StartAnim('x~actioner~bob', (0, 3), 1, '', 20)");
  Frames(2);
  RunScript("engine.InterpolateActioner('x~actioner~bob', 'o~spot~s', 10)");
  EXPECT_EQ(EvalScript("engine.GetFrameCount('x~actioner~bob')"), "2");
}

// Both forms read the current frame: of an action by its index, of the
// object's controller without one, so a script can follow either playing.
TEST_F(ActorCommandsTest, GetFrameCountFollowsThePlayingActionAndAnimation) {
  const auto count = [&](const char* call) { return std::stoi(EvalScript(call)); };
  Animation* action = actioner_->GetAction(0);
  RunScript("engine.PlayAction('x~actioner~bob', 0, (0, 3), 0, '', 20)");
  RunScript("engine.StartAnim('x~animation~fan', (0, 3), 0, '', 20)");
  RunScript("engine.StartAnim('x~actioner~bob', (0, 3), 0, '', 20)");
  EXPECT_EQ(count("engine.GetFrameCount('x~actioner~bob', 0)"), 0);
  EXPECT_EQ(count("engine.GetFrameCount('x~animation~fan')"), 0);
  EXPECT_EQ(count("engine.GetFrameCount('x~actioner~bob')"), 0);
  std::vector<int> seen;
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    const int now = count("engine.GetFrameCount('x~actioner~bob', 0)");
    EXPECT_EQ(now, action->GetFrameCount());
    EXPECT_EQ(count("engine.GetFrameCount('x~animation~fan')"), fanAnimation_->GetFrameCount());
    EXPECT_EQ(count("engine.GetFrameCount('x~actioner~bob')"), actioner_->BaseAnimation()->GetFrameCount());
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  // 20 frames a second at 0.05 s a frame: one frame each update, then the
  // run ends on its last frame.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(count("engine.GetFrameCount('x~animation~fan')"), 3);
  EXPECT_EQ(count("engine.GetFrameCount('x~actioner~bob', 7)"), -1);
}

// A goal on a cell another object holds is refused with the check flag and
// walked to without it; a stop distance ends the walk as soon as less than
// that distance is left.
TEST_F(ActorCommandsTest, MoveToHonoursItsCheckFlagAndStopDistance) {
  Frame* rock = AddFrame("o~rock~r", {300, 60, 5});
  PathCell& held = grid()->Cell(grid()->WorldToCellX(300), grid()->WorldToCellY(60));
  held.occupants[0] = rock;
  auto walk = [&] {
    for (int i = 0; i < 400 && sink_->Count("Arrived") == 0; ++i) Frames(1);
    return sink_->Count("Arrived");
  };
  EXPECT_EQ(EvalScript("engine.MoveTo('x~actioner~bob', (300, 60, 0), 'Arrived', 200)"), "1");
  EXPECT_EQ(sink_->Names(), (std::vector<std::string>{"MoveError"}));
  sink_->Clear();
  RunScript("engine.MoveTo('x~actioner~bob', (300, 60, 0), 'Arrived', 200, 0)");
  EXPECT_EQ(sink_->Count("MoveSuccess"), 1);
  ASSERT_EQ(walk(), 1);
  EXPECT_EQ(Str(bob_->GetWorldPosition()), "(300.00, 60.00, 5.00)");
  held.occupants[0] = nullptr;

  sink_->Clear();
  RunScript("engine.MoveTo('x~actioner~bob', (60, 300, 0), 'Arrived', 200, 1, 100)");
  EXPECT_EQ(sink_->Count("MoveSuccess"), 1);
  ASSERT_EQ(walk(), 1);
  // Steps of 10 units: the walk ends within one step of the distance.
  const float left = actioner_->GetPathLength();
  EXPECT_LT(left, 100.0f);
  EXPECT_GE(left, 90.0f);
  const Vec3 p = bob_->GetWorldPosition();
  EXPECT_LT(std::hypot(p.x - 60.0f, p.y - 300.0f), 100.0f);
  EXPECT_EQ(actioner_->state() & 1u, 0u);  // no longer walking
}

// The child names of GetDistance and Interpolate pick a frame below the
// named object; an object interpolated to its own pose leaves every child
// where it stands.
TEST_F(ActorCommandsTest, ChildNamesOfGetDistanceAndInterpolate) {
  AddFrame("bob_hat", {0, 0, 20}, bob_);
  Frame* crate = AddFrame("o~crate~c", {100, 60, 5});
  AddFrame("o~crate~lid", {0, 0, 30}, crate);
  EXPECT_EQ(EvalScript("engine.GetDistance('x~actioner~bob', 'o~crate~c')"), "40.0");
  EXPECT_EQ(EvalScript("engine.GetDistance('x~actioner~bob', 'o~crate~c', '', 'o~crate~lid')"), "50.0");
  EXPECT_EQ(EvalScript("engine.GetDistance('x~actioner~bob', (60, 60, 5), 'bob_hat')"), "20.0");
  EXPECT_EQ(EvalScript("round(engine.GetDistance('o~crate~c', 'x~actioner~bob', 'o~crate~lid', 'bob_hat'), 3)"),
            "41.231");
  EXPECT_EQ(EvalScript("engine.GetDistance('x~actioner~bob', (0, 0, 0), 'no_such_child')"), "None");

  // A door with a knob, turned and moved: interpolated to itself, twice,
  // every frame stays where it is.
  Frame* door = AddFrame("o~door~d", {200, 200, 0});
  door->SetTransformParts(Vec3{200, 200, 0}, Quaternion{0, 0, 0.3826834f, 0.9238795f}, Vec3{1, 1, 1});
  Frame* knob = AddFrame("o~door~knob", {40, 0, 10}, door);
  door->ComputeWorldMatrix(nullptr, true);
  const std::string doorAt = Str(door->GetWorldPosition()), knobAt = Str(knob->GetWorldPosition());
  for (int run = 0; run < 2; ++run) {
    sink_->Clear();
    RunScript("engine.Interpolate('o~door~d', 'o~door~d', 'o~door~d', 100.0, '', '', 'Done')");
    for (int i = 0; i < 400 && sink_->Count("Done") == 0; ++i) Frames(1);
    ASSERT_EQ(sink_->Count("Done"), 1);
    EXPECT_EQ(Str(door->GetWorldPosition()), doorAt) << run;
    EXPECT_EQ(Str(knob->GetWorldPosition()), knobAt) << run;
  }

  // To a child of the goal: the door ends on the hook, the knob with it.
  Frame* spot = AddFrame("o~spot~a", {100, 0, 0});
  AddFrame("o~spot~hook", {0, 50, 0}, spot);
  sink_->Clear();
  RunScript("engine.Interpolate('o~door~d', 'o~door~d', 'o~spot~a', 100.0, '', 'o~spot~hook', 'Hung')");
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "('o~spot~hook', 'o~door~d', 0.0, 'Hung')");
  for (int i = 0; i < 400 && sink_->Count("Hung") == 0; ++i) Frames(1);
  ASSERT_EQ(sink_->Count("Hung"), 1);
  EXPECT_EQ(Str(door->GetWorldPosition()), "(100.00, 50.00, 0.00)");
  EXPECT_EQ(Str(knob->GetWorldPosition()), "(140.00, 50.00, 10.00)");
  // From a child of the start: the run starts on the hook and ends on the spot.
  sink_->Clear();
  RunScript("engine.Interpolate('o~door~d', 'o~spot~a', 'o~spot~a', 100.0, 'o~spot~hook', '', 'Back')");
  EXPECT_EQ(EvalScript("engine.GetInterpolate('o~door~d')"), "('o~spot~a', 'o~spot~hook', 0.0, 'Back')");
  Frames(1);
  EXPECT_GT(door->GetWorldPosition().y, 25.0f);
  EXPECT_LE(door->GetWorldPosition().y, 50.01f);
  for (int i = 0; i < 400 && sink_->Count("Back") == 0; ++i) Frames(1);
  EXPECT_EQ(Str(door->GetWorldPosition()), "(100.00, 0.00, 0.00)");
  // Unknown children start nothing.
  EXPECT_FALSE(om()->Interpolate("o~door~d", "o~spot~a", "o~spot~a", 100.0f, "nothing", "", ""));
  EXPECT_FALSE(om()->InterpolateActioner("o~door~d", "o~spot~a", 100.0f, "nothing", 0, ""));
}

// CloneModel makes the copies of walking characters, animated objects and
// physics frames live objects of the world, as a level's own frames are.
TEST_F(ActorCommandsTest, ClonesOfActorsAnimationsAndBodiesComeAlive) {
  const WorldClasses saved = GetWorldClasses();
  InstallModelServices();
  InstallPhysicsServices();
  InstallAnimServices();
  GetPhysicsWorld()->Reset();
  Frame* stone = AddFrame("x~physics~stone", {0, 0, 300});
  stone->SetModel(MakeBoxMesh({-5, -5, -5}, {5, 5, 5}));
  Frame* shelf = AddFrame("o~shelf~s", {0, 0, 0});
  const int32_t before = world_->Count();
  RunScript("engine.CloneModel('o~shelf~s', 'x~actioner~bob')\n"
            "engine.CloneModel('o~shelf~s', 'x~animation~fan')\n"
            "engine.CloneModel('o~shelf~s', 'x~physics~stone')");
  EXPECT_EQ(world_->Count(), before + 3);
  std::vector<Frame*> copies;
  for (Frame* c = shelf->GetFirstChild(); c; c = c->GetNextSibling()) copies.push_back(c);
  ASSERT_EQ(copies.size(), 3u);
  // Each new child comes first: the stone, the fan, then the walker.
  Frame* stoneCopy = copies[0];
  Frame* fanCopy = copies[1];
  Frame* bobCopy = copies[2];
  EXPECT_STREQ(bobCopy->GetFullName(), "x~actioner~bob");

  ASSERT_NE(bobCopy->GetController(), nullptr);
  ASSERT_EQ(bobCopy->GetController()->GetKind(), kKindActioner);
  auto* walker = static_cast<Actioner*>(bobCopy->GetController());
  EXPECT_NE(walker, actioner_);
  EXPECT_TRUE(walker->MoveTo(300, 300, 0, 200, true, 0));
  for (int i = 0; i < 400 && (walker->state() & 1u); ++i) Frames(1);
  EXPECT_EQ(Str(bobCopy->GetWorldPosition()), "(300.00, 300.00, 5.00)");
  EXPECT_EQ(Str(bob_->GetWorldPosition()), "(60.00, 60.00, 5.00)");  // the original stays

  ASSERT_NE(fanCopy->GetController(), nullptr);
  ASSERT_EQ(fanCopy->GetController()->GetKind(), kKindAnimation);
  auto* spinning = static_cast<Animation*>(fanCopy->GetController());
  EXPECT_NE(spinning, fanAnimation_);
  EXPECT_GT(spinning->SubFrameCount(), 0);
  EXPECT_EQ(spinning->mode(), AnimationBase::kPlaying);

  AttachableObject* body = stoneCopy->GetController2() ? stoneCopy->GetController2() : stoneCopy->GetController();
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->GetKind(), kKindPhysics);
  // The copy is simulated; the original was never made a body.
  EXPECT_TRUE(GetPhysicsWorld()->IsAwake(static_cast<PhysicsObject*>(body)));
  EXPECT_EQ(stone->GetController(), nullptr);
  EXPECT_EQ(stone->GetController2(), nullptr);

  GetPhysicsWorld()->Reset();
  GetWorldClasses() = saved;
}

TEST_F(ActorCommandsTest, TargetMarkersAreReusedWhenInactive) {
  AddFrame("o~crate~one", {10, 20, 30});
  AddFrame("o~crate~two", {40, 50, 60});
  RunScript("engine.SetTarget('o~crate~one')");
  Frame* marker = scene()->FindFrameByName("f~target~1");
  ASSERT_NE(marker, nullptr);
  EXPECT_TRUE(marker->IsActive());
  Frames(1);
  EXPECT_EQ(Str(marker->GetWorldPosition()), "(10.00, 20.00, 30.00)");

  // While the first marker is in use a second one is made; the follower
  // keeps the value given, also through its saved state.
  RunScript("engine.SetTarget('o~crate~two', 7)");
  Frame* second = scene()->FindFrameByName("f~target~2");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->GetController(), nullptr);
  ASSERT_EQ(second->GetController()->GetKind(), kKindTargetFollower);
  auto* follower = static_cast<TargetFollower*>(second->GetController());
  EXPECT_EQ(follower->GetValue(), 7);
  scene()->BuildSaveOrder();
  BinaryWriter saved;
  ASSERT_TRUE(follower->Save(saved, 0));
  TargetFollower loaded;
  BinaryReader in(saved.bytes());
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(loaded.GetValue(), 7);
  EXPECT_EQ(loaded.GetTarget(), scene()->FindFrameByName("o~crate~two"));

  // A removed marker is free again and the next object takes it.
  RunScript("engine.SetTarget('o~crate~one', 3, 0)");
  EXPECT_FALSE(marker->IsActive());
  AddFrame("o~crate~three", {7, 8, 9});
  RunScript("engine.SetTarget('o~crate~three')");
  EXPECT_TRUE(marker->IsActive());
  EXPECT_EQ(scene()->FindFrameByName("f~target~3"), nullptr);
  Frames(1);
  EXPECT_EQ(Str(marker->GetWorldPosition()), "(7.00, 8.00, 9.00)");

  // Deleting an object also frees its marker.
  RunScript("engine.DeleteObject('o~crate~three')");
  EXPECT_FALSE(marker->IsActive());
}

// A sprite sheet's quad is drawn from its creation on and keeps its last
// cell after a run; an empty event keeps the last one; a range reaching past
// the sheet plays nothing; the points may come as a tuple.
TEST_F(ActorCommandsTest, SpriteSheetsShowFromTheStartAndKeepTheirEvent) {
  RunScript("engine.AddFlatAnim('blast', (0, 0, 1, 1), 5.0, 'blast.png', 4, 2)");
  auto* blast = static_cast<FlatAnim*>(world_->FindObjectByName("blast"));
  ASSERT_NE(blast, nullptr);
  Frame* frame = blast->GetFrame();
  const auto drawn = [&] {
    renderer_->items.clear();
    scene()->GetRoot()->UpdateWorldMatrix(nullptr, false);
    scene()->GetRoot()->Cull();
    scene()->GetRoot()->RenderPass(-1, nullptr, nullptr);
    int n = 0;
    for (const RecordedItem& item : renderer_->items) n += item.frame == frame ? 1 : 0;
    return n;
  };
  EXPECT_EQ(drawn(), 1);
  struct Step {
    const char* call;
    int32_t rangeStart;   // after the call
    const char* events;   // sent by the end of the run
  } steps[] = {
      {"engine.StartFlatAnim('blast', (0, 7), 0, 'Boom', 30)", 0, "Boom@blast"},
      {"engine.StartFlatAnim('blast', (2, 3), 0)", 2, "Boom@blast"},       // the event kept
      {"engine.StartFlatAnim('blast', (5, 9), 0, 'Far')", 2, ""},          // past the sheet: nothing plays,
      {"engine.StartFlatAnim('blast', (4, 4), 0, '', 30, ((1, 2, 3),))", 4, "Far@blast"},  // but the event stays
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    sink_->Clear();
    RunScript(step.call);
    EXPECT_EQ(blast->rangeStart(), step.rangeStart);
    Frames(20);
    EXPECT_EQ(EventsSent(), step.events);
    EXPECT_EQ(drawn(), 1);
  }
  EXPECT_TRUE(blast->HasFrameTable());
  RunScript("engine.SetVisible('blast', 0)");
  EXPECT_EQ(drawn(), 0);
}

TEST_F(ActorCommandsTest, SpriteSheetsStartByNameAndServeAsImpacts) {
  const float rect[4] = {0, 0, 1, 1};
  FlatAnim* flat = FlatAnim::Create("spark", rect, 10.0f, 2, 2);
  ASSERT_NE(flat, nullptr);
  Frame* frame = AddFrame("spark", {0, 0, -100});
  flat->SetParent(frame, false, true);
  world_->AddObject(flat);

  RunScript("engine.StartFlatAnim('spark', (-1, 0), 1, 'Sparked', 12, [(1, 2, 3)] * 3)");
  EXPECT_TRUE(flat->HasFrameTable());
  EXPECT_TRUE(flat->loop());
  EXPECT_FLOAT_EQ(flat->speed, 12.0f);
  EXPECT_STREQ(flat->GetUserString(0), "Sparked");
  RunScript("engine.StartFlatAnim('spark', (1, 2), 0)");
  EXPECT_FALSE(flat->HasFrameTable());
  EXPECT_EQ(flat->rangeStart(), 1);
  // Ranges at the ends of an int (the sanitizer checks the count).
  RunScript("engine.StartFlatAnim('spark', (1024, -2147483648), 0)\n"
            "engine.StartFlatAnim('spark', (0, 2147483647), 0)");
  EXPECT_EQ(EvalScript("engine.StartFlatAnim('spark', (1, 2), 0, '', 30, [(0, 0, 0)] * 101)").rfind("<error: ValueError", 0),
            0u);

  // A new sprite sheet on a quad of its own.
  RunScript("engine.AddFlatAnim('blast', (0, 0, 1, 1), 5.0, 'blast.png', 4, 2)");
  AttachableObject* blast = world_->FindObjectByName("blast");
  ASSERT_NE(blast, nullptr);
  ASSERT_EQ(blast->GetKind(), kKindFlatAnim);
  EXPECT_EQ(static_cast<FlatAnim*>(blast)->cols(), 4);
  ASSERT_NE(blast->GetFrame(), nullptr);
  EXPECT_STREQ(blast->GetFrame()->GetFullName(), "blast");
  EXPECT_NE(blast->GetFrame()->GetModel(), nullptr);
  RunScript("engine.AddFlatAnim('bad', (0, 0, 1, 1), 5.0, 'blast.png', 0, 2)");
  EXPECT_EQ(world_->FindObjectByName("bad"), nullptr);

  // As a pooled impact it starts where a shot hits.
  flat->Stop(false);
  frame->SetActive(false);
  world_->RemoveObject(frame);  // deleted: pooled objects belong to the pool
  flat = FlatAnim::Create("impact", rect, 10.0f, 2, 2);
  flat->SetParent(frame, false, true);
  ASSERT_EQ(om()->ImpactPool().Add(flat), 0);
  AddFrame("o~floor~f", {0, 0, 0}, nullptr, true);
  EXPECT_TRUE(om()->Shot({1, 1, 50}, {0, 0, -1}, 100));
  EXPECT_TRUE(frame->IsActive());
  EXPECT_EQ(Str(frame->GetWorldPosition()), "(1.00, 1.00, 0.00)");
}

}  // namespace
}  // namespace vodra
