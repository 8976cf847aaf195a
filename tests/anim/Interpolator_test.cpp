#include "anim/Interpolator.h"

#include <cmath>

#include "anim/AnimTestUtil.h"
#include "anim/PoseSegment.h"

namespace vodra {
namespace {

Quaternion AboutZ(float radians) { return Quaternion{0, 0, std::sin(radians / 2), std::cos(radians / 2)}; }

float AngleBetween(const Quaternion& a, const Quaternion& b) {
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f));
}

float Norm(const Quaternion& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

TEST(PoseSegmentTest, SlerpTakesTheShortWay) {
  // 170 degrees about z, given on the far hemisphere (negated): the short way
  // from 0 passes 85 degrees, not 95 the other way round.
  Quaternion far = AboutZ(170.0f * 3.14159265f / 180.0f);
  far = Quaternion{-far.x, -far.y, -far.z, -far.w};
  PoseSegment s;
  s.Set(Vec3{0, 0, 0}, Quaternion{}, Vec3{10, 0, 0}, far);
  Vec3 p;
  Quaternion q;
  s.Evaluate(0.5f, &p, &q);
  EXPECT_FLOAT_EQ(p.x, 5.0f);
  EXPECT_NEAR(AngleBetween(q, AboutZ(85.0f * 3.14159265f / 180.0f)), 0.0f, 1e-3f);
  EXPECT_NEAR(Norm(q), 1.0f, 1e-5f);
  s.Evaluate(1.0f, &p, &q);
  EXPECT_NEAR(AngleBetween(q, far), 0.0f, 1e-3f);

  // Nearly opposite quaternions (the same rotation): the linear branch keeps
  // its length instead of passing through zero.
  const Quaternion a = AboutZ(0.0004f);
  const Quaternion b{-a.x, -a.y, -a.z, -a.w};
  s.Set(Vec3{}, a, Vec3{}, b);
  EXPECT_LT(s.theta, PoseSegment::kSmallAngle);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    s.Evaluate(t, &p, &q);
    EXPECT_NEAR(Norm(q), 1.0f, 1e-4f) << t;
  }
}

// The length counts the turn as it was given: a 270 degree turn is the long
// way round in time (|dq| 1.85), though the blend itself takes the short way.
TEST(PoseSegmentTest, LengthCountsTheTurnAsGiven) {
  const float pi = 3.14159265f;
  struct {
    float degrees;
    double length;
  } cases[] = {{90.0f, 0.765}, {270.0f, 1.848}, {360.0f, 2.0}};
  for (const auto& c : cases) {
    PoseSegment s;
    s.Set(Vec3{}, Quaternion{}, Vec3{3, 4, 0}, AboutZ(c.degrees * pi / 180.0f));
    EXPECT_NEAR(s.Length(), 5.0 + c.length, 1e-3) << c.degrees;
    Vec3 p;
    Quaternion q;
    s.Evaluate(1.0f, &p, &q);
    EXPECT_NEAR(AngleBetween(q, AboutZ(c.degrees * pi / 180.0f)), 0.0f, 1e-3f) << c.degrees;
    // Half way: the short way round (270 given is -90 taken).
    s.Evaluate(0.5f, &p, &q);
    const float half = c.degrees > 180.0f ? (c.degrees - 360.0f) / 2.0f : c.degrees / 2.0f;
    EXPECT_NEAR(AngleBetween(q, AboutZ(half * pi / 180.0f)), 0.0f, 1e-3f) << c.degrees;
    // A segment read back from a saved game counts the same turn and blends
    // the same way.
    BinaryWriter out;
    s.Save(out);
    PoseSegment loaded;
    BinaryReader in(out.bytes());
    ASSERT_TRUE(loaded.Load(in));
    EXPECT_NEAR(loaded.Length(), s.Length(), 1e-6) << c.degrees;
    for (float t : {0.25f, 0.5f, 1.0f}) {
      Quaternion a, b;
      s.Evaluate(t, &p, &a);
      loaded.Evaluate(t, &p, &b);
      EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 1.0f, 1e-5f) << c.degrees << " at " << t;
    }
  }
}

