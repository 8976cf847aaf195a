/*
 * Turns code descriptions of textures, materials, nodes, lights, cameras and tracks into the bytes
 * of a chunked file held in the BinaryWriter `w_`, and provides mesh building blocks and directory
 * creation for saving. Each chunk method opens with BeginChunk, writes its records in the order
 * given, and closes with EndChunk, which patches in the chunk's byte size. Every count and length
 * goes through Count, so `counts_` holds the offset and label of each such field in file order.
 * WriteMesh also records where each node's vertex, texture-coordinate and normal counts sit. Save
 * writes the finished buffer through WriteBytesFile, which creates the parent directories first.
 */
#include "ercwriter/ErcWriter.h"

#include <utility>

#include <sys/stat.h>

#include <cerrno>

#include "ercwriter/TextureWriter.h"

namespace vodra::ercw {

// ---------------------------------------------------------------------------
// Field writers

void ErcWriter::U32(uint32_t v) { w_.WriteU32(v); }
void ErcWriter::F32(float v) { w_.WriteF32(v); }

// The offset is taken before the word is written, so it points at the count field itself.
void ErcWriter::Count(uint32_t v, const char* what) {
  counts_.push_back({w_.size(), what});
  w_.WriteU32(v);
}

// A length-prefixed string with no terminator; an empty string writes only a zero length.
void ErcWriter::String(const std::string& s, const char* what) {
  Count(static_cast<uint32_t>(s.size()), what);
  w_.WriteBytes(s.data(), s.size());
}

void ErcWriter::WriteTransform(const Transform& t) {
  for (float f : t.position) F32(f);
  for (float f : t.rotation) F32(f);
  for (float f : t.scale) F32(f);
}

void ErcWriter::WriteProperties(const std::string& text) { String(text, "property length"); }

// The three zero words are the unused words of the head: two before the name and one before the
// transform.
void ErcWriter::WritePlacedHead(const std::string& name, const std::string& parent, const Transform& t,
                                const std::string& properties, const char* nameWhat, const char* parentWhat) {
  U32(0);
  U32(0);
  String(name, nameWhat);
  String(parent, parentWhat);
  U32(0);
  WriteTransform(t);
  WriteProperties(properties);
}

// Each group is written as its length followed by its values, and a zero length ends the list. An
// empty group in the middle therefore writes the same word as the end marker.
void ErcWriter::WriteGroups(const std::vector<std::vector<uint32_t>>& groups, const char* what) {
  for (const auto& g : groups) {
    Count(static_cast<uint32_t>(g.size()), what);
    for (uint32_t v : g) U32(v);
  }
  Count(0, what);
}

// The chunk header is 12 bytes: type at start, count at start+4, and a zero size at start+8 that
// EndChunk overwrites. The size is still recorded as a count field.
size_t ErcWriter::BeginChunk(uint32_t type, uint32_t count) {
  const size_t start = w_.size();
  U32(type);
  Count(count, "chunk count");
  Count(0, "chunk size");
  return start;
}

void ErcWriter::EndChunk(size_t start) {
  // The size excludes the 12-byte header. For example, a chunk starting at 100 whose records end
  // at 140 gets 140 - 100 - 12 = 28.
  w_.PatchU32(start + 8, static_cast<uint32_t>(w_.size() - start - 12));
}

// ---------------------------------------------------------------------------
// Chunks

void ErcWriter::Textures(const std::vector<Texture>& records) {
  const size_t start = BeginChunk(kChunkTextures, static_cast<uint32_t>(records.size()));
  for (const Texture& t : records) {
    // INT32_MIN marks "not set". When set, the override replaces the length, but all of the name's
    // bytes are still written, so the two can disagree. For example, -1 is written as 0xFFFFFFFF.
    if (t.lengthOverride != INT32_MIN) {
      Count(static_cast<uint32_t>(t.lengthOverride), "texture name length");
      w_.WriteBytes(t.name.data(), t.name.size());
    } else {
      String(t.name, "texture name length");
    }
    U32(t.id);
  }
  EndChunk(start);
}

void ErcWriter::Materials(const std::vector<Material>& records) {
  const size_t start = BeginChunk(kChunkMaterials, static_cast<uint32_t>(records.size()));
  for (const Material& m : records) {
    String(m.name, "material name length");
    U32(m.id);
    // Texture slots are written signed, so the default -1 becomes 0xFFFFFFFF. The colours go in
    // the order 2, 1, 3.
    for (int32_t t : m.textures) w_.WriteI32(t);
    for (float f : m.colour2) F32(f);
    for (float f : m.colour1) F32(f);
    for (float f : m.colour3) F32(f);
    F32(m.transparency);
    for (float f : m.params) F32(f);
    // Every material record ends with 16 zero words.
    for (int i = 0; i < 16; ++i) U32(0);
  }
  EndChunk(start);
}

void ErcWriter::WriteMesh(const MeshNode& node) {
  U32(node.kind);
  U32(node.id);
  U32(node.visibility);
  String(node.name, "node name length");
  String(node.parent, "parent name length");
  String(node.lightMap, "light-map name length");
  WriteTransform(node.transform);
  // The loop writes the transposed matrix: row r in the file is column r of `bind`. The
  // translation at bind[12..14] therefore lands at file positions 3, 7 and 11.
  if (node.kind == kNodeBone) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) F32(node.bind[c * 4 + r]);
    }
  }
  WriteProperties(node.properties);
  Count(static_cast<uint32_t>(node.faces.size()), "face count");
  // A node without faces ends here, with no shadow, vertex, skin, collision or tail data and no
  // meshOffsets entry.
  if (node.faces.empty()) return;
  for (const Face& f : node.faces) {
    U32(f.material);
    for (uint32_t v : f.v) U32(v);
    // Each corner takes four words: its set-1 index, its set-2 index and two zeros.
    for (int c = 0; c < 3; ++c) {
      U32(f.t1[c]);
      U32(f.t2[c]);
      U32(0);
      U32(0);
    }
    for (uint32_t n : f.n) U32(n);
  }
  // Deformable nodes write nine words per shadow face instead of six. They carry the deform block
  // only when they also have shadow faces.
  const bool deformable = node.kind == kNodeDeformable;
  Count(static_cast<uint32_t>(node.shadowFaces.size()), "shadow-face count");
  for (const ShadowFace& s : node.shadowFaces) {
    for (uint32_t v : s.v) U32(v);
    for (uint32_t v : s.a) U32(v);
    if (deformable) {
      for (uint32_t v : s.b) U32(v);
    }
  }
  if (deformable && !node.shadowFaces.empty()) {
    Count(static_cast<uint32_t>(node.deformPositions.size()), "deform position count");
    for (const Float3& p : node.deformPositions) {
      for (float f : p) F32(f);
    }
    Count(static_cast<uint32_t>(node.deformRecords.size()), "deform record count");
    for (const auto& r : node.deformRecords) {
      for (uint32_t v : r) U32(v);
    }
    Count(static_cast<uint32_t>(node.deformReferences.size()), "deform reference count");
    for (uint32_t v : node.deformReferences) U32(v);
    WriteGroups(node.deformGroups, "deform group length");
  }
  // Each offset is taken just before its block's count. Nodes without faces push nothing, so index
  // i of meshOffsets is the i-th node that has faces, not the i-th node written.
  MeshOffsets offsets;
  offsets.vertexBlock = w_.size();
  Count(static_cast<uint32_t>(node.vertices.size()), "vertex count");
  for (const Float3& p : node.vertices) {
    for (float f : p) F32(f);
  }
  offsets.texCoordBlock = w_.size();
  Count(static_cast<uint32_t>(node.texCoords.size()), "texture-coordinate count");
  for (const Float2& t : node.texCoords) {
    F32(t[0]);
    F32(t[1]);
  }
  offsets.normalBlock = w_.size();
  Count(static_cast<uint32_t>(node.normals.size()), "normal count");
  for (const Float3& n : node.normals) {
    for (float f : n) F32(f);
  }
  meshOffsets_.push_back(offsets);
  // The count is always written, but bone ids and bone groups follow only when there are skin
  // records.
  Count(static_cast<uint32_t>(node.skin.size()), "skin record count");
  if (!node.skin.empty()) {
    for (const SkinRecord& s : node.skin) {
      for (float f : s.weights) F32(f);
      for (uint32_t b : s.bones) U32(b);
    }
    Count(static_cast<uint32_t>(node.boneIds.size()), "bone id count");
    for (uint32_t b : node.boneIds) U32(b);
    WriteGroups(node.boneGroups, "bone group length");
  }
  Count(static_cast<uint32_t>(node.collisionVertices.size()), "collision vertex count");
  for (const Float3& p : node.collisionVertices) {
    for (float f : p) F32(f);
  }
  Count(static_cast<uint32_t>(node.collisionFaces.size()), "collision face count");
  for (const Index3& f : node.collisionFaces) {
    for (uint32_t v : f) U32(v);
  }
  // The four tail floats close every record that has faces.
  for (float f : node.tail) F32(f);
}

