// Shared set-up of the animation tests: a current scene, a recording script
// sink, and a frame time the test sets (anim::SetFrameTimeForTest).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/AnimContext.h"
#include "anim/AnimationBase.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"
#include "support/RecordingScriptSink.h"

namespace vodra {

class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    scene.MakeCurrent();
    scene.Init();
    anim::SetFrameTimeForTest(&frameTime);
  }
  void TearDown() override {
    anim::SetFrameTimeForTest(nullptr);
    anim::SetGridForTest(nullptr);
    ResetConfig();
  }
  // A frame under the root.
  Frame* Add(const char* name, Frame* parent = nullptr) {
    Frame* f = new Frame(parent ? parent : scene.GetRoot());
    f->SetName(name);
    return f;
  }

  Scene scene;
  RecordingScriptSink sink;
  float frameTime = 0.1f;
};

// An animation that records the frames it is shown and its run ends.
class CountingAnimation : public AnimationBase {
 public:
  explicit CountingAnimation(int32_t frames) { SetFrameCountValue(frames); }
  void SetFrame(int32_t frame) override { shown.push_back(frame); }
  void OnFinished() override { ++finished; }
  std::vector<int32_t> shown;
  int finished = 0;
};


// A model whose vertices fill a box (bounds, triggers, footprints).
class AnimBoxModel : public Model {
 public:
  AnimBoxModel(Vec3 mn, Vec3 mx) : min_(mn), max_(mx) {}
  bool GetTransformedBounds(const Matrix4& m, Vec3* mn, Vec3* mx) const override {
    for (int i = 0; i < 8; ++i) {
      const Vec3 c{(i & 1) ? max_.x : min_.x, (i & 2) ? max_.y : min_.y, (i & 4) ? max_.z : min_.z};
      Vec3 p;
      Matrix4::TransformPoint(&p, &m, &c);
      Vec3GrowBox(mn, mx, p);
    }
    return true;
  }

 private:
  Vec3 min_, max_;
};

}  // namespace vodra
