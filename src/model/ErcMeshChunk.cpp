// The mesh chunk of ".erc" files: one record per scene node, with its frame,
// model reference, bone data, properties, light map and mesh tables.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Logger.h"
#include "model/ErcReader.h"
#include "model/MeshObject.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

namespace {

// Byte layout of a face record: material at 0, vertex indices at 4 to 15, texture words at 16 +
// 16c and 20 + 16c for corner c, normal indices at 64 to 75; the other bytes are read past unused.
constexpr size_t kFaceRecordSize = 76;
// The fewest bytes taken per mesh record (24 + 40 + 4 + 4 = 72), so that ReadMeshes can refuse a
// record count that cannot fit the bytes left before reading any record.
constexpr size_t kMinMeshRecord = 4 * 6 + 40 + 4 + 4;

// Assembles the value least significant byte first whatever the host's order: bytes 01 02 00 00
// give 0x201.
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Reinterprets the bits through memcpy rather than a pointer cast, which keeps the read within
// defined behaviour.
inline float LeF32(const uint8_t* p) {
  const uint32_t u = Le32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Reads a count of records of `size` bytes that must fit in the bytes left.
bool Count(BinaryReader& r, size_t size, int32_t* n) { return r.ReadCount(n, size); }

// A group list: repeatedly n then n values, ending after the first n <= 0.
// Every n and every value is handed to `add`.
template <typename Add>
bool ReadGroupList(BinaryReader& r, Add add) {
  // The n <= 0 that ends the list is not handed to `add`; for 2, a, b, 0 the calls are add(2),
  // add(a), add(b).
  for (;;) {
    const int32_t n = r.I32();
    if (!r.ok()) return false;
    if (n <= 0) return true;
    // Checks that all n values fit before reading any, so a huge n fails at once instead of
    // running n reads past the end.
    if (!r.Fits(static_cast<uint64_t>(n), 4)) return false;
    add(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) add(r.U32());
  }
}

// Takes the data pointer before Skip moves the position; the loop then decodes the n * 12 bytes
// that Skip has just confirmed exist.
bool ReadVec3s(BinaryReader& r, int32_t n, MeshObject* mesh, int32_t (MeshObject::*addFn)(const Vec3&)) {
  const uint8_t* p = r.data() + r.pos();
  if (!r.Skip(static_cast<size_t>(n) * 12)) return false;
  for (int32_t i = 0; i < n; ++i, p += 12) (mesh->*addFn)(Vec3{LeF32(p), LeF32(p + 4), LeF32(p + 8)});
  return true;
}

}  // namespace

bool ErcReader::ReadMeshes(const ErcChunkHeader& h, BinaryReader& r, bool buildCollision,
                           const std::string& sourceFile) {
  if (!r.Fits(h.count, kMinMeshRecord)) return false;
  for (uint32_t i = 0; i < h.count; ++i) {
    if (!ReadMeshRecord(r, buildCollision, sourceFile)) return false;
  }
  return true;
}

// Reads the record strictly in file order; any failed or short read returns false, and the records
// after it are not read.
bool ErcReader::ReadMeshRecord(BinaryReader& r, bool buildCollision, const std::string& sourceFile) {
  // Items 1 to 7: kind, id, visibility, names, light map, transform.
  const uint32_t kind = r.U32();
  const uint32_t id = r.U32();
  const uint32_t visibility = r.U32();
  std::string name, parentName, lightMapName;
  r.ReadString32(&name, kMaxNameLength);
  r.ReadString32(&parentName, kMaxNameLength);
  r.ReadString32(&lightMapName, kMaxNameLength);
  Vec3 pos, scale;
  Quaternion rot;
  ReadTransform(r, &pos, &rot, &scale);
  // The reads above are checked together here through the reader's state, before any frame is
  // made.
  if (!r.ok()) return false;
  const bool bone = kind == kErcNodeBone;
  const bool deformable = kind == kErcNodeDeformable;

  // The frame is made under its parent before the model reference is resolved, because the flag,
  // class and name parts it passes come from this frame.
  Frame* frame = MakeFrameUnder(parentName);
  frame->SetName(name.c_str());

  // Model reference: clone the template into this frame (or a new child).
  Frame* templ = nullptr;
  if (frame->modelReference) {
    templ = LoadModelReference(frame->GetFlagsPart(), frame->GetClassPart(), frame->GetNamePart(), buildCollision);
  }
  if (templ) {
    // An 's' in the flags part puts the clone in a new child frame, leaving this frame's own model
    // slot free.
    Frame* target = std::strchr(frame->GetFlagsPart(), 's') ? new Frame(frame) : frame;
    templ->CloneInto(target);
    frame->SetTransformParts(pos, rot, scale);
    Matrix4 combined;
    // The frame's matrix becomes the product of the template's local matrix and this frame's local
    // matrix, in that argument order.
    Matrix4::Multiply(&combined, &templ->local, &frame->local);
    frame->SetMatrix(combined.m);
    frame->SetName(name.c_str());
  } else {
    frame->SetTransformParts(pos, rot, scale);
  }

  frame->tag = id;
  // Visibility 1 makes the node both inactive and hidden.
  if (visibility == 1) {
    frame->SetActive(false);
    frame->SetHidden(true, false);
  }
  if (fromScript_) frame->SetActiveRecursive(false, true);

  // Item 8: the bind matrix of bone nodes, stored transposed.
  if (bone) {
    frame->AddFlags(Frame::kFlagSkinned, false);
    Matrix4 bind;
    for (float& f : bind.m) f = r.F32();
    if (!r.ok()) return false;
    bind.Transpose();
    frame->initial = bind;
    const Frame* parent = frame->GetParent();
    // Only the topmost bone of a chain (whose parent is not skinned) gets the kSkeletonMatrices
    // identity matrices.
    if (!parent || !(parent->flags & Frame::kFlagSkinned)) {
      frame->matrices.Allocate(kSkeletonMatrices);
      for (int32_t i = 0; i < kSkeletonMatrices; ++i) frame->matrices.Add(Matrix4());
    }
  }

  // Item 9: properties; then the light map.
  if (!ReadPropertyText(r, frame)) return false;
  frame->lightMap = FindLightMap(frame, lightMapName);

  // Item 10: faces.
  int32_t faceCount = 0;
  if (!Count(r, kFaceRecordSize, &faceCount)) return false;
  // A record without faces builds no mesh; a bone then shares the model of the most recent
  // deformable record, so deformable records must come before their bones.
  if (faceCount == 0) {
    if (bone && currentDeformable_) frame->SetModel(currentDeformable_);
    return true;
  }

  auto mesh = std::make_unique<MeshObject>();
  mesh->SetName(nameStack_.empty() ? "" : nameStack_.back().c_str());
  mesh->SetSourceFile(sourceFile);
  mesh->StartBuild();

  mesh->SetFaceCount(faceCount);
  int32_t firstKey = -1;
  {
    const uint8_t* p = r.data() + r.pos();
    // The Skip result is not checked here because Count has already confirmed that faceCount
    // records of 76 bytes fit.
    r.Skip(static_cast<size_t>(faceCount) * kFaceRecordSize);
    for (int32_t i = 0; i < faceCount; ++i, p += kFaceRecordSize) {
      MeshFace f;
      const int32_t material = static_cast<int32_t>(Le32(p));
      // A negative material index falls back to material 0.
      f.sortKey = FindMaterial(static_cast<uint32_t>(material < 0 ? 0 : material));
      if (i == 0) firstKey = f.sortKey;
      f.v[0] = Le32(p + 4);
      f.v[1] = Le32(p + 8);
      f.v[2] = Le32(p + 12);
      for (int c = 0; c < 3; ++c) {
        f.tex[c * 2] = Le32(p + 16 + c * 16);
        f.tex[c * 2 + 1] = Le32(p + 20 + c * 16);
      }
      f.n[0] = Le32(p + 64);
      f.n[1] = Le32(p + 68);
      f.n[2] = Le32(p + 72);
      mesh->AddFace(f);
    }
  }

  // Item 12: shadow faces, then the deform block of deformable nodes.
  int32_t shadowCount = 0;
  // A shadow face is three vertex indices plus either six texture words (deformable, 36 bytes) or
  // three normal indices (24 bytes).
  const size_t shadowSize = deformable ? 36 : 24;
  if (!Count(r, shadowSize, &shadowCount)) return false;
  if (shadowCount > 0) {
    mesh->SetShadowFaceCount(shadowCount);
    for (int32_t i = 0; i < shadowCount; ++i) {
      MeshFace f;
      f.v[0] = r.U32();
      f.v[1] = r.U32();
      f.v[2] = r.U32();
      if (deformable) {
        for (int c = 0; c < 3; ++c) f.tex[c * 2] = r.U32();
        for (int c = 0; c < 3; ++c) f.tex[c * 2 + 1] = r.U32();
      } else {
        for (uint32_t& n : f.n) n = r.U32();
      }
      mesh->AddShadowFace(f);
    }
    // The deform block is read only when at least one shadow face exists.
    if (deformable) {
      int32_t n = 0;
      if (!Count(r, 12, &n)) return false;
      mesh->SetDeformPositionCount(n);
      if (!ReadVec3s(r, n, mesh.get(), &MeshObject::AddDeformPosition)) return false;
      if (!Count(r, 32, &n)) return false;
      mesh->SetDeformRecordCount(n);
      for (int32_t i = 0; i < n; ++i) {
        DeformRecord d;
        for (uint32_t& w : d.words) w = r.U32();
        mesh->AddDeformRecord(d);
      }
      if (!Count(r, 4, &n)) return false;
      mesh->SetDeformReferenceCount(n);
      for (int32_t i = 0; i < n; ++i) mesh->AddDeformReference(r.U32());
      mesh->SetDeformGroupCapacity(MeshObject::kDeformGroupCapacity);
      MeshObject* m = mesh.get();
      if (!ReadGroupList(r, [m](uint32_t v) { m->AddDeformGroupEntry(v); })) return false;
    }
  }

  // Item 11 (decided here, before the vertex data): the mesh's flag bits.
  if (firstKey >= 0) {
    const RenderStateRecord* rs = scene_->GetRenderState(firstKey);
    const bool slot1 = rs && rs->textures[1] >= 0;
    std::string value;
    if (frame->GetUserProperty("light_map", &value)) {
      mesh->flags |= slot1 ? MeshObject::kFlagBump : MeshObject::kFlagLightMapped;
    } else if (slot1) {
      mesh->flags |= MeshObject::kFlagBump;
    } else {
      mesh->flags |= frame->lightMap >= 0 ? MeshObject::kFlagLightMapped : MeshObject::kFlagLit;
    }
  }

  // Items 13 to 15: vertices, texture coordinates (v negated), normals.
  int32_t n = 0;
  // Each block offset records the reader position at the block's count, before the count is read.
  mesh->vertexBlockOffset = static_cast<int32_t>(r.pos());
  if (!Count(r, 12, &n)) return false;
  mesh->SetVertexCount(n);
  if (!ReadVec3s(r, n, mesh.get(), &MeshObject::AddVertex)) return false;
  mesh->texCoordBlockOffset = static_cast<int32_t>(r.pos());
  if (!Count(r, 8, &n)) return false;
  mesh->SetTexCoordCount(n);
  {
    const uint8_t* p = r.data() + r.pos();
    r.Skip(static_cast<size_t>(n) * 8);
    // The second coordinate is stored negated, so (0.25, 0.75) in the file becomes (0.25, -0.75).
    for (int32_t i = 0; i < n; ++i, p += 8) mesh->AddTexCoord(LeF32(p), -LeF32(p + 4));
  }
  mesh->normalBlockOffset = static_cast<int32_t>(r.pos());
  if (!Count(r, 12, &n)) return false;
  mesh->SetNormalCount(n);
  if (!ReadVec3s(r, n, mesh.get(), &MeshObject::AddNormal)) return false;

  // Item 16: skin block.
  if (!Count(r, 32, &n)) return false;
  // The skin block's bone ids and group list are present only when the skin record count is
  // positive.
  if (n > 0) {
    mesh->SetSkinRecordCount(n);
    for (int32_t i = 0; i < n; ++i) {
      SkinRecord s;
      for (float& w : s.weights) w = r.F32();
      for (uint32_t& b : s.bones) b = r.U32();
      mesh->AddSkinRecord(s);
    }
    if (!Count(r, 4, &n)) return false;
    mesh->SetBoneIdCount(n);
    for (int32_t i = 0; i < n; ++i) mesh->AddBoneId(r.U32());
    std::vector<uint32_t> groups;
    // Groups are gathered first so the capacity equals the exact entry count, each group's n
    // included.
    if (!ReadGroupList(r, [&groups](uint32_t v) { groups.push_back(v); })) return false;
    mesh->SetBoneGroupCapacity(static_cast<int32_t>(groups.size()));
    for (uint32_t v : groups) mesh->AddBoneGroupEntry(v);
  }

  // Items 17 to 19: collision data and four unused floats.
  if (!Count(r, 12, &n)) return false;
  mesh->SetCollisionVertexCount(n);
  if (!ReadVec3s(r, n, mesh.get(), &MeshObject::AddCollisionVertex)) return false;
  if (!Count(r, 12, &n)) return false;
  mesh->SetCollisionFaceCount(n);
  for (int32_t i = 0; i < n; ++i) {
    CollisionFace f;
    f.v[0] = r.U32();
    f.v[1] = r.U32();
    f.v[2] = r.U32();
    // Each face's plane is computed from the collision vertices read just before, so that vertex
    // block must precede the faces.
    f.ComputePlane(mesh->collisionVertices.Data(), static_cast<size_t>(mesh->collisionVertices.Count()));
    mesh->AddCollisionFace(f);
  }
  // These 16 bytes are passed over; the ok() check below also covers every unchecked read since
  // the last count.
  r.Skip(16);
  if (!r.ok()) return false;

  mesh->EndBuild(GetsRendererMesh(frame->GetFullName(), frame->GetFlagsPart(), frame->GetClassPart()));
  std::string effect;
  mesh->ChooseEffect(frame->GetUserProperty("fx_name", &effect) ? effect.c_str() : nullptr);
  // Ownership passes to the frame once the mesh is fully built.
  MeshObject* built = mesh.release();
  frame->SetModel(built);
  std::string value;
  if (frame->GetUserProperty("hidden", &value)) frame->SetActiveRecursive(false, true);
  // A deformable node is deactivated and remembered as currentDeformable_ for the faceless bone
  // records after it.
  if (deformable) {
    frame->AddFlags(Frame::kFlagMarker2, false);
    frame->SetActive(false);
    currentDeformable_ = built;
  }
  // Every frame ends with at least one matrix, even when it is not a bone.
  if (frame->matrices.Count() == 0) {
    frame->matrices.Allocate(1);
    frame->matrices.Add(Matrix4());
  }
  return true;
}

}  // namespace vodra
