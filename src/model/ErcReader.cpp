// ErcReader: [shared fields] transforms and property texts; [load] the chunk loop, commit and rollback; [textures and
// materials]; [lights, cameras, tracks]; [references] model references and
// light maps; [names]; [save] SaveMeshGeometry. The mesh chunk is in
// ErcMeshChunk.cpp.
#include "model/ErcReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "model/KeyTrack.h"
#include "model/MeshObject.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// Files being loaded, outermost first (resolved paths): a model reference
// to one of them would never end.
std::vector<std::string> g_loading;

// Smallest possible record of each chunk, for bounding the record count.
constexpr size_t kMinTextureRecord = 8;
// The 140 bytes after the name-length word are the id (4), four texture ids (16), three colours
// (36), the transparency (4), four parameters (16) and the 64 skipped bytes: 4 + 16 + 36 + 4 + 16
// + 64 = 140.
constexpr size_t kMinMaterialRecord = 4 + 140;
// The six words are the type, the two unused words, the name and parent lengths and one more
// unused word. Then come the 40-byte transform, the property-text length, the intensity, the
// colour (12) and the two parameters (8).
constexpr size_t kMinLightRecord = 4 * 6 + 40 + 4 + 4 + 12 + 8;
// The five words are the two unused words, the name and parent lengths and one unused word. After
// the 40-byte transform and the property-text length, 12 bytes hold the field of view and the 8
// skipped bytes.
constexpr size_t kMinCameraRecord = 4 * 5 + 40 + 4 + 12;
// This is the name length plus the key-layout word k.
constexpr size_t kMinTrackRecord = 8;

}  // namespace

// ---------------------------------------------------------------------------
// [shared fields] of the node-like records

void ErcReader::ReadTransform(BinaryReader& r, Vec3* p, Quaternion* q, Vec3* s) {
  // The transform is ten floats (40 bytes) in the order position, quaternion x y z w, scale. A
  // short read is not checked here; callers test r.ok() afterwards.
  p->x = r.F32();
  p->y = r.F32();
  p->z = r.F32();
  q->x = r.F32();
  q->y = r.F32();
  q->z = r.F32();
  q->w = r.F32();
  s->x = r.F32();
  s->y = r.F32();
  s->z = r.F32();
}

// The declared length p is consumed in full even when the kept text is cut to kMaxPropertyText. A
// 600-byte text therefore moves the reader 600 bytes, logs a warning and applies nothing.
bool ErcReader::ReadPropertyText(BinaryReader& r, Frame* frame) {
  const uint32_t p = r.U32();
  std::string text;
  if (!r.ok() || !r.ReadFixedString(&text, p, kMaxPropertyText)) return false;
  // A zero length applies nothing and logs nothing.
  if (p >= 1 && p <= kMaxPropertyText) {
    frame->ApplyDrawSettings(text.data(), text.size());
  } else if (p > kMaxPropertyText) {
    VODRA_LOG_WARNING("%s: property text of %s is %u bytes long (at most %u are read); ignored", fileName_.c_str(),
                      frame->GetFullName(), p, kMaxPropertyText);
  }
  return true;
}

ErcReader::ErcReader(Scene* scene) : scene_(scene) {}

// The reader deletes its temporary root, which is still set after a successful Commit, together
// with anything pending from an unfinished load.
ErcReader::~ErcReader() { Discard(); }

// ---------------------------------------------------------------------------
// [load]

