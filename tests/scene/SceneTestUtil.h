// Helpers for the scene tests: a model with a box of vertices and a mesh
// index, and a script sink that records events.
#pragma once

#include <string>
#include <vector>

#include "core/Maths.h"
#include "scene/Model.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

// Model whose bounds come from a fixed box. When given a counter, its destructor increments it, so
// tests can count deletions.
class BoxModel : public Model {
 public:
  BoxModel(Vec3 mn, Vec3 mx, int32_t mesh = -1, int* deletions = nullptr)
      : min_(mn), max_(mx), mesh_(mesh), deletions_(deletions) {}
  ~BoxModel() override {
    if (deletions_) ++*deletions_;
  }
  int32_t GetRendererMesh() const override { return mesh_; }
  // Transforms all eight corners, with bits 0, 1 and 2 of i choosing max or min in x, y and z. The
  // corners only grow mn and mx, so the caller sets their starting values.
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
  int32_t mesh_;
  int* deletions_;
};

struct RecordedEvent {
  std::string target, event;
  std::vector<ScriptArg> args;
};

class RecordingSink : public ScriptEventSink {
 public:
  // The sink takes the script manager's events for exactly its own lifetime. OnEvent records each
  // event and returns 0.
  RecordingSink() { ScriptManager::SetTestSink(this); }
  ~RecordingSink() override { ScriptManager::SetTestSink(nullptr); }
  int32_t OnEvent(const std::string& target, const std::string& event, const std::vector<ScriptArg>& args) override {
    events.push_back({target, event, args});
    return 0;
  }
  std::vector<RecordedEvent> events;
};

}  // namespace vodra
