// Scene: frames, models, tracks, cameras, textures, render states, lights,
// frustum and the scene's piece of a saved game.
//
// [life] construction, Init, Clear, frame list and deletion
// [models and tracks]
// [cameras]
// [textures and render states]
// [lights] table and light selection
// [frustum]
// [pick tree and walker]
// [saved state]
#include "scene/Scene.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Model.h"
#include "app/Globals.h"

namespace vodra {

// The scene most recently constructed or made current. The destructor clears it only when it still
// points at the scene being destroyed.
Scene* Scene::current_ = nullptr;

namespace {

// Written for a missing or unnumbered frame. As an int32 it is negative, so FrameById resolves it
// to null.
constexpr uint32_t kNoId = 0xFFFFFFFFu;
// Smallest saved frame record (all strings empty, no extra matrix, no blocks)
// and smallest saved light record; counts are checked against them.
constexpr size_t kMinFrameRecord = 454;
// 101 is what LightRec::Save writes for an empty name. That is 4 type + 4 name length + 1 enabled
// + 48 for the three colours + 4 intensity + 24 for position and direction + 12 for value and the
// radii + 4 owner.
constexpr size_t kMinLightRecord = 101;
// Set in the saved frame count when every frame record carries its property
// text and model place (Frame::Save).
constexpr uint32_t kFramesWithProperties = 0x80000000u;
// A global light is placed this far from the lit frame, back along its direction, which gives it a
// position like the local lights have.
constexpr float kGlobalLightDistance = 10000.0f;
// Cap on the lights gathered for one frame before sorting. Once this many local lights are in
// range, the scan stops.
constexpr int32_t kMaxLightCandidates = 50;

// Never destroyed: listeners that are themselves static objects may remove
// themselves at exit in any order.
std::vector<FrameDeletionListener*>& DeletionListeners() {
  static auto* listeners = new std::vector<FrameDeletionListener*>();
  return *listeners;
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Mul(const Vec3& a, float f) { return Vec3{a.x * f, a.y * f, a.z * f}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Distance(const Vec3& a, const Vec3& b) {
  const Vec3 d = Sub(a, b);
  return Vec3Length(&d);
}

// A record for a texture the renderer has just made in slot `id`.
std::unique_ptr<TextureRecord> NewTextureRecord(Renderer* renderer, const char* fileName, int32_t id,
                                                bool keepForAlpha) {
  // The alpha and format flags are read from the renderer once, when the record is made.
  auto record = std::make_unique<TextureRecord>();
  record->fileName = fileName;
  record->id = id;
  record->hasAlpha = renderer->IsTextureAlpha(id);
  record->a4r4g4b4 = renderer->IsTextureA4R4G4B4(id);
  record->keepForAlpha = keepForAlpha;
  return record;
}

// Pre-order walk: a frame, then each child subtree in sibling-link order, which is newest child
// first as PlaceOf notes. BuildSaveOrder numbers frames in this order.
void AppendDepthFirst(Frame* frame, std::vector<Frame*>* out) {
  out->push_back(frame);
  for (Frame* c = frame->GetFirstChild(); c; c = c->GetNextSibling()) AppendDepthFirst(c, out);
}

}  // namespace

// ============================================================================
// [life]

Scene::Scene() { current_ = this; }

// Frames are deleted before the models they may show.
Scene::~Scene() {
  DeleteAllFrames();
  DeleteModels();
  if (current_ == this) current_ = nullptr;
}

Scene* Scene::Current() { return current_; }
void Scene::MakeCurrent() { current_ = this; }

// An explicitly set renderer wins; otherwise the application-wide one is used. Callers check the
// result for null at each use.
Renderer* Scene::GetRenderer() const { return renderer_ ? renderer_ : vodra::GetRenderer(); }

// Reserves the tables and resets the light table to kMaxLights empty records with a count of 0.
// Any existing root is deleted directly, not through DeleteAllFrames, and replaced by a fresh
// "main_frame".
void Scene::Init() {
  textures_.reserve(kMaxTextures);
  renderStates_.reserve(64);
  cameras_.reserve(kMaxCameras);
  tracks_.reserve(256);
  AllocLights(kMaxLights);
  if (root_) delete root_;
  root_ = nullptr;
  CreateRoot();
  if (Renderer* renderer = GetRenderer()) renderer->LoadStandardEffects();
}

void Scene::CreateRoot() {
  root_ = new Frame(nullptr, this);
  root_->SetName("main_frame");
}

void Scene::DeleteModels() {
  // Iterates a copy, because each delete runs ~Model, which calls Unregister and erases the model
  // from ownedModels_ and registered_.
  std::vector<Model*> models(ownedModels_.begin(), ownedModels_.end());
  for (Model* model : models) delete model;  // each unregisters itself
  ownedModels_.clear();
  registered_.clear();
  modelsByNameStale_ = true;
  models_.clear();
  Model* box = defaultBox_;  // registered models were deleted above
  defaultBox_ = nullptr;
  // defaultBox_ is still set here only for a box that was not registered, since Unregister nulls
  // the field for a registered one. So nothing is deleted twice.
  delete box;
}

void Scene::Clear() {
  // Order: renderer scene resources first, then frames, then models. The camera, track, texture,
  // render-state and light tables are emptied, and a new root is made so the scene is never left
  // without one.
  if (Renderer* renderer = GetRenderer()) renderer->ReleaseScene(true);
  DeleteAllFrames();
  saveOrder_.clear();
  pickTree_.Reset();
  DeleteModels();
  currentCamera_ = nullptr;
  cameras_.clear();
  overflowCameras_.clear();
  tracks_.clear();
  trackNames_.clear();
  textures_.clear();
  renderStates_.clear();
  lightCount_ = 0;
  targetWindowFrame_ = nullptr;
  CreateRoot();
}

void Scene::AddFrame(Frame* frame) { frames_.push_back(frame); }

void Scene::RemoveFrame(Frame* frame) {
  // During DeleteAllFrames the list is left alone while frames are destroyed, then cleared in one
  // step afterwards.
  if (deleting_) return;
  auto it = std::find(frames_.begin(), frames_.end(), frame);
  if (it != frames_.end()) frames_.erase(it);
}

void Scene::DeleteAllFrames() {
  // Terrain smoothed under a frame is restored through the hooks before any frame is deleted,
  // while the models are still attached.
  if (hooks_) {
    for (Frame* f : frames_) {
      if (f->terrainSmoothed && f->GetModel()) hooks_->RestoreTerrainUnder(f);
    }
  }
  deleting_ = true;
  std::vector<Frame*> roots;
  // Only parentless frames are deleted here, gathered first into a separate list.
  for (Frame* f : frames_) {
    if (!f->GetParent()) roots.push_back(f);
  }
  for (Frame* f : roots) delete f;
  deleting_ = false;
  frames_.clear();
  saveOrder_.clear();
  root_ = nullptr;
}

void Scene::OnFrameDeleted(Frame* frame) {
  // Every borrowed pointer to the frame is cleared: root, target window, camera references, light
  // owners, mirror lists, save order, hooks and listeners. The deletion counter is passed to each
  // pick-tree query.
  ++deletedFrames_;
  if (root_ == frame) root_ = nullptr;
  if (targetWindowFrame_ == frame) targetWindowFrame_ = nullptr;
  for (auto& camera : cameras_) camera->ForgetFrame(frame);
  for (auto& camera : overflowCameras_) camera->ForgetFrame(frame);
  for (LightRec& light : lights_) {
    if (light.owner == frame) light.owner = nullptr;
  }
  if (Renderer* renderer = GetRenderer()) {
    for (auto& mirror : renderer->Mirrors()) {
      auto& frames = mirror->frames;
      frames.erase(std::remove(frames.begin(), frames.end(), frame), frames.end());
    }
  }
  // Skipped during bulk deletion, where saveOrder_ is cleared right afterwards. Otherwise the slot
  // is nulled, not erased, so the other frames' identifiers keep their positions.
  if (!deleting_) std::replace(saveOrder_.begin(), saveOrder_.end(), frame, static_cast<Frame*>(nullptr));
  if (hooks_) hooks_->OnFrameDeleted(frame);
  for (FrameDeletionListener* listener : DeletionListeners()) listener->OnFrameDeleted(frame);
}

void Scene::AddDeletionListener(FrameDeletionListener* listener) {
  auto& list = DeletionListeners();
  // Null and already-listed listeners are ignored, so each listener is notified once.
  if (listener && std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void Scene::RemoveDeletionListener(FrameDeletionListener* listener) {
  auto& list = DeletionListeners();
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void Scene::BuildSaveOrder() {
  // All identifiers go to -1 first. A frame in frames_ that is not reached from a parentless frame
  // keeps -1. Example: root A with children linked B then C, where B has child D, gives A=0, B=1,
  // D=2, C=3.
  for (Frame* f : frames_) f->identifier = -1;
  saveOrder_.clear();
  for (Frame* f : frames_) {
    if (!f->GetParent()) AppendDepthFirst(f, &saveOrder_);
  }
  for (size_t i = 0; i < saveOrder_.size(); ++i) saveOrder_[i]->identifier = static_cast<int32_t>(i);
}

Frame* Scene::FrameById(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= saveOrder_.size()) return nullptr;
  return saveOrder_[id];
}

Frame* Scene::FindFrameByName(const char* name) const {
  for (Frame* f : frames_) {
    if (f->FullNameIs(name)) return f;
  }
  return nullptr;
}

// The place is the chain from the top frame down to frame. Each step is a full name plus a rank
// counting older same-named frames: siblings later in the child links, or earlier parentless
// frames in frames_. Example: children linked X, Y, X give rank 1 to the first X and 0 to the
// last. A null frame, a frame of another scene, or a top frame missing from frames_ gives an empty
// place.
FramePlace Scene::PlaceOf(const Frame* frame) const {
  FramePlace place;
  if (!frame || frame->GetScene() != this) return place;
  for (const Frame* f = frame; f; f = f->GetParent()) {
    int32_t rank = 0;
    if (f->GetParent()) {
      // Children are linked in front: the older ones come after.
      for (const Frame* s = f->GetNextSibling(); s; s = s->GetNextSibling()) rank += s->FullNameIs(f->GetFullName());
    } else {
      auto it = std::find(frames_.begin(), frames_.end(), f);
      if (it == frames_.end()) return FramePlace();
      for (auto s = frames_.begin(); s != it; ++s) rank += !(*s)->GetParent() && (*s)->FullNameIs(f->GetFullName());
    }
    place.steps.emplace_back(f->GetFullName(), rank);
  }
  std::reverse(place.steps.begin(), place.steps.end());
  return place;
}

Frame* Scene::FindPlace(const FramePlace& place) const {
  Frame* at = nullptr;
  // An empty place returns null. Any step whose rank is out of range among its same-named
  // candidates makes the whole lookup null.
  for (size_t k = 0; k < place.steps.size(); ++k) {
    const auto& [name, rank] = place.steps[k];
    std::vector<Frame*> named;
    if (k == 0) {
      for (Frame* f : frames_)
        if (!f->GetParent() && f->FullNameIs(name.c_str())) named.push_back(f);
    } else {
      for (Frame* c = at->GetFirstChild(); c; c = c->GetNextSibling())
        if (c->FullNameIs(name.c_str())) named.push_back(c);
      // Children are collected newest first. Reversing puts them oldest first, so index rank
      // matches PlaceOf's count of older same-named siblings.
      std::reverse(named.begin(), named.end());
    }
    if (rank < 0 || static_cast<size_t>(rank) >= named.size()) return nullptr;
    at = named[static_cast<size_t>(rank)];
  }
  return at;
}

// Must run while the old frames still exist. FindFramesAgain can then map the stored places onto
// the reloaded frames.
void Scene::NoteFramePlaces() {
  for (auto& camera : cameras_) camera->NoteFramePlaces(*this);
  for (auto& camera : overflowCameras_) camera->NoteFramePlaces(*this);
  if (Renderer* renderer = GetRenderer()) {
    for (auto& mirror : renderer->Mirrors()) {
      mirror->places.clear();
      for (Frame* f : mirror->frames) mirror->places.push_back(PlaceOf(f));
    }
  }
}

void Scene::FindFramesAgain() {
  for (auto& camera : cameras_) camera->FindFramesAgain(*this);
  for (auto& camera : overflowCameras_) camera->FindFramesAgain(*this);
  if (Renderer* renderer = GetRenderer()) {
    for (auto& mirror : renderer->Mirrors()) {
      // A mirror with no stored places keeps its frame list untouched. For the other mirrors,
      // frames whose place is no longer found are dropped.
      if (mirror->places.empty()) continue;
      mirror->frames.clear();
      for (const FramePlace& place : mirror->places)
        if (Frame* f = FindPlace(place)) mirror->frames.push_back(f);
    }
  }
}

// ============================================================================
// [models and tracks]

void Scene::RegisterName(Model* model) {
  if (!model) return;
  // The name map keeps only the latest model per name. registered_ keeps every model once, in
  // registration order, which ModelsNamed and ModelOrdinal use for numbering.
  models_[model->GetFullName()] = model;
  if (ownedModels_.insert(model).second) registered_.push_back(model);
  modelsByNameStale_ = true;
  model->registeredIn = this;
}

void Scene::Unregister(Model* model) {
  for (auto it = models_.begin(); it != models_.end();) {
    // Every name entry pointing at the model is removed, so FindFrame no longer finds it. Other
    // models of the same name stay reachable through ModelsNamed.
    it = it->second == model ? models_.erase(it) : std::next(it);
  }
  if (ownedModels_.erase(model)) registered_.erase(std::find(registered_.begin(), registered_.end(), model));
  modelsByNameStale_ = true;
  if (defaultBox_ == model) defaultBox_ = nullptr;
  model->registeredIn = nullptr;
}

Model* Scene::FindFrame(const char* name) const {
  // Looks up models_ only, which gives the model last registered under that exact name.
  if (!name) return nullptr;
  auto it = models_.find(name);
  return it == models_.end() ? nullptr : it->second;
}

const std::vector<Model*>* Scene::ModelsNamed(const std::string& name) const {
  // The per-name lists are rebuilt lazily from registered_ after any registration change. The
  // returned pointer stays valid only until the next rebuild.
  if (modelsByNameStale_) {
    modelsByName_.clear();
    for (Model* m : registered_) modelsByName_[m->GetFullName()].push_back(m);
    modelsByNameStale_ = false;
  }
  auto it = modelsByName_.find(name);
  return it == modelsByName_.end() ? nullptr : &it->second;
}

int32_t Scene::ModelOrdinal(const Model* model) const {
  // The result is the model's position among registered models of the same name, in registration
  // order. It is -1 for a model of no scene or of another scene.
  if (!model || model->registeredIn != this) return -1;
  const std::vector<Model*>* named = ModelsNamed(model->GetFullName());
  if (!named) return -1;
  auto it = std::find(named->begin(), named->end(), model);
  return it == named->end() ? -1 : static_cast<int32_t>(it - named->begin());
}

Model* Scene::FindModel(const char* name, int32_t ordinal) const {
  if (!name) return nullptr;
  const std::vector<Model*>* named = ModelsNamed(name);
  // An in-range ordinal selects that same-named model. Otherwise, including ordinal -1, the result
  // is the latest model of the name from FindFrame.
  if (named && ordinal >= 0 && static_cast<size_t>(ordinal) < named->size()) return (*named)[ordinal];
  return FindFrame(name);
}

int32_t Scene::RegisterTrack(Track* track) {
  if (!track) return -1;
  // The scene owns registered tracks. A track refused because the table is full is deleted here,
  // so the caller must not use it after -1. A repeated name points the name map at the newer
  // track, while the older one stays in tracks_.
  if (static_cast<int32_t>(tracks_.size()) >= kMaxTracks) {
    VODRA_LOG_WARNING("Scene: track table full (%d), track %s dropped", kMaxTracks, track->name.c_str());
    delete track;
    return -1;
  }
  const int32_t index = static_cast<int32_t>(tracks_.size());
  trackNames_[track->name] = index;
  tracks_.emplace_back(track);
  return index;
}

Track* Scene::FindTrack(const char* name) const {
  if (!name) return nullptr;
  auto it = trackNames_.find(name);
  return it == trackNames_.end() ? nullptr : tracks_[it->second].get();
}

// ============================================================================
// [cameras]

int32_t Scene::CameraPlace(const Camera* camera) const {
  // Three outcomes: the table index, -1 for a camera held in the overflow list, or kCameraNotHeld
  // when the scene does not own the camera.
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (cameras_[i].get() == camera) return static_cast<int32_t>(i);
  }
  for (const auto& held : overflowCameras_) {
    if (held.get() == camera) return -1;
  }
  return kCameraNotHeld;
}

int32_t Scene::AddCamera(Camera* camera, bool makeCurrent) {
  if (!camera) return -1;
  // A camera the scene already owns is not taken twice (it would be deleted twice).
  int32_t index = CameraPlace(camera);
  // Only a camera the scene does not yet own is stored. A camera already held returns its existing
  // index, or -1 if it is in overflow.
  if (index == kCameraNotHeld) {
    if (static_cast<int32_t>(cameras_.size()) < kMaxCameras) {
      index = static_cast<int32_t>(cameras_.size());
      cameras_.emplace_back(camera);
    } else {
      VODRA_LOG_WARNING("Scene: camera table full (%d), camera %s not stored", kMaxCameras, camera->GetFullName());
      index = -1;
      overflowCameras_.emplace_back(camera);  // still owned, so it is deleted with the scene
    }
  }
  // An overflow camera can still become current even though -1 is returned.
  if (makeCurrent) currentCamera_ = camera;
  return index;
}

Camera* Scene::FindCamera(const char* name) const {
  // Only the table is searched, so overflow cameras are never found by name.
  for (const auto& camera : cameras_) {
    if (camera->FullNameIs(name)) return camera.get();
  }
  return nullptr;
}

bool Scene::SetCurrentCamera(Camera* camera) {
  // Only an owned camera, in the table or in overflow, may become current.
  if (!camera || CameraPlace(camera) == kCameraNotHeld) return false;
  currentCamera_ = camera;
  return true;
}

Camera* Scene::CameraAt(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(cameras_.size()) ? cameras_[i].get() : nullptr;
}

// ============================================================================
// [textures and render states]

int32_t Scene::FindTexture(const char* fileName) const {
  if (!fileName) return -1;
  // Only the results of PathFileName are compared, case-insensitively. Empty slots are skipped.
  const std::string wanted = PathFileName(fileName);
  for (size_t i = 0; i < textures_.size(); ++i) {
    if (textures_[i] && EqualsNoCase(PathFileName(textures_[i]->fileName), wanted)) return static_cast<int32_t>(i);
  }
  return -1;
}

TextureRecord* Scene::GetTexture(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(textures_.size()) ? textures_[index].get() : nullptr;
}

int32_t Scene::StoreTexture(std::unique_ptr<TextureRecord> record) {
  // Reuses the first empty slot so existing indices stay stable, and appends only when no slot is
  // free.
  for (size_t i = 0; i < textures_.size(); ++i) {
    if (!textures_[i]) {
      textures_[i] = std::move(record);
      return static_cast<int32_t>(i);
    }
  }
  textures_.push_back(std::move(record));
  return static_cast<int32_t>(textures_.size()) - 1;
}

bool Scene::TextureTableFull() const {
  // The table is full only at kMaxTextures entries with no empty slot. The warning is logged on
  // each check that finds it full.
  if (static_cast<int32_t>(textures_.size()) < kMaxTextures) return false;
  for (const auto& t : textures_) {
    if (!t) return false;
  }
  VODRA_LOG_WARNING("Scene: texture table full (%d)", kMaxTextures);
  return true;
}

int32_t Scene::LoadTexture(const char* fileName, bool keepForAlpha) {
  if (!fileName) return -1;
  // An already-loaded texture is returned before the renderer, table-space and name-length checks,
  // so asking for it again never fails on a full table.
  const int32_t existing = FindTexture(fileName);
  if (existing >= 0) return existing;
  Renderer* renderer = GetRenderer();
  if (!renderer || TextureTableFull()) return -1;
  if (strlen(fileName) > TextureRecord::kNameMax) {
    VODRA_LOG_ERROR("Texture name too long: %.60s...", fileName);
    return -1;
  }
  const int32_t id = renderer->LoadTexture(fileName, keepForAlpha, -1);
  if (id < 0) {
    VODRA_LOG_ERROR("Cannot load texture %s", fileName);
    return -1;
  }
  return StoreTexture(NewTextureRecord(renderer, fileName, id, keepForAlpha));
}

int32_t Scene::LoadTextureFromMemory(const char* fileName, const void* data, int32_t size, bool keepForAlpha) {
  if (!fileName || !data || size <= 0) return -1;
  const int32_t existing = FindTexture(fileName);
  if (existing >= 0) return existing;
  Renderer* renderer = GetRenderer();
  if (!renderer || TextureTableFull() || strlen(fileName) > TextureRecord::kNameMax) return -1;
  const int32_t id = renderer->CreateTextureFromMemory(data, size, keepForAlpha ? 1 : 0, -1);
  if (id < 0) {
    VODRA_LOG_ERROR("Cannot make texture %s from memory", fileName);
    return -1;
  }
  std::unique_ptr<TextureRecord> record = NewTextureRecord(renderer, fileName, id, keepForAlpha);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The bytes are kept on the record so that ReloadTextures can re-create the texture from memory
  // after a device reset.
  record->data.assign(bytes, bytes + size);
  return StoreTexture(std::move(record));
}

int32_t Scene::LoadFontTexture(const char* fontName, void* glyphTable, uint32_t size) {
  // Every font load makes its own record, so the caller always gets its glyph table.
  Renderer* renderer = GetRenderer();
  if (!fontName || !renderer || TextureTableFull() || strlen(fontName) > TextureRecord::kNameMax) return -1;
  const int32_t id = renderer->CreateFont(fontName, glyphTable, size);
  if (id < 0) {
    VODRA_LOG_ERROR("Cannot create font %s", fontName);
    return -1;
  }
  auto record = std::make_unique<TextureRecord>();
  record->fileName = fontName;
  record->id = id;
  record->hasAlpha = true;
  record->font = true;
  return StoreTexture(std::move(record));
}

int32_t Scene::BindTexture(int32_t index, const float* point) {
  TextureRecord* record = GetTexture(index);
  Renderer* renderer = GetRenderer();
  // Only records loaded with keepForAlpha can be probed. The renderer's answer is returned as is.
  if (!record || !record->keepForAlpha || !renderer) return -1;
  return renderer->ProbeTextureAlpha(record->id, point);
}

int32_t Scene::ReloadTexture(const char* fileName) {
  TextureRecord* record = GetTexture(FindTexture(fileName));
  Renderer* renderer = GetRenderer();
  if (!record || !renderer) return -1;
  const int32_t result = renderer->ReloadTexture(fileName, record->keepForAlpha, record->id);
  if (result >= 0) record->data.clear();  // the file is the texture's source again
  return result;
}

int32_t Scene::UpdateTextureFromMemory(const char* fileName, const void* data, int32_t size) {
  TextureRecord* record = GetTexture(FindTexture(fileName));
  Renderer* renderer = GetRenderer();
  if (!record || !renderer || !data || size <= 0) return -1;
  const int32_t result = renderer->ReplaceTextureFromMemory(data, size, record->keepForAlpha ? 1 : 0, record->id);
  // The record keeps the new image, so a device reset does not bring the old one back.
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (result >= 0) record->data.assign(bytes, bytes + size);
  return result;
}

void Scene::ReloadTextures() {
  Renderer* renderer = GetRenderer();
  if (!renderer) return;
  for (auto& record : textures_) {
    if (!record) continue;
    // Source priority for each record: the kept bytes, then font rasterising, then the file. The
    // new renderer id replaces the old one in place, so record indices do not change.
    if (!record->data.empty()) {
      record->id = renderer->CreateTextureFromMemory(record->data.data(), static_cast<int32_t>(record->data.size()),
                                                     record->keepForAlpha ? 1 : 0, -1);
    } else if (record->font) {
      // A font atlas has no file: it is rasterised again (its glyph table is unchanged).
      record->id = renderer->CreateFont(record->fileName.c_str(), nullptr, 0);
    } else {
      record->id = renderer->LoadTexture(record->fileName.c_str(), record->keepForAlpha, -1);
    }
  }
  std::vector<Model*> models(ownedModels_.begin(), ownedModels_.end());
  // Afterwards every owned model re-creates its renderer mesh and effect; the loop iterates a copy
  // of the owned set.
  for (Model* model : models) model->RegisterEffect();
}

void Scene::PrintTextureList() const {
  if (!GetConfig().log) return;
  VODRA_LOG_INFO("\n---Loaded texture list:");
  for (const auto& record : textures_) {
    if (record) VODRA_LOG_INFO("%s", record->fileName.c_str());
  }
}

int32_t Scene::AddRenderState(const RenderStateRecord& record) {
  // Deduplication applies only to records with at least one texture, and matches on the texture
  // indices alone. Records whose other fields differ but whose textures are equal share the first
  // index. Untextured records are always appended.
  const bool textured = std::any_of(std::begin(record.textures), std::end(record.textures),
                                    [](int32_t t) { return t >= 0; });
  if (textured) {
    for (size_t i = 0; i < renderStates_.size(); ++i) {
      if (std::equal(std::begin(record.textures), std::end(record.textures), std::begin(renderStates_[i]->textures))) {
        return static_cast<int32_t>(i);
      }
    }
  }
  if (static_cast<int32_t>(renderStates_.size()) >= kMaxRenderStates) {
    VODRA_LOG_WARNING("Scene: render-state table full (%d)", kMaxRenderStates);
    return -1;
  }
  renderStates_.push_back(std::make_unique<RenderStateRecord>(record));
  return static_cast<int32_t>(renderStates_.size()) - 1;
}

RenderStateRecord* Scene::GetRenderState(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(renderStates_.size()) ? renderStates_[index].get() : nullptr;
}

// ============================================================================
// [lights]

void Scene::AllocLights(int32_t n) {
  // Every record is replaced with a default one and the count is set to 0. A negative n gives an
  // empty table.
  lights_.assign(static_cast<size_t>(std::max(n, 0)), LightRec());
  lightCount_ = 0;
}

// Clamped to the allocated size. Example: with 200 records, n=250 gives 200 and n=-3 gives 0.
void Scene::SetLightCount(int32_t n) { lightCount_ = std::clamp(n, 0, static_cast<int32_t>(lights_.size())); }

LightRec* Scene::LightAt(int32_t i) { return i >= 0 && i < lightCount_ ? &lights_[i] : nullptr; }

int32_t Scene::AddLight(const LightRec& light) {
  // Returns the new index, or -1 once every allocated record is in use.
  if (lightCount_ >= static_cast<int32_t>(lights_.size())) return -1;
  lights_[lightCount_] = light;
  return lightCount_++;
}

LightRec* Scene::FindLight(const char* name) {
  const int32_t i = FindLightIndex(name);
  return i >= 0 ? &lights_[i] : nullptr;
}

int32_t Scene::FindLightIndex(const char* name) const {
  if (!name) return -1;
  // Case-insensitive, first match in table order, searching only the first lightCount_ records.
  for (int32_t i = 0; i < lightCount_; ++i) {
    if (strcasecmp(lights_[i].name.c_str(), name) == 0) return i;
  }
  return -1;
}

void Scene::SelectLights(Frame* frame, LightRec* out) {
  std::string value;
  // A frame with a "light1" property takes its lights only from its numbered light properties.
  if (frame->GetUserProperty("light1", &value, 1023)) {
    SelectExplicitLights(frame, out);
    return;
  }
  const Vec3 p = frame->GetWorldPosition();
  LightRec candidates[kMaxLightCandidates];
  int32_t n = 0;
  const LightRec* global = nullptr;
  for (int32_t i = 0; i < lightCount_; ++i) {
    const LightRec& light = lights_[i];
    // A light whose owner has "light_obj1" lights only frames whose full name appears in one of
    // the owner's light_obj1..light_obj9 properties. Lights whose owner lacks "light_obj1" are not
    // restricted.
    if (light.owner && light.owner->GetUserProperty("light_obj1", &value, 79)) {
      bool listed = false;
      for (int k = 1; k <= 9 && !listed; ++k) {
        const std::string key = "light_obj" + std::to_string(k);
        listed = light.owner->GetUserProperty(key.c_str(), &value, 79) && frame->FullNameIs(value.c_str());
      }
      if (!listed) continue;
    }
    // Only one global light is kept: the last type-0 light that passes the filter.
    if (light.type == 0) {
      global = &light;
      continue;
    }
    // The scan stops at 50 candidates in range. Lights later in the table, global ones included,
    // are then not looked at.
    if (n >= kMaxLightCandidates) break;
    const float d = Distance(p, light.position);
    // Local lights beyond the outer radius are dropped; the rest are copied and attenuated.
    // Example: inner 10, outer 30 and distance 20 halve colour 1.
    if (d <= light.outerRadius) {
      candidates[n] = light;
      candidates[n].Attenuate(d);
      ++n;
    }
  }
  if (global && n < kMaxLightCandidates) {
    candidates[n] = *global;
    // Example: direction (0,-1,0) and a frame at (5,0,5) give the position (5,10000,5).
    candidates[n].position = Sub(p, Mul(global->direction, kGlobalLightDistance));
    ++n;
  }
  SortLightsByBrightness(candidates, n);
  // The brightest kLightsPerFrame candidates fill out, and any missing ones become default
  // records.
  for (int32_t i = 0; i < Frame::kLightsPerFrame; ++i) {
    out[i] = i < n ? candidates[i] : LightRec();
    out[i].owner = nullptr;  // the frame's copies never follow their owner
  }
}

void Scene::SelectExplicitLights(Frame* frame, LightRec* out) {
  const Vec3 p = frame->GetWorldPosition();
  LightRec chosen[Frame::kLightsPerFrame];
  int32_t n = 0;
  std::string value;
  // Reads the numbered light properties in order, skipping unset names, unknown lights and local
  // lights out of range. Chosen records are packed without gaps, and a name listed twice gives two
  // records.
  for (int i = 1; i <= Frame::kLightsPerFrame; ++i) {
    const std::string key = "light" + std::to_string(i);
    if (!frame->GetUserProperty(key.c_str(), &value, 79)) continue;
    const LightRec* light = FindLight(value.c_str());
    if (!light) continue;
    if (light->type != 0) {
      const float d = Distance(p, light->position);
      if (d > light->outerRadius) continue;
      chosen[n] = *light;
      chosen[n].Attenuate(d);
    } else {
      chosen[n] = *light;
      chosen[n].position = Sub(p, Mul(light->direction, kGlobalLightDistance));
    }
    chosen[n].owner = nullptr;
    ++n;
  }
  SortLightsByBrightness(chosen, n);
  // Records beyond the chosen ones are emptied: an earlier choice must not
  // keep lighting the frame.
  for (int32_t i = 0; i < Frame::kLightsPerFrame; ++i) out[i] = i < n ? chosen[i] : LightRec();
}

// ============================================================================
// [frustum]

void Scene::BuildFrustum() {
  // Without a renderer or a current camera there is no frustum, and BoxInFrustum then accepts
  // every box.
  Renderer* renderer = GetRenderer();
  Camera* camera = currentCamera_;
  if (!renderer || !camera) {
    hasFrustum_ = false;
    return;
  }
  const Vec3 p = camera->GetPosition();
  const Vec3 f = camera->GetForward();
  const float nearClip = renderer->nearClip;
  const float farClip = renderer->farClip;
  const Vec3 nearPoint = Add(p, Mul(f, nearClip));
  const Vec3 farPoint = Add(p, Mul(f, farClip));
  // A point x is inside a plane when dot(normal, x) + d > 0. Plane 0 faces forward through the
  // near point and plane 3 faces back through the far point. So a point passes both when its
  // distance along f lies between nearClip and farClip.
  planes_[0].normal = f;
  planes_[0].d = -Dot(nearPoint, f);
  planes_[3].normal = Mul(f, -1.0f);
  planes_[3].d = Dot(farPoint, f);
  Matrix4 view = renderer->GetMatrixB();
  Matrix4 projection = renderer->GetMatrixA();
  Matrix4 vp;
  // vp combines the renderer's view and projection matrices; its columns 0, 1 and 3 give the four
  // side planes below.
  Matrix4::Multiply(&vp, &view, &projection);
  auto column = [&vp](int c, float out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = vp(r, c);
  };
  float c0[4], c1[4], c3[4];
  column(0, c0);
  column(1, c1);
  column(3, c3);
  const struct {
    int index;
    const float* axis;
    float sign;
  } sides[4] = {{1, c0, 1.0f}, {2, c0, -1.0f}, {4, c1, 1.0f}, {5, c1, -1.0f}};
  for (const auto& side : sides) {
    float v[4];
    // Each side plane is column 3 plus or minus column 0 (indices 1, 2) or column 1 (indices 4,
    // 5). The result is divided by the length of all four components, and a zero vector leaves a
    // zero plane.
    for (int i = 0; i < 4; ++i) v[i] = c3[i] + side.sign * side.axis[i];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    const float inv = length > 0.0f ? 1.0f / length : 0.0f;
    planes_[side.index].normal = Vec3{v[0] * inv, v[1] * inv, v[2] * inv};
    planes_[side.index].d = v[3] * inv;
  }
  // Corners of the near and far rectangles around the view axis.
  const float fov = camera->fieldOfView;
  const float aspect = renderer->screenHeight > 0
                           ? static_cast<float>(renderer->screenWidth) / static_cast<float>(renderer->screenHeight)
                           : 1.0f;
  const float tv = std::tan(fov * 0.0087266667f);
  const float th = std::tan(aspect * fov * 0.0087266667f);
  Vec3 right = Cross(f, camera->GetUp());
  Vec3Normalize(&right);
  Vec3 up = Cross(right, f);
  Vec3Normalize(&up);
  frustumMin_ = Vec3{1e30f, 1e30f, 1e30f};
  frustumMax_ = Vec3{-1e30f, -1e30f, -1e30f};
  // The box is the axis-aligned bound of the eight corners at nearClip and farClip. Each corner is
  // offset from the view axis along right and up by th and tv times its distance.
  for (float dist : {nearClip, farClip}) {
    const Vec3 centre = Add(p, Mul(f, dist));
    for (float sx : {-1.0f, 1.0f}) {
      for (float sy : {-1.0f, 1.0f}) {
        const Vec3 c = Add(centre, Add(Mul(right, sx * th * dist), Mul(up, sy * tv * dist)));
        frustumMin_ = Vec3{std::min(frustumMin_.x, c.x), std::min(frustumMin_.y, c.y), std::min(frustumMin_.z, c.z)};
        frustumMax_ = Vec3{std::max(frustumMax_.x, c.x), std::max(frustumMax_.y, c.y), std::max(frustumMax_.z, c.z)};
      }
    }
  }
  hasFrustum_ = true;
}

void Scene::SetFrustum(const FrustumPlane* planes, const Vec3& boxMin, const Vec3& boxMax) {
  std::copy(planes, planes + 6, planes_);
  frustumMin_ = boxMin;
  frustumMax_ = boxMax;
  hasFrustum_ = true;
}

bool Scene::BoxInFrustum(const Vec3& mn, const Vec3& mx) const {
  // With no frustum built, nothing is culled.
  if (!hasFrustum_) return true;
  // The cheap test comes first: the box against the frustum's bounding box.
  if (mx.x < frustumMin_.x || mn.x > frustumMax_.x || mx.y < frustumMin_.y || mn.y > frustumMax_.y ||
      mx.z < frustumMin_.z || mn.z > frustumMax_.z) {
    return false;
  }
  // A box is rejected only if all eight corners are on or behind a single plane, so a box lying
  // outside near a frustum corner can still pass. Corner i takes the max on x, y and z for bits 1,
  // 2 and 4, so i=5 is (mx.x, mn.y, mx.z).
  for (const FrustumPlane& plane : planes_) {
    bool anyInside = false;
    for (int i = 0; i < 8 && !anyInside; ++i) {
      const Vec3 corner{(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z};
      anyInside = Dot(plane.normal, corner) + plane.d > 0.0f;
    }
    if (!anyInside) return false;
  }
  return true;
}

void Scene::ShowHelpers(bool show) {
  helpersShown_ = show;
  // The flag is kept so that LoadFrames can show helpers again on the new root.
  if (root_) root_->ShowHelpers(show);
}

void Scene::SetDefaultBox(Model* box) {
  // The scene holds one count on the default box. The old box is deleted only when its count
  // reaches 0 and it is not registered in this scene. A registered box is left to model deletion.
  if (box == defaultBox_) return;
  if (defaultBox_) {
    Model* old = defaultBox_;
    defaultBox_ = nullptr;
    if (old->refCount > 0) --old->refCount;
    if (old->refCount == 0 && old->registeredIn != this) delete old;
  }
  defaultBox_ = box;
  if (box) ++box->refCount;
}

// ============================================================================
// [pick tree and walker]

bool Scene::PickTreeQuery(const Vec3& a, const Vec3& b, const Frame* ignore, StaticPickHit* hit) {
  if (!root_) return false;
  // World matrices are brought up to date before the tree is queried. The deletion counter is
  // passed along with the root and the default box.
  root_->UpdateWorldMatrix(nullptr, true);
  return pickTree_.Query(root_, defaultBox_, deletedFrames_, a, b, ignore, hit);
}

bool Scene::HasPickTree() {
  if (!root_) return false;
  root_->UpdateWorldMatrix(nullptr, true);
  return pickTree_.HasGeometry(root_, defaultBox_, deletedFrames_);
}

namespace {
// Grows the box over the bounds of every active frame with a model (not a
// helper box) from `f` down.
void GrowOverModels(Frame* f, Vec3* mn, Vec3* mx) {
  // An inactive frame skips its whole subtree, and bounds with min above max are ignored.
  if (!f->IsActive()) return;
  if (f->GetModel() && !f->ShowsHelperBox()) {
    Vec3 a, b;
    f->GetBounds(&a, &b);
    if (a.x <= b.x && a.y <= b.y && a.z <= b.z) {
      Vec3GrowBox(mn, mx, a);
      Vec3GrowBox(mn, mx, b);
    }
  }
  for (Frame* c = f->GetFirstChild(); c; c = c->GetNextSibling()) GrowOverModels(c, mn, mx);
}
}  // namespace

Vec3 Scene::WalkerPosition(Frame* walker) {
  if (!walker) return Vec3{};
  if (root_) root_->UpdateWorldMatrix(nullptr, true);
  // Starts from an inverted box, so the first valid bound sets it; if nothing grows it, the
  // walker's own world position is returned. Example: bounds (0,0,0)-(2,4,2) and (4,0,0)-(6,2,2)
  // give the centre (3,2,1).
  Vec3 mn{2e6f, 2e6f, 2e6f}, mx{-2e6f, -2e6f, -2e6f};
  GrowOverModels(walker, &mn, &mx);
  if (!(mn.x <= mx.x && mn.y <= mx.y && mn.z <= mx.z)) return walker->GetWorldPosition();
  return Vec3{(mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f};
}

// ============================================================================
// [saved state]

bool Scene::Save(BinaryWriter& out) {
  // Layout, read back by ReadFramesPiece in the same order: the camera record, the flagged frame
  // count, frames in save order, the light count and lights, the hooks' path grid, then the target
  // window's identifier. Always returns true.
  if (currentCamera_) {
    currentCamera_->Save(out, 0);
  } else {
    Camera().Save(out, 0);  // keeps the layout: a default camera record
  }
  // Numbering comes first, since light owners and the target window are written as identifiers.
  BuildSaveOrder();
  // Example: three frames are written as 0x80000003.
  out.WriteU32(static_cast<uint32_t>(saveOrder_.size()) | kFramesWithProperties);
  // Bounds are written as the load's refresh makes them, so that a loaded
  // game saves again byte for byte.
  std::unordered_map<const Frame*, Frame::SavedBounds> bounds;
  if (root_) root_->CollectSavedBounds(&bounds);
  for (Frame* f : saveOrder_) {
    auto it = bounds.find(f);
    f->Save(out, it == bounds.end() ? nullptr : &it->second, true);
  }
  out.WriteU32(static_cast<uint32_t>(lightCount_));
  for (int32_t i = 0; i < lightCount_; ++i) lights_[i].Save(out);
  if (hooks_) hooks_->SavePathGrid(out);
  auto id = [](const Frame* f) { return f && f->identifier >= 0 ? static_cast<uint32_t>(f->identifier) : kNoId; };
  out.WriteU32(id(targetWindowFrame_));
  return true;
}

bool Scene::LoadFrames(BinaryReader& in) {
  // The old frames are deleted first. On failure, the frames read so far stay in the scene, which
  // always has a root.
  DeleteAllFrames();
  saveOrder_.clear();
  const bool ok = ReadFramesPiece(in);
  if (!root_) CreateRoot();  // a failed load never leaves the scene without a root
  if (helpersShown_) root_->ShowHelpers(true);
  return ok;
}

bool Scene::ReadFramesPiece(BinaryReader& in) {
  if (currentCamera_) {
    if (!currentCamera_->Load(in)) return false;
  } else if (!in.Skip(Camera::kRecordSize)) {
    return false;
  }
  // Every level has its root frame: a piece without frames was not saved
  // from a level.
  uint32_t countField = 0;
  const bool withProperties = in.ReadU32(&countField) && (countField & kFramesWithProperties) != 0;
  // Example: 0x80000005 gives five frames with property text, and 5 alone gives five frames
  // without it.
  const uint32_t frameCount = countField & ~kFramesWithProperties;
  // The count is checked with Fits against the smallest frame record before any frame is made.
  if (!in.ok() || frameCount < 1 || !in.Fits(frameCount, kMinFrameRecord)) {
    VODRA_LOG_ERROR("Saved game: bad frame count");
    in.Fail();
    return false;
  }
  for (uint32_t i = 0; i < frameCount; ++i) {
    Frame* frame = new Frame(nullptr, this);
    // Each frame is given the frames already read. A failed frame is deleted, while the earlier
    // ones stay in the scene.
    if (!frame->Load(in, saveOrder_, withProperties)) {
      delete frame;
      return false;
    }
    frame->identifier = static_cast<int32_t>(i);
    saveOrder_.push_back(frame);
    // The first frame read becomes the root.
    if (i == 0) root_ = frame;
  }
  int32_t lightCount = 0;
  if (!in.ReadCount(&lightCount, kMinLightRecord)) {
    VODRA_LOG_ERROR("Saved game: bad light count");
    return false;
  }
  lightCount_ = 0;
  for (int32_t i = 0; i < lightCount; ++i) {
    LightRec light;
    if (!light.Load(in, saveOrder_)) return false;
    // A light beyond the allocated table is dropped by AddLight without failing the load.
    AddLight(light);
  }
  // Frames are relit only after the whole light table is read, and bounds are recomputed after
  // that.
  for (Frame* f : frames_) f->RelightRecursive(false);
  if (root_) {
    root_->RecomputeBounds(true);
    root_->UpdateBounds();
  }
  if (hooks_ && !hooks_->LoadPathGrid(in)) return false;
  // The piece ends with the target window (the cameras' targets are not in
  // it: FindFramesAgain finds them by place).
  uint32_t targetWindow = kNoId;
  if (!in.ReadU32(&targetWindow)) return false;
  // kNoId, or any identifier beyond the frames read, resolves to null.
  targetWindowFrame_ = FrameById(static_cast<int32_t>(targetWindow));
  return true;
}

}  // namespace vodra
