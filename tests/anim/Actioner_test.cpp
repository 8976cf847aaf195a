#include "anim/Actioner.h"

#include <cmath>

#include "anim/AnimServices.h"
#include "anim/AnimTestUtil.h"
#include "anim/Animation.h"
#include "model/KeyTrack.h"
#include "nav/PathGrid.h"
#include "sound/SoundEnvironment.h"

namespace vodra {
namespace {

// A 20 x 10 grid of 10-unit cells whose ground rises 2 units a cell in x,
// with a wall at column 10 open only at rows 8 and 9 (or closed with
// `closed`); a walking character "x~actioner~bob" at (25, 25) with its model
// "bob_model" (one animated part, "arm"), and a trigger box "x~trigger~gate"
// across x 40 .. 60.
class WalkTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    frameTime = 0.1f;
    BuildGrid(false);
    anim::SetGridForTest(&grid);
    trigger = Add("x~trigger~gate");
    trigger->SetModel(new AnimBoxModel(Vec3{40, -100, -100}, Vec3{60, 200, 100}));
    bob = Add("x~actioner~bob");
    bob->SetPosition(25, 25, 0);
    model = Add("bob_model", bob);
    Add("arm", model);
    auto* track = new KeyTrack();
    track->name = "arm";
    track->frameCount = 4;
    track->positions.assign(4, Vec3{});
    scene.RegisterTrack(track);
    scene.GetRoot()->ComputeWorldMatrix(nullptr, true);
    actioner = std::make_unique<Actioner>();
    actioner->Attach(bob);
    actioner->SetUserString(0, "Arrived");
  }

  void BuildGrid(bool closed) {
    grid.Resize(20, 10, 10.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        PathCell& c = grid.Cell(x, y);
        c.layers = (x == 10 && (closed || y < 8)) ? 0 : 1;
        c.height[0] = 2.0f * x;
      }
    }
  }

  // Updates until the arrival event or `limit` updates.
  int WalkUntilArrived(Actioner* a, int limit = 1000) {
    int n = 0;
    while (sink.Count("Arrived") == 0 && n < limit) {
      a->Update(0);
      ++n;
    }
    return n;
  }

  PathGrid grid;
  Frame* trigger = nullptr;
  Frame* bob = nullptr;
  Frame* model = nullptr;
  std::unique_ptr<Actioner> actioner;
};

TEST_F(WalkTest, WalksRoundTheWallSegmentBySegment) {
  EXPECT_EQ(actioner->GetKind(), kKindActioner);
  EXPECT_STREQ(actioner->GetFullName(), "x~actioner~bob");
  EXPECT_EQ(actioner->ActionModel(), model);
  EXPECT_EQ(actioner->TriggerCount(), 1u);
  EXPECT_EQ(bob->GetController(), actioner.get());

  ASSERT_TRUE(actioner->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  const std::vector<Vec3> path = actioner->path();
  ASSERT_GT(path.size(), 2u);  // round the wall: more than one segment
  ASSERT_EQ(sink.Names(), (std::vector<std::string>{"StartSegment"}));
  EXPECT_EQ(sink.events[0].target, "x~actioner~bob");
  EXPECT_DOUBLE_EQ(std::get<double>(sink.events[0].args[0]), path[1].x);
  const float startLength = actioner->GetPathLength();
  EXPECT_GT(startLength, 150.0f);

  float lastLength = startLength;
  int n = 0;
  Vec3 last = bob->GetPosition();
  while (sink.Count("Arrived") == 0 && n < 1000) {
    actioner->Update(0);
    ++n;
    const Vec3 p = bob->GetPosition();
    ASSERT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
    // Every segment is walked at the speed: 5 units an update at most, no
    // jump to a later corner when a segment ends.
    EXPECT_LE(std::hypot(p.x - last.x, p.y - last.y), 5.0f + 1e-3f) << n;
    last = p;
    // Feet on the ground wherever the ground is walkable on all sides.
    EXPECT_FLOAT_EQ(p.z, grid.HeightAt(p, 100.0f)) << n;
    EXPECT_LE(actioner->GetPathLength(), lastLength + 1e-3f);
    lastLength = actioner->GetPathLength();
  }
  ASSERT_EQ(sink.Count("Arrived"), 1);
  EXPECT_GE(n, static_cast<int>(startLength / 5.0f));
  EXPECT_EQ(actioner->state() & Actioner::kMoving, 0u);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 175.0f);
  EXPECT_FLOAT_EQ(bob->GetPosition().y, 25.0f);
  EXPECT_GT(bob->GetPosition().z, 30.0f);
  // One "StartSegment" per segment, each with its end point.
  EXPECT_EQ(sink.Count("StartSegment"), static_cast<int>(path.size()) - 1);
  size_t segment = 1;
  for (const RecordedEvent& e : sink.events) {
    if (e.event != "StartSegment") continue;
    EXPECT_DOUBLE_EQ(std::get<double>(e.args[0]), path[segment].x);
    EXPECT_DOUBLE_EQ(std::get<double>(e.args[1]), path[segment].y);
    ++segment;
  }
  // The gate was crossed once.
  ASSERT_EQ(sink.Count("TriggerIn"), 1);
  ASSERT_EQ(sink.Count("TriggerOut"), 1);
  for (const RecordedEvent& e : sink.events) {
    if (e.event == "TriggerIn") {
      EXPECT_EQ(std::get<std::string>(e.args[0]), "gate");
    }
  }
  EXPECT_EQ(sink.Names().back(), "Arrived");
  // Nothing more happens afterwards.
  const size_t events = sink.events.size();
  actioner->Update(0);
  EXPECT_EQ(sink.events.size(), events);
}

