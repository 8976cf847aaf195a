// The world: object table, level loading and flushing, population by class,
// fly texts, saved state, and the scene and path-grid hooks.
//
// Sections: classes; table; level; population; fly texts and geometry;
// saved state; scene hooks; path-grid host.
#include "scene/World.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "platform/win/Win.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "scene/Scene.h"

namespace vodra {

// ---------------------------------------------------------------------------
// classes

WorldClasses& GetWorldClasses() {
  static WorldClasses classes;
  return classes;
}

namespace {

bool ValidBox(const Vec3& min, const Vec3& max) { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }

bool BoxesTouch(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1) {
  return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}

// Kinds whose objects ClearLevel deletes.
bool ClearedKind(uint32_t kind) {
  return kind == kKindInterpolator || kind == kKindActioner || kind == kKindTargetFollower ||
         kind == kKindFlyText || kind == kKindFlatAnim || kind == kKindPhysics;
}

}  // namespace

// ---------------------------------------------------------------------------
// table

World::World() : table_(kCapacity, nullptr), scene_(std::make_unique<Scene>()), grid_(std::make_unique<PathGrid>()) {
  scene_->SetHooks(this);
  grid_->SetHost(this);
}

World::~World() {
  // Objects first: their destructors still reach their frames.
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* object = table_[static_cast<size_t>(i)];
    table_[static_cast<size_t>(i)] = nullptr;
    delete object;
  }
  count_ = 0;
  index_.clear();
  grid_->ForgetFrames();
  scene_.reset();
  grid_.reset();
}

int32_t World::AddObject(AttachableObject* object) {
  if (!object) return -1;
  auto it = index_.find(object);
  if (it != index_.end()) return it->second;
  if (count_ >= kCapacity) {
    if (!warnedFull_) VODRA_LOG_ERROR("World: the object table is full (%d objects)", kCapacity);
    warnedFull_ = true;
    index_[object] = -1;
    return -1;
  }
  const int32_t i = count_++;
  table_[static_cast<size_t>(i)] = object;
  index_[object] = i;
  return i;
}

int32_t World::IndexOf(const AttachableObject* object) const {
  auto it = index_.find(object);
  return it == index_.end() ? -1 : it->second;
}

AttachableObject* World::FindObjectByName(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (o && o->FullNameIs(name)) return o;
  }
  return nullptr;
}

AttachableObject* World::FindObjectById(const Frame* frame, uint32_t kind) const {
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (o && o->GetFrame() == frame && o->GetKind() == kind) return o;
  }
  return nullptr;
}

void World::RemoveObject(const Frame* frame) {
  if (!frame) return;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (!o || o->GetFrame() != frame) continue;
    index_.erase(o);
    table_[static_cast<size_t>(i)] = nullptr;
    delete o;
  }
}

void World::RebuildIndex() {
  index_.clear();
  for (int32_t i = 0; i < count_; ++i)
    if (table_[static_cast<size_t>(i)]) index_[table_[static_cast<size_t>(i)]] = i;
}

void World::DeleteObjectsWhere(const std::function<bool(const AttachableObject*)>& doomed) {
  // Take the doomed objects out of the table before deleting any, so that a
  // destructor that reaches back into the world finds a consistent table.
  std::vector<AttachableObject*> deleted;
  int32_t kept = 0;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    table_[static_cast<size_t>(i)] = nullptr;
    if (!o) continue;
    if (doomed(o)) {
      deleted.push_back(o);
    } else {
      table_[static_cast<size_t>(kept++)] = o;
    }
  }
  count_ = kept;
  // The kept objects stay findable, so adding one again never doubles it.
  RebuildIndex();
  warnedFull_ = false;
  for (AttachableObject* o : deleted) delete o;
}

void World::ClearLevel() {
  DeleteObjectsWhere([](const AttachableObject* o) { return ClearedKind(o->GetKind()); });
}

