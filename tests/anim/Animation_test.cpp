#include "anim/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/AnimTestUtil.h"
#include "ercwriter/ErcWriter.h"
#include "model/ErcFixture.h"
#include "model/KeyTrack.h"

namespace vodra {
namespace {

using ercw::ErcWriter;
using ercw::MeshNode;

Quaternion AboutZ(float radians) { return Quaternion{0, 0, std::sin(radians / 2), std::cos(radians / 2)}; }

// A track of `keys` keys: position (x0 + 10 i, 0, 0), rotation i x 0.1 about z.
KeyTrack* MakeTrack(Scene& scene, const char* name, int keys, float x0 = 0.0f, bool rotations = true) {
  auto* t = new KeyTrack();
  t->name = name;
  t->frameCount = static_cast<uint32_t>(keys);
  for (int i = 0; i < keys; ++i) {
    t->positions.push_back(Vec3{x0 + 10.0f * i, 0, 0});
    if (rotations) t->rotations.push_back(AboutZ(0.1f * i));
  }
  scene.RegisterTrack(t);
  return t;
}

// Tracks of unequal lengths read from a level file: door -> leaf -> knob,
// each the parent of the next; leaf has 3 keys (with rotation and scale),
// knob 6 (positions only).
TEST(AnimationFileTest, TracksOfUnequalLengthsFromALevelFile) {
  SceneFixture s;
  RecordingScriptSink sink;
  ErcWriter w;
  MeshNode door, leaf, knob;
  door.name = "x~animation~door";
  leaf.name = "leaf";
  leaf.parent = door.name;
  knob.name = "knob";
  knob.parent = "leaf";
  w.Meshes({door, leaf, knob});
  ercw::Track leafTrack{"leaf", 10, {}};
  for (int i = 0; i < 3; ++i) {
    const Quaternion q = AboutZ(0.2f * i);
    leafTrack.keys.insert(leafTrack.keys.end(), {float(i), 0, 0, q.x, q.y, q.z, q.w, 1, 1, 1.0f + i});
  }
  ercw::Track knobTrack{"knob", 3, {}};
  for (int i = 0; i < 6; ++i) knobTrack.keys.insert(knobTrack.keys.end(), {0, 10.0f + i, 0});
  w.FramesPerTrack(3);
  w.Tracks({leafTrack});
  w.FramesPerTrack(6);
  w.Tracks({knobTrack});
  ASSERT_TRUE(s.Load(w));

  Frame* model = s.Find("x~animation~door");
  ASSERT_NE(model, nullptr);
  Animation a;
  a.AttachToModel(model, false);
  EXPECT_EQ(a.GetFrame(), model);
  ASSERT_EQ(a.SubFrameCount(), 2);  // the door has no track
  EXPECT_EQ(a.frameCount(), 6);     // the last track added decides
  Frame* leafFrame = s.Find("leaf");
  Frame* knobFrame = s.Find("knob");

  a.SetFrame(1);
  EXPECT_FLOAT_EQ(leafFrame->GetPosition().x, 1.0f);
  EXPECT_FLOAT_EQ(leafFrame->scale.z, 2.0f);
  EXPECT_NEAR(leafFrame->rotation.z, AboutZ(0.2f).z, 1e-6f);
  EXPECT_FLOAT_EQ(knobFrame->GetPosition().y, 11.0f);
  // Frame 4 is past the leaf's 3 keys: the leaf shows its last key, and the
  // knob, a later track, is shown at that lowered frame too.
  a.SetFrame(4);
  EXPECT_FLOAT_EQ(leafFrame->GetPosition().x, 2.0f);
  EXPECT_FLOAT_EQ(knobFrame->GetPosition().y, 12.0f);
  EXPECT_EQ(a.lastApplied(), 2);
  // A track without rotation keys leaves the identity rotation.
  EXPECT_FLOAT_EQ(knobFrame->rotation.w, 1.0f);
  EXPECT_FLOAT_EQ(knobFrame->rotation.z, 0.0f);
}

using AnimationTest = AnimTest;

TEST_F(AnimationTest, KeyArraysShorterThanTheKeyCountAreReadWithinTheirLength) {
  Frame* model = Add("model");
  Frame* arm = Add("arm", model);
  KeyTrack* t = MakeTrack(scene, "arm", 3);
  t->frameCount = 8;  // claims more keys than it holds
  t->scales = {Vec3{2, 2, 2}};
  Animation a;
  a.AttachToModel(model, false);
  a.SetFrame(6);
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 20.0f);
  EXPECT_FLOAT_EQ(arm->scale.y, 2.0f);
  a.SetFrame(-3);  // counts as 0
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 0.0f);

