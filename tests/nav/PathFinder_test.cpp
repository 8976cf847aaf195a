#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nav/NavTestGrid.h"
#include "nav/PathGrid.h"

namespace vodra {
namespace {

using test::At;
using test::DrawGrid;

class StatusHost : public PathGridHost {
 public:
  std::vector<std::string> lines;
  void SetStatusText(const std::string& text) override { lines.push_back(text); }
};

std::vector<std::pair<int, int>> Cells(const std::vector<PPoint>& path) {
  std::vector<std::pair<int, int>> out;
  for (const PPoint& p : path) out.push_back({p.x, p.y});
  return out;
}

// Consecutive points of a path are joined by a free straight line or are
// neighbouring cells of the wave path (diagonal steps included).
void ExpectWalkable(PathGrid* grid, const Vec3& from, const std::vector<Vec3>& points) {
  Vec3 prev = from;
  for (const Vec3& p : points) {
    PPoint a, b;
    ASSERT_TRUE(grid->LocatePoint(prev, &a.x, &a.y, &a.layer, true));
    ASSERT_TRUE(grid->LocatePoint(p, &b.x, &b.y, &b.layer, true));
    const bool adjacent = std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
    EXPECT_TRUE(adjacent || !grid->LineTest(a, b).empty())
        << "(" << a.x << "," << a.y << ") -> (" << b.x << "," << b.y << ")";
    prev = p;
  }
}

TEST(PathQueue, LowestKeyFirstAndNewestFirstWithinAKey) {
  PathQueue q(5000);
  q.Reset(100000);
  const PPoint records[] = {{1, 0, 0, 7}, {2, 0, 0, 3}, {3, 0, 0, 7}, {4, 0, 0, 3}, {5, 0, 0, 5}};
  for (const PPoint& r : records) ASSERT_TRUE(q.Push(r));
  std::vector<int> order;
  while (!q.Empty()) {
    order.push_back(q.Head().x);
    q.PopMin();
  }
  EXPECT_EQ(order, (std::vector<int>{4, 2, 5, 3, 1}));
}

// The ring of stacks gives the bucket queue's order exactly, while the
// window of keys moves up, dips below the lowest key, widens past the ring
// (keys far apart) and the queue is emptied part way.
TEST(PathQueue, RingOfStacksKeepsTheBucketQueueOrder) {
  BucketQueue<uint64_t> reference(16);
  RingBucketQueue<uint64_t> ring;
  uint32_t s = 12345u;
  auto next = [&] { return (s = s * 1103515245u + 12345u) >> 16; };
  uint64_t id = 0;
  for (int round = 0; round < 3; ++round) {
    reference.Clear();
    ring.Clear();
    ASSERT_TRUE(reference.Push(100, id));
    ASSERT_TRUE(ring.Push(100, id++));
    for (int step = 0; step < 20000 && !reference.Empty(); ++step) {
      ASSERT_FALSE(ring.Empty());
      ASSERT_EQ(ring.HeadKey(), reference.HeadKey());
      ASSERT_EQ(ring.Head(), reference.Head()) << step;
      const uint32_t key = ring.HeadKey();
      ring.PopMin();
      reference.PopMin();
      // A few records near the popped key (one below it now and then), and
      // rarely one far above.
      const int pushes = static_cast<int>(next() % 4);
      for (int k = 0; k < pushes; ++k) {
        uint32_t pushed = key - 1 + next() % 9;
        if (next() % 500 == 0) pushed = key + 200 + next() % 3000;
        ASSERT_TRUE(reference.Push(pushed, id));
        ASSERT_TRUE(ring.Push(pushed, id++));
      }
    }
    EXPECT_EQ(ring.Count(), reference.Count());
  }
}

TEST(PathQueue, GrowsBeyondTheOldLimits) {
  PathQueue q(5000);
  q.Reset(100000);
  // More than 100,000 records, more than 65,535 in one bucket, keys far beyond 5000.
  for (int i = 0; i < 150000; ++i) ASSERT_TRUE(q.Push(PPoint{i, 0, 0, 9000}));
  ASSERT_TRUE(q.Push(PPoint{-1, 0, 0, 70000}));
  ASSERT_TRUE(q.Push(PPoint{-2, 0, 0, 12}));
  EXPECT_GE(q.Capacity(), 150002u);
  EXPECT_GT(q.BucketCount(), 70000u);
  EXPECT_EQ(q.Head().x, -2);
  q.PopMin();
  for (int i = 149999; i >= 0; --i) {
    ASSERT_EQ(q.Head().x, i);
    q.PopMin();
  }
  EXPECT_EQ(q.Head().x, -1);
  q.PopMin();
  EXPECT_TRUE(q.Empty());
  // A reset empties every bucket it touched.
  q.Reset(100000);
  ASSERT_TRUE(q.Push(PPoint{5, 0, 0, 9000}));
  q.PopMin();
  EXPECT_TRUE(q.Empty());
}

TEST(PathFinder, FreeLineGivesStartCentreAndGoal) {
  StatusHost host;
  PathGrid grid;
  grid.SetHost(&host);
  DrawGrid(&grid, {"......", "......", "......"}, 10.0f);
  grid.Cell(1, 1).height[0] = 30.0f;  // a gentle step at the start
  grid.FindPath(Vec3{1.6f, 1.9f, 30.0f}, Vec3{4.7f, 1.2f, 0.0f}, nullptr, true);
  ASSERT_EQ(grid.Points().size(), 2u);
  EXPECT_EQ(grid.Points()[0].x, 1.5f);
  EXPECT_EQ(grid.Points()[0].y, 1.5f);
  EXPECT_EQ(grid.Points()[0].z, 32.0f);  // layer height + 2
  EXPECT_EQ(grid.Points()[1].x, 4.7f);
  EXPECT_EQ(grid.Points()[1].y, 1.2f);
  EXPECT_EQ(grid.Points()[1].z, 2.0f);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].rfind("Last pathfind success: testline - ", 0), 0u);
  EXPECT_NE(host.lines[0].find("wave - 0 ms, build 0 ms, wavelen 0"), std::string::npos);

