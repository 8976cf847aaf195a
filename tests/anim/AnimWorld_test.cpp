// The world's animations and walking characters: made from the level's
// frames by Populate, updated with the world, saved and restored with it.
#include <gtest/gtest.h>

#include "anim/Actioner.h"
#include "anim/AnimContext.h"
#include "anim/AnimServices.h"
#include "anim/Animation.h"
#include "anim/Player.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "model/KeyTrack.h"
#include "scene/Frame.h"
#include "scene/World.h"
#include "support/RecordingScriptSink.h"

namespace vodra {
namespace {

class AnimWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    GetWorldClasses() = WorldClasses{};
    InstallAnimServices();
    anim::SetFrameTimeForTest(&frameTime);
    world = std::make_unique<GameWorld>();
    scene = world->GetScene();
    scene->Init();
    anim::SetGridForTest(world->GetPathGrid());
    PathGrid* grid = world->GetPathGrid();
    grid->Resize(20, 20, 10.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) grid->Cell(x, y).layers = 1;

    Frame* root = scene->GetRoot();
    fan = Add(root, "x~animation~fan");
    const std::string props = "marker=3,FanMark\r\nmarker = 5 , Other , fan_script\r\nmarker=x,Bad\r\n";
    fan->ApplyDrawSettings(props.data(), props.size());
    blade = Add(fan, "blade");
    Track("blade", 10);
    bob = Add(root, "x~actioner~bob");
    bob->SetPosition(25, 25, 0);
    Add(Add(bob, "bob_model"), "arm");
    Track("arm", 4);
    Add(root, "t~actioner~template");
  }
  void TearDown() override {
    world.reset();
    anim::SetFrameTimeForTest(nullptr);
    anim::SetGridForTest(nullptr);
    GetWorldClasses() = WorldClasses{};
    ResetConfig();
  }
  Frame* Add(Frame* parent, const char* name) {
    Frame* f = new Frame(parent);
    f->SetName(name);
    return f;
  }
  void Track(const char* name, int keys) {
    auto* t = new KeyTrack();
    t->name = name;
    t->frameCount = static_cast<uint32_t>(keys);
    for (int i = 0; i < keys; ++i) t->positions.push_back(Vec3{float(i), 0, 0});
    scene->RegisterTrack(t);
  }

  float frameTime = 0.1f;
  RecordingScriptSink sink;
  std::unique_ptr<GameWorld> world;
  Scene* scene = nullptr;
  Frame* fan = nullptr;
  Frame* blade = nullptr;
  Frame* bob = nullptr;
};

TEST_F(AnimWorldTest, PopulateMakesPlayingAnimationsAndWalkingCharacters) {
  ASSERT_TRUE(world->Populate());
  ASSERT_EQ(world->Count(), 2);  // not the template
  auto* animation = dynamic_cast<Animation*>(world->FindObjectById(fan, kKindAnimation));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->mode(), AnimationBase::kPlaying);
  EXPECT_TRUE(animation->loop());
  EXPECT_EQ(animation->rangeEnd(), 9);
  ASSERT_EQ(animation->MarkerCount(), 2u);  // the malformed line is left out
  EXPECT_EQ(animation->MarkerAt(1)->target(), "fan_script");
  auto* actioner = dynamic_cast<Actioner*>(world->FindObjectByName("x~actioner~bob"));
  ASSERT_NE(actioner, nullptr);
  EXPECT_EQ(actioner->GetFrame(), bob);

  // The world's update plays the animation; its marker reaches the scripts.
  world->Update(0.0f);
  EXPECT_FLOAT_EQ(blade->GetPosition().x, 3.0f);
  ASSERT_EQ(sink.Count("FanMark"), 1);
  EXPECT_EQ(sink.events[0].target, "");
  EXPECT_EQ(sink.IntArg(0, 0), 3);
  world->Update(0.0f);
  EXPECT_EQ(sink.Count("Other"), 1);

  // A walking character in the table walks with the world's updates.
  actioner->SetUserString(0, "Arrived");
  ASSERT_TRUE(actioner->MoveTo(105, 25, 0, 100.0f, true, 0.0f));
  for (int i = 0; i < 100 && !sink.Count("Arrived"); ++i) world->Update(0.0f);
  EXPECT_EQ(sink.Count("Arrived"), 1);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 105.0f);
}

