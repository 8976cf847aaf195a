// What the frames of one level share.
//
// The scene keeps every frame (in construction order) and the root frame
// "main_frame"; the models by name; the animation tracks; the texture and
// render-state records that meshes refer to by index; up to 10 cameras and
// the current one; the light table (200); the view frustum; the default box.
// It writes and reads the frames' piece of a saved game.
//
// Ownership and lifetime: the world owns one scene. Scene::Current() is the
// scene that new parentless frames join: a scene makes itself current when
// it is constructed and stops being current when destroyed (tests that make
// several scenes can call MakeCurrent). The scene owns its frames (through
// the root-level ones), cameras (also the current camera when it is not in
// the table), tracks and records; models are owned by the frames that use
// them (reference counts) and are unregistered when deleted.
//
// Frame deletion: whenever a frame is deleted the scene clears its own
// pointers to it (camera targets, light owners, the target-window frame,
// the renderer's mirror frames) and then calls SceneHooks::OnFrameDeleted,
// so the world can clear the pointers it keeps. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "scene/FramePlace.h"
#include "scene/Light.h"
#include "scene/StaticPickTree.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Camera;
class Frame;
class Model;
class Renderer;

// What the scene asks of the rest of the level (the world installs it; the
// path grid and the terrain tools stand behind it). Every default does nothing.
class SceneHooks {
 public:
  virtual ~SceneHooks() = default;
  // A frame is being deleted: forget every pointer to it.
  virtual void OnFrameDeleted(Frame* frame) {}
  // The path grid's dynamic objects (Frame::RecomputeBounds, MarkDynamicObstacles).
  virtual void RemoveDynamicObject(Frame* frame) {}
  virtual void PlaceDynamicObject(Frame* frame) {}
  // The path grid's cell size (world units), 0 without a grid.
  virtual float PathCellSize() { return 0.0f; }
  // The path grid's piece of a saved game.
  virtual void SavePathGrid(BinaryWriter& out) {}
  virtual bool LoadPathGrid(BinaryReader& in) { return true; }
  // Restores the terrain under a frame that flattened it (before a clear).
  virtual void RestoreTerrainUnder(Frame* frame) {}
};

// Whoever keeps frame pointers beyond a level's own objects (the object
// manager's name cache) hears of every frame deleted in any scene, after
// the scene's hooks. Listeners are not owned and must remove themselves
// before they go.
class FrameDeletionListener {
 public:
  virtual ~FrameDeletionListener() = default;
  virtual void OnFrameDeleted(Frame* frame) = 0;
};

// An animation track read from the level file; owned by the scene.
class Track {
 public:
  virtual ~Track() = default;
  std::string name;
};

struct TextureRecord {
  static constexpr size_t kNameMax = 259;
  std::string fileName;
  int32_t id = -1;            // renderer texture slot
  bool hasAlpha = false;
  bool a4r4g4b4 = false;
  bool keepForAlpha = false;  // handed to the renderer at loading and reloading
  bool font = false;          // a font atlas: fileName is the font description
  std::vector<uint8_t> data;  // an image kept in memory, or empty
};

struct RenderStateRecord {
  uint8_t flag1 = 0;
  uint8_t flag2 = 0;
  float colours[3][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  float value = 0.0f;
  uint32_t extra[4] = {0, 0, 0, 0};
  int32_t textures[4] = {-1, -1, -1, -1};
};

struct FrustumPlane {
  Vec3 normal;
  float d = 0.0f;  // points p on the plane: normal . p + d = 0
};

class Scene {
 public:
  static constexpr int32_t kMaxTextures = 2000;
  static constexpr int32_t kMaxRenderStates = 5000;
  static constexpr int32_t kMaxCameras = 10;
  static constexpr int32_t kMaxLights = 200;
  static constexpr int32_t kMaxTracks = 5000;

