// GPU meshes of the Direct3D renderer.
//
// Sections: [Mesh table] [Shared vertex buffers] [Binding and drawing]
// [Skinned drawing] [Vertex updates] [Terrain edits] [Helper points]
// [Scene release]
//
// Each layout's welded vertices live in a CPU list that is kept for the
// level's life; the shared vertex buffer of a layout mirrors that list.
// Meshes made after FinishLevelGeometry (models loaded by scripts, fly texts)
// are uploaded as they come, growing the buffer when it is too small, and
// every vertex edit goes to the list first and then to the buffer, so a
// device reset (which only rebuilds the buffers from the lists) keeps it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Logger.h"
#include "model/MeshObject.h"
#include "render/D3DRenderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

// ---------------------------------------------------------------------------
// [Mesh table]

MeshRecord* D3DRenderer::GetMeshRecord(int32_t mesh) const {
  // Null for an index out of range or a slot emptied by DeleteMesh.
  if (mesh < 0 || mesh >= static_cast<int32_t>(meshes_.size())) return nullptr;
  return meshes_[static_cast<size_t>(mesh)].get();
}

// Counts table slots, including emptied ones.
int32_t D3DRenderer::MeshCount() const { return static_cast<int32_t>(meshes_.size()); }

// Reuses the first empty slot or appends one. The index buffer is built on the device, and the
// vertices are appended to the layout's list. Returns the slot, or -1 on failure.
int32_t D3DRenderer::CreateMesh(MeshObject* mesh) {
  if (!mesh) return -1;
  // A mesh that still owns its record (re-registered after a device reset)
  // keeps it: its vertices are still in the lists.
  const int32_t current = mesh->GetRendererMesh();
  // A mesh re-registered after a device reset finds its own record still in the slot and keeps it.
  if (MeshRecord* kept = GetMeshRecord(current); kept && kept->source == mesh) return current;

  int32_t slot = -1;
  // Slots left by DeleteMesh are reused before the table grows.
  for (size_t i = 0; i < meshes_.size(); ++i) {
    if (!meshes_[i]) {
      slot = static_cast<int32_t>(i);
      break;
    }
  }
  if (slot < 0) {
    if (static_cast<int32_t>(meshes_.size()) >= kMaxMeshes) {
      // The full-table error is logged only once.
      if (!meshTableFullLogged_) {
        VODRA_LOG_ERROR("D3DRenderer: mesh table full (%d meshes); %s is not drawn", kMaxMeshes,
                        mesh->GetFullName());
        meshTableFullLogged_ = true;
      }
      return -1;
    }
    slot = static_cast<int32_t>(meshes_.size());
  }

  BuiltMesh built;
  std::string error;
  if (!BuildMesh(*mesh, Scene::Current(), &built, &error)) {
    VODRA_LOG_WARNING("D3DRenderer: mesh %s not created: %s", mesh->GetFullName(), error.c_str());
    return -1;
  }

  auto record = std::make_unique<MeshRecord>();
  record->source = mesh;
  record->layout = built.layout;
  record->vertexCount = built.VertexCount();
  // Three indices per face.
  record->faceCount = static_cast<int32_t>(built.indices.size() / 3);
  // 16-bit indices reach 65,536 vertices; bigger meshes take 32-bit ones.
  record->index32 = record->vertexCount > 65536;
  if (record->faceCount > 0) {
    // Without a device the built mesh is discarded and no slot is filled.
    if (!device_) return -1;
    const uint32_t indexSize = record->index32 ? 4 : 2;
    const size_t bytes = built.indices.size() * indexSize;
    // The byte count must fit the 32-bit size of the buffer call.
    if (bytes > UINT32_MAX) return -1;
    record->indexBuffer = device_->CreateIndexBuffer(static_cast<uint32_t>(bytes), d3d::kUsageWriteOnly,
                                                     record->index32, d3d::Pool::Managed);
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    if (!record->indexBuffer || record->indexBuffer->Lock(0, 0, &data, 0) != d3d::Result::Ok) {
      VODRA_LOG_WARNING("D3DRenderer: no index buffer of %zu bytes for mesh %s", bytes, mesh->GetFullName());
      return -1;
    }
    if (record->index32) {
      std::memcpy(data, built.indices.data(), bytes);
    } else {
      uint16_t* out = static_cast<uint16_t*>(data);
      for (size_t i = 0; i < built.indices.size(); ++i) out[i] = static_cast<uint16_t>(built.indices[i]);
    }
    record->indexBuffer->Unlock();
    // Running total of index bytes allocated.
    indexBytesAllocated_ += bytes;
  }

  std::vector<uint8_t>& list = layoutVertices_[static_cast<size_t>(built.layout)];
  // The list's length in vertices before the append is the mesh's base vertex. Example: 3200 bytes
  // at stride 32 gives firstVertex 100.
  record->firstVertex = static_cast<int32_t>(list.size() / built.stride);
  list.insert(list.end(), built.vertices.begin(), built.vertices.end());
  record->opaque = std::move(built.opaque);
  record->transparent = std::move(built.transparent);
  record->sourceFirst = std::move(built.sourceFirst);
  record->sourceCopies = std::move(built.sourceCopies);
  const int32_t layout = record->layout;

  // Clears any effect left in a reused slot before the new record goes in.
  SetMeshEffect(slot, nullptr);
  if (slot == static_cast<int32_t>(meshes_.size())) {
    meshes_.push_back(std::move(record));
  } else {
    meshes_[static_cast<size_t>(slot)] = std::move(record);
  }
  // After the level's geometry went up, new meshes follow at once.
  if (layoutBuffers_[static_cast<size_t>(layout)]) UploadLayout(layout);
  return slot;
}

