/*
 * Builds and queries the quadtree declared in PickTree.h. Build works out each face's XY rectangle
 * once, sizes the root to all of them and hands faces to Insert one by one; Insert splits a
 * crowded leaf into four quadrants. Query clips the segment to the root box, cuts it into pieces
 * and, for each piece, walks the nodes depth first. It tests faces only in nodes whose rectangle
 * the piece touches and stops after the first piece that yields a hit.
 */
#include "model/PickTree.h"

#include <algorithm>
#include <cmath>

#include "render/Renderer.h"

namespace vodra {

namespace {

// A face's extent in XY; Build starts it inverted (min 2e6, max -2e6) so the first valid vertex
// sets it.
struct Rect {
  float minX, minY, maxX, maxY;
};

// Sign-style 2-D cross product of (b - a) and (c - a).
float Cross2(const Vec3& a, const Vec3& b, const Vec3& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// True when a-b and c-d meet in XY: each segment's ends lie on opposite sides of, or on, the
// other's line, so touching counts as crossing.
bool SegmentsCross2D(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  return Cross2(a, b, c) * Cross2(a, b, d) <= 0.0f && Cross2(c, d, a) * Cross2(c, d, b) <= 0.0f;
}

void Insert(PickTree::Node* node, uint32_t face, const std::vector<Rect>& rects, int depth);

// Appends four children that halve the rectangle on x and y, minY half first and x varying
// fastest; each inherits the parent's z range.
void Split(PickTree::Node* node) {
  const float midX = (node->minX + node->maxX) * 0.5f;
  const float midY = (node->minY + node->maxY) * 0.5f;
  const float xs[3] = {node->minX, midX, node->maxX};
  const float ys[3] = {node->minY, midY, node->maxY};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      auto child = std::make_unique<PickTree::Node>();
      child->minX = xs[i];
      child->maxX = xs[i + 1];
      child->minY = ys[j];
      child->maxY = ys[j + 1];
      child->minZ = node->minZ;
      child->maxZ = node->maxZ;
      node->children.push_back(std::move(child));
    }
  }
}

// Inclusive on every edge: a face lying on a quadrant border goes to whichever child is tried
// first.
bool Holds(const PickTree::Node& n, const Rect& r) {
  return r.minX >= n.minX && r.maxX <= n.maxX && r.minY >= n.minY && r.maxY <= n.maxY;
}

}  // namespace

// Lengths up to 250, and NaN, give one piece; longer ones give ceil(length / 50) within
// 1..kMaxPieces, e.g. 251 gives 6 and 1,000,000 gives 4096.
int PickTree::PieceCount(float length) {
  if (!(length > kWholeSegmentLength)) return 1;
  return TruncateClamped(std::ceil(static_cast<double>(length) * 0.02), 1, kMaxPieces);
}

bool PickTree::BoxTest(const Node& n, const Vec3& a, const Vec3& b) {
  // Half-open, so an end exactly on maxX or maxY counts as outside; the edge crossings below still
  // catch it.
  auto inside = [&n](const Vec3& p) { return n.minX <= p.x && p.x < n.maxX && n.minY <= p.y && p.y < n.maxY; };
  if (inside(a) || inside(b)) return true;
  const Vec3 c00{n.minX, n.minY, 0}, c10{n.maxX, n.minY, 0}, c11{n.maxX, n.maxY, 0}, c01{n.minX, n.maxY, 0};
  return SegmentsCross2D(a, b, c00, c10) || SegmentsCross2D(a, b, c10, c11) || SegmentsCross2D(a, b, c11, c01) ||
         SegmentsCross2D(a, b, c01, c00);
}

void PickTree::Build(const Vec3* vertices, size_t vertexCount, const MeshFace* faces, size_t faceCount) {
  root_ = std::make_unique<Node>();
  std::vector<Rect> rects;
  rects.reserve(faceCount);
  Rect all{2e6f, 2e6f, -2e6f, -2e6f};
  float minZ = 2e6f, maxZ = -2e6f;
  for (size_t i = 0; i < faceCount; ++i) {
    Rect r{2e6f, 2e6f, -2e6f, -2e6f};
    for (uint32_t k : faces[i].v) {
      // Out-of-range vertex indices are skipped, not read.
      if (k >= vertexCount) continue;
      const Vec3& p = vertices[k];
      r.minX = std::min(r.minX, p.x);
      r.maxX = std::max(r.maxX, p.x);
      r.minY = std::min(r.minY, p.y);
      r.maxY = std::max(r.maxY, p.y);
      minZ = std::min(minZ, p.z);
      maxZ = std::max(maxZ, p.z);
    }
    rects.push_back(r);
    all.minX = std::min(all.minX, r.minX);
    all.minY = std::min(all.minY, r.minY);
    all.maxX = std::max(all.maxX, r.maxX);
    all.maxY = std::max(all.maxY, r.maxY);
  }
  // With no usable face the root stays a default node with a zero box and no faces.
  if (faceCount == 0 || all.minX > all.maxX) return;
  root_->minX = all.minX;
  root_->minY = all.minY;
  root_->maxX = all.maxX;
  root_->maxY = all.maxY;
  root_->minZ = minZ;
  root_->maxZ = maxZ;
  for (size_t i = 0; i < faceCount; ++i) Insert(root_.get(), static_cast<uint32_t>(i), rects, 0);
}

