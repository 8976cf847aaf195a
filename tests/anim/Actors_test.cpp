// The target follower and the player object.
#include "anim/AnimTestUtil.h"
#include "anim/Player.h"
#include "anim/TargetFollower.h"
#include "nav/PathGrid.h"

namespace vodra {
namespace {

using TargetFollowerTest = AnimTest;

// The follower takes its target's world position, not the local one: the parent's 100 in x plus
// the target's 5 in y gives (100, 5). It moves only once a target is set and while its own frame
// is active, and the rotation set on it beforehand is left as it was.
TEST_F(TargetFollowerTest, FollowsTheTargetsWorldPositionWhileActive) {
  Frame* parent = Add("parent");
  parent->SetPosition(100, 0, 0);
  Frame* target = Add("target", parent);
  target->SetPosition(0, 5, 0);
  Frame* follower = Add("f~target~1");
  follower->SetOrientation(Quaternion{0, 0, 1, 0});
  TargetFollower t;
  t.SetParent(follower, false, true);
  t.Update(0);
  EXPECT_FLOAT_EQ(follower->GetPosition().x, 0.0f);  // no target yet
  t.SetTarget(target);
  follower->SetActive(false);
  t.Update(0);
  EXPECT_FLOAT_EQ(follower->GetPosition().x, 0.0f);  // inactive
  follower->SetActive(true);
  t.Update(0);
  EXPECT_FLOAT_EQ(follower->GetPosition().x, 100.0f);
  EXPECT_FLOAT_EQ(follower->GetPosition().y, 5.0f);
  EXPECT_FLOAT_EQ(follower->rotation.z, 1.0f);

  // Saving resolves frames through the scene's save order, so the order is built first and the
  // loaded follower finds the same frame and target.
  scene.BuildSaveOrder();
  BinaryWriter out;
  ASSERT_TRUE(t.Save(out, 0));
  EXPECT_EQ(out.size(), 13u);
  TargetFollower back;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.Load(in));
  EXPECT_EQ(back.GetFrame(), follower);
  EXPECT_EQ(back.GetTarget(), target);
  // An identifier the scene does not hold gives no target.
  std::vector<uint8_t> bytes = out.bytes();
  bytes[5] = 0xEE;
  TargetFollower lost;
  BinaryReader in2(bytes);
  ASSERT_TRUE(lost.Load(in2));
  EXPECT_EQ(lost.GetTarget(), nullptr);
  // A reader limited to 9 of the 13 saved bytes must make Load report failure.
  BinaryReader cut(out.bytes().data(), 9);
  EXPECT_FALSE(lost.Load(cut));
  // A deleted target is forgotten.
  back.ForgetFrame(target);
  EXPECT_EQ(back.GetTarget(), nullptr);
}

// A 20 x 20 grid of 100-unit cells; the hero's 20-unit box at (1050, 1050) sits in cell (10, 10),
// and one child has no model.
class PlayerTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    grid.Resize(20, 20, 100.0f, 0.0f, 0.0f, 0.0f);
    anim::SetGridForTest(&grid);
    sky = Add("Sky");
    hero = Add("x~hero~one");
    hero->SetModel(new AnimBoxModel(Vec3{-10, -10, 0}, Vec3{10, 10, 50}));
    hero->SetPosition(1050, 1050, 0);
    Add("hero_part_without_model", hero);
    // The root's first child, as the level flush leaves it.
    scene.GetRoot()->RemoveChild(sky);
    scene.GetRoot()->AddChild(sky, false);
  }
  PathGrid grid;
  Frame* sky = nullptr;
  Frame* hero = nullptr;
};

