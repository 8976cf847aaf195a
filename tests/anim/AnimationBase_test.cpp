#include "anim/AnimationBase.h"

#include "anim/AnimTestUtil.h"

namespace vodra {
namespace {

using AnimationBaseTest = AnimTest;

// Frame time x time scale x speed, whole frames only.
TEST_F(AnimationBaseTest, TimeTable) {
  struct Case {
    float frameTime, timeScale, speed;
    std::vector<int32_t> shown;  // after PlayRange(0, 20) and three updates
  };
  const Case cases[] = {
      {0.1f, 1.0f, 30.0f, {0, 3, 6, 9}},
      {0.1f, 0.5f, 30.0f, {0, 1, 3, 4}},   // 1.5 frames per update
      {0.01f, 1.0f, 30.0f, {0, 0}},        // the first update shows the start, then 0.9 frames wait
      {0.1f, 1.0f, 10.0f, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    frameTime = c.frameTime;
    GetConfig().timeScale = c.timeScale;
    CountingAnimation a(30);
    a.speed = c.speed;
    ASSERT_TRUE(a.PlayRange(0, 20, false));
    for (int i = 0; i < 3; ++i) a.Update(0.0f);
    EXPECT_EQ(a.shown, c.shown) << c.frameTime << " " << c.timeScale << " " << c.speed;
  }
}

TEST_F(AnimationBaseTest, RunEndsOnItsLastFrameOrWraps) {
  frameTime = 0.1f;  // 3 frames per update
  CountingAnimation once(10);
  ASSERT_TRUE(once.PlayRange(0, 5, false));
  once.Update(0);
  once.Update(0);
  EXPECT_EQ(once.shown, (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(once.finished, 1);
  EXPECT_EQ(once.mode(), AnimationBase::kStopped);
  EXPECT_EQ(once.GetFrameCount(), 4);
  once.Update(0);
  EXPECT_EQ(once.shown.size(), 3u);

  CountingAnimation looped(10);
  ASSERT_TRUE(looped.PlayRange(2, 4, true));  // frames 2..5
  for (int i = 0; i < 4; ++i) looped.Update(0);
  // 2 -> 5 -> end (wrap to 2) -> 5 -> wrap
  EXPECT_EQ(looped.shown, (std::vector<int32_t>{2, 5, 2, 5, 2}));
  EXPECT_EQ(looped.finished, 2);
  EXPECT_EQ(looped.mode(), AnimationBase::kPlaying);

  // Stop(finish run) lets the run end, then stops without looping.
  looped.Stop(true);
  looped.Update(0);
  looped.Update(0);
  EXPECT_EQ(looped.mode(), AnimationBase::kStopped);
  EXPECT_EQ(looped.shown.back(), 5);
  EXPECT_EQ(looped.finished, 3);
}

TEST_F(AnimationBaseTest, RangesOutsideTheFramesAreRefused) {
  CountingAnimation a(10);
  a.AddMarker("m", 1, "Mark");
  ASSERT_TRUE(a.PlayRange(0, 3, false));
  const struct {
    int32_t first, count;
  } bad[] = {{-1, 3}, {10, 1}, {8, 3}, {0, -2}, {INT32_MAX, 2}};
  for (const auto& b : bad) {
    EXPECT_FALSE(a.PlayRange(b.first, b.count, true)) << b.first << "," << b.count;
    EXPECT_EQ(a.rangeStart(), 0);
    EXPECT_EQ(a.rangeEnd(), 3);
    EXPECT_FALSE(a.loop());
  }
  EXPECT_TRUE(a.PlayRange(9, 1, false));
  EXPECT_FALSE(a.MarkerAt(0)->active);
  // PlayAll leaves the count's last position out.
  CountingAnimation all(5);
  ASSERT_TRUE(all.PlayAll(false));
  EXPECT_EQ(all.rangeEnd(), 4);
  CountingAnimation empty(0);
  EXPECT_FALSE(empty.PlayAll(true));
}

TEST_F(AnimationBaseTest, MarkersFireOncePerRunEvenWhenJumpedPast) {
  frameTime = 0.1f;  // 3 frames per update: frame 4 is never shown in a 0..4 loop
  CountingAnimation a(10);
  a.AddMarker("obj", 4, "Last");
  a.AddMarker("obj", 0, "First");
  ASSERT_TRUE(a.PlayRange(0, 5, true));
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"First"}));
  a.Update(0);  // 3
  a.Update(0);  // end: the last frame's marker, wrap, the first's again
  a.Update(0);  // 3
  a.Update(0);  // end again
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"First", "Last", "First", "Last", "First"}));
  EXPECT_EQ(sink.events[1].target, "obj");
  EXPECT_EQ(sink.IntArg(1, 0), 4);

  // A second marker at a frame gives it the new event; RemoveMarkers drops it.
  a.AddMarker("other", 4, "Renamed");
  EXPECT_EQ(a.MarkerCount(), 2u);
  EXPECT_EQ(a.MarkerAt(0)->event(), "Renamed");
  EXPECT_EQ(a.MarkerAt(0)->target(), "obj");
  a.RemoveMarkers(4);
  EXPECT_EQ(a.MarkerCount(), 1u);

  // Targets of any length are kept whole.
  const std::string longTarget(300, 't');
  a.AddMarker(longTarget, 2, "Long");
  sink.Clear();
  ASSERT_TRUE(a.PlayRange(0, 5, false));
  a.Update(0);
  ASSERT_EQ(sink.Count("Long"), 1);
  EXPECT_EQ(sink.events.back().target, longTarget);
}