void ErcWriter::Meshes(const std::vector<MeshNode>& records) {
  const size_t start = BeginChunk(kChunkMeshes, static_cast<uint32_t>(records.size()));
  for (const MeshNode& node : records) WriteMesh(node);
  EndChunk(start);
}

void ErcWriter::Lights(const std::vector<Light>& records) {
  const size_t start = BeginChunk(kChunkLights, static_cast<uint32_t>(records.size()));
  for (const Light& l : records) {
    U32(l.type);
    WritePlacedHead(l.name, l.parent, l.transform, l.properties, "light name length", "light parent length");
    F32(l.intensity);
    for (float f : l.colour) F32(f);
    F32(l.paramB);
    F32(l.paramA);
  }
  EndChunk(start);
}

void ErcWriter::Cameras(const std::vector<Camera>& records) {
  const size_t start = BeginChunk(kChunkCameras, static_cast<uint32_t>(records.size()));
  for (const Camera& c : records) {
    WritePlacedHead(c.name, c.parent, c.transform, c.properties, "camera name length", "camera parent length");
    F32(c.fov);
    F32(0);
    F32(0);
  }
  EndChunk(start);
}

void ErcWriter::Tracks(const std::vector<Track>& records) {
  const size_t start = BeginChunk(kChunkTracks, static_cast<uint32_t>(records.size()));
  for (const Track& t : records) {
    String(t.name, "track name length");
    Count(t.floatsPerKey, "floats per key");
    for (float f : t.keys) F32(f);
  }
  EndChunk(start);
}