// Each case uses a fresh Player, so a flag's expected value is its default (smoothing and map on,
// water drop off, nothing captured) unless a word in the message changes it. Words match whatever
// their case and may be split by spaces or commas.
TEST_F(PlayerTest, MessagesSetEveryFlagAnew) {
  Player p;
  EXPECT_EQ(p.GetKind(), kKindPlayer);
  EXPECT_STREQ(p.GetFullName(), "Player");
  struct Case {
    const char* message;
    bool smoothing, map, waterDrop, captured;
  } cases[] = {
      {"NoMap CaptureObject", true, false, false, true},
      {"nosmooth,waterdrop", false, true, true, false},
      {"", true, true, false, false},
      {"WaterDrop NoSmooth nomap", false, false, true, false},
  };
  for (const Case& c : cases) {
    Player q;
    q.ReceiveMessage(c.message, "x~hero~one");
    EXPECT_EQ(q.smoothing, c.smoothing) << c.message;
    EXPECT_EQ(q.map, c.map) << c.message;
    EXPECT_EQ(q.waterDrop, c.waterDrop) << c.message;
    EXPECT_EQ(q.captured() != nullptr, c.captured) << c.message;
  }
}

// Capture needs a frame with a model found by name outside "Sky". The match ignores case, and the
// captured matrix carries the hero's z of 5 at (3, 2).
TEST_F(PlayerTest, CapturingNeedsAModelAndKeepsTheSky) {
  Add("x~sky_thing~a", sky)->SetModel(new AnimBoxModel(Vec3{}, Vec3{1, 1, 1}));
  Player p;
  EXPECT_FALSE(p.CaptureObject("hero_part_without_model"));
  EXPECT_FALSE(p.CaptureObject("nobody"));
  EXPECT_FALSE(p.CaptureObject("x~sky_thing~a"));  // inside "Sky": not searched
  EXPECT_EQ(scene.GetRoot()->GetFirstChild(), sky);
  hero->SetPosition(1050, 1050, 5);
  ASSERT_TRUE(p.CaptureObject("X~HERO~ONE"));
  EXPECT_EQ(p.captured(), hero);
  EXPECT_FLOAT_EQ(p.capturedMatrix()(3, 2), 5.0f);
  EXPECT_EQ(scene.GetRoot()->GetFirstChild(), sky);
  // No target frame in the scene: no markers, nothing made.
  EXPECT_TRUE(p.targets().empty());
  EXPECT_EQ(scene.GetRoot()->FindChild("f~target~0", true), nullptr);
}

// Markers first reuse inactive "f~target~" frames and activate them, skipping active ones. After
// that they make active copies that share the marker model, so the first copy is the third entry,
// after the two reused frames.
TEST_F(PlayerTest, TargetMarkersComeFromInactiveTargetsThenCopies) {
  Model* marker = new AnimBoxModel(Vec3{}, Vec3{1, 1, 1});
  Frame* t0 = Add("f~target~cyl");
  t0->SetModel(marker);
  t0->SetActive(false);
  Frame* busy = Add("f~target~busy");  // active: in use elsewhere
  busy->SetModel(marker);
  Frame* t2 = Add("f~target~spare");
  t2->SetModel(marker);
  t2->SetActive(false);
  Player p;
  ASSERT_TRUE(p.CaptureObject("x~hero~one"));
  // The hero's box covers two cells a side: (1 + 20) x (1 + 20) cells, twice.
  const std::vector<Frame*>& markers = p.targets();
  ASSERT_EQ(markers.size(), 2u * 21 * 21);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), busy), 0);
  EXPECT_TRUE(t2->IsActive());
  Frame* made = scene.GetRoot()->FindChild("f~target~3", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetModel(), marker);
  EXPECT_TRUE(made->IsActive());
  EXPECT_EQ(markers[2], made);

  // A box over the whole grid asks for too many: the pool is cut.
  grid.Resize(100, 100, 100.0f, 0.0f, 0.0f, 0.0f);
  hero->SetPosition(5050, 5050, 0);
  hero->SetUserBoundBox(-4000, -4000, 0, 4000, 4000, 10);
  p.BuildTargets();
  EXPECT_EQ(p.targets().size(), static_cast<size_t>(Player::kMaxTargets));
}

}  // namespace
}  // namespace vodra
