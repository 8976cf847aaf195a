// The one world object that stands for the player (kind 9, name "Player").
//
// It does nothing per frame. Scripts configure it through SendMessage
// (ReceiveMessage): "CaptureObject" names the frame the player controls,
// which also prepares the pool of target-marker frames around it; the words
// "nosmooth"/"NoSmooth", "nomap"/"NoMap" and "waterdrop"/"WaterDrop" set the
// three option flags anew with every message. The numbers and flags are read
// by the camera and the map view.
//
// Target markers: frames of class "target" of the scene, taken while
// inactive; when too few exist, copies of the first one's model named
// "f~target~%d" are made under the root. A scene without any target frame
// gets no markers. Created by the application's first level load and kept
// for the whole run. Main thread only.
#pragma once

#include <vector>

#include "core/Maths.h"
#include "scene/FramePlace.h"
#include "scene/SceneObject.h"

namespace vodra {

class Frame;

class Player : public AttachableObject {
 public:
  // At most this many marker frames are prepared (a huge box is cut).
  static constexpr int32_t kMaxTargets = 4096;

  Player();
  ~Player() override;

  void ReceiveMessage(const char* message, const char* argument) override;
  // Finds the frame by name under the root (not inside "Sky"); it must have
  // a model. True when captured.
  bool CaptureObject(const char* name);
  void BuildTargets();
  bool Update(float seconds) override { return true; }
  void ForgetFrame(const Frame* frame) override;
  // A saved game does not hold the player: across a load it keeps the frames
  // at the places of its captured frame and its markers.
  void NoteFramePlaces(const Scene& scene) override;
  void FindFramesAgain(const Scene& scene) override;

  Frame* captured() const { return captured_; }
  const Matrix4& capturedMatrix() const { return capturedMatrix_; }
  const std::vector<Frame*>& targets() const { return targets_; }

  float numbers[6] = {45.0f, 1200.0f, 200.0f, 40000.0f, 2000.0f, 45.0f};
  int32_t count = 5;
  bool smoothing = true;
  bool map = true;
  bool waterDrop = false;

 private:
  Frame* captured_ = nullptr;
  Matrix4 capturedMatrix_;
  std::vector<Frame*> targets_;
  FramePlace capturedPlace_;              // NoteFramePlaces
  std::vector<FramePlace> targetPlaces_;
};

}  // namespace vodra