bool ErcReader::Load(const char* fileName, bool fromScript, bool buildCollision) {
  // These preconditions fail quietly, with no log line.
  if (!fileName || !scene_ || !scene_->GetRoot()) return false;
  const std::string name = fileName;
  // The file's bare name is pushed here, and the guard below pops it on every return path,
  // including the early failures.
  nameStack_.push_back(StripExtension(PathFileName(name)));
  struct PopName {
    std::vector<std::string>& stack;
    ~PopName() { stack.pop_back(); }
  } popName{nameStack_};
  fromScript_ = fromScript;

  const std::string path = ResolvePath(name);
  // Cycles are detected by resolved path, so two spellings of one file count as the same file.
  if (std::find(g_loading.begin(), g_loading.end(), path) != g_loading.end()) {
    VODRA_LOG_ERROR("Model file %s refers to itself through its model references", fileName);
    return false;
  }
  // Eight files are already being loaded at this point, so a ninth nested reference is refused.
  if (g_loading.size() >= static_cast<size_t>(kMaxReferenceDepth)) {
    VODRA_LOG_ERROR("Model file %s: model references nested deeper than %d", fileName, kMaxReferenceDepth);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    VODRA_LOG_WARNING("Unable to open model file: %s", fileName);
    return false;
  }
  // The path is pushed only after the file was read, so the early returns above have nothing to
  // pop; PopLoading pops it on every later return.
  g_loading.push_back(path);
  struct PopLoading {
    ~PopLoading() { g_loading.pop_back(); }
  } popLoading;

  // A reader can be reused. The previous file's pending objects and id tables are dropped so that
  // its texture and material ids cannot resolve in this file.
  Discard();
  textureIndex_.clear();
  textureId_.clear();
  materialIndex_.clear();
  materialId_.clear();
  framesPerTrack_ = 0;
  fileName_ = name;
  root_ = new Frame(nullptr);
  root_->SetName("erc_root");

  BinaryReader r(bytes);
  bool ok = true;
  while (ok && !r.AtEnd()) {
    // Every chunk starts with a 12-byte header of type, count and size.
    if (r.remaining() < 12) {
      // A partial header ends the file, as the end of a whole chunk would.
      VODRA_LOG_WARNING("%s: %zu bytes after the last chunk ignored", fileName, r.remaining());
      break;
    }
    const size_t at = r.pos();
    ErcChunkHeader h;
    h.type = r.U32();
    h.count = r.U32();
    h.size = r.U32();
    switch (h.type) {
      case kErcChunkTextures: ok = ReadTextures(h, r); break;
      case kErcChunkMaterials: ok = ReadMaterials(h, r); break;
      case kErcChunkMeshes: ok = ReadMeshes(h, r, buildCollision, name); break;
      case kErcChunkLights: ok = ReadLights(h, r); break;
      case kErcChunkCameras: ok = ReadCameras(h, r); break;
      case kErcChunkTracks: ok = ReadTracks(h, r); break;
      case kErcChunkFramesPerTrack: ok = ReadFramesPerTrack(h, r); break;
      // Unknown chunk types are passed over by their declared size.
      default: ok = r.Skip(h.size); break;
    }
    // A chunk reader can return true while leaving the reader in a failed state; this line catches
    // that case too.
    ok = ok && r.ok();
    if (!ok) {
      VODRA_LOG_ERROR("%s: truncated or malformed chunk 0x%08X at offset %zu", fileName, h.type, at);
    }
  }
  // On failure, the temporary tree and every pending camera, light and track are destroyed, so
  // nothing reaches the scene's frames.
  if (!ok) {
    Discard();
    return false;
  }
  // Collision meshes are built while the nodes are still under the temporary root, before Commit
  // moves them.
  if (buildCollision) root_->BuildCollisionMeshes(true, false);
  Commit();
  return true;
}

void ErcReader::Commit() {
  for (const LightRec& l : lights_) {
    // For a model template, each light is dropped but its frame stays in the tree.
    if (!modelTemplate_) scene_->AddLight(l);  // a full table drops the light
  }
  lights_.clear();
  // The scene takes ownership of each track; clearing afterwards leaves only null pointers behind.
  for (auto& t : tracks_) scene_->RegisterTrack(t.release());
  tracks_.clear();
  for (size_t i = 0; i < cameras_.size(); ++i) {
    // The scene owns the camera from here on, even when its table is full.
    scene_->AddCamera(cameras_[i].release(), cameraMain_[i]);
  }
  cameras_.clear();
  cameraMain_.clear();
  // The children are collected into a list before any of them is reparented under the scene's
  // root.
  std::vector<Frame*> children;
  root_->CollectChildren(&children, false, false, false);
  for (Frame* child : children) scene_->GetRoot()->AddChild(child, true);
}

