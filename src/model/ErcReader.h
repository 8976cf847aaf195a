// Reader of ".erc" world and model files.
//
// A file is a sequence of chunks (u32 type, u32 count, u32 size, payload):
// textures, materials, mesh nodes, lights, cameras, animation tracks and the
// number of frames per track. ErcReader::Load reads one file into a Scene:
// every node is built under a temporary root frame "erc_root" and, when the
// whole file has been read, moved under the scene's root frame.
//
// Checked reading: the file is read through the checked little-endian
// reader; every length and count is bounded by the bytes left before
// anything is allocated, strings are consumed whole and kept bounded, and a
// short or malformed file fails the load with a log line. A failed load
// leaves the scene's frames, cameras, lights and tracks as they were (the
// textures and render states it loaded stay available to later loads).
//
// Model references ("m"/"s" in a node's flags part) load the referenced
// model file once per scene as a template frame and clone it; files that
// refer to each other are refused (a stack of files being loaded) and nesting
// is capped at kMaxReferenceDepth.
//
// The reader's scene must be the current scene (Scene::Current()), since new
// frames join the current scene. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/Light.h"

namespace vodra {

class BinaryReader;
class Camera;
class Frame;
class KeyTrack;
class MeshObject;
class Scene;

// Chunk types.
constexpr uint32_t kErcChunkTextures = 0xFF00FF01;
constexpr uint32_t kErcChunkMaterials = 0xFF00FF02;
constexpr uint32_t kErcChunkMeshes = 0xFF00FF03;
constexpr uint32_t kErcChunkLights = 0xFF00FF04;
constexpr uint32_t kErcChunkCameras = 0xFF00FF05;
constexpr uint32_t kErcChunkTracks = 0xFF00FF06;
constexpr uint32_t kErcChunkFramesPerTrack = 0xFF00FF07;
// Node kinds of mesh records and the second light type.
constexpr uint32_t kErcNodeBone = 0xFE00FE02;
constexpr uint32_t kErcNodeDeformable = 0xFE00FE03;
constexpr uint32_t kErcLightSecondType = 0xFD00FD01;

struct ErcChunkHeader {
  uint32_t type = 0;
  uint32_t count = 0;
  uint32_t size = 0;
};

class ErcReader {
 public:
  static constexpr int kMaxReferenceDepth = 8;
  static constexpr size_t kMaxNameLength = 255;
  static constexpr size_t kMaxLightName = 79;
  static constexpr uint32_t kMaxPropertyText = 512;
  static constexpr int32_t kSkeletonMatrices = 200;

  explicit ErcReader(Scene* scene);
  ~ErcReader();
  ErcReader(const ErcReader&) = delete;
  ErcReader& operator=(const ErcReader&) = delete;

  // Reads `fileName` (a Windows-style data path) into the scene. fromScript:
  // every node starts inactive; buildCollision: the nodes' meshes acquire
  // their collision meshes. False when the file cannot be opened or is
  // malformed; the scene is then as before.
  bool Load(const char* fileName, bool fromScript, bool buildCollision);

  // Set on a reader that loads a model reference: its lights are not added.
  void SetModelTemplate(bool on) { modelTemplate_ = on; }
  // The level name used by the light-map search (default: the settings'
  // current level); the part after the last '.' is cut off.
  void SetLevelName(const std::string& name) { levelName_ = name; hasLevelName_ = true; }

  // Scene texture index of the file's texture id, or -1.
  int32_t FindTexture(uint32_t id) const;
  // Scene render-state index of the file's material id, or -1.
  int32_t FindMaterial(uint32_t id) const;
  // The template frame for a model reference (loaded when new), or null.
  Frame* LoadModelReference(const std::string& flags, const std::string& cls, const std::string& name,
                            bool buildCollision);
  // Light maps: `name` with its extension replaced by ".dds", then ".png",
  // in `directory`; the object form tries `name` + "_lightmap.dds" / ".png".
  // Scene texture index or -1.
  int32_t LoadLightMap(const std::string& directory, const std::string& name);
  int32_t LoadObjectLightMap(const std::string& directory, const std::string& name);

  uint32_t FramesPerTrack() const { return framesPerTrack_; }

 private:
  struct Pending;

  bool ReadTextures(const ErcChunkHeader& h, BinaryReader& r);
  bool ReadMaterials(const ErcChunkHeader& h, BinaryReader& r);
  bool ReadMeshes(const ErcChunkHeader& h, BinaryReader& r, bool buildCollision, const std::string& sourceFile);
  bool ReadMeshRecord(BinaryReader& r, bool buildCollision, const std::string& sourceFile);
  bool ReadLights(const ErcChunkHeader& h, BinaryReader& r);
  bool ReadCameras(const ErcChunkHeader& h, BinaryReader& r);
  bool ReadTracks(const ErcChunkHeader& h, BinaryReader& r);
  bool ReadFramesPerTrack(const ErcChunkHeader& h, BinaryReader& r);
  // Scene texture index of `path` when the scene holds it or the file
  // exists, else -1 (a probe: nothing is logged for a missing file).
  int32_t LoadTextureIfPresent(const std::string& path);
  int32_t LoadDdsOrPng(const std::string& stem);
  Frame* MakeFrameUnder(const std::string& parentName);
  static void ReadTransform(BinaryReader& r, Vec3* p, Quaternion* q, Vec3* s);
  // A property text: the whole declared length is always consumed; the text
  // is applied to the frame only when it is 1 to 512 bytes long.
  bool ReadPropertyText(BinaryReader& r, Frame* frame);
  // The head shared by light and camera records (two unused words, name,
  // parent name, an unused word, transform, property text): makes the named
  // frame under its parent (or the root). Null when the record is short.
  Frame* ReadPlacedFrame(BinaryReader& r, size_t maxName, std::string* name, Vec3* pos, Quaternion* rot);
  int32_t FindLightMap(const Frame* frame, const std::string& lightMapName);
  void Discard();
  void Commit();

  Scene* scene_;
  Frame* root_ = nullptr;
  std::vector<int32_t> textureIndex_;
  std::vector<uint32_t> textureId_;
  std::vector<int32_t> materialIndex_;
  std::vector<uint32_t> materialId_;
  std::vector<std::string> nameStack_;
  uint32_t framesPerTrack_ = 0;
  MeshObject* currentDeformable_ = nullptr;
  bool fromScript_ = false;
  bool modelTemplate_ = false;
  std::string levelName_;
  bool hasLevelName_ = false;
  // The missing textures already reported while this file and the models it
  // refers to load (by name without extension, in lower case), each once.
  std::set<std::string> ownReported_;
  std::set<std::string>* reportedMissing_ = &ownReported_;
  std::string fileName_;
  // What a load adds to the scene, kept back until the whole file was read.
  std::vector<std::unique_ptr<Camera>> cameras_;
  std::vector<bool> cameraMain_;
  std::vector<LightRec> lights_;
  std::vector<std::unique_ptr<KeyTrack>> tracks_;
};

// Whether a node with this name gets a renderer mesh: not when the flags part
// holds 's' or 'h' or is exactly "i", the class part is "trigger" (any case),
// or the full name holds "collider" and a '-'.
bool GetsRendererMesh(const char* fullName, const char* flags, const char* cls);

// Writes an edited mesh's vertices and normals back into its source file, in
// place: each block's stored offset must still hold the mesh's count, and
// every write is checked. True, with the mesh marked saved and not modified,
// when both blocks were written.
bool SaveMeshGeometry(MeshObject* mesh);

}  // namespace vodra
