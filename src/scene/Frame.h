// The node of the scene graph.
//
// Every mesh instance, empty point, camera target, trigger and character of a
// level is a frame: a parent, a first child and a next sibling; a local, an
// initial (bone offset) and a world matrix; a model shared by reference
// count; bounds; key=value user properties with the draw settings read from
// them; up to 50 named data blocks (effect parameters); four light records;
// and up to two controllers (the world objects that drive it).
//
// Ownership and lifetime: a frame belongs to its parent (deleting a frame
// deletes its subtree) and, when it has none, to its scene, which deletes
// every root-level frame in Scene::Clear. Constructing a frame appends it to
// its scene's frame list (the parent's scene, else Scene::Current()); the
// destructor removes it and tells the scene (Scene::OnFrameDeleted), which
// clears every pointer the scene and its hooks keep to it (camera targets,
// light owners, mirror frames, the target-window frame, controllers).
//
// Matrices are row-vector matrices (translation in the last row): world =
// local x parent world. Units are world units; angles are radians.
// Main thread only.
//
// Sections: tree; transform; bounds; properties and named data; display and
// collectors; culling and render pass; saved state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Maths.h"
#include "scene/Light.h"
#include "scene/SceneObject.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Model;
class Scene;
struct MirrorPlane;

// A named data block: an effect parameter's name and its bytes.
struct NamedData {
  static constexpr size_t kNameMax = 127;     // characters
  static constexpr uint32_t kMaxSize = 2048;  // bytes kept in saved games and .ufx files
  std::string name;
  std::vector<uint8_t> data;
  uint32_t size() const { return static_cast<uint32_t>(data.size()); }
};

// One face crossed by a vertical probe through the frame tree.
struct FrameTerrainHit {
  float height = 0.0f;
  uint8_t faceFlag = 0;  // 1: the face points down
  uint8_t terrain = 0;   // 1: the frame's full name is "terrain"
};

// The nearest model face hit by a segment (Frame::RayTest), in world space.
struct FrameRayHit {
  Frame* frame = nullptr;
  float distance = -1.0f;  // from the segment's start; -1 without a hit
  int32_t face = -1;       // face index in the frame's mesh
  Vec3 normal;             // the face's unit normal
  Vec3 point;
};

class Frame : public SceneObject {
 public:
  static constexpr int32_t kMaxNamedData = 50;
  static constexpr int32_t kLightsPerFrame = 4;
  static constexpr int32_t kMaxTerrainHits = 100;
  static constexpr float kBoundsInit = 2000000.0f;
  static constexpr uint32_t kFlagSkinned = 1;  // a bone of a skinned model
  static constexpr uint32_t kFlagMarker2 = 2;

  // Names the frame "EmptyFrame" and appends it to its scene's frame list;
  // with a parent it becomes the parent's first child and takes its kind.
  explicit Frame(Frame* parent = nullptr);
  // The same in an explicit scene (null: a frame outside any scene).
  Frame(Frame* parent, Scene* scene);
  // Deletes the subtree, unlinks from the parent, leaves the scene.
  ~Frame() override;

  // ---- tree ----
  Frame* GetParent() const { return parent_; }
  Frame* GetFirstChild() const { return firstChild_; }
  Frame* GetNextSibling() const { return nextSibling_; }
  Scene* GetScene() const { return scene_; }
  // Deletes all children (with their subtrees), unlinks from the parent and
  // frees the properties, extra matrix, matrix array and named data, but
  // keeps the frame itself.
  void DetachChildren();
  // Moves `child` (null ignored) from its old parent to the head of this
  // frame's children; with passKind the child and its descendants that share
  // its model take this frame's kind. Refuses to make a frame its own ancestor.
  void AddChild(Frame* child, bool passKind);
  // Unlinks a direct child; false when `child` is not one.
  bool RemoveChild(Frame* child);
  // This frame when its full name matches (no case), else the direct
  // children or (recursive) all descendants depth first; null when none.
  Frame* FindChild(const char* name, bool recursive);
  // Depth first, self first: the first template (flags hold "t") whose class
  // part equals `cls`; when `flags` hold "i" its name part must equal `name`.
  Frame* FindByNameParts(const char* flags, const char* cls, const char* name);
  void SetKind(int32_t kind, bool recursive);  // descends only into children sharing the model
  void SetController(AttachableObject* object, bool recursive);
  void SetController2(AttachableObject* object, bool recursive);
  void SetActiveRecursive(bool active, bool recursive);
  void SetHidden(bool hidden, bool recursive);
  void AddFlags(uint32_t bits, bool recursive);
  AttachableObject* GetController() const { return controller_; }
  AttachableObject* GetController2() const { return controller2_; }
  // The kind is the frame's drawing group: -1 none; 0 or more makes the
  // renderer draw every subset of the frame's mesh with that material.
  int32_t GetKind() const { return kind_; }