void ErcReader::Discard() {
  // Cameras first: they point at frames under the root.
  cameras_.clear();
  cameraMain_.clear();
  lights_.clear();
  tracks_.clear();
  // The deformable mesh pointer is cleared alongside the tree being deleted, so no pointer into it
  // survives.
  currentDeformable_ = nullptr;
  delete root_;
  root_ = nullptr;
}

// ---------------------------------------------------------------------------
// [textures and materials]

int32_t ErcReader::FindTexture(uint32_t id) const {
  // This is a linear search over the parallel id and index vectors. With a duplicate id, the first
  // record wins; an unknown id gives -1.
  for (size_t i = 0; i < textureId_.size(); ++i) {
    if (textureId_[i] == id) return textureIndex_[i];
  }
  return -1;
}

int32_t ErcReader::FindMaterial(uint32_t id) const {
  for (size_t i = 0; i < materialId_.size(); ++i) {
    if (materialId_[i] == id) return materialIndex_[i];
  }
  return -1;
}

bool ErcReader::ReadTextures(const ErcChunkHeader& h, BinaryReader& r) {
  // The count times the 8-byte minimum must fit in the bytes left before any record is read.
  if (!r.Fits(h.count, kMinTextureRecord)) return false;
  const Config& config = GetConfig();
  for (uint32_t i = 0; i < h.count; ++i) {
    const int32_t n = r.I32();
    std::string fileName;
    // A record with n <= 0 has no name bytes. It is skipped below without recording its id, so
    // FindTexture returns -1 for that id.
    if (n > 0 && !r.ReadFixedString(&fileName, static_cast<size_t>(n), kMaxNameLength)) return false;
    const uint32_t id = r.U32();
    if (!r.ok()) return false;
    if (n <= 0) continue;
    const std::string base = config.dataDir + "Images\\" + StripExtension(fileName);
    int32_t index = -1;
    std::string tried;
    // The extensions are tried in this order, and the first file present and loadable wins.
    for (const char* ext : {".dds", ".jpg", ".tga", ".bmp"}) {
      tried = base + ext;
      index = LoadTextureIfPresent(tried);
      if (index >= 0) break;
    }
    if (index < 0) {
      // The file is looked for under each picture extension in turn, so the
      // line names the name the level gives and every name tried. Without a
      // renderer (no InitConfig yet, which LoadLevel reports) no texture
      // loads, and blaming each file would mislead.
      std::string key = StripExtension(fileName);
      // Lower-casing makes, for example, "Wall.BMP" and "wall.tga" report once between them. The
      // insert runs only when logging is on and a renderer exists, so unreported names are not
      // remembered.
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (config.log && scene_->GetRenderer() && reportedMissing_->insert(key).second) {
        VODRA_LOG_ERROR("Unable to load texture: %s (the level names \"%s\"; none of %s.dds, .jpg, .tga, .bmp is "
                        "there or loads); %sImages\\default.dds is drawn instead",
                        tried.c_str(), fileName.c_str(), base.c_str(), config.dataDir.c_str());
      }
      index = scene_->LoadTexture((config.dataDir + "Images\\default.dds").c_str(), false);
    }
    // The index and the id are pushed together, keeping the two vectors the same length.
    textureIndex_.push_back(index);
    textureId_.push_back(id);
  }
  return true;
}