TEST(PoseSegmentTest, SavesOneHundredBytes) {
  PoseSegment s;
  s.Set(Vec3{1, 2, 3}, AboutZ(0.3f), Vec3{4, 5, 6}, AboutZ(1.2f));
  BinaryWriter out;
  s.Save(out);
  ASSERT_EQ(out.size(), PoseSegment::kSavedSize);
  PoseSegment t;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(t.Load(in));
  EXPECT_EQ(t.p1.z, 6.0f);
  EXPECT_EQ(t.theta, s.theta);
  EXPECT_EQ(t.dq.w, s.dq.w);
  BinaryReader cut(out.bytes().data(), 99);
  EXPECT_FALSE(t.Load(cut));
  EXPECT_EQ(t.theta, s.theta);
}

using InterpolatorTest = AnimTest;

TEST_F(InterpolatorTest, EndsExactlyOnTheTargetAndSendsItsEventOnce) {
  Frame* mover = Add("mover");
  Frame* moverChild = Add("mover_child", mover);
  Frame* goal = Add("goal");
  Frame* goalChild = Add("goal_child", goal);
  goal->SetTransformParts(Vec3{300, 0, 0}, AboutZ(1.0f), Vec3{1, 1, 1});
  goalChild->SetPosition(0, 10, 0);
  moverChild->SetPosition(0, 5, 0);
  Interpolator in;
  in.SetUserString(0, "Arrived");
  in.AddObject(mover, false, true);
  ASSERT_EQ(in.DrivenCount(), 2u);
  EXPECT_EQ(mover->GetController(), &in);
  ASSERT_TRUE(in.Setup(mover, goal, true));
  // Longest: |dp| = 300 plus |dq|.
  EXPECT_GT(in.longest(), 300.0f);
  in.SetDuration(100.0f);  // > 90 frames at 30 per second
  const int32_t n = static_cast<int32_t>(in.longest() / 100.0f * 30.0f);
  EXPECT_EQ(in.frameCount(), n + 1);
  frameTime = 1.0f / 30.0f;
  int updates = 0;
  while (in.mode() != AnimationBase::kStopped && updates < 1000) {
    in.Update(0);
    ++updates;
  }
  EXPECT_TRUE(in.finished());
  EXPECT_FLOAT_EQ(mover->GetPosition().x, 300.0f);
  EXPECT_NEAR(AngleBetween(mover->rotation, AboutZ(1.0f)), 0.0f, 1e-3f);
  goal->ComputeWorldMatrix(nullptr, true);
  mover->ComputeWorldMatrix(nullptr, true);
  EXPECT_NEAR(moverChild->world(3, 0), goalChild->world(3, 0), 1e-3f);
  EXPECT_NEAR(moverChild->world(3, 1), goalChild->world(3, 1), 1e-3f);
  for (int i = 0; i < 5; ++i) in.Update(0);
  ASSERT_EQ(sink.Names(), (std::vector<std::string>{"Arrived"}));
  EXPECT_EQ(sink.events[0].target, "mover");
}

// The world poses of a frame tree, parents first.
std::vector<std::pair<Vec3, Quaternion>> WorldPoses(Frame* root) {
  root->ComputeWorldMatrix(nullptr, true);
  std::vector<Frame*> frames{root};
  root->CollectChildren(&frames, true, false, false);
  std::vector<std::pair<Vec3, Quaternion>> out;
  for (Frame* f : frames) {
    Vec3 p;
    Quaternion q;
    f->world.ToQuaternion(&p, &q);
    out.emplace_back(p, q);
  }
  return out;
}

void ExpectSamePoses(const std::vector<std::pair<Vec3, Quaternion>>& got,
                     const std::vector<std::pair<Vec3, Quaternion>>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first.x, want[i].first.x, 1e-2f) << what << " frame " << i;
    EXPECT_NEAR(got[i].first.y, want[i].first.y, 1e-2f) << what << " frame " << i;
    EXPECT_NEAR(got[i].first.z, want[i].first.z, 1e-2f) << what << " frame " << i;
    EXPECT_NEAR(AngleBetween(got[i].second, want[i].second), 0.0f, 2e-3f) << what << " frame " << i;
  }
}

