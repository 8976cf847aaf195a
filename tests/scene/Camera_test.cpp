/*
 * Tests camera flights, the pitch blend toward looking down, target following and the save record.
 * The fixture points Camera at its own frameTime in SetUp and clears that pointer in TearDown.
 * Each Update then advances a flight by frameTime times the speed, whatever argument it gets.
 * RecordingSink gathers the events the camera sends, and Finishes counts the untargeted finish
 * events.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/BinaryReader.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "SceneTestUtil.h"

namespace vodra {
namespace {

// An attachable object whose Update does nothing. Parented to the target frame, it makes the
// following camera move to that frame.
class NullObject : public AttachableObject {
 public:
  bool Update(float) override { return true; }
};

struct CameraFlight : ::testing::Test {
  void SetUp() override { Camera::SetFrameTimeForTest(&frameTime); }
  void TearDown() override { Camera::SetFrameTimeForTest(nullptr); }
  int Finishes() const {
    int n = 0;
    for (const RecordedEvent& e : sink.events) n += e.event == "CameraFinishInterpolate" && e.target.empty();
    return n;
  }
  float frameTime = 0.5f;
  RecordingSink sink;
  Camera camera{0};
};

TEST_F(CameraFlight, DurationEasingAndOneFinishEvent) {
  camera.SetWorldPosition(Vec3{0, 0, 0});
  // The duration comes from the horizontal distance alone, 1000 / 100. The 50 of height is blended
  // along, so 0.5 s per update gives exactly 20 updates.
  camera.Interpolate(Vec3{1000, 0, 50}, 100.0f, false);  // 10 s of frame time
  int updates = 0;
  while (camera.IsFlying() && updates < 100) {
    camera.Update(123.0f);
    ++updates;
    // At t = 0.5 the easing (1 - cos(pi t)) / 2 is also 0.5, so x is 500 and z is 25.
    if (updates == 10) {  // travelled 500 of 1000: halfway
      EXPECT_NEAR(camera.GetPosition().x, 500.0f, 0.01f);
      EXPECT_NEAR(camera.GetPosition().z, 25.0f, 0.01f);
    }
    // At t = 0.25 the eased fraction is about 0.146, which puts x near 146.
    if (updates == 5) {
      EXPECT_LT(camera.GetPosition().x, 250.0f);  // eased: slow at the start
    }
  }
  EXPECT_EQ(updates, 20);
  EXPECT_FLOAT_EQ(camera.GetPosition().x, 1000.0f);
  EXPECT_EQ(Finishes(), 1);
  // An Update after landing must not send a second finish event.
  camera.Update(0);
  EXPECT_EQ(Finishes(), 1);
}

TEST_F(CameraFlight, EndLookingDownBlendsThePitch) {
  camera.SetPitchYaw(10.0f, 0.0f);
  camera.SetWorldPosition(Vec3{0, -3000, 0});
  camera.Interpolate(Vec3{0, 0, 0}, 100.0f, true);  // stops 2000 short: 1000 to fly
  float lastPitch = 10.0f;
  bool blended = false;
  while (camera.IsFlying()) {
    camera.Update(0);
    if (camera.IsFlying() && camera.GetPitch() != 10.0f) blended = true;
    // The pitch only moves down, from 10 toward -45.
    EXPECT_LE(camera.GetPitch(), lastPitch);
    lastPitch = camera.GetPitch();
  }
  EXPECT_TRUE(blended);
  EXPECT_FLOAT_EQ(camera.GetPitch(), -45.0f);
  EXPECT_NEAR(camera.GetPosition().y, -2000.0f, 0.01f);
  EXPECT_EQ(Finishes(), 1);
}

TEST_F(CameraFlight, PitchStaysUntilSeventyPercent) {
  camera.SetPitchYaw(10.0f, 0.0f);
  camera.SetWorldPosition(Vec3{0, -3000, 0});
  camera.Interpolate(Vec3{0, 0, 0}, 100.0f, true);
  frameTime = 6.5f;  // travelled 650 of 1000: e = 0.727
  camera.Update(0);
  const float e = static_cast<float>((1.0 - std::cos(0.65 * 3.14159265)) * 0.5);
  EXPECT_GT(e, 0.7f);
  // The pitch moves through the 55 degrees from 10 to -45 while e goes from 0.7 to 1, at a rate of
  // 1 / 0.3. At e 0.727 that gives about 5.0 degrees.
  EXPECT_NEAR(camera.GetPitch(), 10.0f + (e - 0.7f) * 3.3333333f * (-55.0f), 1e-3f);
}

TEST_F(CameraFlight, StandingSpeedAndVerticalFlightsEndAtOnce) {
  // A speed of zero ends the flight on the first Update, with the camera at the target.
  camera.Interpolate(Vec3{500, 0, 0}, 0.0f, false);
  camera.Update(0);
  EXPECT_FALSE(camera.IsFlying());
  EXPECT_FLOAT_EQ(camera.GetPosition().x, 500.0f);
  // Only z changes, so the horizontal distance is zero and this flight also ends at once.
  camera.Interpolate(Vec3{500, 0, 900}, 50.0f, false);
  camera.Update(0);
  EXPECT_FALSE(camera.IsFlying());
  EXPECT_EQ(Finishes(), 2);
}

// A flight started while another is under way replaces it: the camera goes
// on from where it is to the new point, and one finish event comes.
TEST_F(CameraFlight, ANewFlightReplacesTheOneUnderWay) {
  camera.SetWorldPosition(Vec3{0, 0, 0});
  camera.Interpolate(Vec3{1000, 0, 0}, 100.0f, false);
  camera.Update(0);
  const float reached = camera.GetPosition().x;
  EXPECT_GT(reached, 0.0f);
  // The second flight starts from the partway x reached by the first.
  camera.Interpolate(Vec3{0, 500, 0}, 100.0f, false);
  for (int updates = 0; camera.IsFlying() && updates < 100; ++updates) camera.Update(0);
  EXPECT_NEAR(camera.GetPosition().x, 0.0f, 0.01f);
  EXPECT_NEAR(camera.GetPosition().y, 500.0f, 0.01f);
  EXPECT_EQ(Finishes(), 1);
}

TEST(CameraTest, MatrixTargetAndRecord) {
  Scene scene;
  scene.Init();
  Camera camera(0);
  camera.SetPitchYaw(0.0f, 90.0f);  // 3.14/180 per degree: nearly a quarter turn
  EXPECT_NEAR(camera.GetForward().x, -1.0f, 1e-3f);
  // 3.14 falls short of pi: the view stays 0.046 degrees off the axis.
  EXPECT_NEAR(camera.GetForward().y, std::cos(90.0f * 0.017444444f), 1e-6f);
  // The forward y stays slightly positive instead of reaching zero.
  EXPECT_GT(camera.GetForward().y, 5e-4f);
  camera.SetPitchYaw(30.0f, 0.0f);  // pitch turns about X: forward rises
  EXPECT_NEAR(camera.GetForward().z, std::sin(30.0f * 0.017444444f), 1e-6f);
  EXPECT_NEAR(camera.GetUp().y, -std::sin(30.0f * 0.017444444f), 1e-6f);
  camera.SetPitchYaw(0.0f, 90.0f);
  EXPECT_NEAR(camera.GetUp().z, 1.0f, 1e-6f);
  // A camera made with 1 faces -z by default and is named "CAMERA".
  Camera model(1);
  EXPECT_FLOAT_EQ(model.GetForward().z, -1.0f);
  EXPECT_STREQ(model.GetFullName(), "CAMERA");

  Frame* target = new Frame(scene.GetRoot());
  target->SetPosition(5, 6, 7);
  camera.SetTarget(target);
  // Attaching a camera sets the frame's option to 0. Detaching, as at the end, sets it back to 1.
  EXPECT_EQ(target->option, 0);
  const Vec3 before = camera.GetPosition();
  camera.SetWorldPosition(Vec3{1, 1, 1});  // ignored while following
  EXPECT_FLOAT_EQ(camera.GetPosition().x, before.x);
  EXPECT_TRUE(camera.Update(0));  // no controller: stays
  EXPECT_FLOAT_EQ(camera.GetPosition().x, before.x);
  NullObject driver;
  driver.SetParent(target, false, true);
  // Once a controller hangs under the target, Update returns false and the camera takes the
  // target's position.
  EXPECT_FALSE(camera.Update(0));
  EXPECT_FLOAT_EQ(camera.GetPosition().z, 7.0f);

  BinaryWriter out;
  ASSERT_TRUE(camera.Save(out, 0));
  ASSERT_EQ(out.size(), Camera::kRecordSize);
  Camera back(1);
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.Load(in));
  BinaryWriter again;
  back.Save(again, 0);
  // Loading a record and saving it again reproduces the same bytes.
  EXPECT_EQ(again.bytes(), out.bytes());
  BinaryReader cut(out.bytes().data(), 100);
  Camera untouched(1);
  // A reader cut to 100 bytes makes Load fail. The camera keeps its default forward.
  EXPECT_FALSE(untouched.Load(cut));
  EXPECT_FLOAT_EQ(untouched.GetForward().z, -1.0f);

  Camera other(0);
  other.SetTarget(target);
  other.SetTarget(nullptr);
  EXPECT_EQ(target->option, 1);
  // Both links to the target are undone before the stack-held driver and camera go out of scope.
  camera.SetTarget(nullptr);
  driver.SetParent(nullptr, false, false);
}

}  // namespace
}  // namespace vodra