bool ErcReader::ReadMaterials(const ErcChunkHeader& h, BinaryReader& r) {
  if (!r.Fits(h.count, kMinMaterialRecord)) return false;
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint32_t nameLength = r.U32();
    // The material name is read past and not kept.
    if (!r.ok() || !r.Skip(nameLength)) return false;
    const uint32_t id = r.U32();
    int32_t textures[4];
    for (int32_t& t : textures) t = r.I32();
    // The file stores the second colour first. The loop below puts colour1 into slot 0, colour2
    // into slot 1 and colour3 into slot 2.
    float colour2[3], colour1[3], colour3[3], params[4];
    for (float& c : colour2) c = r.F32();
    for (float& c : colour1) c = r.F32();
    for (float& c : colour3) c = r.F32();
    const float transparency = r.F32();
    for (float& p : params) p = r.F32();
    if (!r.Skip(64) || !r.ok()) return false;

    RenderStateRecord rs;
    // Opacity below 0.01 snaps to zero; for example, a transparency of 0.995 gives 0.005, which
    // becomes 0.
    float opacity = 1.0f - transparency;
    if (opacity < 0.01f) opacity = 0.0f;
    for (int c = 0; c < 3; ++c) {
      rs.colours[0][c] = colour1[c];
      rs.colours[1][c] = colour2[c];
      rs.colours[2][c] = colour3[c];
    }
    rs.colours[0][3] = opacity;
    rs.value = opacity;
    std::memcpy(rs.extra, params, sizeof params);
    for (int s = 0; s < 4; ++s) {
      // A negative slot leaves the render state's default in place. An id with no texture record
      // stores -1.
      if (textures[s] >= 0) rs.textures[s] = FindTexture(static_cast<uint32_t>(textures[s]));
    }
    materialIndex_.push_back(scene_->AddRenderState(rs));
    materialId_.push_back(id);
  }
  return true;
}

// ---------------------------------------------------------------------------
// [lights, cameras, tracks]

Frame* ErcReader::MakeFrameUnder(const std::string& parentName) {
  // With an empty or unknown parent name, the frame goes directly under the temporary root.
  Frame* parent = parentName.empty() ? nullptr : root_->FindChild(parentName.c_str(), true);
  return new Frame(parent ? parent : root_);
}

Frame* ErcReader::ReadPlacedFrame(BinaryReader& r, size_t maxName, std::string* name, Vec3* pos, Quaternion* rot) {
  // The fields are read unchecked and validated once at r.ok() below, because the reader's failure
  // persists across reads.
  r.Skip(8);
  std::string parent;
  r.ReadString32(name, maxName);
  r.ReadString32(&parent, kMaxNameLength);
  r.Skip(4);
  Vec3 scale;
  ReadTransform(r, pos, rot, &scale);
  if (!r.ok()) return nullptr;
  // The frame exists before the property text is read. If that read fails, the load fails and
  // Discard deletes the frame with the root.
  Frame* frame = MakeFrameUnder(parent);
  frame->SetName(name->c_str());
  frame->SetTransformParts(*pos, *rot, scale);
  return ReadPropertyText(r, frame) ? frame : nullptr;
}

bool ErcReader::ReadLights(const ErcChunkHeader& h, BinaryReader& r) {
  if (!r.Fits(h.count, kMinLightRecord)) return false;
  for (uint32_t i = 0; i < h.count; ++i) {
    const uint32_t type = r.U32();
    std::string name;
    Vec3 pos;
    Quaternion rot;
    Frame* frame = ReadPlacedFrame(r, kMaxLightName, &name, &pos, &rot);
    if (!frame) return false;
    const float intensity = r.F32();
    float colour[3];
    for (float& c : colour) c = r.F32();
    const float paramB = r.F32();
    const float paramA = r.F32();
    if (!r.ok()) return false;

    LightRec light;
    // Only kErcLightSecondType maps to type 1; every other value gives 0.
    light.type = type == kErcLightSecondType ? 1 : 0;
    light.SetName(name);
    light.position = pos;
    Matrix4 m;
    m.RotationQuaternion(rot.x, rot.y, rot.z, rot.w);
    const Vec3 down{0.0f, 0.0f, -1.0f};
    // The direction is the rotation applied to (0, 0, -1), so an identity quaternion yields (0, 0,
    // -1).
    Matrix4::TransformPoint(&light.direction, &m, &down);
    light.intensity = intensity;
    for (int c = 0; c < 3; ++c) {
      light.colour1[c] = colour[c];
      light.colour2[c] = colour[c];
      // The third colour is always 0.25 grey, whatever the file holds.
      light.colour3[c] = 0.25f;
    }
    light.colour1[3] = light.colour2[3] = light.colour3[3] = 1.0f;
    // paramA, read last in the file, serves as both the value and the outer radius; paramB, read
    // first, is the inner radius.
    light.value = paramA;
    light.innerRadius = paramB;
    light.outerRadius = paramA;
    light.owner = frame;
    lights_.push_back(light);
  }
  return true;
}