void World::ResetLevel() {
  // ClearLevel's kinds, and also the level's animations and any other object
  // on a frame of the level: they go with its frames, or each would never
  // run again and every level loaded would add its own to the table for
  // good. The map view and the player last the whole run.
  DeleteObjectsWhere([](const AttachableObject* o) {
    const uint32_t kind = o->GetKind();
    return ClearedKind(kind) || kind == kKindAnimation ||
           (o->GetFrame() && kind != kKindMapView && kind != kKindPlayer);
  });
  // The grid belongs to the level: emptied before the level's frames go, so
  // a level without a ".map" never walks on the last level's cells or stones.
  grid_->Reset();
  scene_->Clear();
  smoothedBoxes_.clear();
  probeHidden_ = nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (o && o->GetKind() == kKindMapView) {
      o->Clear();
      break;
    }
  }
  if (GetWorldClasses().clearCollisionMeshes) GetWorldClasses().clearCollisionMeshes();
}

bool World::Update(float seconds) {
  const WorldClasses& classes = GetWorldClasses();
  if (classes.stepPhysics) {
    classes.stepPhysics(ApplicationFrameTime() * GetConfig().timeScale);
  }
  // By index: an event sent during an update may remove objects (their
  // entries become null) or clear the level (the count shrinks).
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (o) o->Update(seconds);
  }
  return true;
}

bool World::LoadLevel(const char*) {
  ResetLevel();
  return true;
}

// ---------------------------------------------------------------------------
// level

namespace {

// The log line of a level that did not load: a file that is not there names
// the folder searched and the level files that are there (a typing slip
// shows at a glance); one that is there did not read as a level.
void ReportUnreadLevel(const std::string& path) {
  if (FileExists(path)) {
    VODRA_LOG_ERROR("LoadLevel: cannot read %s: the file is there but does not read as a level", path.c_str());
    return;
  }
  std::error_code error;
  const std::filesystem::path resolved(ResolvePath(path));
  std::filesystem::path folder = std::filesystem::absolute(resolved, error).parent_path();
  std::vector<std::string> levels;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".erc") levels.push_back(entry.path().filename().string());
  }
  std::sort(levels.begin(), levels.end());
  std::string there;
  for (size_t i = 0; i < levels.size() && i < 10; ++i) there += (i ? ", " : "") + levels[i];
  if (levels.size() > 10) there += ", ...";
  VODRA_LOG_ERROR(
      "LoadLevel: cannot read %s: there is no such file in the folder %s, which LoadLevel searches (the data folder "
      "that InitConfig names; \"\" is the game's folder). Level files there: %s.",
      path.c_str(), folder.string().c_str(), there.empty() ? "none" : there.c_str());
}

}  // namespace

bool GameWorld::LoadLevel(const char* fileName) {
  World::LoadLevel(fileName);
  grid_->LoadMapFile();
  const Config& cfg = GetConfig();
  const std::string path = cfg.dataDir + (fileName ? fileName : "");
  const WorldClasses& classes = GetWorldClasses();
  bool loaded = false;
  if (!classes.readLevelFile) {
    VODRA_LOG_ERROR("LoadLevel: no level-file reader in this build");
  } else {
    loaded = classes.readLevelFile(scene_.get(), path);
    if (!loaded) ReportUnreadLevel(path);
  }
  // A camera in every case, so the frame loop always has a current camera.
  Camera* camera = new Camera(0);
  if (!camera->GetTarget()) camera->SetWorldPosition(Vec3{cfg.cameraStart[0], cfg.cameraStart[1], cfg.cameraStart[2]});
  scene_->AddCamera(camera, true);
  scene_->BuildFrustum();
  if (Frame* root = scene_->GetRoot()) {
    root->ComputeWorldMatrix(nullptr, true);
    root->UpdateBounds();
  }
  if (loaded && classes.createDefaultBox) classes.createDefaultBox(scene_.get());
  return loaded;
}

bool GameWorld::Update(float seconds) {
  World::Update(seconds);
  return true;
}

