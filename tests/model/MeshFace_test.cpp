/*
 * Tests how triangle faces build planes from three vertices, how a ray meets one face, and how the
 * pick tree narrows segment queries over a face list. Each face is set up with Init and then
 * ComputePlane against the same vertex table, and only after that is it handed to PickTree::Build.
 * Query takes that same vertex and face table again. Its nearest hit is checked against a
 * brute-force IntersectRay over every face, against long and very long segments, and against rays
 * through shared edges and corners.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/MeshFace.h"
#include "model/PickTree.h"
#include "support/RayMeshes.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

// The normal follows the right-hand winding of p1, p2, p3, and d is the negated dot of the normal
// with p1. For example, normal (0,0,1) at z = 5 gives d = -5, and the swapped winding gives
// (0,0,-1) with d = 5. Collinear or repeated points are refused, and the refused cases expect both
// normal and d to read zero.
TEST(MeshFaceTest, PlaneFromPoints) {
  struct Case {
    const char* what;
    Vec3 p1, p2, p3;
    bool ok;
    Vec3 normal;
    float d;
  };
  const Case cases[] = {
      {"counter-clockwise in XY at z=5", {0, 0, 5}, {1, 0, 5}, {0, 1, 5}, true, {0, 0, 1}, -5},
      {"clockwise flips the normal", {0, 0, 5}, {0, 1, 5}, {1, 0, 5}, true, {0, 0, -1}, 5},
      {"collinear points", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, {0, 0, 0}, 0},
      {"two equal points", {3, 4, 5}, {3, 4, 5}, {1, 0, 0}, false, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    CollisionFace f;
    f.d = 123.0f;  // must not survive a refused plane
    EXPECT_EQ(f.ComputePlaneFromPoints(c.p1, c.p2, c.p3), c.ok) << c.what;
    EXPECT_FLOAT_EQ(f.normal.x, c.normal.x) << c.what;
    EXPECT_FLOAT_EQ(f.normal.y, c.normal.y) << c.what;
    EXPECT_FLOAT_EQ(f.normal.z, c.normal.z) << c.what;
    EXPECT_FLOAT_EQ(f.d, c.d) << c.what;
  }
}

// An index equal to the vertex count is refused, here 3 for a table of three, while indexes 0 to 2
// build a plane.
TEST(MeshFaceTest, ComputePlaneRefusesIndexOutsideTable) {
  const Vec3 verts[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  CollisionFace f;
  f.Init(0, 1, 3);
  EXPECT_FALSE(f.ComputePlane(verts, 3));
  f.Init(0, 1, 2);
  EXPECT_TRUE(f.ComputePlane(verts, 3));
}

TEST(MeshFaceTest, IntersectRayCases) {
  // Triangle (0,0,0), (10,0,0), (0,10,0) in the plane z = 0.
  const Vec3 verts[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  CollisionFace face;
  face.Init(0, 1, 2);
  ASSERT_TRUE(face.ComputePlane(verts, 3));
  // s makes (s, 0, -0.005) a unit vector, so the ray meets the +z normal with n·v of exactly
  // -0.005.
  const float s = std::sqrt(1.0f - 0.005f * 0.005f);
  struct Case {
    const char* what;
    Vec3 o, dir;
    float limit;
    bool hit;
    float t;
  };
  // Hits count from either side, and a point exactly on a corner or an edge counts as inside. A
  // hit at t = 10 fails a limit of 9.5. With n·v of 0.005 the ray is refused but with 0.02 it
  // hits, so the grazing cut-off lies between them. The last case starts at z 0.01 and falls 0.02
  // per unit, so t = 0.5.
  const Case cases[] = {
      {"straight down through the middle", {2, 2, 10}, {0, 0, -1}, 100, true, 10},
      {"from the back side", {2, 2, -4}, {0, 0, 1}, 100, true, 4},
      {"exactly at a corner", {10, 0, 3}, {0, 0, -1}, 100, true, 3},
      {"on an edge", {5, 5, 3}, {0, 0, -1}, 100, true, 3},
      {"outside the triangle", {8, 8, 3}, {0, 0, -1}, 100, false, 0},
      {"beyond the limit", {2, 2, 10}, {0, 0, -1}, 9.5f, false, 0},
      {"plane behind the origin", {2, 2, 10}, {0, 0, 1}, 100, false, 0},
      {"nearly parallel (n.v = 0.005)", {1, 1, 0.001f}, {s, 0, -0.005f}, 100, false, 0},
      {"just steep enough (n.v = 0.02)", {0.5f, 1, 0.01f}, {0.9998f, 0, -0.02f}, 100, true, 0.5f},
  };
  for (const Case& c : cases) {
    Vec3 hit;
    // t starts at -1 so that a reported hit has to write it.
    float t = -1;
    EXPECT_EQ(face.IntersectRay(verts, 3, c.o, c.dir, c.limit, &hit, &t), c.hit) << c.what;
    if (c.hit) {
      EXPECT_NEAR(t, c.t, 1e-3f) << c.what;
    }
  }
}

// Collinear vertices leave the face without a plane, and IntersectRay then reports no hit even for
// a ray straight through the line they span.
TEST(MeshFaceTest, DegenerateFaceNeverHits) {
  const Vec3 verts[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  CollisionFace face;
  face.Init(0, 1, 2);
  EXPECT_FALSE(face.ComputePlane(verts, 3));
  Vec3 hit;
  float t;
  EXPECT_FALSE(face.IntersectRay(verts, 3, {1, 1, 5}, {0, 0, -1}, 100, &hit, &t));
}

// A strip of faces along +X, one 10-unit square (two faces) per step, at
// height 0, from x = 0 to x = 400.
struct Strip {
  // There are 41 columns of two vertices at y = -5 and y = 5, so 82 vertices in all.
  std::vector<Vec3> verts;
  std::vector<MeshFace> faces;
  Strip() {
    for (int i = 0; i <= 40; ++i) {
      verts.push_back({i * 10.0f, -5, 0});
      verts.push_back({i * 10.0f, 5, 0});
    }
    // Step i uses vertices 2i to 2i+3 to cover x from 10i to 10i+10 with two triangles, 80 faces
    // in all. None of them is degenerate, so ComputePlane's result is not checked.
    for (uint32_t i = 0; i < 40; ++i) {
      MeshFace a, b;
      a.Init(2 * i, 2 * i + 2, 2 * i + 1);
      b.Init(2 * i + 2, 2 * i + 3, 2 * i + 1);
      a.ComputePlane(verts.data(), verts.size());
      b.ComputePlane(verts.data(), verts.size());
      faces.push_back(a);
      faces.push_back(b);
    }
  }
};

// Lengths up to 250 stay one piece. Past that the segment is cut into 50-unit pieces plus a
// shorter tail, so 260 gives 5 + 1 = 6, and 300 gives exactly 6. Huge lengths, float max included,
// are clamped to kMaxPieces.
TEST(PickTreeTest, PieceCounts) {
  EXPECT_EQ(PickTree::PieceCount(0.0f), 1);
  EXPECT_EQ(PickTree::PieceCount(240.0f), 1);
  EXPECT_EQ(PickTree::PieceCount(250.0f), 1);
  EXPECT_EQ(PickTree::PieceCount(260.0f), 6);  // five whole pieces and the 10-unit tail
  EXPECT_EQ(PickTree::PieceCount(300.0f), 6);
  EXPECT_EQ(PickTree::PieceCount(1e12f), PickTree::kMaxPieces);
  EXPECT_EQ(PickTree::PieceCount(std::numeric_limits<float>::max()), PickTree::kMaxPieces);
}

TEST(PickTreeTest, ASegmentAcrossAVastTreeIsWalkedInBoundedWork) {
  // Two squares 2e8 units apart, one high above the other: the tree's box
  // holds the whole segment below, which would take four million pieces of 50.
  std::vector<Vec3> verts;
  std::vector<MeshFace> faces;
  for (const Vec3 c : {Vec3{-1e8f, 0, 5e6f}, Vec3{1e8f, 0, 0}}) {
    const uint32_t base = static_cast<uint32_t>(verts.size());
    verts.insert(verts.end(), {{c.x - 500, -500, c.z}, {c.x + 500, -500, c.z}, {c.x + 500, 500, c.z},
                               {c.x - 500, 500, c.z}});
    MeshFace a, b;
    a.Init(base, base + 1, base + 2);
    b.Init(base, base + 2, base + 3);
    a.ComputePlane(verts.data(), verts.size());
    b.ComputePlane(verts.data(), verts.size());
    faces.push_back(a);
    faces.push_back(b);
  }
  PickTree tree;
  tree.Build(verts.data(), verts.size(), faces.data(), faces.size());
  // From below the high square down onto the low one.
  const Vec3 a{-1e8f, 0, 4e6f}, b{1e8f + 5, 0, -1};
  PickTree::Hit hit;
  // Query counts its box tests into boxTests, and the count must stay within kMaxPieces.
  int boxTests = 0;
  ASSERT_TRUE(tree.Query(a, b, verts.data(), verts.size(), faces.data(), faces.size(), &hit, &boxTests));
  EXPECT_NEAR(hit.point.x, 1e8f, 500.0f);
  EXPECT_NEAR(hit.point.z, 0.0f, 1.0f);
  EXPECT_LE(boxTests, PickTree::kMaxPieces);
}

TEST(PickTreeTest, LongSegmentsTestTheirTail) {
  Strip strip;
  PickTree tree;
  tree.Build(strip.verts.data(), strip.verts.size(), strip.faces.data(), strip.faces.size());
  // Segments that come down onto the strip only at their very end.
  struct Case {
    float length;
    bool hit;
  };
  // The lengths sit around the 250-unit one-piece threshold.
  for (const Case c : {Case{240.0f, true}, Case{260.0f, true}, Case{255.0f, true}}) {
    // From (x0, 0, h) sloping down to (x0 + run, 0, -0.5): the hit is within
    // the last unit of the segment.
    const float drop = c.length * 0.5f;
    // Because the drop is half the length, run = sqrt(L² - drop²) keeps |b - a| equal to L.
    const float run = std::sqrt(c.length * c.length - drop * drop);
    const Vec3 a{5, 0, drop - 0.5f};
    const Vec3 b{5 + run, 0, -0.5f};
    PickTree::Hit hit;
    ASSERT_EQ(tree.Query(a, b, strip.verts.data(), strip.verts.size(), strip.faces.data(), strip.faces.size(), &hit),
              c.hit)
        << c.length;
    EXPECT_NEAR(hit.point.z, 0.0f, 1e-3f);
    // z = 0 is crossed after (drop - 0.5) / drop of the segment. For 260 that gives t = 260 ×
    // 129.5 / 130 = 259, inside the 10-unit tail piece, so the tail must be tested too.
    EXPECT_NEAR(hit.t, c.length * (drop - 0.5f) / drop, 0.05f) << c.length;
  }
}

TEST(PickTreeTest, QueryMatchesBruteForce) {
  Strip strip;
  PickTree tree;
  tree.Build(strip.verts.data(), strip.verts.size(), strip.faces.data(), strip.faces.size());
  ASSERT_NE(tree.Root(), nullptr);
  // The root has children, so the 80 strip faces really were split across nodes.
  EXPECT_FALSE(tree.Root()->children.empty());
  // The segment falls from z 100 to z -100 over 400 units of x, so it crosses z = 0 halfway along,
  // at x = -20 + 200 = 180.
  const Vec3 a{-20, 0, 100}, b{380, 1, -100};
  PickTree::Hit hit;
  int boxTests = 0;
  ASSERT_TRUE(tree.Query(a, b, strip.verts.data(), strip.verts.size(), strip.faces.data(), strip.faces.size(), &hit,
                         &boxTests));
  EXPECT_NEAR(hit.point.x, 180.0f, 0.01f);
  // Brute force over every face.
  Vec3 dir{b.x - a.x, b.y - a.y, b.z - a.z};
  const float len = Vec3Length(&dir);
  dir = {dir.x / len, dir.y / len, dir.z / len};
  float best = 1e9f;
  for (const MeshFace& f : strip.faces) {
    float t;
    Vec3 p;
    // The direction is normalised and limited to len, so best is a distance from a and matches the
    // units of hit.t.
    if (f.IntersectRay(strip.verts.data(), strip.verts.size(), a, dir, len, &p, &t)) best = std::min(best, t);
  }
  EXPECT_NEAR(hit.t, best, 1e-3f);
  // Debug display: one box per node.
  RecordingRenderer renderer;
  tree.DrawBoxes(&renderer);
  // DrawBoxes draws one box per node, so at least 5 boxes means at least 5 nodes.
  EXPECT_GE(renderer.Count("DrawBoundingBox"), 5);
  // A degenerate segment finds nothing.
  EXPECT_FALSE(tree.Query(a, a, strip.verts.data(), strip.verts.size(), strip.faces.data(), strip.faces.size(), &hit));
}

// BoxTest looks only at x and y: the node is flat at z = 0, yet a segment 900 units above it still
// passes. Touching the max edge counts as a crossing.
TEST(PickTreeTest, BoxTestIsInTheXYPlane) {
  PickTree::Node n;
  n.minX = 0;
  n.minY = 0;
  n.maxX = 10;
  n.maxY = 10;
  n.minZ = n.maxZ = 0;
  struct Case {
    const char* what;
    Vec3 a, b;
    bool pass;
  };
  const Case cases[] = {
      {"start inside", {5, 5, 0}, {50, 50, 0}, true},
      {"end inside", {50, 50, 0}, {5, 5, 0}, true},
      {"touching the max edge", {10, 5, 0}, {12, 5, 0}, true},
      // Crosses the rectangle high above it: still a crossing in XY.
      {"crossing far above", {-5, 5, 900}, {15, 5, 1000}, true},
      {"passing beside", {-5, 20, 0}, {15, 20, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PickTree::BoxTest(n, c.a, c.b), c.pass) << c.what;
}

// Rays exactly through corners and shared edges of a raised grid and of a
// fan: some face takes each of them, and the pick tree finds it, nowhere
// beyond the place the ray passes through.
TEST(MeshFaceTest, RaysThroughSharedEdgesAndCornersHit) {
  // The shared place lies at the midpoint of each ray. At least one face must hit within 0.5 of
  // length / 2, and the tree's nearest hit may be nearer but never past that point.
  for (const RayMesh& mesh : WatertightTestMeshes()) {
    SCOPED_TRACE(mesh.what);
    std::vector<MeshFace> faces;
    for (const auto& f : mesh.faces) {
      MeshFace face;
      face.Init(f[0], f[1], f[2]);
      ASSERT_TRUE(face.ComputePlane(mesh.vertices.data(), mesh.vertices.size()));
      faces.push_back(face);
    }
    PickTree tree;
    tree.Build(mesh.vertices.data(), mesh.vertices.size(), faces.data(), faces.size());
    int rays = 0;
    for (const RayThroughMesh& ray : RaysThroughSharedPlaces(mesh)) {
      Vec3 dir{ray.end.x - ray.start.x, ray.end.y - ray.start.y, ray.end.z - ray.start.z};
      const float length = Vec3Length(&dir);
      dir = {dir.x / length, dir.y / length, dir.z / length};
      int there = 0;
      for (const MeshFace& f : faces) {
        float t = 0.0f;
        // The hit-point pointer may be null here, while onEdges is still filled.
        uint8_t onEdges = 0;
        if (f.IntersectRay(mesh.vertices.data(), mesh.vertices.size(), ray.start, dir, length, nullptr, &t,
                           &onEdges) &&
            std::fabs(t - length * 0.5f) < 0.5f)
          ++there;
      }
      EXPECT_GE(there, 1) << ray.what;
      PickTree::Hit hit;
      ASSERT_TRUE(tree.Query(ray.start, ray.end, mesh.vertices.data(), mesh.vertices.size(), faces.data(),
                             faces.size(), &hit))
          << ray.what;
      EXPECT_LT(hit.t, length * 0.5f + 0.5f) << ray.what;
      ++rays;
    }
    // More than 20 rays per mesh keeps the loop from passing on an empty ray list.
    EXPECT_GT(rays, 20);
  }
}

// Bit 0 marks edge 0-1, bit 1 edge 1-2 and bit 2 edge 2-0, and a corner sets both of its edges.
// For example, corner 0 lies on 2-0 and 0-1, giving 0x4 | 0x1 = 0x5. onEdges starts at 0xff, so a
// plain inside hit must clear it to 0.
TEST(MeshFaceTest, IntersectRayTellsTheEdgesItPassesThrough) {
  const Vec3 verts[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  CollisionFace face;
  face.Init(0, 1, 2);
  ASSERT_TRUE(face.ComputePlane(verts, 3));
  struct Case {
    const char* what;
    Vec3 o;
    uint8_t onEdges;
  };
  const Case cases[] = {
      {"inside", {2, 2, 5}, 0},
      {"on edge 0-1", {4, 0, 5}, 0x1},
      {"on edge 1-2", {5, 5, 5}, 0x2},
      {"on edge 2-0", {0, 3, 5}, 0x4},
      {"at corner 0", {0, 0, 5}, 0x5},
      {"at corner 1", {10, 0, 5}, 0x3},
      {"at corner 2", {0, 10, 5}, 0x6},
  };
  for (const Case& c : cases) {
    uint8_t onEdges = 0xff;
    float t = 0.0f;
    ASSERT_TRUE(face.IntersectRay(verts, 3, c.o, {0, 0, -1}, 100, nullptr, &t, &onEdges)) << c.what;
    EXPECT_EQ(onEdges, c.onEdges) << c.what;
    EXPECT_FLOAT_EQ(t, 5.0f) << c.what;
  }
}

}  // namespace
}  // namespace vodra
