// Writer of ".erc" world and model files from a description in code.
//
// Tests, benchmarks and the demo build generate their files with it; no
// binary fixture is checked in. The description mirrors the file: a file is
// a sequence of chunks, each written by one call in the order of the calls,
// so a test can place chunks (and unknown ones) wherever it needs.
//
// Every count and length field written is also recorded (`countFields`), so
// robustness tests can corrupt each one in turn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BinaryReader.h"

namespace vodra::ercw {

constexpr uint32_t kChunkTextures = 0xFF00FF01;
constexpr uint32_t kChunkMaterials = 0xFF00FF02;
constexpr uint32_t kChunkMeshes = 0xFF00FF03;
constexpr uint32_t kChunkLights = 0xFF00FF04;
constexpr uint32_t kChunkCameras = 0xFF00FF05;
constexpr uint32_t kChunkTracks = 0xFF00FF06;
constexpr uint32_t kChunkFramesPerTrack = 0xFF00FF07;

constexpr uint32_t kNodePlain = 0;
constexpr uint32_t kNodeBone = 0xFE00FE02;
constexpr uint32_t kNodeDeformable = 0xFE00FE03;
constexpr uint32_t kLightSecondType = 0xFD00FD01;

using Float3 = std::array<float, 3>;
using Float2 = std::array<float, 2>;
using Index3 = std::array<uint32_t, 3>;

struct Texture {
  std::string name;  // file name; an empty name writes a record without texture
  uint32_t id = 0;
  int32_t lengthOverride = INT32_MIN;  // when set, written in place of the name length
};

struct Material {
  std::string name;
  uint32_t id = 0;
  int32_t textures[4] = {-1, -1, -1, -1};
  Float3 colour2 = {1, 1, 1};
  Float3 colour1 = {1, 1, 1};
  Float3 colour3 = {1, 1, 1};
  float transparency = 0.0f;
  float params[4] = {0, 0, 0, 0};
};

struct Transform {
  Float3 position = {0, 0, 0};
  std::array<float, 4> rotation = {0, 0, 0, 1};  // x, y, z, w
  Float3 scale = {1, 1, 1};
};

struct Face {
  uint32_t material = 0;
  Index3 v = {0, 0, 0};
  Index3 t1 = {0, 0, 0};  // set-1 texture-coordinate index per corner
  Index3 t2 = {0, 0, 0};  // set-2 texture-coordinate index per corner
  Index3 n = {0, 0, 0};
};

// Shadow face: a plain node writes v and a (6 words), a deformable node v, a, b (9).
struct ShadowFace {
  Index3 v = {0, 0, 0};
  Index3 a = {0, 0, 0};
  Index3 b = {0, 0, 0};
};

struct SkinRecord {
  float weights[4] = {1, 0, 0, 0};
  uint32_t bones[4] = {0, 0, 0, 0};
};

struct MeshNode {
  uint32_t kind = kNodePlain;
  uint32_t id = 0;
  uint32_t visibility = 0;
  std::string name;
  std::string parent;
  std::string lightMap;
  Transform transform;
  // Bone nodes: the bind matrix in the engine's form (row vectors, the
  // translation in the last row); the file stores it transposed.
  std::array<float, 16> bind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string properties;
  std::vector<Face> faces;  // empty: the record ends after the face count
  std::vector<ShadowFace> shadowFaces;
  // Deform block (deformable nodes with shadow faces only).
  std::vector<Float3> deformPositions;
  std::vector<std::array<uint32_t, 8>> deformRecords;
  std::vector<uint32_t> deformReferences;
  std::vector<std::vector<uint32_t>> deformGroups;
  std::vector<Float3> vertices;
  std::vector<Float2> texCoords;
  std::vector<Float3> normals;
  std::vector<SkinRecord> skin;  // skin block when not empty
  std::vector<uint32_t> boneIds;
  std::vector<std::vector<uint32_t>> boneGroups;
  std::vector<Float3> collisionVertices;
  std::vector<Index3> collisionFaces;
  float tail[4] = {0, 0, 0, 0};
};

struct Light {
  uint32_t type = 0;  // kLightSecondType or anything else
  std::string name;
  std::string parent;
  Transform transform;
  std::string properties;
  float intensity = 1.0f;
  Float3 colour = {1, 1, 1};
  float paramB = 0.0f;
  float paramA = 0.0f;
};

struct Camera {
  std::string name;
  std::string parent;
  Transform transform;
  std::string properties;
  float fov = 45.0f;
};

struct Track {
  std::string name;
  uint32_t floatsPerKey = 3;  // 3, 7 or 10
  std::vector<float> keys;    // F keys of floatsPerKey floats, written as given
};

// A count or length field of the written file.
struct CountField {
  size_t offset;
  std::string what;
};

class ErcWriter {
 public:
  void Textures(const std::vector<Texture>& records);
  void Materials(const std::vector<Material>& records);
  void Meshes(const std::vector<MeshNode>& records);
  void Lights(const std::vector<Light>& records);
  void Cameras(const std::vector<Camera>& records);
  void Tracks(const std::vector<Track>& records);
  // The frames-per-track chunk; with `extra`, the three ignored words follow.
  void FramesPerTrack(uint32_t frames, bool extra = false);
  // Any chunk, written as given (an unknown type, or a malformed known one).
  void RawChunk(uint32_t type, uint32_t count, const std::vector<uint8_t>& payload);