TEST_F(AnimWorldTest, ASavedGameRestoresTheWalkingCharacterMidWalk) {
  ASSERT_TRUE(world->Populate());
  auto* actioner = dynamic_cast<Actioner*>(world->FindObjectByName("x~actioner~bob"));
  ASSERT_NE(actioner, nullptr);
  actioner->SetUserString(0, "Arrived");
  ASSERT_TRUE(actioner->AddAction({"arm"}, {false}) == 0);
  ASSERT_TRUE(actioner->MoveTo(185, 25, 0, 100.0f, true, 0.0f));
  world->Update(0.0f);
  world->Update(0.0f);
  const float x = bob->GetPosition().x;

  scene->BuildSaveOrder();
  BinaryWriter out;
  ASSERT_TRUE(world->Save(out));
  BinaryReader in(out.bytes());
  ASSERT_TRUE(world->Load(in));
  EXPECT_TRUE(in.AtEnd());
  // The animation (kind 3) stays; the character is a new object on its frame.
  EXPECT_EQ(world->Count(), 2);
  auto* back = dynamic_cast<Actioner*>(world->FindObjectById(bob, kKindActioner));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(bob->GetController(), back);
  EXPECT_EQ(back->ActionModel(), bob->GetFirstChild());
  EXPECT_EQ(back->ActionCount(), 1);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, x);
  EXPECT_EQ(back->AddAction({"arm"}, {false}), 1);
  for (int i = 0; i < 100 && !sink.Count("Arrived"); ++i) world->Update(0.0f);
  EXPECT_EQ(sink.Count("Arrived"), 1);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 185.0f);

  // Deleting the character's frame leaves nothing dangling.
  world->RemoveObject(bob);
  delete bob;
  world->Update(0.0f);
}

// An animation stays in the table when its frames go without its level (a
// saved game that does not hold them was loaded): it stops, touches none
// of the old frames, and sends no markers. A level change then deletes it
// with the level's other objects.
TEST_F(AnimWorldTest, AnAnimationWithoutItsFramesIsSafeAndGoesWithItsLevel) {
  ASSERT_TRUE(world->Populate());
  auto* animation = dynamic_cast<Animation*>(world->FindObjectById(fan, kKindAnimation));
  ASSERT_NE(animation, nullptr);
  delete fan;
  fan = blade = nullptr;
  ASSERT_EQ(world->Count(), 2);
  EXPECT_EQ(animation->GetFrame(), nullptr);
  EXPECT_EQ(animation->mode(), AnimationBase::kStopped);
  sink.Clear();
  for (int i = 0; i < 5; ++i) world->Update(0.0f);
  animation->SetFrame(2);
  ASSERT_TRUE(animation->PlayBlended(0, 3, true, 0.5f));
  world->Update(1.0f);
  world->Update(2.0f);
  EXPECT_EQ(sink.Count("FanMark"), 0);
  BinaryWriter out;
  animation->Save(out, 0);

  world->ResetLevel();
  EXPECT_EQ(world->Count(), 0);
}

TEST_F(AnimWorldTest, ThePlayerIsMadeByTheWorldClasses) {
  ASSERT_TRUE(GetWorldClasses().player);
  std::unique_ptr<AttachableObject> p(GetWorldClasses().player());
  EXPECT_EQ(p->GetKind(), kKindPlayer);
  EXPECT_NE(dynamic_cast<Player*>(p.get()), nullptr);
  // Kinds the animation code does not make are left to their own makers.
  EXPECT_EQ(GetWorldClasses().newObjectOfKind(kKindPhysics), nullptr);
  std::unique_ptr<AttachableObject> follower(GetWorldClasses().newObjectOfKind(kKindTargetFollower));
  ASSERT_NE(follower, nullptr);
  EXPECT_EQ(follower->GetKind(), kKindTargetFollower);
}

}  // namespace
}  // namespace vodra