  // The model. SetModel(null) is ignored; setting the model the frame
  // already has changes nothing. Otherwise the old model's count drops (not
  // below 0) and it is deleted at 0; a new model at count 0 first takes the
  // frame's full name and is registered in the scene's name map.
  void SetModel(Model* model);
  Model* GetModel() const { return model_; }
  // Drops the model without replacing it (deleting it at count 0).
  void ClearModel();
  // Note: deleting a frame does not drop its model's count; models stay
  // registered in the scene until their count drops to 0 through SetModel or
  // ClearModel, or until Scene::Clear deletes them.
  // The full name ends with `text` (case-sensitive).
  bool EndsWith(const char* text) const;

  // ---- transform ----
  Vec3 GetPosition() const;
  Vec3 GetWorldPosition() const;
  void SetPosition(float x, float y, float z);
  void SetOrientation(const Quaternion& q);  // keeps the position
  void SetTransform(float px, float py, float pz, float qx, float qy, float qz, float qw, float sx,
                    float sy, float sz);
  void SetTransformParts(const Vec3& position, const Quaternion& rotation, const Vec3& scale);
  void SetMatrix(const float* sixteen);
  void Scale(float factor);
  void RotateZ(float radians);       // about Z around the current position
  void SetRotationZ(float radians);  // a rotation about Z placed at the current position
  // Sets the moved byte on this frame and its subtree (recomputing user-box
  // bounds) when it differs.
  void MarkMoved(bool moved);
  bool IsMoved() const { return moved_; }
  // world = local x parent world (or x each ancestor's local matrix when
  // `parentWorld` is null); with recursive the children follow.
  void ComputeWorldMatrix(const Matrix4* parentWorld, bool recursive);
  // The per-frame world update: relights moved frames with a model, clears
  // the moved byte, recomputes the world matrix and descends into active,
  // visible frames. With onlyMoved, frames that did not move are skipped
  // (their children are still visited).
  void UpdateWorldMatrix(const Matrix4* parentWorld, bool onlyMoved);
  // Frames with a parent and a model select their lights again (not where
  // both the frame and its parent are bones).
  void RelightRecursive(bool recursive);

  // ---- bounds ----
  // The user-box bounds (world space).
  void GetLocalBounds(Vec3* min, Vec3* max) const;
  void SetUserBoundBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
  // The user box's min and max corners transformed by the world matrix.
  void GetUserBoundBox(Vec3* min, Vec3* max) const;
  bool HasUserBox() const { return hasUserBox_; }
  void RecomputeBounds(bool recursive);
  // The world bounds of the model (recomputed when dirty).
  void GetBounds(Vec3* min, Vec3* max);
  // Grows the hierarchy bounds over the active descendants.
  void UpdateBounds();
  void GetHierarchyBounds(Vec3* min, Vec3* max);
  // True without a user box; otherwise the point (world) taken into local
  // space must lie strictly inside the user box widened by `margin` in x and
  // y (the path grid's cell size), and between its floor and top inclusive.
  bool IsPointInUserBoundBox(const Vec3& point, float margin) const;
  // Faces of the subtree's models crossed by the segment a -> b (world),
  // lowest first; at most 100 entries in total. Helper boxes are not ground.
  void CollectTerrainHits(const Vec3& a, const Vec3& b, std::vector<FrameTerrainHit>* hits,
                          const Matrix4* parentMatrix);
  // The nearest face of the subtree's meshes hit by the segment start -> end
  // (world). Frames without a model, frames showing the helper box (a display
  // aid: it takes no picks), mirror frames and bones are skipped;
  // inactive frames are skipped with their subtree. Keeps `hit` when it
  // already holds a nearer hit; true when `hit` was improved.
  bool RayTest(const Vec3& start, const Vec3& end, FrameRayHit* hit);
  // Acquires the collision meshes of the subtree's meshes (only of frames
  // with a controller when onlyControlled); bones are skipped.
  void BuildCollisionMeshes(bool recursive, bool onlyControlled);
  bool HasCollisionMesh(bool recursive) const;
  // Collision tests through the models' collision meshes (built when
  // missing) placed by the world matrices; a frame whose model has no
  // triangles touches nothing. With `recursive` the subtrees take part.
  bool CollideWith(Frame* other, bool recursive);
  // This frame's model against the class-wide box of ComputeModelBounds.
  bool CollideBox(Frame* frame);
  // The segment against this frame's model: every crossing as a fraction of
  // the segment (see RayQueryMesh); *count is the room on entry and the
  // number written on return.
  bool RayCollide(const Vec3& start, const Vec3& end, uint32_t* count, float* fractions);
  // This frame's model against an axis-aligned world box; a model without a
  // collision mesh is taken as its world bounds.
  bool TouchesWorldBox(const Vec3& min, const Vec3& max);
  // The class-wide model box: cleared unless `accumulate`, then grown over
  // this model's vertices under `matrix` and (except under "~actioner~"
  // frames) the children's, each under matrix x its world matrix.
  void ComputeModelBounds(const Matrix4& matrix, bool accumulate);
  static void GetModelBox(Vec3* min, Vec3* max);
  // Every active dynamic frame with a model that is not a shadow mesh is
  // placed on the path grid (through the scene's hooks); recursive.
  void MarkDynamicObstacles();

