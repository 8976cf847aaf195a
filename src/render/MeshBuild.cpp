// Mesh conversion: [Layouts] [Materials] [Welding] [Vertex order]
// [Subsets] [Vertex cache] [Tangents] [Palette] [BuildMesh]
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "core/Logger.h"
#include "model/MeshObject.h"
#include "render/MeshRecord.h"
#include "scene/Scene.h"

namespace vodra {

// ---------------------------------------------------------------------------
// [Layouts]

const MeshLayoutInfo kMeshLayouts[kMeshLayoutCount] = {
    {40, 0x212, 12, 24, -1, -1, -1},
    {32, 0x112, 12, 24, -1, -1, -1},
    {52, 0x40312, 12, 24, 32, -1, -1},
    {48, 0x811C, 28, 40, -1, 12, 24},
    {60, 0x4821C, 28, 40, 48, 12, 24},
};

// Skinned meshes use layout 4 only when bump is set without lit, and 3 otherwise. Unskinned meshes
// use 1 when lit, else 2 when bumped, else 0.
int32_t ChooseMeshLayout(uint32_t flags, bool skinned) {
  if (skinned) return (flags & MeshObject::kFlagLit) ? 3 : (flags & MeshObject::kFlagBump) ? 4 : 3;
  if (flags & MeshObject::kFlagLit) return 1;
  if (flags & MeshObject::kFlagBump) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// [Materials]

bool MaterialNeedsAlphaBlend(const Scene* scene, int32_t material) {
  if (!scene || material < 0) return false;
  const RenderStateRecord* rs = scene->GetRenderState(material);
  if (!rs) return false;
  // A value of exactly 1.0 rules out blending first. Otherwise a nonzero flag1 or a positive value
  // means blending, and only after that is the first texture's alpha consulted.
  if (rs->value == 1.0f) return false;
  if (rs->flag1 != 0 || rs->value > 0.0f) return true;
  if (rs->textures[0] < 0) return false;
  const TextureRecord* t = scene->GetTexture(rs->textures[0]);
  return t && t->hasAlpha;
}

// ---------------------------------------------------------------------------
// [Welding]

namespace {

constexpr int32_t kMaxWords = 15;

struct Candidate {
  uint32_t words[kMaxWords];
};

void PutFloats(uint32_t* words, int32_t byteOffset, const float* values, int count) {
  std::memcpy(words + byteOffset / 4, values, sizeof(float) * static_cast<size_t>(count));
}

// The candidate vertex of one face corner in `layout`.
void MakeCandidate(const MeshObject& mesh, int32_t layout, const MeshFace& face, int corner, Candidate* out) {
  const MeshLayoutInfo& info = kMeshLayouts[layout];
  // Zeroing first makes unused words equal in every candidate. An out-of-range position, normal or
  // uv index contributes zeros instead of failing.
  std::memset(out->words, 0, sizeof out->words);
  const uint32_t v = face.v[corner];
  const Vec3 p = v < static_cast<uint32_t>(mesh.vertices.Count()) ? mesh.vertices[static_cast<int32_t>(v)] : Vec3{};
  const float pos[3] = {p.x, p.y, p.z};
  PutFloats(out->words, 0, pos, 3);
  const uint32_t n = face.n[corner];
  const Vec3 nv = n < static_cast<uint32_t>(mesh.normals.Count()) ? mesh.normals[static_cast<int32_t>(n)] : Vec3{};
  const float normal[3] = {nv.x, nv.y, nv.z};
  PutFloats(out->words, info.normal, normal, 3);
  auto uv = [&](uint32_t index, float* two) {
    if (index < static_cast<uint32_t>(mesh.texCoords.Count())) {
      two[0] = mesh.texCoords[static_cast<int32_t>(index)].u;
      two[1] = mesh.texCoords[static_cast<int32_t>(index)].v;
    } else {
      two[0] = two[1] = 0.0f;
    }
  };
  float uv0[2], uv1[2];
  uv(face.TexCoord1(corner), uv0);
  uv(face.TexCoord2(corner), uv1);
  PutFloats(out->words, info.uv0, uv0, 2);
  const float set1[3] = {1.0f, 1.0f, 1.0f};
  // Layout 1 carries only position, normal and the first uv pair. The (1, 1, 1) tangents written
  // here are replaced later by ComputeTangents for vertices that a face uses.
  switch (layout) {
    case 0:
      PutFloats(out->words, 32, uv1, 2);
      break;
    case 2:
      PutFloats(out->words, info.tangent, set1, 3);
      PutFloats(out->words, 44, uv1, 2);
      break;
    case 3:
    case 4: {
      SkinRecord skin;
      if (v < static_cast<uint32_t>(mesh.skinRecords.Count())) skin = mesh.skinRecords[static_cast<int32_t>(v)];
      PutFloats(out->words, info.weights, skin.weights, 3);
      // The four bone indices are narrowed to a byte each and packed into one word, which
      // SameVertex compares as an integer.
      const uint8_t bytes[4] = {static_cast<uint8_t>(skin.bones[0]), static_cast<uint8_t>(skin.bones[1]),
                                static_cast<uint8_t>(skin.bones[2]), static_cast<uint8_t>(skin.bones[3])};
      std::memcpy(out->words + info.bones / 4, bytes, 4);
      if (layout == 4) PutFloats(out->words, info.tangent, set1, 3);
      break;
    }
    default:
      break;
  }
}

// Exact equality: floats compare as floats (so 0 equals -0 and NaN equals
// nothing), the bone bytes bytewise.
bool SameVertex(const uint32_t* a, const uint32_t* b, int32_t words, int32_t boneWord) {
  for (int32_t i = 0; i < words; ++i) {
    if (i == boneWord) {
      if (a[i] != b[i]) return false;
      continue;
    }
    float fa, fb;
    std::memcpy(&fa, a + i, 4);
    std::memcpy(&fb, b + i, 4);
    if (!(fa == fb)) return false;
  }
  return true;
}

}  // namespace

void WeldMesh(const MeshObject& mesh, int32_t layout, BuiltMesh* out) {
  const MeshLayoutInfo& info = kMeshLayouts[layout];
  // Vertices are handled as 32-bit words, so a 40-byte stride means 10 words per vertex.
  const int32_t words = static_cast<int32_t>(info.stride / 4);
  const int32_t boneWord = info.bones >= 0 ? info.bones / 4 : -1;
  const uint32_t sourceCount = static_cast<uint32_t>(std::max(0, mesh.vertices.Count()));
  const uint32_t faceCount = static_cast<uint32_t>(std::max(0, mesh.faces.Count()));

  out->layout = layout;
  out->stride = info.stride;
  // Room for every source vertex and a new vertex for every corner.
  std::vector<uint32_t> array;
  array.reserve((static_cast<size_t>(sourceCount) + 3 * static_cast<size_t>(faceCount)) * words);
  array.assign(static_cast<size_t>(sourceCount) * words, 0);
  // Slots no face reaches stay zero with u set to -1.0, and they remain in the output vertex
  // array.
  const float mark = -1.0f;
  for (uint32_t v = 0; v < sourceCount; ++v) std::memcpy(&array[v * words + info.uv0 / 4], &mark, 4);
  // Filled slots are tracked apart from the mark: a real u of -1.0 is data.
  std::vector<uint8_t> filled(sourceCount, 0);
  std::vector<int32_t> next(sourceCount, -1);  // chain of duplicates

  out->indices.clear();
  out->indices.reserve(static_cast<size_t>(faceCount) * 3);
  Candidate c;
  for (uint32_t f = 0; f < faceCount; ++f) {
    const MeshFace& face = mesh.faces[static_cast<int32_t>(f)];
    for (int corner = 0; corner < 3; ++corner) {
      MakeCandidate(mesh, layout, face, corner, &c);
      uint32_t v = face.v[corner];
      if (v >= sourceCount) {  // cannot happen after EndBuild; kept safe
        v = static_cast<uint32_t>(filled.size());
        array.insert(array.end(), c.words, c.words + words);
        filled.push_back(1);
        next.push_back(-1);
        out->indices.push_back(v);
        continue;
      }
      // The first corner that uses source vertex v claims slot v itself, so a mesh without
      // duplicates keeps its original numbering.
      if (!filled[v]) {
        std::memcpy(&array[static_cast<size_t>(v) * words], c.words, sizeof(uint32_t) * words);
        filled[v] = 1;
        out->indices.push_back(v);
        continue;
      }
      // Otherwise v's chain of copies is walked, with last ending on the chain's tail so a new
      // copy can be linked after it. Example: in a mesh of 8 source vertices, a corner of vertex 5
      // with a different normal matches nothing. As the first copy appended it becomes vertex 8,
      // next[5] = 8, and the corner's index is 8.
      int32_t at = static_cast<int32_t>(v), last = at, found = -1;
      while (at >= 0) {
        if (SameVertex(&array[static_cast<size_t>(at) * words], c.words, words, boneWord)) {
          found = at;
          break;
        }
        last = at;
        at = next[static_cast<size_t>(at)];
      }
      if (found < 0) {
        found = static_cast<int32_t>(filled.size());
        array.insert(array.end(), c.words, c.words + words);
        filled.push_back(1);
        next.push_back(-1);
        next[static_cast<size_t>(last)] = found;
      }
      out->indices.push_back(static_cast<uint32_t>(found));
    }
  }
  out->vertices.resize(array.size() * 4);
  if (!array.empty()) std::memcpy(out->vertices.data(), array.data(), out->vertices.size());

  // Source vertex -> its welded copies: the slot itself, then its chain.
  out->sourceFirst.assign(sourceCount + 1, 0);
  out->sourceCopies.clear();
  for (uint32_t v = 0; v < sourceCount; ++v) {
    out->sourceFirst[v] = static_cast<uint32_t>(out->sourceCopies.size());
    if (!filled[v]) continue;
    for (int32_t at = static_cast<int32_t>(v); at >= 0; at = next[static_cast<size_t>(at)]) {
      out->sourceCopies.push_back(static_cast<uint32_t>(at));
    }
  }
  out->sourceFirst[sourceCount] = static_cast<uint32_t>(out->sourceCopies.size());
}

// ---------------------------------------------------------------------------
// [Vertex order]

void ReorderVerticesByFirstUse(BuiltMesh* mesh) {
  // Vertices are renumbered in order of first appearance in the index list, so indices 4, 2, 4, 7
  // become 0, 1, 0, 2. Vertices no index uses follow in their old order, and out-of-range indices
  // are left as they are.
  const uint32_t count = static_cast<uint32_t>(mesh->VertexCount());
  std::vector<uint32_t> newIndex(count, UINT32_MAX);
  uint32_t nextIndex = 0;
  for (uint32_t& i : mesh->indices) {
    if (i >= count) continue;
    if (newIndex[i] == UINT32_MAX) newIndex[i] = nextIndex++;
    i = newIndex[i];
  }
  for (uint32_t v = 0; v < count; ++v) {
    if (newIndex[v] == UINT32_MAX) newIndex[v] = nextIndex++;
  }
  // Each old vertex gets a distinct new number, so the copy fills the new array completely.
  std::vector<uint8_t> moved(mesh->vertices.size());
  for (uint32_t v = 0; v < count; ++v) {
    std::memcpy(&moved[static_cast<size_t>(newIndex[v]) * mesh->stride], &mesh->vertices[static_cast<size_t>(v) * mesh->stride],
                mesh->stride);
  }
  mesh->vertices.swap(moved);
  // sourceCopies is renumbered too, so it keeps naming the same vertex data.
  for (uint32_t& c : mesh->sourceCopies) c = newIndex[c];
}

// ---------------------------------------------------------------------------
// [Vertex cache]
//
// Tom Forsyth's linear-speed vertex cache optimisation: faces are emitted
// greedily by the score of their vertices, which favours vertices recently
// used and vertices with few faces left.

namespace {

constexpr int32_t kCacheSize = 32;
constexpr int32_t kValenceTable = 64;

// Scores by cache position (-1: not cached) and by faces left, tabled once.
struct ScoreTables {
  float position[kCacheSize + 1];
  float valence[kValenceTable];
  ScoreTables() {
    position[0] = 0.0f;  // not cached
    for (int32_t p = 0; p < kCacheSize; ++p) {
      // Positions 0 to 2 score a flat 0.75, just below position 3's 1.0. From there the score
      // falls as (1 - (p - 3) / 29)^1.5 toward position 31. Table entry 0 is the uncached case.
      position[p + 1] = p < 3 ? 0.75f : std::pow(1.0f - static_cast<float>(p - 3) / (kCacheSize - 3), 1.5f);
    }
    valence[0] = 0.0f;
    // Fewer remaining faces score higher: 1 face gives 2.0 and 4 faces give 1.0.
    for (int32_t v = 1; v < kValenceTable; ++v) valence[v] = 2.0f / std::sqrt(static_cast<float>(v));
  }
};

float VertexScore(int32_t cachePosition, int32_t facesLeft) {
  static const ScoreTables tables;
  // A vertex with no faces left scores -1, so it never pulls a face forward.
  if (facesLeft <= 0) return -1.0f;
  const float v = facesLeft < kValenceTable ? tables.valence[facesLeft] : 2.0f / std::sqrt(static_cast<float>(facesLeft));
  return tables.position[cachePosition + 1] + v;
}

}  // namespace

void OptimizeFaceOrder(uint32_t* indices, int32_t firstFace, int32_t faceCount) {
  // Fewer than three faces are left as they are. Faces of the range are reordered in place, and
  // each face keeps its corner order.
  if (faceCount < 3) return;
  uint32_t* tri = indices + static_cast<size_t>(firstFace) * 3;
  const size_t n = static_cast<size_t>(faceCount);
  // Local vertex numbers.
  std::vector<uint32_t> sorted(tri, tri + n * 3);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const size_t vcount = sorted.size();
  std::vector<uint32_t> local(n * 3);
  for (size_t i = 0; i < n * 3; ++i) {
    local[i] = static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), tri[i]) - sorted.begin());
  }
  // Faces of each vertex.
  std::vector<uint32_t> first(vcount + 1, 0), faces(n * 3);
  // A counting sort lists each local vertex's faces in faces[first[v]] up to faces[first[v + 1]].
  for (uint32_t v : local) ++first[v + 1];
  for (size_t v = 0; v < vcount; ++v) first[v + 1] += first[v];
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  for (size_t i = 0; i < n * 3; ++i) faces[fill[local[i]]++] = static_cast<uint32_t>(i / 3);
  // left[v] counts the vertex's faces still to emit, and position[v] holds its cache slot or -1.
  std::vector<int32_t> left(vcount), position(vcount, -1);
  std::vector<float> vscore(vcount);
  for (size_t v = 0; v < vcount; ++v) {
    left[v] = static_cast<int32_t>(first[v + 1] - first[v]);
    vscore[v] = VertexScore(-1, left[v]);
  }
  std::vector<float> fscore(n);
  std::vector<uint8_t> done(n, 0);
  for (size_t f = 0; f < n; ++f) fscore[f] = vscore[local[f * 3]] + vscore[local[f * 3 + 1]] + vscore[local[f * 3 + 2]];

  std::vector<uint32_t> out;
  out.reserve(n * 3);
  std::vector<uint32_t> cache, nextCache;
  // stamp holds the step in which a vertex was last put in nextCache, so a vertex repeated in a
  // face or already listed is added once.
  std::vector<size_t> stamp(vcount, 0);  // == emitted + 1: already in the new cache
  size_t scan = 0;  // the first face that may still be waiting
  int64_t best = -1;
  for (size_t emitted = 0; emitted < n; ++emitted) {
    // When no cached vertex offers a face, every waiting face from scan onward is compared on its
    // last computed score. scan only advances over a leading run of emitted faces.
    if (best < 0) {
      float bestScore = -2.0f;
      for (size_t f = scan; f < n; ++f) {
        if (done[f]) {
          if (f == scan) ++scan;
          continue;
        }
        if (fscore[f] > bestScore) {
          bestScore = fscore[f];
          best = static_cast<int64_t>(f);
        }
      }
    }
    const size_t f = static_cast<size_t>(best);
    done[f] = 1;
    for (int c = 0; c < 3; ++c) out.push_back(tri[f * 3 + c]);
    // New cache: this face's vertices first, then the old order.
    nextCache.clear();
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = local[f * 3 + c];
      // The face leaves the vertex's live faces (the first left[v] of its
      // list), once per corner, as it was entered.
      uint32_t* live = &faces[first[v]];
      for (int32_t k = 0; k < left[v]; ++k) {
        if (live[k] == f) {
          // Swapping the emitted face to the end of the live part keeps every unemitted face among
          // the first left[v] entries.
          live[k] = live[left[v] - 1];
          live[left[v] - 1] = static_cast<uint32_t>(f);
          break;
        }
      }
      --left[v];
      if (stamp[v] != emitted + 1) nextCache.push_back(v);
      stamp[v] = emitted + 1;
    }
    for (uint32_t v : cache) {
      if (stamp[v] != emitted + 1) nextCache.push_back(v);
      stamp[v] = emitted + 1;
    }
    for (size_t i = 0; i < nextCache.size(); ++i) {
      const uint32_t v = nextCache[i];
      // Vertices pushed past slot 31 are rescored as uncached before they are cut from the cache.
      position[v] = i < static_cast<size_t>(kCacheSize) ? static_cast<int32_t>(i) : -1;
      vscore[v] = VertexScore(position[v], left[v]);
    }
    if (nextCache.size() > static_cast<size_t>(kCacheSize)) nextCache.resize(kCacheSize);
    cache.swap(nextCache);
    // Rescore the faces of cached vertices; the best of them goes next.
    best = -1;
    float bestScore = -2.0f;
    for (uint32_t v : cache) {
      for (uint32_t k = first[v]; k < first[v] + static_cast<uint32_t>(left[v]); ++k) {
        const uint32_t g = faces[k];
        if (done[g]) continue;
        fscore[g] = vscore[local[g * 3]] + vscore[local[g * 3 + 1]] + vscore[local[g * 3 + 2]];
        if (fscore[g] > bestScore) {
          bestScore = fscore[g];
          best = g;
        }
      }
    }
  }
  std::copy(out.begin(), out.end(), tri);
}