void D3DRenderer::DeleteMesh(int32_t mesh) {
  if (mesh < 0 || mesh >= static_cast<int32_t>(meshes_.size())) return;
  // Forgets the cached index binding, since that buffer is about to be destroyed.
  if (currentMesh_ == mesh) currentMesh_ = -1;
  // Its vertices stay in the shared list until the scene is released; its
  // effect slot is emptied so that the next mesh in the slot starts without.
  meshes_[static_cast<size_t>(mesh)].reset();
  SetMeshEffect(mesh, nullptr);
}

// Sets one material on every subset. It returns true even when the mesh is unknown.
bool D3DRenderer::SetSubsetValue(int32_t mesh, uint32_t value) {
  if (MeshRecord* r = GetMeshRecord(mesh)) {
    for (SubsetRecord& s : r->opaque) s.material = static_cast<int32_t>(value);
    for (SubsetRecord& s : r->transparent) s.material = static_cast<int32_t>(value);
  }
  return true;
}

// ---------------------------------------------------------------------------
// [Shared vertex buffers]

bool D3DRenderer::FinishLevelGeometry() {
  bool ok = true;
  for (int32_t layout = 0; layout < kMeshLayoutCount; ++layout) {
    const size_t l = static_cast<size_t>(layout);
    // Forgets the binding so BindMeshStreams sets the new buffer.
    if (layoutBuffers_[l] && currentVertexBuffer_ == layoutBuffers_[l]) currentVertexBuffer_.reset();
    layoutBuffers_[l].reset();
    layoutUploaded_[l] = 0;
    if (!layoutVertices_[l].empty() && !UploadLayout(layout)) ok = false;
  }
  return ok;
}