  // ---- properties and named data ----
  // Replaces the property text with `length` bytes of `text` and reads the
  // draw settings ("clip_dst", "draw_distance", "clip_disable",
  // "draw_priority") and every "fxp_" effect parameter from it.
  void ApplyDrawSettings(const char* text, size_t length);
  const std::string& GetPropertyText() const { return properties_; }
  bool HasProperties() const { return hasProperties_; }
  // The value after the first "=" that follows the first occurrence of
  // `key`, up to a line end; cut to size - 1 characters. False without
  // properties, key or "=".
  bool GetUserProperty(const char* key, char* out, size_t size) const;
  bool GetUserProperty(const char* key, std::string* out, size_t maxChars = 1023) const;
  // Replaces the block named `name` (no case) and returns true; otherwise
  // stores a new block in the first empty slot and returns false (nothing is
  // stored when all 50 are taken). Names are cut to 127 characters.
  bool SetNamedData(const char* name, const void* data, uint32_t size);
  // The block named `name`; else, when the model has a renderer mesh, the
  // effect's current value of that parameter (at most 2048 bytes) in a block
  // reused by every call; null when neither exists.
  const NamedData* GetNamedData(const char* name);
  int32_t NamedDataCount() const { return static_cast<int32_t>(namedData_.size()); }
  const NamedData& NamedDataAt(int32_t i) const { return namedData_[i]; }
  // The effect-settings file "<data dir><model dir><name>.ufx": written only
  // when the frame has named data; `parentName` "" stands for "main_frame"
  // (a parent name beyond 254 characters is cut, like a frame name).
  // False when nothing was written or the file could not be written.
  bool WriteUfx(const char* name, const char* parentName) const;
  // Reads that file's blocks into this frame. False, with the frame
  // unchanged, when the file is missing, short or malformed.
  bool ReadUfx(const char* name);
  // The same on an explicit path (also used by the two above).
  bool WriteUfxFile(const std::string& path, const char* parentName) const;
  bool ReadUfxFile(const std::string& path);
  // The path of ReadUfx and WriteUfx for `name`.
  static std::string UfxPath(const char* name);
  // Reads a whole ".ufx" file: the frame name, the parent name and the
  // blocks (names of at most 127 characters, data of at most 2048 bytes,
  // at most 50 blocks; every length checked against the bytes left). False,
  // with a log line and the outputs unspecified, when the file is missing,
  // short or malformed.
  static bool ReadUfxRecords(const std::string& path, std::string* frameName, std::string* parentName,
                             std::vector<NamedData>* blocks);

  // ---- display and collectors ----
  // Empty frames (with a parent, not bones) show the scene's default box
  // while `show` is set; recursive.
  void ShowHelpers(bool show);
  // The model shown is the scene's default box (ShowHelpers).
  bool ShowsHelperBox() const;
  // Models as lines and user boxes as wire boxes in (1, 0, 1); recursive.
  void DrawDebugGeometry();
  // Copies this frame into `target` and clones every child into a new child
  // of the target, recursively.
  void CloneInto(Frame* target);
  void CollectChildren(std::vector<Frame*>* out, bool recursive, bool activeOnly, bool skinnedOnly);
  void CollectByType(const char* cls, std::vector<Frame*>* out);
  void CollectTargets(uint32_t group, std::vector<Frame*>* out);
  void CollectWithUserBoundBox(std::vector<Frame*>* out);
  void CollectAnimations(std::vector<Frame*>* out);
  // Activates this (pooled) frame with its subtree; its X axis becomes
  // `direction` and its position 15 units along it from `point`.
  void PlaceAtHit(const Vec3& direction, const Vec3& point);