  Scene();
  virtual ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  static Scene* Current();
  void MakeCurrent();
  static void AddDeletionListener(FrameDeletionListener* listener);
  static void RemoveDeletionListener(FrameDeletionListener* listener);

  // Renderer used by the scene and its frames: the one given here, else the
  // application's.
  void SetRenderer(Renderer* renderer) { renderer_ = renderer; }
  Renderer* GetRenderer() const;
  void SetHooks(SceneHooks* hooks) { hooks_ = hooks; }
  SceneHooks* GetHooks() const { return hooks_; }

  // Allocates the tables, deletes any old root frame, creates "main_frame"
  // and has the renderer load its standard effects.
  void Init();
  // Releases the renderer's scene resources and deletes all frames, models,
  // cameras (the current camera included), tracks and records; empties the
  // light table; creates a new root frame.
  void Clear();
  Frame* GetRoot() const { return root_; }

  // ---- frames ----
  void AddFrame(Frame* frame);
  void RemoveFrame(Frame* frame);
  const std::vector<Frame*>& Frames() const { return frames_; }
  // Restores terrain under smoothed frames, then deletes every parentless
  // frame with its subtree.
  void DeleteAllFrames();
  bool IsDeleting() const { return deleting_; }
  // Called by ~Frame: clears the scene's pointers to `frame` and tells the hooks.
  void OnFrameDeleted(Frame* frame);
  // The save order: each parentless frame in list order, then its
  // descendants depth first. Assigns every frame's identifier.
  void BuildSaveOrder();
  const std::vector<Frame*>& SaveOrder() const { return saveOrder_; }
  // The frame at `id` in the save order, or null.
  Frame* FrameById(int32_t id) const;
  // A frame anywhere in the scene by full name (no case), or null.
  Frame* FindFrameByName(const char* name) const;
  // A frame's place in the tree (scene/FramePlace.h); empty for null or a
  // frame of another scene. FindPlace: the frame at that place, or null.
  FramePlace PlaceOf(const Frame* frame) const;
  Frame* FindPlace(const FramePlace& place) const;
  // Around a load that reads every frame anew: the cameras note where their
  // targets stand and the renderer's mirrors where their frames stand
  // (NoteFramePlaces, before the frames go), and bind to the frames at those
  // places afterwards (FindFramesAgain, after each read).
  void NoteFramePlaces();
  void FindFramesAgain();

  // ---- models ----
  // Registers the model under its full name (replacing any entry).
  void RegisterName(Model* model);
  // Removes the model's entry (called when a model is deleted).
  void Unregister(Model* model);
  // The model registered under `name` (exact), or null.
  Model* FindFrame(const char* name) const;
  // Models of the same name are told apart by their place among the
  // registered models of that name, in the order they were registered.
  // ModelOrdinal: that place, -1 for a model not registered here.
  // FindModel: the model at that place; FindFrame(name) when the ordinal
  // is negative or past the models of that name.
  int32_t ModelOrdinal(const Model* model) const;
  Model* FindModel(const char* name, int32_t ordinal) const;
  const std::map<std::string, Model*>& Models() const { return models_; }

  // ---- tracks ----
  // Enters the track (owned from now on); returns its index.
  int32_t RegisterTrack(Track* track);
  Track* FindTrack(const char* name) const;
  int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }

  // ---- cameras ----
  // Appends the camera (owned from now on) and returns its index, or -1
  // when 10 are held; with makeCurrent it becomes current even then (the
  // scene then owns it as the current camera). A camera already held keeps
  // its place (its index, or -1 beyond the table) and is not taken again.
  int32_t AddCamera(Camera* camera, bool makeCurrent);
  Camera* FindCamera(const char* name) const;
  Camera* GetCurrentCamera() const { return currentCamera_; }
  // Makes a camera of the table current; false for one that is not held.
  bool SetCurrentCamera(Camera* camera);
  int32_t CameraCount() const { return static_cast<int32_t>(cameras_.size()); }
  Camera* CameraAt(int32_t i) const;