bool World::FlushLoadLevel(bool buildCollision) {
  Populate();
  if (Renderer* renderer = GetRenderer()) renderer->FinishLevelGeometry();
  Frame* root = scene_->GetRoot();
  if (!root) return true;
  root->ComputeWorldMatrix(nullptr, true);
  root->UpdateBounds();
  // Only frames with a controller; bones are left out.
  if (buildCollision) root->BuildCollisionMeshes(true, true);

  if (Frame* walker = root->GetFirstChild() ? root->FindChild("walker_frame", true) : nullptr) {
    if (walker != root) {
      if (Frame* parent = walker->GetParent()) parent->RemoveChild(walker);
      walker->clipDisable = 1;
      root->AddChild(walker, true);
    }
  }
  if (Frame* sky = root->GetFirstChild() ? root->FindChild("Sky", true) : nullptr) {
    if (sky != root) {
      if (Frame* parent = sky->GetParent()) parent->RemoveChild(sky);
      sky->clipDisable = 1;
      sky->drawPriority = -1000;
      sky->SetActive(true);
      root->AddChild(sky, false);
    }
  }
  root->MarkDynamicObstacles();
  if (Frame* target = root->FindChild("f~target~cyl", true)) target->targetGroup = 1;

  // The cursor to the centre of the window.
  if (win::Window* window = ApplicationWindow()) {
    win::Rect rect;
    if (win::GetClientRect(window, &rect)) {
      const int cx = rect.right / 2, cy = rect.bottom / 2;
      win::SetCursorPos(window, cx, cy);
      GetInputState().mouseX = cx;
      GetInputState().mouseY = cy;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// population

bool GameWorld::Populate() {
  Frame* root = scene_->GetRoot();
  if (!root) return true;
  const WorldClasses& classes = GetWorldClasses();
  std::vector<Frame*> frames;

  // An object the full table cannot take is deleted: nothing would update
  // it, and it would keep pointers to frames that the next level deletes.
  auto add = [this](AttachableObject* o) {
    if (o && AddObject(o) < 0) delete o;
  };
  root->CollectByType("ANIMATION", &frames);
  for (Frame* f : frames) {
    if (!classes.animation) break;
    add(classes.animation(f));
  }

  frames.clear();
  root->CollectByType("ACTIONER", &frames);
  for (Frame* f : frames) {
    if (!classes.actioner) break;
    if (f->FlagsHold('t')) continue;
    add(classes.actioner(f));
  }

  frames.clear();
  root->CollectByType("PARTICLE", &frames);
  if (!frames.empty()) {
    Model* shared = classes.particleSystem ? classes.particleSystem("particles", 300) : nullptr;
    for (Frame* f : frames) {
      f->matrices.Allocate(1);
      if (f->matrices.Count() == 0) f->matrices.Add(Matrix4());
      f->clipDisable = 1;
      Frame* view = new Frame(f);
      view->SetName("PartView");
      std::string effect;
      Model* model = shared;
      if (f->GetUserProperty("fx_name", &effect, 79) && classes.particleSystem)
        model = classes.particleSystem(effect.c_str(), 300);
      if (model) view->SetModel(model);
    }
    if (shared && shared->refCount == 0) delete shared;
  }

  frames.clear();
  root->CollectByType("PHYSICS", &frames);
  for (Frame* f : frames) {
    if (!classes.physics) break;
    if (!f->GetModel()) continue;
    if (AttachableObject* o = classes.physics(f, 10.0f)) AddObject(o);
  }
  return true;
}

// ---------------------------------------------------------------------------
// fly texts and geometry

void World::StartFlyText(const char* text, const FlyTextStart& start) {
  const WorldClasses& classes = GetWorldClasses();
  if (!classes.flyTextProgress || !classes.startFlyText) return;
  AttachableObject* chosen = nullptr;
  float best = 0.0f;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (!o || o->GetKind() != kKindFlyText) continue;
    const float progress = classes.flyTextProgress(o);
    if (progress > 1.0f) {
      chosen = o;  // a finished one
      break;
    }
    if (progress > best) {
      best = progress;
      chosen = o;
    }
  }
  if (chosen) classes.startFlyText(chosen, text, start);
}

void World::CreateFlyTexts(const char* textureName, int32_t count) {
  Frame* root = scene_->GetRoot();
  if (!root || !textureName) return;
  flyTextTable_.assign(3584, 0);
  RenderStateRecord record;
  record.value = 0.1f;
  record.textures[0] = scene_->LoadFontTexture(textureName, flyTextTable_.data(), 3584);
  flyTextState_ = scene_->AddRenderState(record);
  const WorldClasses& classes = GetWorldClasses();
  for (int32_t i = 0; i < count && count_ < kCapacity; ++i) {
    Frame* frame = new Frame(root);
    char name[32];
    std::snprintf(name, sizeof name, "flytext%d", i);
    frame->SetName(name);
    frame->matrices.Allocate(1);
    if (frame->matrices.Count() == 0) frame->matrices.Add(Matrix4());
    frame->clipDisable = 1;
    frame->SetHidden(true, false);
    if (!classes.flyText) continue;
    if (AttachableObject* o = classes.flyText(frame)) AddObject(o);
  }
}

bool World::SaveGeometry() {
  if (Frame* root = scene_->GetRoot()) {
    const WorldClasses& classes = GetWorldClasses();
    if (classes.saveFrameGeometry) {
      std::vector<Frame*> frames;
      root->CollectChildren(&frames, true, false, false);
      for (Frame* f : frames) classes.saveFrameGeometry(f);
    }
  }
  grid_->Save();
  return true;
}

// ---------------------------------------------------------------------------
// saved state

bool World::Save(BinaryWriter& out) {
  std::vector<AttachableObject*> saved;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (!o) continue;
    switch (o->GetKind()) {
      case kKindInterpolator:
        if (o->GetFrame() && o->GetFrame()->GetController() == o) saved.push_back(o);
        break;
      case kKindActioner:
      case kKindTargetFollower:
      case kKindFlyText:
      case kKindPhysics:
      case kKindMapView:
        saved.push_back(o);
        break;
      default:
        break;
    }
  }
  out.WriteI32(static_cast<int32_t>(saved.size()));
  for (AttachableObject* o : saved) {
    out.WriteI32(static_cast<int32_t>(o->GetKind()));
    o->Save(out, 0);
  }
  return true;
}

bool World::Load(BinaryReader& in) {
  ClearLevel();
  int32_t n = 0;
  if (!in.ReadCount(&n, 4) || n > kCapacity) {
    VODRA_LOG_ERROR("World: saved object count is out of range");
    in.Fail();
    return false;
  }
  const WorldClasses& classes = GetWorldClasses();
  std::vector<AttachableObject*> loaded;  // in the file's order
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t kind = in.U32();
    if (!in.ok()) return false;
    switch (kind) {
      case kKindInterpolator:
      case kKindTargetFollower:
      case kKindFlyText:
      case kKindPhysics:
      case kKindActioner: {
        AttachableObject* o = classes.newObjectOfKind ? classes.newObjectOfKind(kind) : nullptr;
        if (!o) {
          VODRA_LOG_ERROR("World: saved object of kind %u cannot be read in this build", kind);
          in.Fail();
          return false;
        }
        if (!o->Load(in)) {
          delete o;
          VODRA_LOG_ERROR("World: saved object of kind %u is malformed", kind);
          in.Fail();
          return false;
        }
        Frame* frame = o->GetFrame();
        if (!frame) {
          delete o;
          break;
        }
        if (kind == kKindActioner) {
          AttachableObject* interpolator = frame->GetController();
          if (interpolator && interpolator->GetKind() != kKindInterpolator) interpolator = nullptr;
          if (classes.attachActioner) classes.attachActioner(o);
          if (interpolator) frame->SetController(interpolator, false);
        } else if (kind == kKindTargetFollower) {
          o->SetParent(frame, false, true);
        }
        if (AddObject(o) < 0) {
          o->SetParent(nullptr, false, false);
          delete o;
        } else {
          loaded.push_back(o);
        }
        break;
      }
      case kKindMapView: {
        AttachableObject* view = nullptr;
        for (int32_t i = 0; i < count_ && !view; ++i) {
          AttachableObject* o = table_[static_cast<size_t>(i)];
          if (o && o->GetKind() == kKindMapView) view = o;
        }
        // Without a map view (the scripts make it later, or not at all) the
        // record is read and dropped: the map made later starts afresh.
        if (!classes.loadMapView || !classes.loadMapView(view, in)) {
          VODRA_LOG_ERROR("World: saved map view cannot be read");
          in.Fail();
          return false;
        }
        if (view && std::find(loaded.begin(), loaded.end(), view) == loaded.end()) loaded.push_back(view);
        break;
      }
      default:
        VODRA_LOG_ERROR("World: saved object of unknown kind %u", kind);
        in.Fail();
        return false;
    }
  }
  // The map view kept its place in the table while the others were
  // appended: the slots of the loaded objects take them in the file's order,
  // so that the next save writes them as they were saved.
  std::vector<int32_t> slots;
  loaded.erase(std::remove_if(loaded.begin(), loaded.end(), [this](AttachableObject* o) { return IndexOf(o) < 0; }),
               loaded.end());
  for (AttachableObject* o : loaded) slots.push_back(IndexOf(o));
  std::sort(slots.begin(), slots.end());
  for (size_t k = 0; k < loaded.size(); ++k) {
    table_[static_cast<size_t>(slots[k])] = loaded[k];
    index_[loaded[k]] = slots[k];
  }
  return in.ok();
}