  // A track without keys shows the rest pose and never takes the frame
  // below 0 for the tracks after it.
  Frame* chain = Add("chain");
  Frame* empty = Add("empty", chain);
  Frame* after = Add("after", empty);
  MakeTrack(scene, "empty", 0);
  MakeTrack(scene, "after", 5, 7.0f);
  empty->SetPosition(3, 3, 3);
  Animation b;
  b.AttachToModel(chain, false);
  ASSERT_EQ(b.SubFrameCount(), 2);
  b.SetFrame(3);
  EXPECT_FLOAT_EQ(empty->GetPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(empty->rotation.w, 1.0f);
  EXPECT_FLOAT_EQ(after->GetPosition().x, 7.0f);
  EXPECT_EQ(b.lastApplied(), 0);
}

// A door whose handle is an animation of its own: the door's animation
// binds the door and its leaf but leaves the handle and the knob under it
// to the handle's animation.
TEST_F(AnimationTest, ANestedAnimationFrameKeepsItsOwnPart) {
  Frame* door = Add("x~animation~door");
  Frame* handle = Add("x~animation~handle", door);
  Frame* knob = Add("knob", handle);
  Frame* leaf = Add("leaf", door);  // newest first: leaf comes before the handle
  for (const char* name : {"x~animation~door", "leaf", "x~animation~handle", "knob"}) MakeTrack(scene, name, 4);
  Animation doorAnimation, handleAnimation;
  doorAnimation.AttachToModel(door, false);
  handleAnimation.AttachToModel(handle, false);
  ASSERT_EQ(doorAnimation.SubFrameCount(), 2);
  EXPECT_EQ(doorAnimation.SubFrameAt(0), door);
  EXPECT_EQ(doorAnimation.SubFrameAt(1), leaf);
  ASSERT_EQ(handleAnimation.SubFrameCount(), 2);
  EXPECT_EQ(handleAnimation.SubFrameAt(1), knob);

  handleAnimation.SetFrame(1);
  doorAnimation.SetFrame(3);
  EXPECT_FLOAT_EQ(leaf->GetPosition().x, 30.0f);
  EXPECT_FLOAT_EQ(handle->GetPosition().x, 10.0f);  // the door's animation leaves it be
  EXPECT_FLOAT_EQ(knob->GetPosition().x, 10.0f);
}

TEST_F(AnimationTest, BlendReachesTheFirstPoseAfterItsTimeThenPlays) {
  Frame* model = Add("model");
  Frame* arm = Add("arm", model);
  MakeTrack(scene, "arm", 10);
  Animation a;
  a.AttachToModel(model, false);
  ASSERT_TRUE(a.PlayRange(5, 3, false));
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 50.0f);