bool ErcReader::ReadCameras(const ErcChunkHeader& h, BinaryReader& r) {
  if (!r.Fits(h.count, kMinCameraRecord)) return false;
  for (uint32_t i = 0; i < h.count; ++i) {
    std::string name;
    Vec3 pos;
    Quaternion rot;
    Frame* frame = ReadPlacedFrame(r, kMaxNameLength, &name, &pos, &rot);
    if (!frame) return false;
    const float fov = r.F32();
    r.Skip(8);
    if (!r.ok()) return false;

    auto camera = std::make_unique<Camera>(1);
    camera->SetName(name.c_str());
    const Renderer* renderer = scene_->GetRenderer();
    float aspect = 1.0f;
    if (renderer && renderer->screenWidth > 0) {
      // The aspect is height over width, so 800 by 600 gives 0.75 and a stored fov of 1.0 becomes
      // 0.75. Without a renderer or with a zero width, the fov is kept as stored.
      aspect = static_cast<float>(renderer->screenHeight) / static_cast<float>(renderer->screenWidth);
    }
    camera->fieldOfView = fov * aspect;
    camera->SetTarget(frame);
    camera->FollowTarget(frame);
    const std::string full = camera->GetFullName();
    // The test is case-sensitive: "main" or "MAIN" marks the main camera, but "Main" does not.
    // cameraMain_ stays parallel to cameras_.
    cameraMain_.push_back(full.find("main") != std::string::npos || full.find("MAIN") != std::string::npos);
    cameras_.push_back(std::move(camera));
  }
  return true;
}

bool ErcReader::ReadTracks(const ErcChunkHeader& h, BinaryReader& r) {
  if (!r.Fits(h.count, kMinTrackRecord)) return false;
  for (uint32_t i = 0; i < h.count; ++i) {
    std::string name;
    r.ReadString32(&name, KeyTrack::kNameMax);
    const uint32_t k = r.U32();
    // Each track needs framesPerTrack_ keys of k floats; for example, 100 frames with k = 7 need
    // 2800 bytes. If no frames-per-track chunk came earlier in this file, the value is 0 and the
    // tracks get no keys.
    if (!r.ok() || !r.Fits(framesPerTrack_, static_cast<size_t>(k) * 4)) return false;
    auto track = std::make_unique<KeyTrack>();
    track->name = name;
    track->frameCount = framesPerTrack_;
    // k is the number of floats per key: 3 for a position, 7 adds a quaternion, 10 adds a scale as
    // well.
    const bool stores = k == 3 || k == 7 || k == 10;
    if (stores) {
      track->positions.resize(framesPerTrack_);
      if (k >= 7) track->rotations.resize(framesPerTrack_);
      if (k == 10) track->scales.resize(framesPerTrack_);
    }
    if (!stores) {
      // Keys of an unknown layout are consumed and not kept.
      r.Skip(static_cast<size_t>(framesPerTrack_) * k * 4);
    }
    for (uint32_t f = 0; stores && f < framesPerTrack_; ++f) {
      Vec3& p = track->positions[f];
      p.x = r.F32();
      p.y = r.F32();
      p.z = r.F32();
      if (k >= 7) {
        Quaternion& q = track->rotations[f];
        q.x = r.F32();
        q.y = r.F32();
        q.z = r.F32();
        q.w = r.F32();
      }
      if (k == 10) {
        Vec3& s = track->scales[f];
        s.x = r.F32();
        s.y = r.F32();
        s.z = r.F32();
      }
    }
    if (!r.ok()) return false;
    tracks_.push_back(std::move(track));
  }
  return true;
}