  // ---- textures and render states ----
  // Index of the record whose file name (after the last "\") matches (no case), or -1.
  int32_t FindTexture(const char* fileName) const;
  int32_t LoadTexture(const char* fileName, bool keepForAlpha);
  int32_t LoadFontTexture(const char* fontName, void* glyphTable, uint32_t size);
  int32_t BindTexture(int32_t index, const float* point);
  // The renderer reloads the record's texture from `fileName` in its slot;
  // the slot, or -1 without a record.
  int32_t ReloadTexture(const char* fileName);
  // The renderer replaces the record's texture by the image file in memory,
  // which the record then keeps for ReloadTextures; the slot, or -1 without a
  // record or data.
  int32_t UpdateTextureFromMemory(const char* fileName, const void* data, int32_t size);
  // Keeps an image file in memory as a texture record (made through the
  // renderer's CreateTextureFromMemory); the index or -1.
  int32_t LoadTextureFromMemory(const char* fileName, const void* data, int32_t size, bool keepForAlpha);
  // After a device reset: every record's texture is made again (from its
  // data in memory, its font description, or its file) and every model
  // registers its effect again.
  void ReloadTextures();
  void PrintTextureList() const;
  int32_t TextureCount() const { return static_cast<int32_t>(textures_.size()); }
  TextureRecord* GetTexture(int32_t index) const;
  // Deduplicates by the four texture indexes; the record is copied.
  int32_t AddRenderState(const RenderStateRecord& record);
  int32_t RenderStateCount() const { return static_cast<int32_t>(renderStates_.size()); }
  RenderStateRecord* GetRenderState(int32_t index) const;

  // ---- lights ----
  void AllocLights(int32_t n);
  int32_t LightCount() const { return lightCount_; }
  void SetLightCount(int32_t n);
  LightRec* LightAt(int32_t i);
  // Appends a copy; -1 when the table is full.
  int32_t AddLight(const LightRec& light);
  LightRec* FindLight(const char* name);
  int32_t FindLightIndex(const char* name) const;
  // Fills the frame's four records (explicit choice when it has "light1").
  void SelectLights(Frame* frame, LightRec* out);
  void SelectExplicitLights(Frame* frame, LightRec* out);

  // ---- frustum ----
  // From the current camera and the renderer's clip distances, screen size
  // and view and projection matrices.
  void BuildFrustum();
  // Sets the six planes and enclosing box directly (tests, special views).
  void SetFrustum(const FrustumPlane* planes, const Vec3& boxMin, const Vec3& boxMax);
  bool BoxInFrustum(const Vec3& min, const Vec3& max) const;
  const FrustumPlane& Plane(int i) const { return planes_[i]; }

  // ---- default box ----
  // The model shown by empty frames (Frame::ShowHelpers); set by the model
  // code that builds it. The scene keeps one reference.
  void SetDefaultBox(Model* box);
  Model* GetDefaultBox() const { return defaultBox_; }
  // Shows or hides the default box on every empty frame (Frame::ShowHelpers
  // from the root) and keeps the choice. The boxes are a display aid: saved
  // games do not hold them, and a loaded game shows them as the scene did
  // before the load.
  void ShowHelpers(bool show);
  bool HelpersShown() const { return helpersShown_; }

  // The direction of cast shadows (the script command SetShadowDir; not
  // normalised).
  Vec3 shadowDirection{0.0f, 0.0f, -1.0f};

  // ---- the pick tree: ray queries over the static geometry ----
  // (src/scene/StaticPickTree.h: the meshes of active frames that nothing
  // moves, in world space, made again whenever they changed.) The nearest
  // static face on the segment a-b, leaving out `ignore`'s subtree; false
  // without a hit. World matrices are brought up to date first.
  bool PickTreeQuery(const Vec3& a, const Vec3& b, const Frame* ignore, StaticPickHit* hit);
  // Whether the scene has static geometry to query.
  bool HasPickTree();
  const StaticPickTree& PickTreeState() const { return pickTree_; }

