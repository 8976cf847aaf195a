// Command back ends of the camera, display, lights, models and effects.
//
// Sections: [camera] [display] [lights] [models] [effects]
#include "commands/SceneBackEnds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/Globals.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "model/ErcReader.h"
#include "model/MeshObject.h"
#include "objects/ObjectManager.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

Scene* CommandScene() {
  Scene* scene = GetScene();
  return scene ? scene : Scene::Current();
}

Camera* CurrentCamera() {
  Scene* scene = CommandScene();
  return scene ? scene->GetCurrentCamera() : nullptr;
}

// A finite vector longer than the normalisation threshold.
bool UsableDirection(const Vec3& v) {
  return Vec3IsFinite(v) && Vec3Length(&v) > 0.0001f;
}

LightRec* FindLight(const std::string& name) {
  Scene* scene = CommandScene();
  return scene ? scene->FindLight(name.c_str()) : nullptr;
}

// Every frame selects its lights again after a light changed.
void Relight() {
  Scene* scene = CommandScene();
  if (Frame* root = scene ? scene->GetRoot() : nullptr) root->RelightRecursive(true);
}

void CollectMatching(Frame* frame, const std::string& pattern, std::vector<std::string>* out) {
  for (Frame* c = frame->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (std::strstr(c->GetFullName(), pattern.c_str()) != nullptr) out->push_back(c->GetFullName());
    CollectMatching(c, pattern, out);
  }
}

}  // namespace

// ============================================================================
// [camera]

bool ApiSetActiveCamera(const std::string& name) {
  Scene* scene = CommandScene();
  Camera* camera = scene ? scene->FindCamera(name.c_str()) : nullptr;
  return camera && scene->SetCurrentCamera(camera);
}

bool ApiSetCamera(const Vec3& point) {
  Camera* camera = CurrentCamera();
  if (!camera) return false;
  // A flying camera finishes its flight first.
  if (camera->IsFlying()) return true;
  camera->SetWorldPosition(point);
  return true;
}

bool ApiCameraInterpolate(const Vec3& point, float speed, bool endLookingDown) {
  Camera* camera = CurrentCamera();
  if (!camera) return false;
  camera->Interpolate(point, speed, endLookingDown);
  return true;
}

bool ApiSetCameraFov(float degrees) {
  Camera* camera = CurrentCamera();
  if (!camera || !std::isfinite(degrees)) return false;
  camera->fieldOfView = degrees;
  return true;
}

// ============================================================================
// [display]

bool ApiSetFog(bool on, float start, float end, const float colour[3], const float* five) {
  Renderer* renderer = GetRenderer();
  if (!on) {
    if (renderer) renderer->SetFog(false);
    return renderer != nullptr;
  }
  GetConfig().lastFogEnd = end;
  if (!renderer) return false;
  renderer->fogStart = start;
  renderer->fogEnd = end;
  std::copy(colour, colour + 3, renderer->fogColour);
  if (five) {
    // The map range and the fourth fog value, which follow the fog distances.
    std::copy(five, five + 4, renderer->mapRange);
    renderer->fogFourth = five[4];
  }
  renderer->SetFog(true);
  return true;
}

bool ApiSetTargetColor(int32_t index, const float rgba[4]) {
  Renderer* renderer = GetRenderer();
  if (!renderer || index < 0 || index >= 4) return false;
  std::copy(rgba, rgba + 4, renderer->highlightColours[index]);
  return true;
}

bool ApiSetTargetWindow(const float rect[4]) {
  Renderer* renderer = GetRenderer();
  if (!renderer) return false;
  std::copy(rect, rect + 4, renderer->targetWindow);
  return true;
}

// ============================================================================
// [lights]

bool ApiSetLightDirect(const std::string& name, const Vec3& direction) {
  LightRec* light = FindLight(name);
  if (!light || !UsableDirection(direction)) return false;
  Vec3 d = direction;
  light->direction = *Vec3Normalize(&d);
  Relight();
  return true;
}

bool ApiSetLightParams(const std::string& name, float r, float g, float b, float a) {
  LightRec* light = FindLight(name);
  if (!light) return false;
  light->colour1[0] = r;
  light->colour1[1] = g;
  light->colour1[2] = b;
  light->colour1[3] = a;
  Relight();
  return true;
}