// A marker's event may delete the animation; the update stops there.
TEST_F(AnimationBaseTest, AMarkerEventMayDeleteItsAnimation) {
  frameTime = 0.1f;
  auto* a = new CountingAnimation(10);
  a->AddMarker("", 2, "Two");
  a->AddMarker("", 3, "Three");
  sink.onEvent = [&](const RecordedEvent& e) {
    if (e.event == "Two") {
      delete a;
      a = nullptr;
    }
  };
  ASSERT_TRUE(a->PlayRange(0, 8, false));
  a->Update(0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"Two"}));
}

TEST_F(AnimationBaseTest, SavedStateRoundTrips) {
  Frame* f = Add("anim_frame");
  scene.BuildSaveOrder();
  CountingAnimation a(12);
  a.SetParent(f, false, true);
  a.speed = 15.0f;
  ASSERT_TRUE(a.PlayRange(2, 6, true));
  frameTime = 0.25f;
  a.Update(0);
  BinaryWriter out;
  ASSERT_TRUE(a.Save(out, 0));
  EXPECT_EQ(out.size(), 5u + 4 * 6 + 1 + 4 * 3);

  CountingAnimation b(0);
  BinaryReader in(out.bytes());
  ASSERT_TRUE(b.Load(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(b.GetFrame(), f);
  EXPECT_EQ(b.frameCount(), 12);
  EXPECT_EQ(b.rangeStart(), 2);
  EXPECT_EQ(b.rangeEnd(), 8);
  EXPECT_EQ(b.current(), a.current());
  EXPECT_FLOAT_EQ(b.accumulator, a.accumulator);
  EXPECT_FLOAT_EQ(b.speed, 15.0f);
  EXPECT_TRUE(b.loop());
  EXPECT_EQ(b.mode(), AnimationBase::kPlaying);

  // Every truncation fails; a mode out of range is refused.
  for (size_t n = 0; n < out.size(); ++n) {
    CountingAnimation c(0);
    BinaryReader cut(out.bytes().data(), n);
    EXPECT_FALSE(c.Load(cut)) << n;
  }
  std::vector<uint8_t> bad = out.bytes();
  bad[5 + 24 + 1] = 7;
  CountingAnimation d(0);
  BinaryReader badIn(bad);
  EXPECT_FALSE(d.Load(badIn));
}

}  // namespace
}  // namespace vodra