  const std::vector<uint8_t>& bytes() const { return w_.bytes(); }
  const std::vector<CountField>& countFields() const { return counts_; }
  // Offsets of the fields written for the most recent mesh node's vertex and
  // normal blocks (each the position of the block's count).
  struct MeshOffsets {
    size_t vertexBlock = 0, texCoordBlock = 0, normalBlock = 0;
  };
  const std::vector<MeshOffsets>& meshOffsets() const { return meshOffsets_; }

  // Writes the file, creating missing directories. `path` is a plain path.
  bool Save(const std::string& path) const;

 private:
  size_t BeginChunk(uint32_t type, uint32_t count);
  void EndChunk(size_t start);
  void U32(uint32_t v);
  void F32(float v);
  void Count(uint32_t v, const char* what);
  void String(const std::string& s, const char* what);
  void WriteTransform(const Transform& t);
  void WriteProperties(const std::string& text);
  // The head of light and camera records: two unused words, name, parent,
  // an unused word, transform and property text.
  void WritePlacedHead(const std::string& name, const std::string& parent, const Transform& t,
                       const std::string& properties, const char* nameWhat, const char* parentWhat);
  void WriteGroups(const std::vector<std::vector<uint32_t>>& groups, const char* what);
  void WriteMesh(const MeshNode& node);

  BinaryWriter w_;
  std::vector<CountField> counts_;
  std::vector<MeshOffsets> meshOffsets_;
};

// Building blocks for fixtures.

// A flat grid of cellsX x cellsY cells (two faces each) of `cellSize` units
// in the XY plane at height z, one normal (0, 0, 1), texture coordinates per
// vertex; every face uses `material`.
MeshNode MakeGrid(const std::string& name, int cellsX, int cellsY, float cellSize, float z, uint32_t material);
// An axis-aligned box centred on the origin with edge `size`: 8 vertices,
// 12 faces, one material.
MeshNode MakeBox(const std::string& name, float size, uint32_t material);

// Reverses the winding of every face (second and third corner swapped with
// their texture and normal indices). MakeGrid and MakeBox wind their faces
// clockwise seen from outside; the renderer draws counter-clockwise faces
// (culling clockwise ones), so a fixture that is drawn flips them.
void FlipWinding(MeshNode* node);

// Creates the directories of a plain path's parent.
bool MakeParentDirs(const std::string& path);

}  // namespace vodra::ercw