  ASSERT_TRUE(a.PlayBlended(0, 4, false, 0.5f));
  EXPECT_TRUE(a.blending());
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 50.0f);  // the old pose first
  const struct {
    float time, x;
    bool blending;
  } steps[] = {{10.0f, 50.0f, true}, {10.25f, 25.0f, true}, {10.5f, 0.0f, true}, {10.6f, 0.0f, false}};
  for (const auto& s : steps) {
    a.Update(s.time);
    EXPECT_NEAR(arm->GetPosition().x, s.x, 1e-4f) << s.time;
    EXPECT_EQ(a.blending(), s.blending) << s.time;
    EXPECT_EQ(a.current(), 0) << "frames wait for the blend";
  }
  EXPECT_NEAR(arm->rotation.z, 0.0f, 1e-5f);
  frameTime = 0.1f;
  a.Update(10.7f);
  EXPECT_EQ(a.current(), 3);
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 30.0f);

  // Blend time 0 is PlayRange and the first frame at once; a bad range fails.
  ASSERT_TRUE(a.PlayBlended(2, 3, true, 0.0f));
  EXPECT_FALSE(a.blending());
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 20.0f);
  EXPECT_FALSE(a.PlayBlended(8, 5, true, 0.5f));
  EXPECT_FALSE(a.PlayBlended(-1, 2, true, 0.5f));
}

TEST_F(AnimationTest, HeldFramesShowAtOnceAndOffScreenFramesAdvanceUnshown) {
  Frame* model = Add("model");
  Frame* arm = Add("arm", model);
  MakeTrack(scene, "arm", 10);
  Animation a;
  a.AttachToModel(model, false);
  ASSERT_TRUE(a.PlayRange(0, 9, true));
  a.SetMode(AnimationBase::kHeld);
  a.SetCurrent(7);
  a.Update(0);
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 70.0f);
  a.SetMode(AnimationBase::kPlaying);
  a.apply = false;
  frameTime = 0.1f;
  a.Update(0);
  EXPECT_EQ(a.lastApplied(), 0);  // wrapped to the start: recorded
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 70.0f);  // but not shown
}

TEST_F(AnimationTest, TheEndOfARunGoesToTheCharacterOrTheModel) {
  Frame* walker = Add("x~actioner~bob");
  Frame* model = Add("bob_model", walker);
  Add("arm", model);
  MakeTrack(scene, "arm", 4);
  struct Owner : AttachableObject {
    bool Update(float) override { return true; }
  } owner;
  owner.SetName("x~actioner~bob");
  Animation a;
  a.AttachToModel(model, false);
  a.SetUserString(0, "AnimDone");
  ASSERT_TRUE(a.PlayRange(0, 2, false));
  frameTime = 0.1f;
  a.Update(0);
  ASSERT_EQ(sink.Names(), (std::vector<std::string>{"AnimDone"}));
  EXPECT_EQ(sink.events[0].target, "bob_model");
  owner.SetParent(walker, false, true);
  ASSERT_TRUE(a.PlayRange(0, 2, false));
  a.Update(0);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[1].target, "x~actioner~bob");
  EXPECT_TRUE(sink.events[1].args.empty());
}