float AverageCacheMissRatio(const uint32_t* indices, int32_t faceCount, int32_t cacheSize) {
  // A FIFO cache of cacheSize entries is simulated, and a hit does not move the vertex. The result
  // is misses per triangle, so a lone triangle of three new vertices gives 3.0.
  if (faceCount <= 0) return 0.0f;
  std::deque<uint32_t> fifo;
  int64_t misses = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(faceCount) * 3; ++i) {
    if (std::find(fifo.begin(), fifo.end(), indices[i]) != fifo.end()) continue;
    ++misses;
    fifo.push_back(indices[i]);
    if (fifo.size() > static_cast<size_t>(cacheSize)) fifo.pop_front();
  }
  return static_cast<float>(misses) / static_cast<float>(faceCount);
}

// ---------------------------------------------------------------------------
// [Tangents]

namespace {

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

V3 ReadV3(const uint8_t* p) {
  V3 v;
  std::memcpy(&v, p, 12);
  return v;
}

// A unit vector perpendicular to n (any, when n is zero).
V3 Perpendicular(V3 n) {
  // The x axis is projected off n unless n lies mostly along x; then y is used, so the projection
  // does not come out near zero.
  const V3 axis = std::fabs(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
  V3 t = Sub(axis, Scale(n, Dot(n, axis)));
  const float len = std::sqrt(Dot(t, t));
  // A tiny, zero or non-finite result falls back to the x axis.
  if (!(len > 1e-6f) || !std::isfinite(len)) return {1, 0, 0};
  return Scale(t, 1.0f / len);
}

// The tangent at corner 0 of (p0, p1, p2) along increasing s in the plane
// perpendicular to n; a zero vector when the mapping is degenerate.
V3 CornerTangent(V3 p0, V3 p1, V3 p2, V3 n, float s0, float t0, float s1, float t1, float s2, float t2) {
  // Both edges are flattened into the plane perpendicular to n before solving.
  V3 e1 = Sub(p1, p0), e2 = Sub(p2, p0);
  e1 = Sub(e1, Scale(n, Dot(n, e1)));
  e2 = Sub(e2, Scale(n, Dot(n, e2)));
  const float ds1 = s1 - s0, dt1 = t1 - t0, ds2 = s2 - s0, dt2 = t2 - t0;
  const float det = ds1 * dt2 - ds2 * dt1;
  if (!(std::fabs(det) > 1e-12f)) return {};
  // Solving e1 = ds1 T + dt1 B and e2 = ds2 T + dt2 B for T gives (dt2 e1 - dt1 e2) / det.
  // Example: e1 = (1, 0, 0) with uv step (1, 0) and e2 = (0, 1, 0) with uv step (0, 1) give det 1
  // and T = (1, 0, 0).
  V3 t = Scale(Sub(Scale(e1, dt2), Scale(e2, dt1)), 1.0f / det);
  const float len = std::sqrt(Dot(t, t));
  if (!(len > 1e-12f) || !std::isfinite(len) || !Finite(t)) return {};
  return Scale(t, 1.0f / len);
}

}  // namespace

void ComputeTangents(uint8_t* vertices, uint32_t count, uint32_t stride, int32_t normalOffset, int32_t uvOffset,
                     int32_t tangentOffset, const uint32_t* indices, int32_t triangleCount) {
  // Nothing is written without vertices or a tangent slot.
  if (!vertices || count == 0 || tangentOffset < 0) return;
  std::vector<V3> sum(count);
  std::vector<uint8_t> touched(count, 0);
  auto at = [&](uint32_t i) { return vertices + static_cast<size_t>(i) * stride; };
  auto uv = [&](uint32_t i, float* s, float* t) {
    float two[2];
    std::memcpy(two, at(i) + uvOffset, 8);
    *s = two[0];
    *t = two[1];
  };
  for (int32_t f = 0; f < triangleCount; ++f) {
    const uint32_t i[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
    // A face with any index out of range adds nothing.
    if (i[0] >= count || i[1] >= count || i[2] >= count) continue;
    for (int c = 0; c < 3; ++c) {
      // Each corner adds its own unit tangent, computed with that corner's normal, to its vertex.
      // A vertex shared by several faces ends with the normalised sum.
      const uint32_t a = i[c], b = i[(c + 1) % 3], d = i[(c + 2) % 3];
      float sa, ta, sb, tb, sd, td;
      uv(a, &sa, &ta);
      uv(b, &sb, &tb);
      uv(d, &sd, &td);
      const V3 t = CornerTangent(ReadV3(at(a)), ReadV3(at(b)), ReadV3(at(d)), ReadV3(at(a) + normalOffset), sa, ta, sb,
                                 tb, sd, td);
      sum[a] = Add(sum[a], t);
      touched[a] = 1;
    }
  }
  for (uint32_t v = 0; v < count; ++v) {
    if (!touched[v]) continue;
    V3 t = sum[v];
    const float len = std::sqrt(Dot(t, t));
    if (len > 1e-6f && std::isfinite(len)) {
      t = Scale(t, 1.0f / len);
    } else {
      V3 n = ReadV3(at(v) + normalOffset);
      if (!Finite(n)) n = {};
      t = Perpendicular(n);
    }
    std::memcpy(at(v) + tangentOffset, &t, 12);
  }
}

// ---------------------------------------------------------------------------
// [Palette]

int32_t PackPaletteBatch(const uint32_t* palette, int32_t length, int32_t* cursor, const Matrix4* matrices,
                         int32_t matrixCount, const Matrix4* reflection, float out[kPaletteBones * 12]) {
  // Each slot starts as identity in its 12 floats (4 rows of 3 columns). Slots the batch leaves
  // alone, or names a bad bone for, stay identity.
  for (int32_t j = 0; j < kPaletteBones; ++j) {
    float* m = out + j * 12;
    std::fill(m, m + 12, 0.0f);
    m[0] = m[4] = m[8] = 1.0f;  // identity
  }
  if (!palette || *cursor < 0 || *cursor >= length) return 0;
  // The palette is a stream of batches, each a count followed by that many bone indices, and
  // cursor is left after the batch. Example: {2, 7, 3, 1, 5} from cursor 0 returns 2, puts bones 7
  // and 3 in slots 0 and 1, and leaves cursor at 3, where a one-bone batch begins.
  const int32_t n = static_cast<int32_t>(palette[(*cursor)++]);
  if (n <= 0) return 0;
  for (int32_t j = 0; j < n && *cursor < length; ++j) {
    const uint32_t bone = palette[(*cursor)++];
    // Entries past kPaletteBones are still consumed, so the cursor stays in step, but they are not
    // stored. The count returned is the stored count even then.
    if (j >= kPaletteBones || bone >= static_cast<uint32_t>(std::max(0, matrixCount))) continue;
    Matrix4 mat = matrices[bone];
    if (reflection) Matrix4::Multiply(&mat, &mat, reflection);
    float* dst = out + j * 12;
    for (int r = 0; r < 4; ++r) {
      // Only the first three columns of each of the four rows are kept.
      for (int c = 0; c < 3; ++c) dst[r * 3 + c] = mat(r, c);
    }
  }
  return n;
}

// ---------------------------------------------------------------------------
// [Subsets] and [BuildMesh]

namespace {

bool CutSubsets(const MeshObject& mesh, const Scene* scene, BuiltMesh* out, std::string* error) {
  const int32_t faceCount = mesh.faces.Count();
  const bool skinned = mesh.skinRecords.Count() > 0;
  std::vector<MeshObject::FaceGroup> groups = mesh.faceGroups;
  // Without face groups the whole face list is one group.
  if (groups.empty()) groups.push_back({0, faceCount});
  out->opaque.clear();
  out->transparent.clear();
  for (size_t g = 0; g < groups.size(); ++g) {
    // Group ranges are clamped to the face list, and a range that ends up empty is skipped.
    const int32_t start = std::clamp(groups[g].first, 0, faceCount);
    const int32_t end = start + std::clamp(groups[g].count, 0, faceCount - start);
    if (end <= start) continue;
    // A group must open with a face that has a material (sortKey >= 0); otherwise the build fails
    // with a message naming the group.
    if (mesh.faces[start].sortKey < 0) {
      if (error) *error = "face group " + std::to_string(g) + " begins with a face without material";
      return false;
    }
    int32_t runStart = start;
    for (int32_t f = start; f < end; ++f) {
      const int32_t material = mesh.faces[f].sortKey;
      // A subset is a run of consecutive faces with the same sortKey. Runs with a negative sortKey
      // are skipped, but runStart still moves past them.
      if (f + 1 < end && mesh.faces[f + 1].sortKey == material) continue;
      if (material >= 0) {
        SubsetRecord s;
        s.material = material;
        s.group = static_cast<int32_t>(g);
        s.firstFace = runStart;
        s.faceCount = f + 1 - runStart;
        // The index range is taken over the welded and possibly renumbered indices. The later face
        // reordering inside a subset keeps the same index set, so the range stays correct.
        s.minIndex = INT32_MAX;
        s.maxIndex = 0;
        for (int32_t i = runStart * 3; i < (f + 1) * 3; ++i) {
          const int32_t index = static_cast<int32_t>(out->indices[static_cast<size_t>(i)]);
          s.minIndex = std::min(s.minIndex, index);
          s.maxIndex = std::max(s.maxIndex, index);
        }
        // Skinned subsets always go to the opaque list, whatever their material.
        if (!skinned && MaterialNeedsAlphaBlend(scene, material)) {
          out->transparent.push_back(s);
        } else {
          out->opaque.push_back(s);
        }
      }
      runStart = f + 1;
    }
  }
  return true;
}

}  // namespace

bool BuildMesh(MeshObject& mesh, const Scene* scene, BuiltMesh* out, std::string* error) {
  const bool skinned = mesh.skinRecords.Count() > 0;
  const int32_t layout = ChooseMeshLayout(mesh.flags, skinned);
  // Layouts 0 and 2 (unskinned, unlit) refill terrainVertices as 0, 1, 2, ..., one entry per
  // source vertex.
  if (layout == 0 || layout == 2) {
    // Refilled, not appended to: a re-created mesh lists each vertex once.
    mesh.terrainVertices.resize(static_cast<size_t>(std::max(0, mesh.vertices.Count())));
    for (size_t i = 0; i < mesh.terrainVertices.size(); ++i) mesh.terrainVertices[i] = static_cast<uint32_t>(i);
  }
  const int32_t faceCount = mesh.faces.Count();
  if (!skinned && faceCount > 0) {
    const int32_t material = mesh.faces[0].sortKey;
    // When the first and last faces share a blended material, the faces are sorted by height
    // before welding, so the weld and index order follow that sort. Only those two faces are
    // compared.
    if (material != -1 && material == mesh.faces[faceCount - 1].sortKey && MaterialNeedsAlphaBlend(scene, material)) {
      mesh.SortFacesByHeight();
    }
  }
  WeldMesh(mesh, layout, out);
  // Renumbering, when asked for, happens before subsets are cut, because CutSubsets reads the
  // final index values.
  if (mesh.reorderVertices) ReorderVerticesByFirstUse(out);
  if (!CutSubsets(mesh, scene, out, error)) return false;
  // Only opaque subsets get a cache-ordered face list, and transparent ones keep their order.
  for (const SubsetRecord& s : out->opaque) OptimizeFaceOrder(out->indices.data(), s.firstFace, s.faceCount);
  const MeshLayoutInfo& info = kMeshLayouts[layout];
  // Tangents come last, over all faces, once vertex numbers are fixed.
  if (info.tangent >= 0) {
    ComputeTangents(out->vertices.data(), static_cast<uint32_t>(out->VertexCount()), info.stride, info.normal,
                    info.uv0, info.tangent, out->indices.data(), faceCount);
  }
  return true;
}

}  // namespace vodra