bool ErcReader::ReadFramesPerTrack(const ErcChunkHeader& h, BinaryReader& r) {
  // One u32; whatever else the chunk's size holds is skipped.
  framesPerTrack_ = r.U32();
  if (h.size > 4) r.Skip(h.size - 4);
  return r.ok();
}

// ---------------------------------------------------------------------------
// [references]

Frame* ErcReader::LoadModelReference(const std::string& flags, const std::string& cls, const std::string& name,
                                     bool buildCollision) {
  // The template is named by replacing the first 'm', or failing that the first 's', with 't'; for
  // example, "mi" becomes "ti".
  std::string templateFlags = flags;
  size_t at = templateFlags.find('m');
  if (at == std::string::npos) at = templateFlags.find('s');
  if (at != std::string::npos) templateFlags[at] = 't';
  Frame* sceneRoot = scene_->GetRoot();
  // An existing template is reused, so each referenced file loads at most once per scene.
  if (Frame* found = sceneRoot->FindByNameParts(templateFlags.c_str(), cls.c_str(), name.c_str())) return found;

  // For example, class "tree", name "oak" and flags "mi" give "treeoak.erc"; without 'i' in the
  // flags, the name is "tree.erc".
  const std::string file = cls + (flags.find('i') != std::string::npos ? name : std::string()) + ".erc";
  const Config& config = GetConfig();
  std::string path = config.dataDir + config.modelDir + file;
  // The common models directory is tried when the file is missing from the configured model
  // directory.
  if (!FileExists(path)) path = config.dataDir + "Models\\Common\\" + file;
  ErcReader nested(scene_);
  // Sharing the set reports each missing texture once across this file and every model it refers
  // to.
  nested.reportedMissing_ = reportedMissing_;
  nested.SetModelTemplate(true);
  if (hasLevelName_) nested.SetLevelName(levelName_);
  if (!nested.Load(path.c_str(), false, buildCollision)) return nullptr;
  // Commit has moved the nested file's nodes under the scene root, so the template is searched for
  // there. A file that loads but holds no matching frame gives null.
  Frame* found = sceneRoot->FindByNameParts(templateFlags.c_str(), cls.c_str(), name.c_str());
  if (found) found->SetActiveRecursive(false, true);
  return found;
}

int32_t ErcReader::LoadTextureIfPresent(const std::string& path) {
  // A texture the scene already holds, or a file on disk: only these are
  // handed to the scene, so that a miss is not logged as a load failure.
  if (scene_->FindTexture(path.c_str()) < 0 && !FileExists(path)) return -1;
  return scene_->LoadTexture(path.c_str(), false);
}

int32_t ErcReader::LoadDdsOrPng(const std::string& stem) {
  // A .dds file is preferred over a .png file.
  const int32_t index = LoadTextureIfPresent(stem + ".dds");
  return index >= 0 ? index : LoadTextureIfPresent(stem + ".png");
}

int32_t ErcReader::LoadLightMap(const std::string& directory, const std::string& name) {
  // Only the last extension is cut, so "a.b.tga" searches for "a.b". A name without a dot gives -1
  // without any probe.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return -1;
  return LoadDdsOrPng(directory + name.substr(0, dot));
}

int32_t ErcReader::LoadObjectLightMap(const std::string& directory, const std::string& name) {
  return LoadDdsOrPng(directory + name + "_lightmap");
}

int32_t ErcReader::FindLightMap(const Frame* frame, const std::string& lightMapName) {
  const Config& config = GetConfig();
  // The level's extension is removed, so the level directory takes its name from the stem.
  std::string level = hasLevelName_ ? levelName_ : config.defaultLevel;
  const size_t dot = level.rfind('.');
  if (dot != std::string::npos) level.resize(dot);
  const std::string levelDir = config.dataDir + "Images\\light_maps\\" + level + "\\";
  const std::string imagesDir = config.dataDir + "Images\\";
  // The search order is: the level directory by light-map name, the level directory by the
  // object's full name, the images directory by light-map name, and finally the images directory
  // by class part, but only for full names containing '~'.
  int32_t index = LoadLightMap(levelDir, lightMapName);
  if (index < 0) index = LoadObjectLightMap(levelDir, frame->GetFullName());
  if (index < 0) index = LoadLightMap(imagesDir, lightMapName);
  if (index < 0 && std::strchr(frame->GetFullName(), '~')) index = LoadObjectLightMap(imagesDir, frame->GetClassPart());
  return index;
}