bool ApiSetLightRange(const std::string& name, float inner, float outer) {
  LightRec* light = FindLight(name);
  if (!light) return false;
  light->innerRadius = inner;
  light->outerRadius = outer;
  Relight();
  return true;
}

bool ApiGetLightRange(const std::string& name, float out[2]) {
  const LightRec* light = FindLight(name);
  if (!light) return false;
  out[0] = light->innerRadius;
  out[1] = light->outerRadius;
  return true;
}

bool ApiGetLightDirect(const std::string& name, Vec3* out) {
  const LightRec* light = FindLight(name);
  if (!light) return false;
  *out = light->direction;
  return true;
}

bool ApiGetLightColor(const std::string& name, float out[3]) {
  const LightRec* light = FindLight(name);
  if (!light) return false;
  std::copy(light->colour1, light->colour1 + 3, out);
  return true;
}

bool ApiSetShadowDir(const Vec3& direction) {
  Scene* scene = CommandScene();
  if (!scene) return false;
  scene->shadowDirection = direction;
  return true;
}

// ============================================================================
// [models]

bool ApiLoadModel(const std::string& file, bool buildCollision, float) {
  Scene* scene = CommandScene();
  if (!scene || !scene->GetRoot() || file.empty()) return false;
  // The reader builds into the current scene.
  if (Scene::Current() != scene) scene->MakeCurrent();
  ErcReader reader(scene);
  const std::string path = GetConfig().dataDir + file;
  if (!reader.Load(path.c_str(), true, buildCollision)) {
    VODRA_LOG_ERROR("LoadModel: cannot read %s", path.c_str());
    return false;
  }
  scene->GetRoot()->ComputeWorldMatrix(nullptr, true);
  return true;
}

bool ApiReloadModel(const std::string& name, const std::string& file, bool buildCollision, float value) {
  ObjectManager* objects = GetObjectManager();
  // The root holds the whole level: it is no object to take out (as for
  // DeleteObject); its name only reads the file.
  if (Frame* frame = objects->FindObject(name); frame && frame->GetParent()) {
    // The frame leaves the tree with its children gone; the scene frees it
    // with the level. The model file brings the new frames.
    frame->DetachChildren();
    objects->RemoveNamed(name);
  }
  return ApiLoadModel(file, buildCollision, value);
}

bool ApiCloneModel(const std::string& parentName, const std::string& sourceName, const std::string&) {
  Scene* scene = CommandScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root) return false;
  Frame* source = root->FindChild(sourceName.c_str(), true);
  if (!source || source == root) return false;
  Frame* parent = parentName.empty() ? nullptr : root->FindChild(parentName.c_str(), true);
  if (!parent) parent = root;
  // The sky stays the root's last child (drawn first).
  Frame* sky = nullptr;
  for (Frame* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->FullNameIs("Sky")) sky = c;
  }
  if (sky == parent || sky == source) sky = nullptr;
  if (sky) root->RemoveChild(sky);

  Frame* copy = new Frame(parent);
  source->CloneInto(copy);
  copy->ComputeWorldMatrix(nullptr, true);

  World* world = GetWorld();
  const WorldClasses& classes = GetWorldClasses();
  auto add = [world](AttachableObject* o) {
    if (o && (!world || world->AddObject(o) < 0)) delete o;
  };
  std::vector<Frame*> frames;
  copy->CollectChildren(&frames, true, false, false);
  frames.insert(frames.begin(), copy);
  for (Frame* f : frames) {
    if (f->ClassIs("actioner") && classes.actioner && !f->FlagsHold('t')) {
      add(classes.actioner(f));
    } else if (f->ClassIs("animation") && classes.animation) {
      add(classes.animation(f));
    } else if (f->ClassIs("physics") && classes.physics && f->GetModel()) {
      // The physics world took it into its active set; the world updates it.
      if (AttachableObject* o = classes.physics(f, 10.0f); o && world) world->AddObject(o);
    }
  }
  if (sky) {
    // AddChild puts a child first: rebuild the order with the sky last.
    std::vector<Frame*> children;
    for (Frame* c = root->GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(c);
    for (Frame* c : children) root->RemoveChild(c);
    root->AddChild(sky, false);
    for (auto it = children.rbegin(); it != children.rend(); ++it) root->AddChild(*it, false);
  }
  return true;
}