// However long the update, a walk across the gate enters and leaves it: a
// step of 50 units jumps over the 20-unit box from outside to outside.
TEST_F(WalkTest, AStepOverTheWholeTriggerStillEntersAndLeavesIt) {
  for (const float speed : {50.0f, 500.0f}) {
    SCOPED_TRACE(speed);
    sink.Clear();
    bob->SetPosition(25, 25, 0);
    scene.GetRoot()->ComputeWorldMatrix(nullptr, true);
    ASSERT_TRUE(actioner->MoveTo(85, 25, 0, speed, true, 0.0f));
    WalkUntilArrived(actioner.get());
    EXPECT_EQ(sink.Names(),
              (std::vector<std::string>{"StartSegment", "TriggerIn", "TriggerOut", "Arrived"}));
    for (const RecordedEvent& e : sink.events) {
      if (e.event == "TriggerIn" || e.event == "TriggerOut") {
        EXPECT_EQ(std::get<std::string>(e.args[0]), "gate");
      }
    }
  }
}

// A walk that ends inside the gate hears "TriggerIn" before its arrival,
// however many steps it takes: the step that reaches the end tests the
// triggers as every other step does.
TEST_F(WalkTest, AWalkEndingInsideATriggerEntersItBeforeArriving) {
  struct {
    const char* what;
    Vec3 from;  // placed there without a trigger test
    float goalX, speed;
    std::vector<std::string> events;
  } cases[] = {
      {"arriving within one step", {25, 25, 0}, 50, 500, {"StartSegment", "TriggerIn", "Arrived"}},
      {"arriving over several steps", {25, 25, 0}, 50, 20, {"StartSegment", "TriggerIn", "Arrived"}},
      {"already there", {50, 25, 0}, 50, 500, {"TriggerIn", "Arrived"}},
      {"from inside to outside in one step", {50, 25, 0}, 85, 500,
       {"StartSegment", "TriggerIn", "TriggerOut", "Arrived"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    actioner = std::make_unique<Actioner>();  // outside every trigger
    actioner->Attach(bob);
    actioner->SetUserString(0, "Arrived");
    bob->SetPosition(c.from.x, c.from.y, c.from.z);
    scene.GetRoot()->ComputeWorldMatrix(nullptr, true);
    sink.Clear();
    ASSERT_TRUE(actioner->MoveTo(c.goalX, 25, 0, c.speed, true, 0.0f));
    EXPECT_LT(WalkUntilArrived(actioner.get()), 1000);
    EXPECT_EQ(sink.Names(), c.events);
    EXPECT_FLOAT_EQ(bob->GetPosition().x, c.goalX);
    // Standing inside, it hears nothing more.
    actioner->Update(0);
    EXPECT_EQ(sink.Names(), c.events);
  }
}

// A trigger's event that starts another walk, or stops this one, is obeyed:
// the step that found the trigger sends no arrival of the walk it ended.
TEST_F(WalkTest, ATriggersEventMayStartAnotherWalk) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "another walk");
    actioner = std::make_unique<Actioner>();
    actioner->Attach(bob);
    actioner->SetUserString(0, "Arrived");
    bob->SetPosition(25, 25, 0);
    scene.GetRoot()->ComputeWorldMatrix(nullptr, true);
    sink.Clear();
    sink.onEvent = [&](const RecordedEvent& e) {
      if (e.event != "TriggerIn") return;
      if (stop) {
        actioner->StopCommand("", false);
      } else {
        actioner->SetUserString(0, "Back");
        actioner->MoveTo(25, 25, 0, 500, true, 0.0f);
      }
    };
    ASSERT_TRUE(actioner->MoveTo(50, 25, 0, 500, true, 0.0f));
    for (int i = 0; i < 10; ++i) actioner->Update(0);
    sink.onEvent = nullptr;
    if (stop) {
      EXPECT_EQ(sink.Names(), (std::vector<std::string>{"StartSegment", "TriggerIn"}));
      EXPECT_FLOAT_EQ(bob->GetPosition().x, 50.0f);
    } else {
      EXPECT_EQ(sink.Names(),
                (std::vector<std::string>{"StartSegment", "TriggerIn", "StartSegment", "TriggerOut", "Back"}));
      EXPECT_FLOAT_EQ(bob->GetPosition().x, 25.0f);
    }
  }
}