TEST_F(AnimationTest, PartsAndBoneControls) {
  Frame* model = Add("model");
  Frame* body = Add("body", model);
  Frame* arm = Add("Bip01 Arm", body);
  Frame* hand = Add("hand", arm);
  Add("leg", body);
  MakeTrack(scene, "body", 5);
  MakeTrack(scene, "Bip01 Arm", 5, 100.0f);
  MakeTrack(scene, "hand", 5, 200.0f);
  MakeTrack(scene, "leg", 5);

  Animation part;
  part.BindParts(model, {"bip01 arm"}, {true});
  ASSERT_EQ(part.SubFrameCount(), 2);
  EXPECT_EQ(part.SubFrameAt(0), arm);
  EXPECT_EQ(part.SubFrameAt(1), hand);
  EXPECT_EQ(part.SubFrameIndex("and"), 1);
  EXPECT_EQ(part.SubFrameIndex("nothing"), -1);
  Animation single;
  single.BindParts(model, {"Bip01 Arm", "missing"}, {false, true});
  EXPECT_EQ(single.SubFrameCount(), 1);

  // A sword whose "Bip01 Arm" bone and mapped "grip" follow the animation.
  Frame* sword = Add("sword");
  Frame* swordBone = Add("Bip01 Arm", sword);
  Frame* grip = Add("grip", sword);
  Frame* blade = Add("blade", sword);
  Animation a;
  a.AttachToModel(model, false);
  EXPECT_FALSE(a.AssignBoneControls("no such part", sword, {}));
  ASSERT_TRUE(a.AssignBoneControls("Arm", sword, {{"grip", "hand"}}));
  EXPECT_EQ(a.BoundBoneCount(), 2u);
  EXPECT_EQ(a.BindingFrame(0), sword);
  EXPECT_EQ(a.BindingFrame(1), arm);
  a.SetFrame(2);
  EXPECT_FLOAT_EQ(swordBone->GetPosition().x, 120.0f);
  EXPECT_FLOAT_EQ(grip->GetPosition().x, 220.0f);
  EXPECT_FLOAT_EQ(blade->GetPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(arm->GetPosition().x, 120.0f);

  Animation other;
  other.AttachToModel(model, false);
  ASSERT_TRUE(a.PlayRange(1, 3, true));
  ASSERT_TRUE(other.CopyBoneControls(a, 0.0f));
  EXPECT_EQ(other.BoundBoneCount(), 2u);
  EXPECT_EQ(other.rangeStart(), 1);
  EXPECT_EQ(other.rangeEnd(), 4);
  EXPECT_TRUE(other.loop());

  a.UnAssignBoneControls();
  EXPECT_EQ(a.BoundBoneCount(), 0u);
  EXPECT_EQ(a.BindingFrame(0), nullptr);
  a.SetFrame(4);
  EXPECT_FLOAT_EQ(swordBone->GetPosition().x, 110.0f);  // where the copy's restart put it

  // Deleting a bound bone or a sub-frame leaves nothing dangling.
  delete grip;
  other.ForgetFrame(grip);
  delete hand;
  other.ForgetFrame(hand);
  other.SetFrame(3);
  EXPECT_EQ(other.BoundBoneCount(), 1u);
  EXPECT_FLOAT_EQ(swordBone->GetPosition().x, 130.0f);
}

TEST_F(AnimationTest, SavedStateRoundTripsAndSkipsUnknownTracks) {
  Frame* model = Add("model");
  Frame* arm = Add("arm", model);
  Frame* leg = Add("leg", model);
  MakeTrack(scene, "arm", 6);
  MakeTrack(scene, "leg", 6, 500.0f);
  Animation a;
  a.AttachToModel(model, false);
  a.SetUserString(0, "End");
  ASSERT_TRUE(a.PlayRange(1, 4, true));
  scene.BuildSaveOrder();
  BinaryWriter out;
  ASSERT_TRUE(a.Save(out, 0));

  Animation back;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.Load(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.GetFrame(), model);
  ASSERT_EQ(back.SubFrameCount(), 2);
  EXPECT_STREQ(back.GetUserString(0), "End");
  EXPECT_EQ(back.rangeStart(), 1);
  back.SetFrame(3);
  EXPECT_FLOAT_EQ(leg->GetPosition().x, 530.0f);

  // A track name the scene does not know: its sub-frame is skipped.
  std::vector<uint8_t> bytes = out.bytes();
  const char* name = "leg";
  auto at = std::search(bytes.begin(), bytes.end(), name, name + 3);
  ASSERT_NE(at, bytes.end());
  std::memcpy(&*at, "zzz", 3);
  Animation skipped;
  BinaryReader in2(bytes);
  ASSERT_TRUE(skipped.Load(in2));
  ASSERT_EQ(skipped.SubFrameCount(), 1);
  EXPECT_EQ(skipped.SubFrameAt(0), arm);
  skipped.SetFrame(2);

  for (size_t n = 0; n < out.size(); n += 5) {
    Animation cut;
    BinaryReader c(out.bytes().data(), n);
    EXPECT_FALSE(cut.Load(c)) << n;
  }
}

}  // namespace
}  // namespace vodra