// ---------------------------------------------------------------------------
// [names]

bool GetsRendererMesh(const char* fullName, const char* flags, const char* cls) {
  fullName = fullName ? fullName : "";
  flags = flags ? flags : "";
  cls = cls ? cls : "";
  // An 's' or 'h' anywhere in the flags suppresses the mesh, while 'i' does so only when it makes
  // up the entire flags part; "im" still gets a mesh.
  if (std::strchr(flags, 's') || std::strchr(flags, 'h') || std::strcmp(flags, "i") == 0) return false;
  if (EqualsNoCase(cls, "trigger")) return false;
  // Both conditions are required: a name containing "collider" but no '-' keeps its mesh.
  if (std::strstr(fullName, "collider") && std::strchr(fullName, '-')) return false;
  return true;
}

// ---------------------------------------------------------------------------
// [save]

bool SaveMeshGeometry(MeshObject* mesh) {
  // A negative offset means the mesh has no known block in its file.
  if (!mesh || mesh->GetSourceFile().empty() || mesh->vertexBlockOffset < 0 || mesh->normalBlockOffset < 0) {
    return false;
  }
  const std::string path = ResolvePath(mesh->GetSourceFile());
  // Mode "rb+" updates the existing file without truncating it, and fails when the file is absent.
  FILE* f = std::fopen(path.c_str(), "rb+");
  if (!f) {
    VODRA_LOG_ERROR("SaveGeometry: cannot open %s", mesh->GetSourceFile().c_str());
    return false;
  }
  long fileSize = -1;
  // If the size cannot be found, fileSize stays -1 and ok starts out false.
  if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);

  struct Block {
    int32_t offset;
    const Vec3* data;
    int32_t count;
  };
  const Block blocks[2] = {{mesh->vertexBlockOffset, mesh->vertices.Data(), mesh->vertices.Count()},
                           {mesh->normalBlockOffset, mesh->normals.Data(), mesh->normals.Count()}};
  // Check both blocks before writing either, so a mismatch changes nothing.
  bool ok = fileSize >= 0;
  for (const Block& b : blocks) {
    uint8_t word[4];
    // A block is a 4-byte count plus 12 bytes per vector, computed in 64 bits. For example, offset
    // 1000 with 50 vectors needs a file of at least 1604 bytes.
    ok = ok && static_cast<int64_t>(b.offset) + 4 + static_cast<int64_t>(b.count) * 12 <= fileSize &&
         std::fseek(f, b.offset, SEEK_SET) == 0 && std::fread(word, 1, 4, f) == 4;
    // The count stored in the file must still equal the mesh's count, or nothing is written.
    ok = ok && BinaryReader(word, 4).U32() == static_cast<uint32_t>(b.count);
  }
  for (const Block& b : blocks) {
    if (!ok) break;
    BinaryWriter w;
    w.WriteU32(static_cast<uint32_t>(b.count));
    for (int32_t i = 0; i < b.count; ++i) {
      w.WriteF32(b.data[i].x);
      w.WriteF32(b.data[i].y);
      w.WriteF32(b.data[i].z);
    }
    // The seek before each write also satisfies the C rule that an update stream must be
    // repositioned between a read and a write.
    ok = std::fseek(f, b.offset, SEEK_SET) == 0 && std::fwrite(w.bytes().data(), 1, w.size(), f) == w.size();
  }
  // The flush and the close come first in each expression, so they run even after a failure.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    VODRA_LOG_ERROR("SaveGeometry: %s no longer matches the mesh or cannot be written",
                    mesh->GetSourceFile().c_str());
    return false;
  }
  // These flags change only after both blocks were written, flushed and closed.
  mesh->saved = true;
  mesh->modified = false;
  return true;
}

}  // namespace vodra