TEST_F(WalkTest, TargetsOffTheGridOrOutOfReachGiveFalse) {
  EXPECT_FALSE(actioner->MoveTo(105, 25, 0, 50.0f, true, 0.0f));  // in the wall
  EXPECT_FALSE(actioner->MoveTo(5000, 25, 0, 50.0f, true, 0.0f));
  BuildGrid(true);
  grid.AddStone("rock", Vec3{80, 80, 0}, 5.0f, 5.0f, Vec3{1, 0, 0});
  EXPECT_FALSE(actioner->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  EXPECT_EQ(grid.StoneCount(), 0);  // the stones were for this walk
  EXPECT_EQ(actioner->state(), 0u);
  EXPECT_TRUE(sink.events.empty());
  actioner->Update(0);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 25.0f);
}

TEST_F(WalkTest, ShortWalksStopDistanceAndStones) {
  // Within 0.1: arrival on the next update, without a segment.
  ASSERT_TRUE(actioner->MoveTo(25.05f, 25, 0, 50.0f, true, 0.0f));
  EXPECT_TRUE(sink.events.empty());
  actioner->Update(0);
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"Arrived"}));
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 25.05f);

  // A stop distance ends the walk as soon as less than it is left.
  sink.Clear();
  grid.AddStone("post", Vec3{55, 85, 0}, 1.0f, 1.0f, Vec3{1, 0, 0});
  ASSERT_TRUE(actioner->MoveTo(85, 25, 0, 50.0f, true, 30.0f));
  EXPECT_EQ(actioner->StoneCount(), 1);
  EXPECT_EQ(grid.StoneCount(), 0);
  WalkUntilArrived(actioner.get());
  ASSERT_EQ(sink.Count("Arrived"), 1);
  EXPECT_LT(actioner->GetPathLength(), 30.0f);
  EXPECT_GT(85.0f - bob->GetPosition().x, 25.0f);
  EXPECT_EQ(grid.TestStone(bob->GetPosition(), nullptr, 0), nullptr);

  // Stopping a walk inside one of its stones steps out of it along the
  // segment, 5 units at a time.
  sink.Clear();
  bob->SetPosition(25, 25, 0);
  grid.AddStone("pond", Vec3{65, 45, 0}, 12.0f, 12.0f, Vec3{1, 0, 0});
  StoneRecord pond[kMaxStones];
  ASSERT_EQ(grid.GetStones(pond), 1);
  ASSERT_TRUE(actioner->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  actioner->Update(0);
  actioner->SetUserString(1, "x");
  bob->SetPosition(65, 45, 0);  // pushed into the pond
  ASSERT_NE(grid.TestStone(bob->GetPosition(), pond, 1), nullptr);
  actioner->StopCommand("Stopped", true);
  EXPECT_EQ(actioner->state(), 0u);
  EXPECT_TRUE(actioner->path().empty());
  EXPECT_STREQ(actioner->GetUserString(0), "");
  EXPECT_STREQ(actioner->GetUserString(1), "");
  EXPECT_STREQ(actioner->BaseAnimation()->GetUserString(0), "Stopped");
  EXPECT_EQ(grid.TestStone(bob->GetPosition(), pond, 1), nullptr);
  EXPECT_LT(bob->GetPosition().x, 45.0f);  // back on the first segment
}