// Uploads only the vertices past layoutUploaded_, which counts the vertices already in the buffer.
// A buffer that is too small is replaced, and the new one is filled from vertex 0.
bool D3DRenderer::UploadLayout(int32_t layout) {
  const size_t l = static_cast<size_t>(layout);
  const uint32_t stride = kMeshLayouts[l].stride;
  const std::vector<uint8_t>& list = layoutVertices_[l];
  const size_t count = list.size() / stride;
  if (count == 0) return true;
  if (!device_) return false;
  std::shared_ptr<d3d::VertexBuffer>& buffer = layoutBuffers_[l];
  const size_t capacity = buffer ? buffer->Length() / stride : 0;
  // The buffer already holds the whole list.
  if (layoutUploaded_[l] >= count && buffer) return true;
  void* data = nullptr;
  if (!buffer || capacity < count) {
    // The first upload takes the list's size; later growth leaves room.
    const size_t wanted = buffer ? std::max(count, capacity + capacity / 2) : count;
    if (wanted * stride > UINT32_MAX) return false;
    // The bound buffer is about to be replaced, so the binding is forgotten.
    if (buffer && currentVertexBuffer_ == buffer) currentVertexBuffer_.reset();
    buffer = device_->CreateVertexBuffer(static_cast<uint32_t>(wanted * stride), d3d::kUsageWriteOnly,
                                         kMeshLayouts[l].fvf, d3d::Pool::Default);
    // A fresh buffer is empty, so the whole list is uploaded from vertex 0.
    layoutUploaded_[l] = 0;
    if (!buffer) {
      VODRA_LOG_ERROR("D3DRenderer: no vertex buffer for %zu vertices of %u bytes", wanted, stride);
      return false;
    }
    vertexBytesAllocated_ += wanted * stride;
  }
  // Only the tail the buffer lacks is locked and copied.
  const size_t from = layoutUploaded_[l];
  if (buffer->Lock(static_cast<uint32_t>(from * stride), static_cast<uint32_t>((count - from) * stride), &data, 0) !=
      d3d::Result::Ok) {
    return false;
  }
  std::memcpy(data, list.data() + from * stride, (count - from) * stride);
  buffer->Unlock();
  layoutUploaded_[l] = count;
  return true;
}

// Copies a range of the CPU list into the buffer, clipped to what has been uploaded. Example:
// first 90, count 20 and 100 uploaded copies vertices 90 to 99.
void D3DRenderer::WriteVerticesThrough(int32_t layout, size_t first, size_t count) {
  const size_t l = static_cast<size_t>(layout);
  const uint32_t stride = kMeshLayouts[l].stride;
  std::shared_ptr<d3d::VertexBuffer>& buffer = layoutBuffers_[l];
  if (!buffer || count == 0) return;
  // Only what is already in the buffer; the rest goes up with the next upload.
  const size_t end = std::min(first + count, layoutUploaded_[l]);
  if (first >= end) return;
  void* data = nullptr;
  if (buffer->Lock(static_cast<uint32_t>(first * stride), static_cast<uint32_t>((end - first) * stride), &data, 0) !=
      d3d::Result::Ok) {
    return;
  }
  std::memcpy(data, layoutVertices_[l].data() + first * stride, (end - first) * stride);
  buffer->Unlock();
}

// Default-pool buffers are dropped while the CPU lists stay. The next UploadLayout recreates each
// buffer at exactly the list's size.
void D3DRenderer::ReleaseLevelGeometryBuffers() {
  for (size_t l = 0; l < layoutBuffers_.size(); ++l) {
    layoutBuffers_[l].reset();
    layoutUploaded_[l] = 0;
  }
  currentVertexBuffer_.reset();
  currentMesh_ = -1;
  if (device_) {
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
  }
}

// ---------------------------------------------------------------------------
// [Binding and drawing]

bool D3DRenderer::BindMeshStreams(int32_t mesh) {
  // Uploads any pending vertices, then binds the layout's stream and the mesh's indices, skipping
  // calls already in effect. Returns false for a mesh without an index buffer, though the stream
  // stays bound.
  MeshRecord* r = GetMeshRecord(mesh);
  if (!r || !device_) return false;
  const size_t l = static_cast<size_t>(r->layout);
  if (!UploadLayout(r->layout) || !layoutBuffers_[l]) return false;
  if (currentVertexBuffer_ != layoutBuffers_[l]) {
    device_->SetFVF(kMeshLayouts[l].fvf);
    device_->SetStreamSource(0, layoutBuffers_[l], 0, kMeshLayouts[l].stride);
    currentVertexBuffer_ = layoutBuffers_[l];
  }
  // currentMesh_ caches the index binding. DeleteMesh and ReleaseLevelGeometryBuffers reset it.
  if (currentMesh_ != mesh) {
    device_->SetIndices(r->indexBuffer);
    currentMesh_ = mesh;
  }
  return r->indexBuffer != nullptr;
}