namespace {

// A face goes into the first child that holds it, or stays at this inner node if none does. A leaf
// takes it, and once it holds more than 32 faces below depth 8 it splits.
void Insert(PickTree::Node* node, uint32_t face, const std::vector<Rect>& rects, int depth) {
  if (!node->children.empty()) {
    for (auto& child : node->children) {
      if (Holds(*child, rects[face])) {
        Insert(child.get(), face, rects, depth + 1);
        return;
      }
    }
    node->faces.push_back(face);
    return;
  }
  node->faces.push_back(face);
  if (static_cast<int>(node->faces.size()) <= PickTree::kMaxFacesPerLeaf || depth >= PickTree::kMaxDepth) return;
  // Too many faces: split, and push down every face that fits a quadrant.
  Split(node);
  std::vector<uint32_t> here;
  here.swap(node->faces);
  // Reinserting at the same depth sends each face to a child that holds it, or keeps it here.
  for (uint32_t f : here) Insert(node, f, rects, depth);
}

}  // namespace

bool PickTree::Query(const Vec3& a, const Vec3& b, const Vec3* vertices, size_t vertexCount, const MeshFace* faces,
                     size_t faceCount, Hit* hit, int* boxTests, PickFaceRange skip) const {
  if (!root_) return false;
  Vec3 dir{b.x - a.x, b.y - a.y, b.z - a.z};
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  // A zero, NaN or infinite length returns false before the division.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  dir = {dir.x / length, dir.y / length, dir.z / length};
  // Only the stretch of the segment inside the tree's box (with a unit to
  // spare) can meet a face: a long segment is not walked in pieces far
  // beyond it.
  float from = 0.0f, to = length;
  auto clip = [&from, &to](float origin, float step, float lo, float hi) {
    if (step == 0.0f) {
      if (origin < lo || origin > hi) to = -1.0f;
      return;
    }
    // Slab clipping: t0..t1 is where the line lies between this axis's two planes, and the kept
    // range shrinks to the overlap. E.g. a.x = 0, dir.x = 1, planes -1 and 101 gives 0..101 within
    // 0..length.
    float t0 = (lo - origin) / step, t1 = (hi - origin) / step;
    if (t0 > t1) std::swap(t0, t1);
    from = std::max(from, t0);
    to = std::min(to, t1);
  };
  clip(a.x, dir.x, root_->minX - 1.0f, root_->maxX + 1.0f);
  clip(a.y, dir.y, root_->minY - 1.0f, root_->maxY + 1.0f);
  clip(a.z, dir.z, root_->minZ - 1.0f, root_->maxZ + 1.0f);
  // to below from, or NaN, means the segment misses the widened box.
  if (!(to >= from)) return false;
  const float span = to - from;
  const int pieces = PieceCount(span);
  // Pieces are at least 50 long: span 260 gives 6 pieces of 50, the last ending at `to`; span
  // 1,000,000 gives 4096 of about 244.
  const float pieceLength = pieces == 1 ? span : std::max(kPieceLength, span / static_cast<float>(pieces));

  bool found = false;
  Hit best;
  std::vector<const Node*> stack;
  for (int i = 0; i < pieces; ++i) {
    const float start = from + i * pieceLength;
    const float end = i + 1 == pieces ? to : std::min(start + pieceLength, to);
    const Vec3 p0{a.x + dir.x * start, a.y + dir.y * start, a.z + dir.z * start};
    const Vec3 p1{a.x + dir.x * end, a.y + dir.y * end, a.z + dir.z * end};
    stack.assign(1, root_.get());
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (boxTests) ++*boxTests;
      if (!BoxTest(*n, p0, p1)) continue;
      // Every face is tested from the segment's own start, whichever piece
      // finds it: rays from one origin leave no gap between faces that
      // share an edge or a corner.
      for (uint32_t f : n->faces) {
        if (f >= faceCount || skip.Holds(f)) continue;
        Vec3 point;
        float t = 0.0f;
        if (faces[f].IntersectRay(vertices, vertexCount, a, dir, end, &point, &t) && (!found || t < best.t)) {
          found = true;
          best.face = static_cast<int32_t>(f);
          best.t = t;
          best.point = point;
        }
      }
      // Children are pushed in reverse so they pop in stored order.
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
    if (found) break;  // pieces are in order along the segment: the first hit piece holds the nearest
  }
  if (found && hit) *hit = best;
  return found;
}

// Parents come before their children, and children in stored order, as in Query.
void PickTree::DrawBoxes(const std::function<void(const Vec3&, const Vec3&)>& draw) const {
  if (!root_) return;
  std::vector<const Node*> stack{root_.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    draw(Vec3{n->minX, n->minY, n->minZ}, Vec3{n->maxX, n->maxY, n->maxZ});
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
}

// A null renderer draws nothing.
void PickTree::DrawBoxes(Renderer* renderer) const {
  if (!renderer) return;
  DrawBoxes([renderer](const Vec3& a, const Vec3& b) { renderer->DrawBoundingBox(a.x, a.y, a.z, b.x, b.y, b.z); });
}

}  // namespace vodra