  // A goal within 0.1 of the start centre is dropped.
  grid.FindPath(At(3, 1), Vec3{3.55f, 1.5f, 0.0f}, nullptr, true);
  ASSERT_EQ(grid.Points().size(), 1u);
  EXPECT_EQ(grid.Points()[0].x, 3.5f);
}

TEST(PathFinder, LineTestStepsInXFirstOnATie) {
  PathGrid grid;
  // From (0,0) to (1,1): x first goes through (1,0), which is open; (0,1) is not.
  DrawGrid(&grid, {"..", "#."});
  EXPECT_EQ(grid.LineTest(PPoint{0, 0, 0, 0}, PPoint{1, 1, 0, 0}).size(), 2u);
  DrawGrid(&grid, {".#", ".."});
  EXPECT_TRUE(grid.LineTest(PPoint{0, 0, 0, 0}, PPoint{1, 1, 0, 0}).empty());
}

TEST(PathFinder, WallWithAGapIsCrossedThroughTheGap) {
  StatusHost host;
  PathGrid grid;
  grid.SetHost(&host);
  const std::vector<std::string> art = {
      "..........",
      "..........",
      "....#.....",
      "....#.....",
      "....#.....",
      "....#.....",
      "....#.....",
      "..........",
  };
  // Close the wall except for the gap at row 7.
  std::vector<std::string> walled = art;
  walled[0][4] = walled[1][4] = '#';
  DrawGrid(&grid, walled);
  const Vec3 from = At(1, 1), to = At(8, 1);
  grid.FindPath(from, to, nullptr, true);
  ASSERT_GE(grid.Points().size(), 2u);
  EXPECT_EQ(grid.Points().back().x, to.x);
  ExpectWalkable(&grid, from, grid.Points());
  bool throughGap = false;
  for (const PPoint& c : grid.WaveResult()) throughGap |= c.x == 4 && c.y == 7;
  EXPECT_TRUE(throughGap);
  EXPECT_EQ(host.lines.back().rfind("Last pathfind success", 0), 0u);
}

TEST(PathFinder, BlockedTargetGivesNoPath) {
  StatusHost host;
  PathGrid grid;
  grid.SetHost(&host);
  DrawGrid(&grid, {".....", ".xxx.", ".xxx.", ".xxx.", "....."});
  // With the check the goal does not locate: no path and no status line.
  grid.FindPath(At(0, 0), At(2, 2), nullptr, true);
  EXPECT_TRUE(grid.Points().empty());
  EXPECT_TRUE(host.lines.empty());
  // Without it the search runs and fails.
  grid.FindPath(At(0, 0), At(2, 2), nullptr, false);
  EXPECT_TRUE(grid.Points().empty());
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].rfind("Last pathfind failed: testline - ", 0), 0u);
  EXPECT_NE(host.lines[0].find("build 0 ms"), std::string::npos);

  // The nearest reachable point: the first ring point outside the block.
  Vec3 out;
  ASSERT_TRUE(grid.NearestReachable(At(0, 0), At(2, 2), Vec3{0.0f, 1.0f, 0.0f}, 90.0f, 3.0f, &out, true));
  // Ring 5 (1.5 away), first angle (-45 degrees): cell (0, 3).
  EXPECT_EQ(out.x, 0.5f);
  EXPECT_EQ(out.y, 3.5f);
  ASSERT_FALSE(grid.WaveResult().empty());
  EXPECT_EQ(Cells(grid.WaveResult()).front(), std::make_pair(0, 0));
}