void D3DRenderer::ClearMeshBindings() {
  currentVertexBuffer_.reset();
  currentMesh_ = -1;
}

// Draws one subset as a triangle list, starting at index firstFace * 3 at the mesh's base vertex.
bool D3DRenderer::DrawSubsetPrimitives(int32_t mesh, const SubsetRecord& subset) {
  MeshRecord* r = GetMeshRecord(mesh);
  if (!r || subset.faceCount <= 0 || !BindMeshStreams(mesh)) return false;
  const uint32_t minIndex = static_cast<uint32_t>(std::max(0, subset.minIndex));
  const uint32_t span = subset.maxIndex >= subset.minIndex ? static_cast<uint32_t>(subset.maxIndex - subset.minIndex + 1) : 0;
  return device_->DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, r->firstVertex, minIndex, span,
                                       static_cast<uint32_t>(subset.firstFace) * 3,
                                       static_cast<uint32_t>(subset.faceCount)) == d3d::Result::Ok;
}

// ---------------------------------------------------------------------------
// [Skinned drawing]

bool D3DRenderer::DrawSkinnedMesh(const SkinnedDraw& draw, const PaletteSetter& setPalette,
                                  const SubsetDrawer& drawSubset) {
  // Each batch loads a palette, then draws the opaque subsets whose group equals the batch number.
  // Drawing stops when PackPaletteBatch returns 0 or less. Transparent subsets are not drawn here.
  MeshRecord* r = GetMeshRecord(draw.mesh);
  if (!r || !draw.model) return false;
  const FixedTable<uint32_t>& palette = draw.model->boneGroups;
  if (palette.Count() <= 0) return false;
  const Matrix4* reflection = draw.mirror ? &draw.mirror->reflection : nullptr;
  // Twelve floats (a 3x4 matrix) per bone.
  float bones[kPaletteBones * 12];
  int32_t cursor = 0;
  size_t subset = 0;
  for (int32_t batch = 0;; ++batch) {
    if (PackPaletteBatch(palette.Data(), palette.Count(), &cursor, draw.matrices, draw.matrixCount, reflection,
                         bones) <= 0) {
      break;
    }
    if (setPalette) setPalette(bones, kPaletteBytes);
    // Subsets are walked forward only, so opaque must be sorted by group. A subset with a group
    // lower than the current batch is never drawn and blocks every subset after it.
    for (; subset < r->opaque.size() && r->opaque[subset].group == batch; ++subset) {
      if (drawSubset) {
        drawSubset(draw.mesh, r->opaque[subset]);
      } else {
        DrawSubsetPrimitives(draw.mesh, r->opaque[subset]);
      }
    }
  }
  return true;
}

// Sends the palette to the current effect's World parameter and draws each subset through
// DrawSubset, so it gets the material states and textures.
bool D3DRenderer::DrawSkinnedMesh(const RenderItem& item) {
  MeshRecord* r = GetMeshRecord(item.mesh);
  Frame* frame = item.frame;
  Model* model = frame ? frame->GetModel() : nullptr;
  if (!r || !model || !model->AsMesh()) return false;
  SkinnedDraw draw;
  draw.mesh = item.mesh;
  draw.model = model->AsMesh();
  draw.matrices = frame->matrices.Data();
  draw.matrixCount = frame->matrices.Count();
  draw.mirror = item.mirror;
  EffectRecord* effect = CurrentEffect();
  return DrawSkinnedMesh(
      draw,
      [&](const void* data, uint32_t bytes) {
        if (effect) TrySetEffectValue(effect, effect->handles[kFxWorld], data, bytes);
      },
      [&](int32_t mesh, const SubsetRecord& subset) {
        // The mesh's firstVertex is its base vertex within the shared buffer.
        if (BindMeshStreams(mesh)) DrawSubset(r->firstVertex, subset, subset.firstFace, subset.faceCount, item);
      });
}

