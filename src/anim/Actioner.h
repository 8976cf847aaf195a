// A walking character: a world object on a frame whose model it animates.
//
// It walks along paths found on the level's path grid at a given speed
// (world units per second), turns at a given rate, keeps its feet on the
// grid's ground height, and keeps its footprint on the grid. It reports to
// the script object named by its frame's full name:
//   "StartSegment" ("fff": the segment's end point) at each new path segment;
//   the arrival event (user string 0; nothing when empty) at the end of a walk;
//   the turn-end event (user string 1, or "FinishRotate") at the end of a turn;
//   "TriggerIn" / "TriggerOut" ("s": the trigger's name part) when its
//   position enters or leaves the box of a "trigger" frame of the level
//   (tested at every step of a walk, the one that reaches a corner or the
//   end included, before that step's other events, and after SetPos).
// Events may delete the character or its frame; it stops its update then.
//
// It owns a base animation bound to its model (the first child frame of its
// frame) and up to 50 further animations, its actions, played by index.
// Each update: follow the path, turn, then (when the frame is active and
// shown) update the base animation and the actions; off screen their frames
// still advance but the poses are not applied.
//
// Saved state: the attached-object link; the base animation; i32 action
// count and each action; u32 state flags; base facing, facing and segment
// delta (3 x f32 each); i32 path point count and the points (3 x f32);
// segment target and start (3 x f32 each); two heights and the speed (f32);
// the turn start matrix (16 x f32), turn speed, turn angle, turned so far
// (f32); i32 index of the current path point (the count when at the end);
// 20 user strings. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "anim/AnimContext.h"
#include "nav/PathGrid.h"
#include "scene/SceneObject.h"

namespace vodra {

class Animation;
class Frame;

class Actioner : public AttachableObject {
 public:
  static constexpr uint32_t kMoving = 1;
  static constexpr uint32_t kTurning = 2;
  static constexpr int32_t kActionCapacity = 50;
  static constexpr float kPi = 3.14f;  // the turning code's pi, kept for its angles
  static constexpr float kArrivedDistance = 0.1f;
  static constexpr float kStoneStep = 5.0f;
  static constexpr float kGroundStep = 100.0f;

  // Collects the level's trigger frames from the current scene.
  Actioner();
  ~Actioner() override;

  // Attaches to the frame (as its controller), takes its first child as the
  // action model, binds the base animation to it and takes the facing from
  // the frame's matrix. The object takes the frame's full name.
  virtual void Attach(Frame* frame);

  // Starts a walk to (x, y, z); false when no path was found (the character
  // stays). `stopDistance` > 0 ends the walk that much before the end.
  bool MoveTo(float x, float y, float z, float speed, bool check, float stopDistance);
  // Turns to face (x, y) at `degreesPerSecond` (0: at once, no event).
  bool RotateTo(float x, float y, bool flag, float degreesPerSecond);
  // Puts the character on the grid at (x, y), on the located layer; false
  // when the point is not on the grid.
  bool SetPos(float x, float y, float z);
  // Ends the walk or turn and stops the base animation (letting its run
  // finish with `flag`, after which `name` names its end event).
  void StopCommand(const char* name, bool flag);
  // The remaining walking distance (x and y).
  float GetPathLength() const;
  void StepOutOfStones();

  // A new action of the named parts of the model (each name's flag adds the
  // part's descendants); its index, or -1 without a model or when full.
  int32_t AddAction(const std::vector<std::string>& names, const std::vector<bool>& flags);
  Animation* GetAction(int32_t i) const;
  int32_t ActionCount() const { return static_cast<int32_t>(actions_.size()); }
  int32_t ActionCapacity() const { return actionCapacity_; }
  // Holds action i at `frame` and shows it at once.
  void PlayActionWith(int32_t i, int32_t frame);
  void SetActionState(int32_t i, int32_t mode);
  void AddAnimationMarker(const std::string& name, int32_t frame, const std::string& event);

  bool Update(float gameTime) override;
  void ApplyFrame() override;
  int32_t GetFrameCount() override;
  bool Save(BinaryWriter& out, uint32_t argument) override;
  bool Load(BinaryReader& in) override;
  void ForgetFrame(const Frame* frame) override;

  Animation* BaseAnimation() const { return base_.get(); }
  Frame* ActionModel() const { return actionModel_; }
  uint32_t state() const { return state_; }
  const Vec3& facing() const { return facing_; }
  const std::vector<Vec3>& path() const { return path_; }
  size_t currentPoint() const { return current_; }
  const Vec3& segmentTarget() const { return segTarget_; }
  float speed() const { return speed_; }
  // The walking speed (world units per second) from now on.
  void SetSpeed(float speed) { speed_ = speed; }
  float turnAngle() const { return turnAngle_; }
  int StoneCount() const { return static_cast<int>(stones_.size()); }
  size_t TriggerCount() const { return triggers_.size(); }

  bool occupantCheck = true;
  float heights[2] = {0.0f, 0.0f};  // saved, set by nothing here

 private:
  // One update's walking; false when an event deleted this object.
  bool FollowSegment();
  bool UpdateTurn();
  // `from`: where this update's step started. A step that crosses a trigger
  // from outside to outside (a long frame, a fast walker) still enters and
  // leaves it: "TriggerIn" and "TriggerOut" both come.
  bool TestTriggers(const Vec3* from = nullptr);
  void SnapToGround();
  // Clears the footprint, moves the frame, marks the footprint.
  void PlaceFrame(float x, float y, float z);
  // The frame's facing from the negated second row of its world matrix.
  Vec3 FacingFromFrame();
  // By value: the next segment starts from segTarget_, which this overwrites.
  void StartSegment(Vec3 from, Vec3 to);
  // Sends an event to the frame's script object; false when it deleted this.
  bool Send(const std::string& event, const std::vector<ScriptArg>& args = {});
  bool SendArrival();
  bool InStone(const Vec3& p);

  anim::Liveness liveness_;
  uint32_t state_ = 0;
  Vec3 baseFacing_{0.0f, -1.0f, 0.0f};
  Vec3 facing_{0.0f, -1.0f, 0.0f};
  Vec3 delta_;
  std::vector<Vec3> path_;
  size_t current_ = 0;  // path_.size(): at the end
  Vec3 segTarget_, segStart_;
  float remaining_ = 0.0f, total_ = 0.0f;
  std::unique_ptr<Animation> base_;
  std::vector<std::unique_ptr<Animation>> actions_;
  int32_t actionCapacity_ = kActionCapacity;
  Frame* actionModel_ = nullptr;
  float speed_ = 0.0f;
  Matrix4 turnStart_;
  float turnSpeed_ = 0.0f, turnAngle_ = 0.0f, turned_ = 0.0f;
  std::vector<Frame*> triggers_;
  std::vector<uint8_t> inside_;
  float stopDistance_ = 0.0f;
  std::vector<StoneRecord> stones_;
  // Counts the walks started and stopped: a step whose events started or
  // stopped one leaves it alone.
  uint32_t commands_ = 0;
};

}  // namespace vodra