TEST(PathFinder, GoldenCellPathOnAMaze) {
  PathGrid grid;
  DrawGrid(&grid, {
                      ".#.....",
                      ".#.###.",
                      ".#.#...",
                      ".#.#.##",
                      "...#...",
                  });
  const std::vector<PPoint> path = grid.Wave(PPoint{0, 0, 0, 0}, PPoint{6, 4, 0, 0});
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {2, 3}, {2, 2},
                                                      {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {5, 2}, {4, 3},
                                                      {5, 4}, {6, 4}};
  EXPECT_EQ(Cells(path), expected);
  grid.FindPath(At(0, 0), At(6, 4), nullptr, true);
  ExpectWalkable(&grid, At(0, 0), grid.Points());
  EXPECT_EQ(grid.Points().back().x, 6.5f);
}

TEST(PathFinder, TwoCellWavePathGivesOnlyTheGoal) {
  PathGrid grid;
  // (0,0) -> (1,1): the line test fails (x first into a wall), the wave steps diagonally.
  DrawGrid(&grid, {".#", ".."});
  grid.Cell(0, 1).layers = 0;
  grid.FindPath(At(0, 0), Vec3{1.6f, 1.6f, 0.0f}, nullptr, true);
  ASSERT_EQ(grid.WaveResult().size(), 2u);
  ASSERT_EQ(grid.Points().size(), 1u);
  EXPECT_EQ(grid.Points()[0].x, 1.6f);
}

TEST(PathFinder, WaypointsSteerLongSearches) {
  const int n = 120;
  std::vector<std::string> art(n, std::string(n, '.'));
  for (int y = 0; y < n - 10; ++y) art[y][n / 2] = '#';
  for (int x = 0; x < 50; ++x) art[n / 3][x] = '#';
  PathGrid grid;
  DrawGrid(&grid, art);
  grid.BuildWaypoints();
  ASSERT_TRUE(grid.UseWaypoints());
  EXPECT_GT(grid.WaypointCount(), 350);
  const Vec3 from = At(5, 5), to = At(n - 5, 5);
  grid.FindPath(from, to, nullptr, true);
  ASSERT_FALSE(grid.Points().empty());
  ExpectWalkable(&grid, from, grid.Points());
  EXPECT_FALSE(grid.Route().empty());
}

// A grid narrower than the 20 x 20 waypoint samples (a small ".map") gets
// one waypoint per cell, not 400 stacked ones searched pair by pair.
TEST(PathFinder, SmallGridsGetOneWaypointPerCell) {
  for (const std::vector<std::string>& art : {std::vector<std::string>{"."},
                                              std::vector<std::string>{"....", "....", "...."},
                                              std::vector<std::string>(5, std::string(30, '.'))}) {
    PathGrid grid;
    DrawGrid(&grid, art);
    grid.BuildWaypoints();
    const int32_t cells = static_cast<int32_t>(art.size() * art[0].size());
    EXPECT_LE(grid.WaypointCount(), cells);
    const std::vector<PPoint>& w = grid.WaypointCells();
    for (size_t a = 0; a < w.size(); ++a)
      for (size_t b = a + 1; b < w.size(); ++b) EXPECT_FALSE(w[a].x == w[b].x && w[a].y == w[b].y);
    if (cells == 1) continue;
    const Vec3 to = At(static_cast<int32_t>(art[0].size()) - 1, static_cast<int32_t>(art.size()) - 1);
    grid.FindPath(At(0, 0), to, nullptr, true);
    EXPECT_FALSE(grid.Points().empty());
  }
}

TEST(PathFinder, UnreachableTargetOnALargeGridEnds) {
  const int n = 600;
  std::vector<std::string> art(n, std::string(n, '.'));
  // A closed ring around the target.
  for (int i = 500; i <= 520; ++i) art[500][i] = art[520][i] = art[i][500] = art[i][520] = '#';
  PathGrid grid;
  DrawGrid(&grid, art);
  grid.BuildWaypoints();
  grid.FindPath(At(3, 3), At(510, 510), nullptr, true);
  EXPECT_TRUE(grid.Points().empty());
  EXPECT_GT(grid.Cost(599, 0, 0), 0u);               // the whole outside was searched
  EXPECT_EQ(grid.Cost(510, 510, 0), 0xFFFFFFFFu);  // the inside was not
}

}  // namespace
}  // namespace vodra
