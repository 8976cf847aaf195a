/*
 * Tests for light selection and light records. Scene::SelectLights fills four LightRec slots for
 * one frame from the scene's light table, and the tests check how lights are ranked and limited,
 * how they fade with distance, how explicit "lightN=" properties and owner lists override the
 * choice, and that a record survives a save and load.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "SceneTestUtil.h"

namespace vodra {
namespace {

// Builds a local light (type 1) with all three colour channels set to r, so r is the brightness
// the ranking compares.
LightRec Local(const char* name, Vec3 p, float inner, float outer, float r) {
  LightRec l;
  l.type = 1;
  l.SetName(name);
  l.position = p;
  l.innerRadius = inner;
  l.outerRadius = outer;
  l.colour1[0] = l.colour1[1] = l.colour1[2] = r;
  return l;
}

// Builds a global light (type 0), which has a direction and no position or radii.
LightRec Global(const char* name, Vec3 dir, float r) {
  LightRec l;
  l.type = 0;
  l.SetName(name);
  l.direction = dir;
  l.colour1[0] = l.colour1[1] = l.colour1[2] = r;
  return l;
}

// Every test starts with one frame, "a~box~lit", under the root with a 2x2x2 box model at the
// origin, which is the frame lights are chosen for.
struct LightScene : ::testing::Test {
  void SetUp() override {
    scene.Init();
    frame = new Frame(scene.GetRoot());
    frame->SetName("a~box~lit");
    frame->SetModel(new BoxModel({-1, -1, -1}, {1, 1, 1}));
  }
  // Unused slots come back with an empty name, so the vector always has four entries.
  std::vector<std::string> Selected() {
    LightRec out[4];
    scene.SelectLights(frame, out);
    std::vector<std::string> names;
    for (const LightRec& l : out) names.push_back(l.name);
    return names;
  }
  Scene scene;
  Frame* frame = nullptr;
};

TEST_F(LightScene, SelectLightsOverATable) {
  EXPECT_EQ(Selected(), (std::vector<std::string>{"", "", "", ""}));  // no lights: empty records

  struct Case {
    const char* what;
    std::vector<LightRec> lights;
    const char* properties;
    std::vector<std::string> expected;
  };
  // In the first case "far" is the brightest (9.0) but sits 500 units away with an outer radius of
  // 100, so it is out of range and skipped.
  const Case cases[] = {
      {"brightest first, out of range skipped, global last",
       {Local("dim", {10, 0, 0}, 100, 200, 0.5f), Local("far", {500, 0, 0}, 10, 100, 9.0f),
        Local("bright", {0, 10, 0}, 100, 200, 2.0f), Global("sun", {0, 0, -1}, 0.1f)},
       "",
       {"bright", "dim", "sun", ""}},
      {"a later global replaces an earlier one",
       {Global("sun", {0, 0, -1}, 1.0f), Global("moon", {0, 0, -1}, 0.2f)},
       "",
       {"moon", "", "", ""}},
      {"only four are kept",
       {Local("l1", {1, 0, 0}, 50, 60, 1), Local("l2", {1, 0, 0}, 50, 60, 2), Local("l3", {1, 0, 0}, 50, 60, 3),
        Local("l4", {1, 0, 0}, 50, 60, 4), Local("l5", {1, 0, 0}, 50, 60, 5)},
       "",
       {"l5", "l4", "l3", "l2"}},
      {"the brighter of two at one place comes first",
       {Local("first", {1, 0, 0}, 50, 60, 1), Local("second", {1, 0, 0}, 50, 60, 1.5f)},
       "",
       {"second", "first", "", ""}},
      {"equal brightness keeps table order",
       {Local("a", {1, 0, 0}, 50, 60, 1), Local("b", {1, 0, 0}, 50, 60, 2), Local("c", {1, 0, 0}, 50, 60, 1),
        Local("d", {1, 0, 0}, 50, 60, 1)},
       "",
       {"b", "a", "c", "d"}},
      {"explicit light1 chooses by name only",
       {Local("lamp", {0, 5, 0}, 10, 20, 1), Global("sun", {0, 0, -1}, 5), Local("other", {0, 0, 0}, 10, 20, 9)},
       "light1=sun\r\nlight2=lamp\r\nlight3=nothing\r\n",
       {"sun", "lamp", "", ""}},
  };
  for (const Case& c : cases) {
    // Emptying the table first means each case sees only its own lights and none left over from
    // the case before.
    scene.SetLightCount(0);
    for (const LightRec& l : c.lights) scene.AddLight(l);
    frame->ApplyDrawSettings(c.properties, strlen(c.properties));
    EXPECT_EQ(Selected(), c.expected) << c.what;
  }
}

TEST_F(LightScene, AttenuationAndPlacement) {
  scene.AddLight(Local("edge", {100, 0, 0}, 50, 100, 1.0f));
  scene.AddLight(Local("mid", {0, 75, 0}, 50, 100, 1.0f));
  // At distance 40 the frame is exactly at the outer radius, yet the colour stays 1.0 because
  // there is no band to fade across.
  scene.AddLight(Local("flat", {0, 0, 40}, 40, 40, 1.0f));  // inner == outer: no attenuation
  scene.AddLight(Global("sun", {0, 0, -1}, 0.6f));
  frame->SetPosition(0, 0, 0);
  LightRec out[4];
  // The expected order follows colour after fading: flat 1.0, sun 0.6, mid 0.5, edge 0.0.
  scene.SelectLights(frame, out);
  EXPECT_EQ(out[0].name, "flat");
  EXPECT_FLOAT_EQ(out[0].colour1[0], 1.0f);
  EXPECT_EQ(out[1].name, "sun");
  // The global light is placed 10000 units from the frame against its direction: (0,0,0) -
  // 10000*(0,0,-1) gives z = 10000.
  EXPECT_FLOAT_EQ(out[1].position.z, 10000.0f);  // against the light's direction
  EXPECT_EQ(out[2].name, "mid");
  // mid is 75 away, halfway between inner 50 and outer 100, so its colour is 1.0 * 0.5.
  EXPECT_FLOAT_EQ(out[2].colour1[0], 0.5f);
  EXPECT_EQ(out[3].name, "edge");
  // edge is exactly at the outer radius, so it fades to 0 but still takes a slot.
  EXPECT_FLOAT_EQ(out[3].colour1[0], 0.0f);
}

TEST_F(LightScene, ExplicitGlobalAndTheCandidateLimit) {
  scene.AddLight(Global("sun", {0, 1, 0}, 1.0f));
  scene.AddLight(Local("lamp", {0, 0, 0}, 10, 20, 5.0f));
  frame->SetPosition(3, 4, 5);
  const char* props = "light1=SUN\r\n";
  // "SUN" picks the light named "sun", so names match regardless of case, and the brighter
  // in-range "lamp" is left out because only named lights are chosen.
  frame->ApplyDrawSettings(props, strlen(props));
  LightRec out[4];
  // A filled record is planted in slot 1 to show that selection overwrites the unused slots and
  // does not leave them as they were.
  out[1] = Local("stale", {0, 0, 0}, 10, 20, 5.0f);  // an earlier selection's record
  scene.SelectLights(frame, out);
  EXPECT_EQ(out[0].name, "sun");
  EXPECT_FLOAT_EQ(out[0].position.x, 3.0f);
  // Same placement rule: frame y of 4 minus 10000 times direction y of 1.
  EXPECT_FLOAT_EQ(out[0].position.y, 4.0f - 10000.0f);
  // The records after the chosen ones are emptied.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(out[i].name, "") << i;
    EXPECT_EQ(out[i].type, 0u) << i;
    EXPECT_FLOAT_EQ(out[i].colour1[0], 0.0f) << i;
  }

  // The scan stops at 50 local candidates: a brighter 51st light is never seen.
  frame->ApplyDrawSettings("", 0);
  scene.SetLightCount(0);
  for (int i = 0; i < 50; ++i) scene.AddLight(Local(("l" + std::to_string(i)).c_str(), {0, 0, 0}, 10, 20, 1.0f));
  // All 51 lights are in range, but "late" is the 51st local light and lies past the scan limit
  // despite its brightness of 9.0.
  scene.AddLight(Local("late", {0, 0, 0}, 10, 20, 9.0f));
  scene.SelectLights(frame, out);
  for (const LightRec& l : out) EXPECT_NE(l.name, "late");
}

TEST_F(LightScene, OwnerListsRestrictALight) {
  Frame* owner = new Frame(scene.GetRoot());
  const char* list = "light_obj1=a~box~lit\r\nlight_obj2=A~BOX~OTHER\r\n";
  // The owner's light_obj entries name the frames its light may reach, and the second entry
  // matches "a~box~other" regardless of case.
  owner->ApplyDrawSettings(list, strlen(list));
  LightRec l = Local("spot", {0, 0, 0}, 10, 20, 1.0f);
  l.owner = owner;
  scene.AddLight(l);
  Frame* other = new Frame(scene.GetRoot());
  other->SetName("a~box~other");
  Frame* third = new Frame(scene.GetRoot());
  third->SetName("a~box~third");
  LightRec out[4];
  for (Frame* f : {frame, other, third}) {
    scene.SelectLights(f, out);
    // third is not on the owner's list, so the spot light is withheld and slot 0 stays empty.
    EXPECT_EQ(out[0].name, f == third ? "" : "spot") << f->GetFullName();
  }
  // Deleting the owner clears the table's pointer.
  delete owner;
  EXPECT_EQ(scene.LightAt(0)->owner, nullptr);
}

TEST(LightTest, RecordRoundTripAndBounds) {
  Scene scene;
  Frame owner(nullptr, &scene);
  std::vector<Frame*> order{&owner};
  // Load turns the saved owner identifier back into a pointer through order, so identifier 0 maps
  // to order[0].
  owner.identifier = 0;
  LightRec l = Local("lamp", {1, 2, 3}, 4, 5, 0.25f);
  l.direction = Vec3{0, 1, 0};
  l.value = 7;
  l.enabled = false;
  l.owner = &owner;
  BinaryWriter out;
  l.Save(out);
  LightRec back;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.Load(in, order));
  EXPECT_EQ(back.owner, &owner);
  BinaryWriter again;
  back.Save(again);
  // Saving the loaded record gives the same bytes, so every saved field is read back.
  EXPECT_EQ(again.bytes(), out.bytes());
  // Each proper prefix of the record, from zero bytes up, must make Load fail.
  for (size_t n = 0; n < out.size(); ++n) {
    LightRec r;
    BinaryReader cut(out.bytes().data(), n);
    EXPECT_FALSE(r.Load(cut, order)) << n;
  }
  std::vector<uint8_t> longName = out.bytes();
  longName[4] = 200;  // name length beyond 79
  LightRec r;
  BinaryReader bad(longName);
  EXPECT_FALSE(r.Load(bad, order));
  // A rejected load leaves the name empty.
  EXPECT_EQ(r.name, "");
}

}  // namespace
}  // namespace vodra