std::vector<std::string> FindFrames(const std::string& pattern) {
  std::vector<std::string> names;
  Scene* scene = CommandScene();
  if (Frame* root = scene ? scene->GetRoot() : nullptr) CollectMatching(root, pattern, &names);
  return names;
}

// ============================================================================
// [effects]

Frame* FindEffectFrame(const std::string& name, const std::string& child) {
  Scene* scene = CommandScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root) return nullptr;
  Frame* frame = root->FindChild(name.c_str(), false);
  if (!frame || child.empty()) return frame;
  return frame->FindChild(child.c_str(), true);
}

std::string ApiGetFxName(const std::string& name, const std::string& child) {
  Frame* frame = FindEffectFrame(name, child);
  Model* model = frame ? frame->GetModel() : nullptr;
  MeshObject* mesh = model ? model->AsMesh() : nullptr;
  if (!mesh) return std::string();
  const std::string& file = mesh->GetEffectFile();
  const size_t slash = file.rfind('\\');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

const NamedData* ApiGetFxParameters(const std::string& name, const std::string& child, const std::string& key) {
  Frame* frame = FindEffectFrame(name, child);
  return frame ? frame->GetNamedData(key.c_str()) : nullptr;
}

bool ApiSetFxParameters(const std::string& name, const std::string& child, const std::string& key,
                        const float* values, size_t count) {
  Frame* frame = FindEffectFrame(name, child);
  if (!frame || count > 4) return false;
  frame->SetNamedData(key.c_str(), values, static_cast<uint32_t>(count * sizeof(float)));
  return true;
}

bool ApiSaveFx(const std::string& name, const std::string& child, const std::string& file) {
  Frame* frame = FindEffectFrame(name, child);
  if (!frame) return false;
  // A child's file names the top frame, so that LoadDefaultFX finds the
  // child below every frame of that class.
  Frame* top = FindEffectFrame(name, "");
  const char* parent = child.empty() || !top ? "main_frame" : top->GetFullName();
  return frame->WriteUfx(file.c_str(), parent);
}

bool ApiLoadFx(const std::string& name, const std::string& child, const std::string& file) {
  Frame* frame = FindEffectFrame(name, child);
  return frame && frame->ReadUfx(file.c_str());
}

// The class pattern of a name "flags~class~name": "class~" (the text between
// the second-last and the last "~", then "~"); "" when the name has fewer
// than two.
static std::string ClassPattern(const std::string& name) {
  const size_t last = name.rfind('~');
  if (last == std::string::npos || last == 0) return std::string();
  const size_t before = name.rfind('~', last - 1);
  if (before == std::string::npos) return std::string();
  return name.substr(before + 1, last - before - 1) + "~";
}

int32_t ApiLoadDefaultFx(const std::string& file) {
  Scene* scene = CommandScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root) return 0;
  const std::string windowsPath = Frame::UfxPath(file.c_str());
  if (!FileExists(windowsPath)) return 0;  // no settings saved for that class
  const std::string path = ResolvePath(windowsPath);
  std::string frameName, parentName;
  std::vector<NamedData> blocks;
  if (!Frame::ReadUfxRecords(path, &frameName, &parentName, &blocks)) return 0;
  // Saved from a whole frame ("main_frame"): the blocks go to every root
  // child of that frame's class; saved from a child: to the child of that
  // name below every root child of the parent's class.
  const bool whole = parentName.find("main_frame") != std::string::npos;
  const std::string pattern = ClassPattern(whole ? frameName : parentName);
  if (pattern.empty()) return 0;
  int32_t applied = 0;
  for (Frame* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (std::strstr(c->GetFullName(), pattern.c_str()) == nullptr) continue;
    Frame* target = whole ? c : c->FindChild(frameName.c_str(), true);
    if (!target) continue;
    for (const NamedData& block : blocks) target->SetNamedData(block.name.c_str(), block.data.data(), block.size());
    ++applied;
  }
  return applied;
}

}  // namespace vodra