void ErcWriter::FramesPerTrack(uint32_t frames, bool extra) {
  const size_t start = BeginChunk(kChunkFramesPerTrack, 1);
  Count(frames, "frames per track");
  if (extra) {
    U32(0);
    U32(0);
    U32(0);
  }
  EndChunk(start);
}

void ErcWriter::RawChunk(uint32_t type, uint32_t count, const std::vector<uint8_t>& payload) {
  const size_t start = BeginChunk(type, count);
  w_.WriteBytes(payload.data(), payload.size());
  EndChunk(start);
}

// ---------------------------------------------------------------------------
// Files

bool MakeParentDirs(const std::string& path) {
  // Starting at 1 skips the leading '/' of an absolute path. Only prefixes that end before a '/'
  // are created, so "a/b/c.erc" makes "a" and then "a/b", but never the file name. An existing
  // directory (EEXIST) is not a failure.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool ErcWriter::Save(const std::string& path) const { return WriteBytesFile(path, w_.bytes()); }

// ---------------------------------------------------------------------------
// Building blocks

MeshNode MakeGrid(const std::string& name, int cellsX, int cellsY, float cellSize, float z, uint32_t material) {
  MeshNode node;
  node.name = name;
  // Vertices are stored row by row, (cellsX+1) per row, with one texture coordinate per vertex.
  // Faces can therefore reuse vertex indices for t1 and t2, and their default n of 0 points to the
  // single normal.
  const int vx = cellsX + 1;
  for (int y = 0; y <= cellsY; ++y) {
    for (int x = 0; x <= cellsX; ++x) {
      node.vertices.push_back({x * cellSize, y * cellSize, z});
      node.texCoords.push_back({static_cast<float>(x) / cellsX, static_cast<float>(y) / cellsY});
    }
  }
  node.normals.push_back({0, 0, 1});
  for (int y = 0; y < cellsY; ++y) {
    for (int x = 0; x < cellsX; ++x) {
      // For example, with cellsX = 2 (vx = 3), cell (1, 0) has a=1, b=2, c=4, d=5 and gives faces
      // {1, 4, 2} and {2, 4, 5}.
      const uint32_t a = y * vx + x, b = a + 1, c = a + vx, d = c + 1;
      Face f1;
      f1.material = material;
      f1.v = {a, c, b};
      f1.t1 = f1.v;
      f1.t2 = f1.v;
      Face f2 = f1;
      f2.v = {b, c, d};
      f2.t1 = f2.v;
      f2.t2 = f2.v;
      node.faces.push_back(f1);
      node.faces.push_back(f2);
    }
  }
  return node;
}

void FlipWinding(MeshNode* node) {
  for (Face& f : node->faces) {
    // Corners 1 and 2 swap their vertex, texture and normal indices together, so each corner keeps
    // its attributes.
    std::swap(f.v[1], f.v[2]);
    std::swap(f.t1[1], f.t1[2]);
    std::swap(f.t2[1], f.t2[2]);
    std::swap(f.n[1], f.n[2]);
  }
}

MeshNode MakeBox(const std::string& name, float size, uint32_t material) {
  MeshNode node;
  node.name = name;
  const float h = size * 0.5f;
  node.vertices = {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h},
                   {-h, -h, h},  {-h, h, h},  {h, h, h},  {h, -h, h}};
  node.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  node.normals = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  struct Side {
    Index3 a, b;
    uint32_t normal;
  };
  // Each side lists its two triangles and the index of its normal in `normals`.
  const Side sides[6] = {{{0, 3, 1}, {3, 2, 1}, 0}, {{4, 5, 7}, {7, 5, 6}, 1}, {{5, 4, 0}, {5, 0, 1}, 2},
                         {{3, 7, 6}, {3, 6, 2}, 3}, {{0, 4, 7}, {0, 7, 3}, 4}, {{2, 6, 1}, {6, 5, 1}, 5}};
  // Each side shows the whole picture once: the corner only the first
  // triangle has is (0, 0), the one only the second has (1, 1), and the
  // ends of the diagonal they share (1, 0) and (0, 1), in the first
  // triangle's order. Both triangles agree along the diagonal.
  auto has = [](const Index3& tri, uint32_t v) { return tri[0] == v || tri[1] == v || tri[2] == v; };
  for (const Side& s : sides) {
    int lone = 0;
    while (has(s.b, s.a[lone])) ++lone;
    const uint32_t across = s.a[(lone + 1) % 3];  // (1, 0); the other diagonal end is (0, 1)
    Index3 ta{}, tb{};
    for (int k = 0; k < 3; ++k) {
      ta[k] = k == lone ? 0 : (s.a[k] == across ? 1 : 3);
      tb[k] = !has(s.a, s.b[k]) ? 2 : (s.b[k] == across ? 1 : 3);
    }
    // Two faces per side, so the box has 12.
    for (const auto& [tri, tex] : {std::pair{s.a, ta}, std::pair{s.b, tb}}) {
      Face f;
      f.material = material;
      f.v = tri;
      f.t1 = tex;
      f.t2 = tex;
      f.n = {s.normal, s.normal, s.normal};
      node.faces.push_back(f);
    }
  }
  return node;
}

}  // namespace vodra::ercw