  // ---- culling and render pass ----
  // The culling pass from this frame (see Frame.cpp).
  void Cull();
  void SetInView(bool value, bool recursive);
  bool IsInView() const { return inView_; }
  // Queues the subtree's meshes with the renderer: `item` is the skinned
  // ancestor's item (-1 none), `mirror` and `extra` go to AddRenderItem.
  void RenderPass(int32_t item, MirrorPlane* mirror, const float* extra);

  // ---- saved state ----
  // Bounds as a load's refresh makes them (every frame's own bounds
  // recomputed, then the hierarchy bounds updated from the root), worked out
  // without touching the frames.
  struct SavedBounds {
    Vec3 min, max, hierMin, hierMax;
    bool hierDirty = true;
  };
  // The bounds of this frame's subtree as the refresh would leave them.
  void CollectSavedBounds(std::unordered_map<const Frame*, SavedBounds>* out) const;
  // Writes this frame's record (parent identifier, names, matrices, bounds,
  // draw settings, named data); with `bounds`, those bounds (fresh) in place
  // of the frame's cached ones. With `withProperties` the record goes on
  // with u8 has-properties, the property text (u32 length, bytes) and i32
  // the model's place among the scene's models of its name (-1: by name
  // only), so that a frame gets back its own model when several share a
  // name. Returns true.
  bool Save(BinaryWriter& out, const SavedBounds* bounds = nullptr, bool withProperties = false) const;
  // Reads a record into this frame; `saveOrder` holds the frames loaded so
  // far (parents resolve through it); `withProperties` as in Save (records
  // without it leave the property text empty). False, leaving the reader
  // failed, when the record is short or malformed (a name, block or count
  // out of bounds).
  bool Load(BinaryReader& in, const std::vector<Frame*>& saveOrder, bool withProperties = false);

  // ---- public state ----
  int32_t identifier = -1;   // position in the scene's save order (assigned at save)
  uint8_t option = 1;        // cleared while a camera follows the frame
  uint8_t terrainSmoothed = 0;
  Matrix4 local;             // edit through the setters so moved/dirty marks follow
  Matrix4 initial;           // bone offset from the model file
  Matrix4 world;
  MatrixArray matrices;      // per-instance matrices
  Vec3 position;             // transform parts (SetTransform*)
  Quaternion rotation;
  Vec3 scale{1.0f, 1.0f, 1.0f};
  float opacity = 0.0f;
  float drawDistance = -1.0f;
  uint8_t clipDisable = 0;
  float clipDistance = 0.0f;
  uint8_t mirror = 0;
  int32_t drawPriority = 0;
  int32_t lightMap = -1;
  LightRec lights[kLightsPerFrame];
  uint32_t targetGroup = 0;
  uint32_t rendererNumber = 0;
  std::unique_ptr<Matrix4> extraMatrix;

  // Class-wide values reset by every construction and saved with every frame.
  static float distanceLimit;
  static uint32_t classValue;

 private:
  // A frame's record is not the scene object's: the base's Save and Load
  // are not for frames.
  using SceneObject::Load;
  using SceneObject::Save;

  void Link(Frame* parent);
  void Unlink();
  void AfterTransformChange();
  void MarkHierarchyDirtyUp();
  void RecomputeUserBoxBounds();
  void ReadDrawSettings();
  void ReadEffectParameters();
  void ReleaseContents();
  void CullInner();
  bool IsDefaultBoxOrParticle() const;

  Scene* scene_ = nullptr;
  int32_t kind_ = -1;
  Model* model_ = nullptr;
  Frame* nextSibling_ = nullptr;
  Frame* firstChild_ = nullptr;
  Frame* parent_ = nullptr;
  AttachableObject* controller_ = nullptr;
  AttachableObject* controller2_ = nullptr;
  bool inView_ = true;
  bool moved_ = false;
  bool hasProperties_ = false;
  std::string properties_;
  bool hasUserBox_ = false;
  // ShowHelpers added the one matrix entry the helper box is drawn with.
  bool helperMatrix_ = false;
  Vec3 userMin_, userMax_;  // user-box bounds (world)
  Vec3 userBox_[8];         // local corners
  // Hierarchy bounds of the subtree as UpdateBounds would make them, from
  // the fresh own bounds in `out`.
  void FreshHierarchyBounds(std::unordered_map<const Frame*, SavedBounds>* out) const;

  Vec3 boundsMin_, boundsMax_;
  Vec3 hierMin_, hierMax_;
  bool boundsDirty_ = true;
  bool hierarchyDirty_ = true;
  std::vector<NamedData> namedData_;
  NamedData effectValue_;  // reused by GetNamedData for renderer values

  friend class Scene;
};

}  // namespace vodra