// A walk's stones are its own: once it has taken them over, the cells they
// covered are open to the next walk, whether the first walk went ahead or
// failed because of them.
TEST_F(WalkTest, StonesCloseNothingForTheNextWalk) {
  struct Case {
    const char* what;
    Vec3 stone;
    float radius;
    Vec3 firstTarget;
    bool firstWalks;
  };
  const Case cases[] = {
      {"the only door", Vec3{105, 90, 0}, 15.0f, Vec3{85, 25, 0}, true},
      {"the character's own cell", Vec3{25, 25, 0}, 5.0f, Vec3{175, 25, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    actioner->StopCommand("", false);
    bob->SetPosition(25, 25, 0);
    sink.Clear();
    grid.AddStone("rock", c.stone, c.radius, c.radius, Vec3{1, 0, 0});
    EXPECT_EQ(actioner->MoveTo(c.firstTarget.x, c.firstTarget.y, 0, 50.0f, true, 0.0f), c.firstWalks);
    EXPECT_EQ(grid.StoneCount(), 0);
    actioner->StopCommand("", false);
    actioner->SetUserString(0, "Arrived");
    bob->SetPosition(25, 25, 0);
    sink.Clear();
    ASSERT_TRUE(actioner->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
    WalkUntilArrived(actioner.get());
    EXPECT_EQ(sink.Count("Arrived"), 1);
    EXPECT_FLOAT_EQ(bob->GetPosition().x, 175.0f);
  }
}

TEST_F(WalkTest, TurnsTheShortWayAndReportsTheEnd) {
  EXPECT_NEAR(actioner->facing().y, -1.0f, 1e-6f);
  ASSERT_TRUE(actioner->RotateTo(100, 25, false, 90.0f));  // east: a quarter turn
  EXPECT_NEAR(actioner->turnAngle(), 1.5708f, 5e-3f);  // pi taken as 3.14
  int n = 0;
  while (sink.Count("FinishRotate") == 0 && n < 100) {
    actioner->Update(0);
    ++n;
  }
  EXPECT_NEAR(n, 10, 1);  // 1.57 rad at 1.57 rad/s in 0.1 s steps
  bob->ComputeWorldMatrix(nullptr, false);
  EXPECT_NEAR(-bob->world(1, 0), 1.0f, 1e-2f);
  EXPECT_NEAR(-bob->world(1, 1), 0.0f, 1e-2f);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 25.0f);

  // At once with speed 0, without an event; the turn-end event's name is
  // user string 1 when set; a point on the character keeps its facing.
  sink.Clear();
  ASSERT_TRUE(actioner->RotateTo(25, 100, false, 0.0f));  // north
  bob->ComputeWorldMatrix(nullptr, false);
  EXPECT_NEAR(-bob->world(1, 1), 1.0f, 1e-2f);
  EXPECT_EQ(actioner->state(), 0u);
  actioner->SetUserString(1, "Turned");
  ASSERT_TRUE(actioner->RotateTo(25, 25, false, 90.0f));
  EXPECT_NEAR(actioner->turnAngle(), 0.0f, 1e-6f);
  actioner->Update(0);
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"Turned"}));
  bob->ComputeWorldMatrix(nullptr, false);
  EXPECT_NEAR(-bob->world(1, 1), 1.0f, 1e-2f);
}

TEST_F(WalkTest, PlacingTestsTheTriggers) {
  EXPECT_FALSE(actioner->SetPos(105, 25, 0));
  ASSERT_TRUE(actioner->SetPos(45, 25, 0));
  EXPECT_FLOAT_EQ(bob->GetPosition().z, 8.0f);  // cell 4's height
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"TriggerIn"}));
  ASSERT_TRUE(actioner->SetPos(45, 35, 0));
  EXPECT_EQ(sink.Count("TriggerIn"), 1);
  ASSERT_TRUE(actioner->SetPos(65, 35, 0));
  EXPECT_EQ(sink.Count("TriggerOut"), 1);
  // A deleted trigger frame is never touched again.
  delete trigger;
  actioner->ForgetFrame(trigger);
  EXPECT_TRUE(actioner->SetPos(45, 25, 0));
  EXPECT_EQ(sink.Count("TriggerIn"), 1);
}

TEST_F(WalkTest, ActionsPlayByIndex) {
  EXPECT_EQ(actioner->AddAction({"arm"}, {false}), 0);
  ASSERT_NE(actioner->GetAction(0), nullptr);
  EXPECT_EQ(actioner->GetAction(0)->SubFrameCount(), 1);
  EXPECT_EQ(actioner->GetAction(1), nullptr);
  EXPECT_EQ(actioner->GetAction(-1), nullptr);
  actioner->PlayActionWith(0, 2);
  EXPECT_EQ(actioner->GetAction(0)->mode(), AnimationBase::kHeld);
  EXPECT_EQ(actioner->GetAction(0)->lastApplied(), 2);
  actioner->SetActionState(0, AnimationBase::kStopped);
  EXPECT_EQ(actioner->GetAction(0)->mode(), AnimationBase::kStopped);
  actioner->PlayActionWith(7, 1);  // ignored
  actioner->SetActionState(7, 0);
  for (int i = 1; i < Actioner::kActionCapacity; ++i) ASSERT_EQ(actioner->AddAction({"arm"}, {false}), i);
  EXPECT_EQ(actioner->AddAction({"arm"}, {false}), -1);
  EXPECT_EQ(actioner->ActionCount(), Actioner::kActionCapacity);

  Actioner loose;  // no model: no actions
  EXPECT_EQ(loose.AddAction({"arm"}, {false}), -1);
}