  // ---- the walker ----
  // The point at which sight tests aim for the frame "walker_frame", a frame
  // that carries the walking figure below it rather than standing where it
  // is: the centre of its subtree's bounds (the active models below it), or
  // its world position when nothing below it has a model.
  Vec3 WalkerPosition(Frame* walker);

  // ---- target-window frame (the script command SetTargetWindowObject) ----
  void SetTargetWindowFrame(Frame* frame) { targetWindowFrame_ = frame; }
  Frame* GetTargetWindowFrame() const { return targetWindowFrame_; }

  // ---- saved state ----
  // The scene's piece of a saved game, in this order: the current camera's
  // 112-byte record (a default camera's without one); u32 frame count and the
  // frames in save order (the count's top bit set: each record carries the
  // frame's property text and model place, Frame::Save; saves without it
  // still load, their frames without property text); u32 light count and the lights; the path grid's
  // dynamic state (hooks); u32 identifier of the target-window frame (its
  // save-order position, 0xFFFFFFFF for none). The camera's target is not
  // saved. Returns true.
  bool Save(BinaryWriter& out);
  // Reads what Save wrote into a fresh frame tree; the cameras follow
  // nothing afterwards (deleting the frames cleared their targets) until
  // FindFramesAgain binds them again. The helper
  // boxes are shown again when they were shown before. False on a short
  // or malformed piece (counts beyond the bytes left, a bad frame or light);
  // the frames read so far stay in the scene, and a root frame always exists.
  bool LoadFrames(BinaryReader& in);

  float unknownValue = -1.0f;

 private:
  static constexpr int32_t kCameraNotHeld = -2;
  // Where the scene holds `camera`: its table index, -1 among the cameras
  // beyond the table, kCameraNotHeld when it is not the scene's.
  int32_t CameraPlace(const Camera* camera) const;
  void CreateRoot();
  void DeleteModels();
  bool ReadFramesPiece(BinaryReader& in);
  int32_t StoreTexture(std::unique_ptr<TextureRecord> record);
  bool TextureTableFull() const;

  static Scene* current_;

  Renderer* renderer_ = nullptr;
  SceneHooks* hooks_ = nullptr;
  std::vector<Frame*> saveOrder_;
  std::vector<Frame*> frames_;
  std::map<std::string, Model*> models_;
  std::set<Model*> ownedModels_;  // every registered model, also one whose name entry was replaced
  std::vector<Model*> registered_;  // the same models, in the order they were registered
  // Registered models by name, in registration order (rebuilt when stale).
  mutable std::map<std::string, std::vector<Model*>> modelsByName_;
  mutable bool modelsByNameStale_ = true;
  const std::vector<Model*>* ModelsNamed(const std::string& name) const;
  bool deleting_ = false;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::map<std::string, int32_t> trackNames_;
  std::vector<std::unique_ptr<TextureRecord>> textures_;  // null entries are free
  std::vector<std::unique_ptr<RenderStateRecord>> renderStates_;
  std::vector<LightRec> lights_;
  int32_t lightCount_ = 0;
  Frame* root_ = nullptr;
  std::vector<std::unique_ptr<Camera>> cameras_;
  Camera* currentCamera_ = nullptr;
  std::vector<std::unique_ptr<Camera>> overflowCameras_;  // cameras that did not fit the table
  FrustumPlane planes_[6];
  Vec3 frustumMin_{-1e30f, -1e30f, -1e30f};
  Vec3 frustumMax_{1e30f, 1e30f, 1e30f};
  bool hasFrustum_ = false;
  Model* defaultBox_ = nullptr;
  bool helpersShown_ = false;
  Frame* targetWindowFrame_ = nullptr;
  uint64_t deletedFrames_ = 0;  // frames deleted so far: the pick tree's copy may be stale
  StaticPickTree pickTree_;
};

}  // namespace vodra
