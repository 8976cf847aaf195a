// The world: the container of one level.
//
// A World owns the level's Scene, its PathGrid and a table of up to 5,000
// world objects (AttachableObjects) that it updates once per frame in table
// order, saves into and loads from saved games, and clears between levels.
// GameWorld loads a level file and, when the scripts flush the load, turns
// frames of the level into objects by their class part.
//
// What the world does with an object depends on its kind:
//   kind                 cleared by ClearLevel   saved   restored by Load
//   1 interpolator       yes                     when it controls its frame   new object
//   2 actioner           yes                     yes     new object
//   3 animation          no (ResetLevel: yes)    no      no (found again by place)
//   4 target follower    yes                     yes     new object
//   5 fly text           yes                     yes     new object
//   6 flat animation     yes                     no      no
//   7 physics object     yes                     yes     new colliding physics object
//   8 map view           no                      yes     into the existing map view (read and
//                                                        dropped when there is none)
//   9 player             no                      no      no
//
// Object classes that other subsystems define (animations, actioners,
// particle systems, physics objects, fly texts, interpolators, target
// followers, the player, the level-file reader) reach the world through
// WorldClasses: each entry is empty until its subsystem fills it in, and the
// world skips what is empty.
//
// Ownership and lifetime: the application creates the GameWorld on the
// first LoadLevel and keeps it for the rest of the run; the world deletes
// every object of its table, its scene and its grid. Frame deletion is
// reported by the scene (SceneHooks::OnFrameDeleted): the world then drops
// every pointer to that frame (objects' attached frames, the grid's cells).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nav/PathGrid.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"

namespace vodra {

class BinaryReader;
class BinaryWriter;
class Frame;
class Model;
class World;

// Object classes the world creates but does not define. An empty entry
// means the class does not exist in this build yet.
// What starts one fly text: where, for how long, and its four colours.
struct FlyTextStart {
  Vec3 position;
  float duration = 1.0f;  // seconds
  float colours[4][4] = {};
};

struct WorldClasses {
  // "ANIMATION" frames: a new animation attached to the frame's model,
  // playing all its frames looped.
  std::function<AttachableObject*(Frame*)> animation;
  // "ACTIONER" frames (not templates): a new walking character attached to the frame.
  std::function<AttachableObject*(Frame*)> actioner;
  // "PARTICLE" frames: a particle system of `count` particles with the effect.
  std::function<Model*(const char* effect, int32_t count)> particleSystem;
  // "PHYSICS" frames: a physics object of the density created for the frame
  // and put into the physics world's active set.
  std::function<AttachableObject*(Frame*, float density)> physics;
  // The player object of the application's first LoadLevel.
  std::function<AttachableObject*()> player;
  // Saved games: a new empty object of the kind (1, 2, 4, 5, 7) for loading.
  std::function<AttachableObject*(uint32_t kind)> newObjectOfKind;
  // Kind 1: true when the interpolator is its frame's controller (saved).
  // Kind 2 after loading: re-attaches the actioner to its frame.
  std::function<void(AttachableObject*)> attachActioner;
  // Fly texts: a new fly text on the frame; its progress (share of its
  // duration elapsed, 2.0 before the first start) and its start.
  std::function<AttachableObject*(Frame*)> flyText;
  std::function<float(AttachableObject*)> flyTextProgress;
  std::function<void(AttachableObject*, const char*, const FlyTextStart&)> startFlyText;
  // Map view: load its state (kind 8) and clear it (ResetLevel). Given no
  // view, the load reads the saved record and drops it.
  std::function<bool(AttachableObject*, BinaryReader&)> loadMapView;
  // Reads a level (".erc") file into the scene; false when it cannot.
  std::function<bool(Scene*, const std::string& path)> readLevelFile;
  // Builds the scene's default box model (shown by empty frames).
  std::function<void(Scene*)> createDefaultBox;
  // Forgets every collision mesh of the physics world (ResetLevel).
  std::function<void()> clearCollisionMeshes;
  // The physics step (frame time x time scale); a static box over cells.
  std::function<void(float)> stepPhysics;
  std::function<void(const Vec3& centre, const Vec3& lengths)> placeStaticBox;
  // The "TestBody" box mesh given to the grid's TestBody frame.
  std::function<Model*(const Vec3& min, const Vec3& max)> boxModel;
  // Whether a frame's collision model touches a world box or another frame
  // (the path grid's occupancy); empty: their bounding boxes are compared.
  std::function<bool(Frame*, const Vec3&, const Vec3&)> touchesBox;
  std::function<bool(Frame*, Frame*)> touches;
  // Writes a model's edited geometry back to its source file (SaveGeometry).
  std::function<bool(Frame*)> saveFrameGeometry;
};
WorldClasses& GetWorldClasses();

class World : public SceneHooks, public PathGridHost {
 public:
  static constexpr int32_t kCapacity = 5000;

  World();
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Back to the state before a level was loaded: ClearLevel, the level's
  // animations (and any other object on a frame of the level) deleted too,
  // an empty path grid, an empty scene, the map view cleared, no collision
  // meshes. What stays in the table is the map view and the player.
  virtual void ResetLevel();
  // The physics step, then Update(seconds) of every object in table order.
  virtual bool Update(float seconds);
  virtual bool Populate() { return true; }
  // ResetLevel; true.
  virtual bool LoadLevel(const char* fileName);