// Lip-sync reaches a walking character's mouth action through the driver
// the animation code installs for the sound manager.
TEST_F(WalkTest, LipSyncHoldsAndEndsTheMouthAction) {
  InstallAnimServices();
  MouthDriver* mouth = GetMouthDriver();
  ASSERT_NE(mouth, nullptr);
  ASSERT_EQ(actioner->AddAction({"arm"}, {false}), 0);
  mouth->ShowFrame(actioner.get(), 0, 3);
  EXPECT_EQ(actioner->GetAction(0)->mode(), AnimationBase::kHeld);
  EXPECT_EQ(actioner->GetAction(0)->lastApplied(), 3);
  mouth->Stop(actioner.get(), 0, 1);
  EXPECT_EQ(actioner->GetAction(0)->lastApplied(), 1);
  EXPECT_EQ(actioner->GetAction(0)->mode(), AnimationBase::kStopped);
  Actioner other;  // anything but a walking character with that action is left alone
  mouth->ShowFrame(&other, 0, 3);
  mouth->ShowFrame(nullptr, 0, 3);
  SetMouthDriver(nullptr);
}

// Saved in the middle of a walk and loaded into a new character: the walk
// goes on to the end and the character can still take actions.
TEST_F(WalkTest, SavedMidWalkResumesAndTakesActions) {
  ASSERT_EQ(actioner->AddAction({"arm"}, {false}), 0);
  ASSERT_EQ(actioner->AddAction({"arm"}, {true}), 1);
  ASSERT_TRUE(actioner->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  const std::vector<Vec3> path = actioner->path();
  for (int i = 0; i < 20; ++i) actioner->Update(0);
  ASSERT_TRUE(actioner->state() & Actioner::kMoving);
  const Vec3 at = bob->GetPosition();
  const float left = actioner->GetPathLength();
  scene.BuildSaveOrder();
  BinaryWriter out;
  ASSERT_TRUE(actioner->Save(out, 0));
  actioner.reset();

  auto back = std::make_unique<Actioner>();
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back->Load(in));
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(back->GetFrame(), bob);
  back->Attach(bob);  // as the world does after loading
  EXPECT_EQ(back->ActionCount(), 2);
  EXPECT_EQ(back->path().size(), path.size());
  EXPECT_STREQ(back->GetUserString(0), "Arrived");
  EXPECT_NEAR(back->GetPathLength(), left, 1e-3f);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, at.x);
  EXPECT_EQ(back->AddAction({"arm"}, {false}), 2);
  EXPECT_GE(back->ActionCapacity(), Actioner::kActionCapacity);

  const int updates = WalkUntilArrived(back.get());
  EXPECT_LT(updates, 1000);
  EXPECT_FLOAT_EQ(bob->GetPosition().x, 175.0f);
  EXPECT_EQ(sink.Count("StartSegment"), static_cast<int>(path.size()) - 1);

  for (size_t n = 0; n < out.size(); n += 11) {
    Actioner cut;
    BinaryReader c(out.bytes().data(), n);
    EXPECT_FALSE(cut.Load(c)) << n;
  }
}

// Events may delete the character or its frame: the update stops there.
TEST_F(WalkTest, EventsMayDeleteTheCharacter) {
  Actioner* raw = actioner.release();
  sink.onEvent = [&](const RecordedEvent& e) {
    if (e.event == "TriggerIn") {
      delete raw;
      raw = nullptr;
    }
  };
  ASSERT_TRUE(raw->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  for (int i = 0; i < 400 && raw; ++i) raw->Update(0);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(sink.Count("TriggerIn"), 1);

  auto second = std::make_unique<Actioner>();
  second->Attach(bob);
  second->SetUserString(0, "Arrived");
  sink.onEvent = [&](const RecordedEvent& e) {
    if (e.event == "StartSegment" && bob) {
      second->ForgetFrame(bob);  // what the world does when the frame goes
      delete bob;
      bob = nullptr;
    }
  };
  ASSERT_TRUE(second->MoveTo(175, 25, 0, 50.0f, true, 0.0f));
  for (int i = 0; i < 50; ++i) second->Update(0);
  EXPECT_EQ(second->GetFrame(), nullptr);
}

}  // namespace
}  // namespace vodra