void World::NoteFramePlaces() {
  scene_->NoteFramePlaces();
  for (int32_t i = 0; i < count_; ++i) {
    if (AttachableObject* o = table_[static_cast<size_t>(i)]) o->NoteFramePlaces(*scene_);
  }
}

void World::FindFramesAgain() {
  scene_->FindFramesAgain();
  for (int32_t i = 0; i < count_; ++i) {
    if (AttachableObject* o = table_[static_cast<size_t>(i)]) o->FindFramesAgain(*scene_);
  }
}

// ---------------------------------------------------------------------------
// scene hooks

void World::OnFrameDeleted(Frame* frame) {
  ReleaseApplicationSoundsFor(frame);
  smoothedBoxes_.erase(frame);
  if (grid_) grid_->ForgetFrame(frame);
  if (probeHidden_ == frame) probeHidden_ = nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    AttachableObject* o = table_[static_cast<size_t>(i)];
    if (o) o->ForgetFrame(frame);
  }
}

void World::RemoveDynamicObject(Frame* frame) { grid_->RemoveDynamicObject(frame, true); }
void World::PlaceDynamicObject(Frame* frame) { grid_->PlaceDynamicObject(frame, true); }
float World::PathCellSize() { return grid_->HasCells() ? grid_->CellSize() : 0.0f; }
void World::SavePathGrid(BinaryWriter& out) { grid_->SaveState(&out); }
bool World::LoadPathGrid(BinaryReader& in) { return grid_->LoadState(&in); }

