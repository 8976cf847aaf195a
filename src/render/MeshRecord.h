// The renderer's drawable form of a MeshObject, and the CPU work that makes
// it: the five vertex layouts, welding face corners into unique vertices,
// the optional vertex reordering, the subsets, the vertex-cache face order,
// the tangent pass and the skinning palette.
//
// Everything here is pure (no device): D3DRenderer (D3DRendererMeshes.cpp)
// turns a BuiltMesh into a MeshRecord with an index buffer and a place in
// the shared vertex list of its layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "platform/d3d/D3D.h"
#include "render/EffectRecord.h"  // SubsetRecord

namespace vodra {

class MeshObject;
class Scene;

// ---------------------------------------------------------------------------
// Vertex layouts

constexpr int32_t kMeshLayoutCount = 5;

// Byte offsets inside one vertex of a layout (-1 when absent).
struct MeshLayoutInfo {
  uint32_t stride;
  uint32_t fvf;
  int32_t normal;
  int32_t uv0;      // first texture pair
  int32_t tangent;  // the three-float set 1
  int32_t weights;  // three blend weights
  int32_t bones;    // four bone-index bytes
};
// 0: position, normal, two pairs (40 bytes; meshes with neither bit, and
//    light-mapped ones);
// 1: position, normal, one pair (32; lit);
// 2: position, normal, pair, three-float set, pair (52; bump-mapped);
// 3: position, 3 weights, 4 bone bytes, normal, pair (48; skinned lit);
// 4: layout 3 then the three-float set (60; skinned bump-mapped).
extern const MeshLayoutInfo kMeshLayouts[kMeshLayoutCount];

// The layout of a mesh with these flag bits (0x20 is tested before 0x08).
// A skinned mesh with neither bit gets the skinned 48-byte layout, so that
// it is drawn with a stream of its own.
int32_t ChooseMeshLayout(uint32_t flags, bool skinned);

// ---------------------------------------------------------------------------
// Records

// A mesh's welded vertices and the rest of its conversion.
struct BuiltMesh {
  int32_t layout = 0;
  uint32_t stride = 0;
  std::vector<uint8_t> vertices;  // stride-byte records
  std::vector<uint32_t> indices;  // three per face
  std::vector<SubsetRecord> opaque, transparent;
  // The GPU copies of source vertex v (several when welding split it):
  // copies[first[v] .. first[v + 1]).
  std::vector<uint32_t> sourceFirst, sourceCopies;
  int32_t VertexCount() const { return stride ? static_cast<int32_t>(vertices.size() / stride) : 0; }
};

// One created mesh, owned by the renderer's mesh table (its effect is kept
// beside it by the effect part: GetMeshEffect, SetMeshEffect).
struct MeshRecord {
  MeshObject* source = nullptr;  // what it was made from (not owned; may be gone)
  int32_t layout = 0;
  int32_t firstVertex = 0;       // in the shared list of its layout
  int32_t vertexCount = 0;
  int32_t faceCount = 0;
  std::vector<SubsetRecord> opaque, transparent;
  std::shared_ptr<d3d::IndexBuffer> indexBuffer;
  bool index32 = false;            // more than 65,536 welded vertices
  std::vector<uint32_t> sourceFirst, sourceCopies;
};

// ---------------------------------------------------------------------------
// Building

// Whether faces of a material are drawn blended (the material's opacity
// value exactly 1.0: never; its blend flag set or opacity above 0: always;
// else when its first texture has alpha). False for a material the scene
// does not have.
bool MaterialNeedsAlphaBlend(const Scene* scene, int32_t material);

// Converts `mesh` (flags, tables, face groups): chooses the layout, refills
// the mesh's terrain-vertex list (layouts 0 and 2), sorts blended rigid
// meshes by height, welds, optionally reorders vertices by first use, cuts
// the subsets (materials from `scene`, which may be null: every subset is
// then opaque), orders opaque subsets for the vertex cache and writes the
// tangents of bump-mapped layouts. False, with `error` set, when a face group
// begins with a negative material.
bool BuildMesh(MeshObject& mesh, const Scene* scene, BuiltMesh* out, std::string* error);

// The welding step alone: the vertex records and three indices per face;
// slots of source vertices no face uses stay marked (first u = -1.0).
void WeldMesh(const MeshObject& mesh, int32_t layout, BuiltMesh* out);

// Renumbers vertices in order of first use by the index list; unused ones
// follow the used ones. Keeps the source-to-GPU map in step.
void ReorderVerticesByFirstUse(BuiltMesh* mesh);

// Reorders the faces [firstFace, firstFace + faceCount) of a triangle list
// for a post-transform vertex cache. The set of faces and each face's
// winding are kept.
void OptimizeFaceOrder(uint32_t* indices, int32_t firstFace, int32_t faceCount);
// Average cache misses per face of a triangle list through a FIFO cache of
// `cacheSize` entries (for tests and benchmarks).
float AverageCacheMissRatio(const uint32_t* indices, int32_t faceCount, int32_t cacheSize);

// The tangent pass over `count` vertices of `stride` bytes with the normal,
// first texture pair and tangent at the given offsets. Triangles with an
// index outside the vertices are skipped; corners whose texture mapping is
// degenerate add nothing, and a vertex left without a direction gets a unit
// vector perpendicular to its normal, so no tangent is ever NaN.
void ComputeTangents(uint8_t* vertices, uint32_t count, uint32_t stride, int32_t normalOffset, int32_t uvOffset,
                     int32_t tangentOffset, const uint32_t* indices, int32_t triangleCount);

// ---------------------------------------------------------------------------
// Skinning

constexpr int32_t kPaletteBones = 26;
constexpr uint32_t kPaletteBytes = kPaletteBones * 48;  // 1,248

// One batch of the bone palette (a count n, then n bone numbers indexing
// `matrices`) at `*cursor` in `palette`: for each of its first 26 bones, the
// bone's matrix (times `reflection` when given) as its four rows of their
// first three columns (12 floats: a float4x3 of the effect) into `out`,
// which starts as identity matrices. Bones
// beyond 26 are skipped, as are numbers outside `matrices` (their slot stays
// identity). Advances the cursor past the batch and returns n, or 0 at the
// palette's end (a count of 0 or no entries left).
int32_t PackPaletteBatch(const uint32_t* palette, int32_t length, int32_t* cursor, const Matrix4* matrices,
                         int32_t matrixCount, const Matrix4* reflection, float out[kPaletteBones * 12]);

}  // namespace vodra