// A turned object with a tower and a blade below it, under a moved parent:
// the segments hold world poses, and each child is posed under its parent
// as it stands, never with its parent's transform taken twice.
TEST_F(InterpolatorTest, ChildrenEndOnTheGoalsWorldPoses) {
  Frame* base = Add("base");
  base->SetTransformParts(Vec3{50, -20, 0}, AboutZ(0.4f), Vec3{1, 1, 1});
  Frame* mill = Add("mill", base);
  mill->SetTransformParts(Vec3{400, 400, 100}, AboutZ(0.7f), Vec3{1, 1, 1});
  Frame* tower = Add("tower", mill);
  tower->SetTransformParts(Vec3{400, 400, 0}, AboutZ(-0.3f), Vec3{1, 1, 1});
  Add("blade", tower)->SetTransformParts(Vec3{0, 30, 80}, AboutZ(1.1f), Vec3{1, 1, 1});
  Frame* other = Add("other");
  other->SetTransformParts(Vec3{-100, 250, 10}, AboutZ(2.0f), Vec3{1, 1, 1});
  Add("other_tower", other)->SetTransformParts(Vec3{0, 90, 5}, AboutZ(0.5f), Vec3{1, 1, 1});
  Add("other_blade", other->GetFirstChild())->SetTransformParts(Vec3{10, 0, 40}, AboutZ(-1.0f), Vec3{1, 1, 1});
  frameTime = 1.0f / 30.0f;
  auto run = [&](Frame* goal) {
    Interpolator in;
    in.AddObject(mill, false, true);
    ASSERT_TRUE(in.Setup(mill, goal, true));
    in.SetDuration(100.0f);
    for (int i = 0; i < 2000 && in.mode() != AnimationBase::kStopped; ++i) in.Update(0);
    ASSERT_TRUE(in.finished());
    mill->SetController(nullptr, false);
  };
  // To its own pose, twice: nothing moves.
  const auto start = WorldPoses(mill);
  run(mill);
  ExpectSamePoses(WorldPoses(mill), start, "to itself");
  run(mill);
  ExpectSamePoses(WorldPoses(mill), start, "to itself again");
  // To another object: each frame ends on its partner's world pose.
  run(other);
  ExpectSamePoses(WorldPoses(mill), WorldPoses(other), "to another");
}

// A turn in place whose end rotation, as split from the goal's matrix, lies
// on the far hemisphere: the run takes the time the turn as given takes
// (|q1 - q0| at one unit a second, 30 steps a second), though the blend
// goes the short way round.
TEST_F(InterpolatorTest, AFarHemisphereTurnTakesTheTimeOfTheTurnAsGiven) {
  Frame* turner = Add("turner");
  Frame* goal = Add("goal");
  goal->SetTransformParts(Vec3{}, AboutZ(200.0f * 3.14159265f / 180.0f), Vec3{1, 1, 1});
  goal->ComputeWorldMatrix(nullptr, true);
  Vec3 p;
  Quaternion end;
  goal->world.ToQuaternion(&p, &end);
  ASSERT_LT(end.w, 0.0f);  // from the identity: the far hemisphere
  const double given = std::sqrt(end.x * end.x + end.y * end.y + end.z * end.z + (end.w - 1.0) * (end.w - 1.0));
  Interpolator in;
  in.AddObject(turner, false, false);
  ASSERT_TRUE(in.Setup(turner, goal, false));
  EXPECT_NEAR(in.longest(), given, 1e-4);
  in.SetDuration(1.0f);
  EXPECT_EQ(in.frameCount(), static_cast<int32_t>(given * 30.0) + 1);
  // Half way it has turned -80 degrees, not 100.
  frameTime = 1.0f / 30.0f;
  for (int i = 0; i < in.frameCount() / 2; ++i) in.Update(0);
  const float turned = 2.0f * std::atan2(turner->rotation.z, turner->rotation.w) * 180.0f / 3.14159265f;
  EXPECT_NEAR(std::remainder(turned, 360.0f), -80.0f, 5.0f);
}

// A zero length or a zero speed gives one step that lands on the target.
TEST_F(InterpolatorTest, ZeroLengthOrSpeedEndsAtOnceOnTheTarget) {
  for (float speedValue : {0.0f, 100.0f, -5.0f, INFINITY}) {
    Frame* mover = Add("m");
    Frame* goal = Add("g");
    if (speedValue != 100.0f) goal->SetPosition(50, 0, 0);
    Interpolator in;
    in.AddObject(mover, false, false);
    ASSERT_TRUE(in.Setup(mover, goal, true));
    in.SetDuration(speedValue);
    EXPECT_EQ(in.frameCount(), 2) << speedValue;
    EXPECT_FLOAT_EQ(in.step(), 1.0f);
    in.Update(0);
    in.Update(0);
    EXPECT_TRUE(in.finished()) << speedValue;
    EXPECT_FLOAT_EQ(mover->GetPosition().x, goal->GetPosition().x) << speedValue;
    EXPECT_TRUE(std::isfinite(mover->rotation.w));
  }
}

