// The roots of every named thing of a level.
//
// SceneObject: a name with fields, twenty user strings, active and hidden
// bytes, a reference count, a flag word and a hit accumulator. Frames, meshes,
// world objects, cameras and interface controls derive from it.
// AttachableObject: the base of every world object: ties the object to one
// frame, gives it a per-frame update and reports hits to the scripts.
//
// Names have the form flags~class~name[~more]. Naming splits the text at "~"
// into the three parts; parts the new text lacks keep their old values. All
// comparisons of the parts elsewhere ignore case. Flag letters: m and s (a
// shared-model reference; sets the model-reference byte, never reset),
// t (template), i (the template's name part must match too), d or D
// (dynamic), h (not drawn).
//
// Ownership: objects are created with new by their owners (the scene owns
// frames, the world its objects, the GUI manager its controls) and destroyed
// through the virtual destructor. A mesh is destroyed by the last frame that
// drops its reference count to 0. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/Maths.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Frame;
class Scene;

// What a hit hands to the object it hits (physics objects push their body).
struct HitInfo {
  Vec3 point;      // world position of the hit
  Vec3 direction;  // unit direction of the hitting ray
};

class SceneObject {
 public:
  static constexpr int kUserStringCount = 20;
  static constexpr size_t kUserStringMax = 255;  // characters, without terminator
  static constexpr size_t kFullNameMax = 254;
  static constexpr size_t kPartMax = 79;
  static constexpr float kDefaultHitLimit = 100.0f;

  SceneObject();
  virtual ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  // Stores the active byte and returns it.
  virtual bool SetActive(bool active);
  // Naming (see above). A null text counts as "". The full name keeps at
  // most 254 characters, each part at most 79 (longer text is cut).
  virtual void SetName(const char* text);
  // The script command SendMessage; nothing in the root.
  virtual void ReceiveMessage(const char* message, const char* argument);
  // Saved-game state of the object; the root writes and reads nothing.
  // Load returns false when the record is short or malformed.
  virtual bool Save(BinaryWriter& out, uint32_t argument);
  virtual bool Load(BinaryReader& in);
  // The accumulator grows by `amount`; at or above the limit it is set to the
  // limit and OnHitLimitArg(hit) / OnHitLimit() is called.
  virtual void AddHit(float amount, const HitInfo* hit);
  virtual void AddHitAmount(float amount);
  virtual void OnHitLimit();
  virtual void OnHitLimitArg(const HitInfo* hit);

  // User strings 0..19; other indexes are ignored (Get gives null). A text
  // longer than 255 characters is cut.
  void SetUserString(int index, const char* text);
  const char* GetUserString(int index) const;
  // The flags part holds "d" or "D".
  bool HasDynamicFlag() const;

  const char* GetFullName() const { return fullName_.c_str(); }
  const char* GetFlagsPart() const { return flagsPart_.c_str(); }
  const char* GetClassPart() const { return classPart_.c_str(); }
  const char* GetNamePart() const { return namePart_.c_str(); }
  // Overwrite one part directly (saved games store the parts); cut to 79.
  void SetFlagsPart(const std::string& s) { flagsPart_ = s.substr(0, kPartMax); }
  void SetClassPart(const std::string& s) { classPart_ = s.substr(0, kPartMax); }
  void SetNamePart(const std::string& s) { namePart_ = s.substr(0, kPartMax); }
  // Case-insensitive comparisons of the name and its parts.
  bool FullNameIs(const char* name) const;
  bool ClassIs(const char* cls) const;
  bool FlagsHold(char letter) const;

  bool IsActive() const { return active_; }
  bool IsHidden() const { return hidden_; }
  void SetHiddenByte(bool hidden) { hidden_ = hidden; }

  // Public state (see the class comment).
  bool modelReference = false;  // set by naming with "m" or "s" in the flags part
  uint32_t tag = 0;             // frames: the model file's node value; controls: their id
  int32_t refCount = 0;         // meshes: the number of frames using them
  uint32_t flags = 0;           // frames: 1 skinned part (bone), 2 second marker; meshes: 4/8/16/32
  float hitAccumulator = 0.0f;
  float hitLimit = kDefaultHitLimit;

 protected:
  bool active_ = true;
  bool hidden_ = false;

 private:
  std::string userStrings_[kUserStringCount];
  std::string fullName_;
  std::string flagsPart_;
  std::string classPart_;
  std::string namePart_;
};

// Object kinds set by the derived classes of AttachableObject.
enum ObjectKind : uint32_t {
  kKindNone = 0,
  kKindInterpolator = 1,
  kKindActioner = 2,
  kKindAnimation = 3,
  kKindTargetFollower = 4,
  kKindFlyText = 5,
  kKindFlatAnim = 6,
  kKindPhysics = 7,
  kKindMapView = 8,
  kKindPlayer = 9,
};

class AttachableObject : public SceneObject {
 public:
  AttachableObject();
  // Leaves the attached frame's controller places if they name this object.
  ~AttachableObject() override;

  // Reads the link written by SaveLink: the active byte (through SetActive)
  // and the frame identifier, resolved through the current scene's save
  // order; a valid frame becomes the attached frame and this object its
  // controller. A bad identifier leaves the object unattached and still
  // succeeds; a short record returns false.
  bool Load(BinaryReader& in) override;
  // A world object's saved state: the link alone here (SaveLink); classes
  // with more state write it after their link.
  bool Save(BinaryWriter& out, uint32_t argument) override;
  // The root's AddHit, then "Hit" ("f", amount) to the attached frame's full name.
  void AddHit(float amount, const HitInfo* hit) override;

  // Once per frame for every object of the world's table, in table order.
  virtual bool Update(float seconds) = 0;
  virtual void ApplyFrame();
  // Stores `frame` as the attached frame; with `asSecond` the object becomes
  // the frame's second controller, else with `asFirst` its controller (that
  // frame alone). A different (or null) frame first releases the old frame's
  // controller places held by this object.
  virtual void SetParent(Frame* frame, bool asSecond, bool asFirst);
  // "Hit" ("f", value) to the attached frame's full name, when attached.
  virtual void NotifyHit(uint32_t a, uint32_t b, float value);
  // Writes the active byte and the attached frame's identifier (or
  // 0xFFFFFFFF). Derived classes call it first in their own saving.
  virtual bool SaveLink(BinaryWriter& out);
  // Reads a link as SaveLink wrote it; false when it is cut short.
  static bool ReadLink(BinaryReader& in, bool* active, uint32_t* frameId);
  virtual void Clear();
  virtual int32_t GetFrameCount();

  Frame* GetFrame() const { return frame_; }
  uint32_t GetKind() const { return kind_; }
  // Called when `frame` is being deleted: forget every pointer to it.
  virtual void ForgetFrame(const Frame* frame) {
    if (frame_ == frame) frame_ = nullptr;
  }
  // A load replaces every frame of the scene. An object that outlives it and
  // that the saved game does not restore (a level's animation, a camera, the
  // player) notes the places of the frames it refers to before the load
  // (NoteFramePlaces) and, after each read of frames, binds again to the
  // frames at those places that it has lost (FindFramesAgain). The notes
  // are the object's own: nothing else has to know how long it lives. The
  // root does nothing.
  virtual void NoteFramePlaces(const Scene& scene) {}
  virtual void FindFramesAgain(const Scene& scene) {}

 protected:
  // Clears the attached frame's controller places that name this object
  // and forgets the frame.
  void LeaveFrame();

  Frame* frame_ = nullptr;
  uint32_t kind_ = kKindNone;
};

// The world's default Populate and the interactive test of several controls.
bool ReturnTrue();

}  // namespace vodra