// ---------------------------------------------------------------------------
// [Vertex updates]

void D3DRenderer::UpdateMeshVertices(int32_t mesh, int32_t positionCount, const float* positions, int32_t uvCount,
                                     const float* uvs) {
  // Both counts must equal the mesh's vertex count. The position sits at byte 0 (12 bytes) and the
  // UV at info.uv0 (8 bytes).
  MeshRecord* r = GetMeshRecord(mesh);
  if (!r || !positions || !uvs || positionCount != r->vertexCount || uvCount != r->vertexCount) return;
  const MeshLayoutInfo& info = kMeshLayouts[r->layout];
  uint8_t* base = layoutVertices_[static_cast<size_t>(r->layout)].data() + static_cast<size_t>(r->firstVertex) * info.stride;
  for (int32_t i = 0; i < r->vertexCount; ++i) {
    uint8_t* v = base + static_cast<size_t>(i) * info.stride;
    std::memcpy(v, positions + i * 3, 12);
    std::memcpy(v + info.uv0, uvs + i * 2, 8);
  }
  // Edits go to the list first, so a rebuilt buffer keeps them.
  WriteVerticesThrough(r->layout, static_cast<size_t>(r->firstVertex), static_cast<size_t>(r->vertexCount));
}

// ---------------------------------------------------------------------------
// [Terrain edits]
//
// Edits name source vertices; each moves every welded copy of its vertex.

template <typename Edit>
void D3DRenderer::EditSourceVertices(int32_t mesh, std::span<const uint32_t> vertices, Edit edit) {
  // The copies of source vertex v are sourceCopies[sourceFirst[v]] up to sourceFirst[v+1].
  // Example: sourceFirst = {0, 2, 3} gives vertex 0 two copies and vertex 1 one. A single write
  // covers the lowest to the highest changed copy.
  MeshRecord* r = GetMeshRecord(mesh);
  if (!r || vertices.empty()) return;
  const MeshLayoutInfo& info = kMeshLayouts[r->layout];
  uint8_t* base = layoutVertices_[static_cast<size_t>(r->layout)].data() + static_cast<size_t>(r->firstVertex) * info.stride;
  // sourceFirst holds one entry more than there are source vertices.
  const size_t sources = r->sourceFirst.empty() ? 0 : r->sourceFirst.size() - 1;
  size_t lowest = SIZE_MAX, highest = 0;
  for (size_t k = 0; k < vertices.size(); ++k) {
    const uint32_t v = vertices[k];
    // Out-of-range source vertices and copies are skipped.
    if (v >= sources) continue;
    for (uint32_t c = r->sourceFirst[v]; c < r->sourceFirst[v + 1]; ++c) {
      const uint32_t gpu = r->sourceCopies[c];
      if (gpu >= static_cast<uint32_t>(r->vertexCount)) continue;
      // Copies share their position, so the first one's height is the height.
      edit(k, v, base + static_cast<size_t>(gpu) * info.stride, info, c == r->sourceFirst[v]);
      lowest = std::min<size_t>(lowest, gpu);
      highest = std::max<size_t>(highest, gpu);
    }
  }
  // The written range may include untouched vertices; they are copied unchanged from the list.
  if (lowest <= highest) {
    WriteVerticesThrough(r->layout, static_cast<size_t>(r->firstVertex) + lowest, highest - lowest + 1);
  }
}

namespace {
// memcpy reads a float from any byte offset without an alignment requirement.
float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
}  // namespace