  // The object's index; the same index when it is already in the table; -1
  // (logged) when the table is full.
  int32_t AddObject(AttachableObject* object);
  AttachableObject* FindObjectByName(const char* name) const;
  AttachableObject* FindObjectById(const Frame* frame, uint32_t kind) const;
  // Deletes every object attached to the frame, leaving null entries.
  void RemoveObject(const Frame* frame);
  // Deletes the objects of kinds 1, 2, 4, 5, 6 and 7 (those a saved game
  // restores, and the sprite sheets); the others move to the front of the
  // table in their order.
  void ClearLevel();
  int32_t Count() const { return count_; }
  AttachableObject* ObjectAt(int32_t index) const {
    return index >= 0 && index < count_ ? table_[static_cast<size_t>(index)] : nullptr;
  }
  int32_t IndexOf(const AttachableObject* object) const;

  // The level's objects from the frames read (the FlushLoadLevel command).
  bool FlushLoadLevel(bool buildCollision);
  void StartFlyText(const char* text, const FlyTextStart& start);
  void CreateFlyTexts(const char* textureName, int32_t count);
  // The fly texts' glyph table (characters 32..255, four floats each) and
  // render state, once CreateFlyTexts has run.
  const std::vector<uint8_t>& FlyTextTable() const { return flyTextTable_; }
  int32_t FlyTextState() const { return flyTextState_; }
  // Writes the path grid's ".map" and every edited model back to its file.
  bool SaveGeometry();

  // The world's piece of a saved game. Load fails (false, logged) on a
  // short or malformed piece: a count above 5,000, an object kind it cannot
  // read, a map-view record cut short. A map-view record with no map view
  // in the table is read and dropped.
  bool Save(BinaryWriter& out);
  bool Load(BinaryReader& in);

  Scene* GetScene() const { return scene_.get(); }
  PathGrid* GetPathGrid() const { return grid_.get(); }

  // ---- references to frames across a reload of the frames ----
  // A load deletes every frame of the scene and reads the saved ones. What
  // outlives it without being in the file (the objects of the table that a
  // load keeps, such as the level's animations and the player; the scene's
  // cameras; the renderer's mirrors) notes the places of its frames before
  // (NoteFramePlaces, once when a load begins) and binds to the frames at
  // those places after every read (FindFramesAgain): after the file, and
  // again after the game before the load has been read back in its place
  // (a refused or undone load), so each finds the same frame as before:
  // its place, not its name (scene/FramePlace.h).
  void NoteFramePlaces();
  void FindFramesAgain();

  // ---- terrain under objects (WorldTerrain.cpp) ----
  // Flattens every terrain mesh (a model whose frame's property text holds
  // "terrain", not a bone) whose XY bounds, grown 1.5 times about their
  // centre, overlap the frame's, to the last height of the path-grid cell
  // under the frame (the frame's lowest point without one). The frame is
  // marked and its box kept, so RestoreTerrainUnder puts the ground back
  // even after the frame has moved. False when nothing was flattened.
  bool SmoothBackground(Frame* frame);
  // The path-grid editing state (StartFillPathGrid until StopEditTerrain).
  bool editing = false;

  // ---- SceneHooks ----
  void OnFrameDeleted(Frame* frame) override;
  void RemoveDynamicObject(Frame* frame) override;
  void PlaceDynamicObject(Frame* frame) override;
  float PathCellSize() override;
  void SavePathGrid(BinaryWriter& out) override;
  bool LoadPathGrid(BinaryReader& in) override;
  void RestoreTerrainUnder(Frame* frame) override;

  // ---- PathGridHost ----
  void CollectTerrainHits(Frame* subtree, const Vec3& top, const Vec3& bottom,
                          std::vector<TerrainHit>* hits) override;
  void SetProbeHidden(Frame* frame, bool hidden) override;
  bool GetBounds(Frame* frame, Vec3* min, Vec3* max) override;
  bool GetHierarchyBounds(Frame* frame, Vec3* min, Vec3* max) override;
  bool TouchesBox(Frame* frame, const Vec3& min, const Vec3& max) override;
  bool Touches(Frame* a, Frame* b) override;
  bool IsActioner(Frame* frame) override;
  bool GetUserBox(Frame* frame, Vec3* min, Vec3* max) override;
  bool PointInUserBox(Frame* frame, const Vec3& point) override;
  void CollectUserBoxFrames(std::vector<Frame*>* out) override;
  Frame* FindGeometryFrame(const std::string& fullName, Vec3* min, Vec3* max) override;
  bool RayFraction(Frame* frame, const Vec3& from, const Vec3& to, float* t) override;
  Frame* MakeTestBody(Frame* existing, const Vec3& min, const Vec3& max) override;
  int32_t FrameIndex(Frame* frame) override;
  Frame* FrameAt(int32_t index) override;
  void PlaceStaticBox(const Vec3& center, const Vec3& lengths) override;
  void SetStatusText(const std::string& text) override;

 protected:
  void RebuildIndex();
  // Deletes the objects for which `doomed` holds; the others move to the
  // front of the table in their order.
  void DeleteObjectsWhere(const std::function<bool(const AttachableObject*)>& doomed);

  std::map<const AttachableObject*, int32_t> index_;
  int32_t count_ = 0;
  std::vector<AttachableObject*> table_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<PathGrid> grid_;
  Frame* probeHidden_ = nullptr;
  // The boxes that SmoothBackground flattened under, by frame.
  std::map<const Frame*, std::pair<Vec3, Vec3>> smoothedBoxes_;
  std::vector<uint8_t> flyTextTable_;  // the fly texts' shared glyph table
  int32_t flyTextState_ = -1;           // their render state (font texture)
  bool warnedFull_ = false;
};

class GameWorld : public World {
 public:
  // Resets the level, reads the level's ".map", reads the level file (data
  // directory + name) into the scene and sets up the camera. False (logged)
  // when the level file cannot be read; a default camera is made all the same.
  bool LoadLevel(const char* fileName) override;
  // Creates the objects of ANIMATION, ACTIONER, PARTICLE and PHYSICS frames.
  bool Populate() override;
  bool Update(float seconds) override;
};

}  // namespace vodra