TEST_F(InterpolatorTest, ShorterFrameListsDriveOnlyWhatTheyPair) {
  Frame* mover = Add("mover");
  Add("c1", mover);
  Add("c2", mover);
  Frame* goal = Add("goal");  // no children
  goal->SetPosition(10, 0, 0);
  Interpolator in;
  in.AddObject(mover, false, true);
  EXPECT_FALSE(in.Setup(mover, goal, true));
  ASSERT_TRUE(in.Setup(mover, goal, false));
  EXPECT_EQ(in.DrivenCount(), 1u);
}

// The displaced controller gets its frame back at the end.
TEST_F(InterpolatorTest, GivesTheFrameBackToItsController) {
  Frame* f = Add("actor");
  Frame* goal = Add("goal");
  goal->SetPosition(1, 0, 0);
  CountingAnimation owner(5);
  owner.SetParent(f, false, true);
  Interpolator in;
  in.AddObject(f, false, false);
  EXPECT_EQ(f->GetController(), &in);
  ASSERT_TRUE(in.Setup(f, goal, true));
  in.SetDuration(1000.0f);
  // While it runs, the frame count asked of the frame is its owner's.
  owner.PlayRange(0, 5, false);
  EXPECT_EQ(in.GetFrameCount(), owner.GetFrameCount());
  in.Update(0);
  in.Update(0);
  ASSERT_TRUE(in.finished());
  EXPECT_EQ(f->GetController(), &owner);
  // Without a displaced controller there is no frame count to give.
  Interpolator alone;
  alone.AddObject(goal, false, false);
  EXPECT_EQ(alone.GetFrameCount(), -1);
}

TEST_F(InterpolatorTest, SavedStateRoundTrips) {
  Frame* mover = Add("mover");
  Add("mover_child", mover);
  Frame* goal = Add("goal");
  Add("goal_child", goal)->SetPosition(3, 4, 0);
  goal->SetTransformParts(Vec3{100, 0, 0}, AboutZ(1.0f), Vec3{1, 1, 1});
  Interpolator in;
  in.SetUserString(0, "Done");
  in.AddObject(mover, false, true);
  ASSERT_TRUE(in.Setup(mover, goal, true));
  in.SetDuration(50.0f);
  frameTime = 0.1f;
  in.Update(0);
  scene.BuildSaveOrder();
  BinaryWriter out;
  ASSERT_TRUE(in.Save(out, 0));
  // Base 42, frames 4 + 2 x 4, segments 4 + 2 x 100, 8, 8, strings 20 x 4 + 4.
  EXPECT_EQ(out.size(), 42u + 12 + 204 + 8 + 8 + 84);

  Interpolator back;
  BinaryReader r(out.bytes());
  ASSERT_TRUE(back.Load(r));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(back.DrivenCount(), 2u);
  EXPECT_EQ(back.GetFrame(), mover);
  EXPECT_STREQ(back.GetUserString(0), "Done");
  EXPECT_FALSE(back.finished());
  EXPECT_EQ(back.SegmentAt(1)->p1.x, in.SegmentAt(1)->p1.x);
  // Stepped on from where it was saved, the loaded one poses the frames as
  // the one never saved does.
  for (int i = 0; i < 3; ++i) in.Update(0);
  const auto unsaved = WorldPoses(mover);
  for (int i = 0; i < 3; ++i) back.Update(0);
  ASSERT_NE(in.mode(), AnimationBase::kStopped);
  EXPECT_EQ(back.current(), in.current());
  ExpectSamePoses(WorldPoses(mover), unsaved, "stepped after loading");
  // The loaded one finishes the run on the target.
  while (back.mode() != AnimationBase::kStopped) back.Update(0);
  EXPECT_FLOAT_EQ(mover->GetPosition().x, 100.0f);
  for (size_t n = 0; n < out.size(); n += 7) {
    Interpolator cut;
    BinaryReader c(out.bytes().data(), n);
    EXPECT_FALSE(cut.Load(c)) << n;
  }
}

}  // namespace
}  // namespace vodra