// ---------------------------------------------------------------------------
// path-grid host

void World::CollectTerrainHits(Frame* subtree, const Vec3& top, const Vec3& bottom, std::vector<TerrainHit>* hits) {
  Frame* from = subtree ? subtree : scene_->GetRoot();
  if (!from) return;
  std::vector<FrameTerrainHit> found;
  from->CollectTerrainHits(top, bottom, &found, nullptr);
  for (const FrameTerrainHit& h : found) hits->push_back(TerrainHit{h.height, h.faceFlag, h.terrain});
}

void World::SetProbeHidden(Frame* frame, bool hidden) {
  // Inactive frames are left out of probes.
  if (!frame) return;
  if (hidden) {
    if (!frame->IsActive()) return;
    probeHidden_ = frame;
    frame->SetActive(false);
  } else if (probeHidden_ == frame) {
    probeHidden_ = nullptr;
    frame->SetActive(true);
  }
}

bool World::GetBounds(Frame* frame, Vec3* min, Vec3* max) {
  if (!frame) return false;
  // GetBounds, not RecomputeBounds: recomputing a dynamic frame's bounds
  // takes it off the grid, which asks for its bounds again.
  frame->ComputeWorldMatrix(nullptr, false);
  frame->GetBounds(min, max);
  return ValidBox(*min, *max);
}