// Blends each vertex height (the float at byte 8) toward target and stores (w + 1) / 2 in the
// tangent slot when the layout has one. The old height is saved through source first.
void D3DRenderer::FlattenTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices,
                                        std::span<const float> weights, float target, MeshObject* source) {
  const size_t n = std::min(vertices.size(), weights.size());
  float height = 0.0f;
  EditSourceVertices(mesh, vertices.first(n), [&](size_t k, uint32_t v, uint8_t* vertex, const MeshLayoutInfo& info,
                                                  bool firstCopy) {
    const float w = weights[k];
    if (firstCopy) {
      const float h = ReadFloat(vertex + 8);
      if (source) source->SaveVertexHeight(v, h);
      // Computed on the first copy and reused for the rest. w = 1 keeps h and w = 0 reaches
      // target. Example: h = 10, target = 4, w = 0.25 gives 5.5.
      height = h + (target - h) * (1.0f - w);
    }
    WriteFloat(vertex + 8, height);
    if (info.tangent >= 0) WriteFloat(vertex + info.tangent, (w + 1.0f) * 0.5f);
  });
}

// Heights come back only when source holds a saved one. resetBlend writes 1 to the tangent slot.
void D3DRenderer::RestoreTerrainHeights(int32_t mesh, std::span<const uint32_t> vertices, MeshObject* source,
                                        bool resetBlend, bool restoreHeight) {
  EditSourceVertices(mesh, vertices, [&](size_t, uint32_t v, uint8_t* vertex, const MeshLayoutInfo& info, bool) {
    float h = 0.0f;
    if (restoreHeight && source && source->FindSavedVertexHeight(v, &h)) WriteFloat(vertex + 8, h);
    if (resetBlend && info.tangent >= 0) WriteFloat(vertex + info.tangent, 1.0f);
  });
}

// Adds the amount to each copy's height. Normals are written only when the array covers every
// edited vertex.
void D3DRenderer::ApplyTerrainBrush(int32_t mesh, std::span<const uint32_t> vertices, std::span<const float> amounts,
                                    std::span<const Vec3> normals) {
  const size_t n = std::min(vertices.size(), amounts.size());
  const bool withNormals = !normals.empty() && normals.size() >= n;
  EditSourceVertices(mesh, vertices.first(n), [&](size_t k, uint32_t, uint8_t* vertex, const MeshLayoutInfo& info,
                                                  bool) {
    WriteFloat(vertex + 8, ReadFloat(vertex + 8) + amounts[k]);
    if (withNormals) {
      const float normal[3] = {normals[k].x, normals[k].y, normals[k].z};
      std::memcpy(vertex + info.normal, normal, 12);
    }
  });
}

// ---------------------------------------------------------------------------
// [Helper points]

void D3DRenderer::DrawActionerHelper(const Vec3* points, int32_t count) {
  // Keeps a copy of the points; nothing is drawn here.
  helperPoints_.clear();
  if (points && count > 0) helperPoints_.assign(points, points + count);
}

// ---------------------------------------------------------------------------
// [Scene release]

void D3DRenderer::ReleaseTextureTable() {
  for (auto& t : textures_) t.reset();
  textureCount_ = 0;
}

// Effects go first, clearing the mesh effect slots, then meshes, textures and GPU buffers, and
// last the CPU vertex lists. Standard effects survive.
void D3DRenderer::ReleaseScene(bool clearMirrors) {
  ReleaseEffects();
  for (auto& record : meshes_) {
    if (!record) continue;
    record->indexBuffer.reset();
    record.reset();
  }
  meshes_.clear();
  ReleaseTextureTable();
  ReleaseLevelGeometryBuffers();
  // Swapping with an empty vector frees the capacity, which clear() would keep.
  for (auto& list : layoutVertices_) std::vector<uint8_t>().swap(list);
  helperPoints_.clear();
  mapRange[0] = 0.0f;
  if (clearMirrors) ClearMirrors();
}

}  // namespace vodra
