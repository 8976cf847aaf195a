// Pick tree: faces of one mesh grouped under rectangles of the XY plane, so
// that long segments (shots, terrain probes) test only the faces near them.
//
// Build() distributes the faces over a quadtree: each face goes to the
// smallest node whose rectangle holds its XY extent. Query() walks a segment
// in pieces (one piece up to kWholeSegmentLength, else pieces of
// kPieceLength, the last one shorter; never more than kMaxPieces, longer
// pieces then), tests each piece against the tree from the root and keeps
// the nearest face hit. The tree keeps indices into
// the tables given to Build; pass the same tables to Query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Maths.h"
#include "model/MeshFace.h"

namespace vodra {

class Renderer;

// Faces first .. first + count - 1 of a face table.
struct PickFaceRange {
  size_t first = 0;
  size_t count = 0;
  bool Holds(size_t face) const { return face >= first && face - first < count; }
};

class PickTree {
 public:
  static constexpr float kWholeSegmentLength = 250.0f;
  static constexpr float kPieceLength = 50.0f;
  // A tree whose faces lie hundreds of kilometres apart would otherwise have
  // a shot across it walked in millions of pieces.
  static constexpr int kMaxPieces = 4096;
  static constexpr int kMaxFacesPerLeaf = 32;
  static constexpr int kMaxDepth = 8;

  struct Node {
    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<uint32_t> faces;
  };

  struct Hit {
    int32_t face = -1;
    float t = 0.0f;  // distance from the segment's start
    Vec3 point;
  };

  void Build(const Vec3* vertices, size_t vertexCount, const MeshFace* faces, size_t faceCount);
  const Node* Root() const { return root_.get(); }
  // Hand-made trees (tests, tools).
  void SetRoot(std::unique_ptr<Node> root) { root_ = std::move(root); }

  // Number of pieces a segment of this length is tested in (at most
  // kMaxPieces).
  static int PieceCount(float length);
  // True when the segment a-b touches the node's rectangle in the XY plane:
  // an end inside (min <= c < max on x and y) or a crossing of an edge.
  static bool BoxTest(const Node& node, const Vec3& a, const Vec3& b);

  // The nearest face hit on the segment a-b; false when none (or a == b).
  // `boxTests`, when given, counts the node box tests made (diagnostics);
  // faces in `skip` are not tested.
  bool Query(const Vec3& a, const Vec3& b, const Vec3* vertices, size_t vertexCount, const MeshFace* faces,
             size_t faceCount, Hit* hit, int* boxTests = nullptr, PickFaceRange skip = PickFaceRange()) const;

  // Hands every node's box to `draw` (min then max corner), depth first.
  void DrawBoxes(const std::function<void(const Vec3&, const Vec3&)>& draw) const;
  // The same through the renderer's debug boxes (DrawBoundingBox).
  void DrawBoxes(Renderer* renderer) const;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace vodra