bool World::GetHierarchyBounds(Frame* frame, Vec3* min, Vec3* max) {
  if (!frame) return false;
  frame->UpdateBounds();
  frame->GetHierarchyBounds(min, max);
  return ValidBox(*min, *max);
}

bool World::TouchesBox(Frame* frame, const Vec3& min, const Vec3& max) {
  if (GetWorldClasses().touchesBox) return GetWorldClasses().touchesBox(frame, min, max);
  Vec3 a, b;
  return GetBounds(frame, &a, &b) && BoxesTouch(a, b, min, max);
}

bool World::Touches(Frame* a, Frame* b) {
  if (GetWorldClasses().touches) return GetWorldClasses().touches(a, b);
  Vec3 a0, a1, b0, b1;
  return GetBounds(a, &a0, &a1) && GetBounds(b, &b0, &b1) && BoxesTouch(a0, a1, b0, b1);
}

bool World::IsActioner(Frame* frame) { return frame && frame->ClassIs("actioner"); }

bool World::GetUserBox(Frame* frame, Vec3* min, Vec3* max) {
  if (!frame || !frame->HasUserBox()) return false;
  frame->GetLocalBounds(min, max);
  return ValidBox(*min, *max);
}

bool World::PointInUserBox(Frame* frame, const Vec3& point) {
  return frame && frame->HasUserBox() && frame->IsPointInUserBoundBox(point, grid_->CellSize());
}

void World::CollectUserBoxFrames(std::vector<Frame*>* out) {
  Frame* root = scene_->GetRoot();
  if (!root) return;
  std::vector<Frame*> all;
  root->CollectWithUserBoundBox(&all);
  for (Frame* f : all)
    if (f->IsActive()) out->push_back(f);
}

Frame* World::FindGeometryFrame(const std::string& fullName, Vec3* min, Vec3* max) {
  Frame* root = scene_->GetRoot();
  Frame* frame = root ? root->FindChild(fullName.c_str(), true) : nullptr;
  if (!frame) return nullptr;
  frame->ComputeWorldMatrix(nullptr, true);
  // Geometry somewhere in the subtree.
  std::vector<Frame*> subtree{frame};
  frame->CollectChildren(&subtree, true, false, false);
  bool hasGeometry = false;
  for (Frame* f : subtree) hasGeometry |= f->GetModel() != nullptr;
  if (!hasGeometry) return nullptr;
  frame->RecomputeBounds(true);
  if (!GetHierarchyBounds(frame, min, max)) return nullptr;
  return frame;
}

bool World::RayFraction(Frame* frame, const Vec3& from, const Vec3& to, float* t) {
  if (!frame) return false;
  Vec3 d;
  Vec3Sub(&d, &to, &from);
  const float length = Vec3Length(&d);
  if (!(length > 0.0f)) return false;
  // The nearest face along the ray, however many faces lie below it.
  FrameRayHit hit;
  if (!frame->RayTest(from, to, &hit) || hit.distance < 0.0f) return false;
  *t = hit.distance / length;
  return true;
}

Frame* World::MakeTestBody(Frame* existing, const Vec3& min, const Vec3& max) {
  Frame* root = scene_->GetRoot();
  Frame* body = existing;
  if (!body) {
    if (!root) return nullptr;
    body = new Frame(root);
    body->SetName("TestBody");
    // Kept out of probes and drawing; collision tests use its model directly.
    body->SetActive(false);
  }
  if (GetWorldClasses().boxModel) {
    if (Model* box = GetWorldClasses().boxModel(min, max)) body->SetModel(box);
  }
  return body;
}

int32_t World::FrameIndex(Frame* frame) { return frame ? frame->identifier : -1; }
Frame* World::FrameAt(int32_t index) { return scene_->FrameById(index); }

void World::PlaceStaticBox(const Vec3& center, const Vec3& lengths) {
  if (GetWorldClasses().placeStaticBox) GetWorldClasses().placeStaticBox(center, lengths);
}

void World::SetStatusText(const std::string& text) {
  if (Renderer* renderer = GetRenderer()) renderer->SetStatusText(text.c_str());
}

}  // namespace vodra
