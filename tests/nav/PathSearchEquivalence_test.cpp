// The engine's search against a plain, slow reading of the same rules (step
// test, wave with its bucket order and waypoint steering, walk back, line
// test, waypoint edges): on mixed grids (walls, blocked cells, two floors,
// occupants, stones) and after every kind of change to the cells, both must
// take the same cells and leave the same costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nav/NavTestGrid.h"
#include "nav/PathGrid.h"

namespace vodra {
namespace {

constexpr uint32_t kUnreached = 0xFFFFFFFFu;
constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int32_t kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

struct Rng {
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

Frame* FakeFrame(int i) {
  static char slots[64];
  return reinterpret_cast<Frame*>(&slots[i % 64]);
}

class PlainSearch {
 public:
  explicit PlainSearch(PathGrid* grid) : g_(*grid) {}

  uint32_t Cost(int32_t x, int32_t y, int32_t layer) const {
    return cost_[(static_cast<size_t>(layer) * g_.Height() + y) * g_.Width() + x];
  }

  bool Line(const PPoint& a, const PPoint& b) {
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    int32_t nextX = sx > 0 ? a.x + 1 : a.x, nextY = sy > 0 ? a.y + 1 : a.y;
    PPoint cur = a;
    for (int32_t steps = 0; !cur.SameCell(b); ++steps) {
      if (steps > std::abs(dx) + std::abs(dy)) return false;
      const float tx = dx != 0 ? (nextX - a.x - 0.5f) / dx : 2.0f;
      const float ty = dy != 0 ? (nextY - a.y - 0.5f) / dy : 2.0f;
      int32_t layer = 0;
      if (ty < tx) {
        if (!g_.StepTest(cur.x, cur.y, cur.layer, cur.x, cur.y + sy, &layer)) return false;
        cur.y += sy;
        nextY += sy;
      } else {
        if (!g_.StepTest(cur.x, cur.y, cur.layer, cur.x + sx, cur.y, &layer)) return false;
        cur.x += sx;
        nextX += sx;
      }
      cur.layer = layer;
    }
    return true;
  }

  // The waypoint route between two cells, from the grid's waypoint graph.
  void Route(const PPoint& start, const PPoint& goal, std::vector<PPoint>* route, std::vector<int32_t>* cost) {
    route->clear();
    cost->clear();
    // The waypoints stand at their cells' centres, at height 0.
    std::vector<Vec3> points;
    for (const PPoint& c : g_.WaypointCells()) {
      const Vec3 p = g_.CellPoint(c.x, c.y, 0);
      points.push_back(Vec3{p.x, p.y, 0.0f});
    }
    const int32_t n = static_cast<int32_t>(points.size());
    auto nearest = [&](const PPoint& c) {
      const Vec3 p = g_.CellPoint(c.x, c.y, c.layer);
      float best = g_.Width() * g_.CellSize() * 10.0f;
      int32_t found = -1;
      for (int32_t i = 0; i < n; ++i) {
        const Vec3& w = points[i];
        const float d = std::sqrt((p.x - w.x) * (p.x - w.x) + (p.y - w.y) * (p.y - w.y) + (p.z - w.z) * (p.z - w.z));
        if (d < best) {
          best = d;
          found = i;
        }
      }
      return found;
    };
    const int32_t ws = nearest(start), wg = nearest(goal);
    if (ws < 0 || wg < 0 || ws == wg) return;
    std::vector<uint32_t> pred(n, 0xFFFF), wcost(n, 0xFFFF);
    wcost[ws] = 0;
    std::vector<int32_t> fifo{ws};
    for (size_t f = 0; f < fifo.size(); ++f) {
      const int32_t i = fifo[f];
      if (i == wg) break;
      for (int32_t j = 0; j < n; ++j) {
        const int32_t w = g_.EdgeCost(i, j);
        if (w == -1 || wcost[i] + w >= wcost[j]) continue;
        fifo.push_back(j);
        pred[j] = i;
        wcost[j] = wcost[i] + w;
      }
    }
    if (pred[wg] == 0xFFFF) return;
    PPoint prev = goal;
    int32_t running = 0;
    for (int32_t i = wg; i != ws; i = pred[i]) {
      const PPoint c{g_.WaypointCells()[i].x, g_.WaypointCells()[i].y, 0, 0};
      running += 2 * (std::abs(c.x - prev.x) + std::abs(c.y - prev.y));
      route->insert(route->begin(), c);
      cost->insert(cost->begin(), running);
      prev = c;
    }
  }

  std::vector<PPoint> Wave(const PPoint& start, const PPoint& goal, bool steer) {
    const int32_t w = g_.Width(), h = g_.Height();
    std::vector<PPoint> route;
    std::vector<int32_t> routeCost;
    if (steer) Route(start, goal, &route, &routeCost);
    PPoint target = goal;
    uint32_t base = 0;
    int32_t index = -1;
    if (!route.empty()) {
      target = route[0];
      base = routeCost[0];
      index = 1;
    }
    cost_.assign(static_cast<size_t>(w) * h * 2, kUnreached);
    auto cost = [&](int32_t x, int32_t y, int32_t l) -> uint32_t& {
      return cost_[(static_cast<size_t>(l) * h + y) * w + x];
    };
    std::map<uint32_t, std::vector<PPoint>> queue;  // last in, first out within a key
    auto key = [&](int32_t x, int32_t y) { return base + 2u * (std::abs(x - target.x) + std::abs(y - target.y)); };
    cost(start.x, start.y, start.layer) = 0;
    queue[key(start.x, start.y)].push_back(start);
    while (!queue.empty()) {
      auto head = queue.begin();
      const PPoint p = head->second.back();
      head->second.pop_back();
      if (head->second.empty()) queue.erase(head);
      if (p.SameCell(goal)) break;
      const uint32_t g = cost(p.x, p.y, p.layer) + 2;
      if (index > 0 && (p.x - target.x) * (p.x - target.x) + (p.y - target.y) * (p.y - target.y) < 100) {
        if (index < static_cast<int32_t>(route.size())) {
          target = route[index];
          base = routeCost[index];
          ++index;
        } else {
          target = goal;
          base = 0;
          index = -1;
        }
      }
      for (int k = 0; k < 8; ++k) {
        const int32_t nx = p.x + kDx[k], ny = p.y + kDy[k];
        if (!g_.InGrid(nx, ny)) continue;
        const uint32_t c = k < 4 ? g : g + 1;
        if (cost(nx, ny, p.layer) < c) continue;
        int32_t out = -1;
        if (!g_.StepTest(p.x, p.y, p.layer, nx, ny, &out)) continue;
        if (c >= cost(nx, ny, out)) continue;
        cost(nx, ny, out) = c;
        queue[key(nx, ny) + c].push_back(PPoint{nx, ny, out, 0});
      }
    }
    std::vector<PPoint> result;
    if (cost(goal.x, goal.y, goal.layer) == kUnreached) return result;
    PPoint cur = goal;
    while (!cur.SameCell(start)) {
      uint32_t best = kUnreached;
      PPoint next;
      for (int k = 0; k < 8; ++k) {
        const int32_t nx = cur.x + kDx[k], ny = cur.y + kDy[k];
        if (!g_.InGrid(nx, ny)) continue;
        for (int32_t l = 0; l < std::min(2, std::as_const(g_).Cell(nx, ny).layers); ++l) {
          int32_t out = -1;
          if (cost(nx, ny, l) >= best || !g_.StepTest(nx, ny, l, cur.x, cur.y, &out) || out != cur.layer) continue;
          best = cost(nx, ny, l);
          next = PPoint{nx, ny, l, 0};
        }
      }
      if (best == kUnreached || result.size() > cost_.size()) return {};
      result.push_back(next);
      cur = next;
    }
    std::reverse(result.begin(), result.end());
    if (!result.empty()) result.push_back(goal);
    return result;
  }

 private:
  PathGrid& g_;
  std::vector<uint32_t> cost_;
};

// Walls, blocked cells, raised floors and two-floor cells (a bridge at 300
// over ground at 0), occupants.
void MakeMixedGrid(PathGrid* grid, int32_t w, int32_t h, uint32_t seed, bool twoFloors = true) {
  grid->Resize(w, h, 1.0f, 0.0f, 0.0f, 170.0f);
  Rng rng{seed};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      PathCell& c = grid->Cell(x, y);
      const int r = rng.Below(100);
      c.layers = r < 18 ? 0 : (r < 30 && twoFloors ? 2 : 1);
      c.height[0] = 0.0f;
      c.height[1] = 300.0f;
      if (r >= 30 && r < 36) c.height[0] = 300.0f;
      grid->SetBlocked(x, y, rng.Below(100) < 5 ? 1 : 0);
      if (rng.Below(100) < 4) grid->AddOccupant(&grid->Cell(x, y), FakeFrame(rng.Below(64)));
    }
  }
  // A long wall with one gap, so that searches go round.
  for (int32_t y = 0; y < h - 4; ++y) grid->Cell(w / 2, y).layers = 0;
}

PPoint RandomCell(PathGrid* grid, Rng* rng) {
  const PPoint p{rng->Below(grid->Width()), rng->Below(grid->Height()), 0, 0};
  return PPoint{p.x, p.y, grid->Cell(p.x, p.y).layers == 2 ? rng->Below(2) : 0, 0};
}

// Searches between random cells, each with and without the occupant check,
// steered when the grid has waypoints: the same cells and the same costs.
void ExpectSameSearches(PathGrid* grid, uint32_t seed, int count) {
  PlainSearch plain(grid);
  Rng rng{seed};
  int found = 0, missed = 0;
  for (int q = 0; q < count; ++q) {
    const PPoint a = RandomCell(grid, &rng), b = RandomCell(grid, &rng);
    grid->occupantCheck = q % 2 == 0;
    const std::vector<PPoint> expected = plain.Wave(a, b, grid->UseWaypoints());
    const std::vector<PPoint> got = grid->Wave(a, b);
    ASSERT_EQ(got.size(), expected.size()) << "(" << a.x << "," << a.y << "," << a.layer << ") -> (" << b.x << "," << b.y << "," << b.layer << ") check " << grid->occupantCheck;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i].SameCell(expected[i])) << "cell " << i;
    (got.empty() ? missed : found)++;
    // The costs, including those of a search that found nothing.
    for (int32_t l = 0; l < 2; ++l)
      for (int32_t y = 0; y < grid->Height(); ++y)
        for (int32_t x = 0; x < grid->Width(); ++x)
          ASSERT_EQ(grid->Cost(x, y, l), plain.Cost(x, y, l)) << x << "," << y << "," << l;
    const PPoint c = RandomCell(grid, &rng), d = RandomCell(grid, &rng);
    EXPECT_EQ(grid->LineTest(c, d).empty(), !plain.Line(c, d));
  }
  // Both kinds of answer were tried.
  EXPECT_GT(found, 0);
  EXPECT_GT(missed, 0);
  grid->occupantCheck = true;
}

void ExpectSameEdges(PathGrid* grid) {
  PlainSearch plain(grid);
  const int32_t n = grid->WaypointCount();
  const float r = grid->Width() * grid->CellSize() * 0.05f;
  int joined = 0;
  const bool saved = grid->occupantCheck;
  grid->occupantCheck = false;
  for (int32_t a = 0; a < n; ++a) {
    for (int32_t b = a + 1; b < n; ++b) {
      const PPoint& wa = grid->WaypointCells()[a];
      const PPoint& wb = grid->WaypointCells()[b];
      const Vec3 pa = grid->CellPoint(wa.x, wa.y, 0), pb = grid->CellPoint(wb.x, wb.y, 0);
      int32_t expected = -1;
      if (std::hypot(pa.x - pb.x, pa.y - pb.y) <= 2.0f * r) {
        const std::vector<PPoint> path = plain.Wave(wa, wb, false);
        if (!path.empty()) expected = 0;
        for (size_t k = 1; k < path.size(); ++k)
          expected += (path[k].x == path[k - 1].x || path[k].y == path[k - 1].y) ? 2 : 3;
      }
      ASSERT_EQ(grid->EdgeCost(a, b), expected) << a << " - " << b;
      joined += expected >= 0;
    }
  }
  grid->occupantCheck = saved;
  EXPECT_GT(joined, 0);
}

TEST(PathSearchEquivalence, MixedGridsWithAndWithoutWaypoints) {
  for (bool twoFloors : {true, false}) {
    SCOPED_TRACE(twoFloors ? "two floors" : "one floor");
    PathGrid grid;
    MakeMixedGrid(&grid, 48, 40, 7u, twoFloors);
    grid.AddStone("s", Vec3{36.5f, 30.5f, 0.0f}, 2.5f, 2.5f, Vec3{1.0f, 0.0f, 0.0f});
    ExpectSameSearches(&grid, 11u, 60);
    grid.BuildWaypoints();
    ASSERT_TRUE(grid.UseWaypoints());
    ExpectSameEdges(&grid);
    ExpectSameSearches(&grid, 12u, 60);
  }
}

TEST(PathSearchEquivalence, EveryKindOfChangeIsSeenByTheNextSearch) {
  PathGrid grid;
  MakeMixedGrid(&grid, 40, 36, 21u);
  grid.BuildWaypoints();
  Rng rng{5u};
  // Each change in turn, a few cells at a time, then searches on the result.
  const std::vector<std::function<void()>> changes = {
      [&] {  // cells close: the components grow stale and must not lie
        for (int i = 0; i < 30; ++i) grid.SetBlocked(rng.Below(40), rng.Below(36), 1);
      },
      [&] {  // the wall opens
        for (int32_t y = 0; y < 36; y += 3) grid.Cell(20, y).layers = 1;
      },
      [&] {  // cells open
        for (int i = 0; i < 30; ++i) {
          const int32_t x = rng.Below(40), y = rng.Below(36);
          grid.SetBlocked(x, y, 0);
          grid.Cell(x, y).layers = 1;
        }
      },
      [&] {  // occupants come and go
        for (int i = 0; i < 20; ++i) grid.AddOccupant(&grid.Cell(rng.Below(40), rng.Below(36)), FakeFrame(40 + i));
        grid.ForgetFrame(FakeFrame(rng.Below(40)));
      },
      [&] {  // a stone, then a second one with its own axes
        grid.AddStone("a", Vec3{10.5f, 10.5f, 0.0f}, 3.0f, 3.0f, Vec3{1.0f, 0.0f, 0.0f});
        grid.AddStone("b", Vec3{30.5f, 20.5f, 0.0f}, 4.0f, 2.0f, Vec3{1.0f, 1.0f, 0.0f});
      },
      [&] {  // a floor added above ground
        for (int32_t x = 0; x < 40; ++x) {
          PathCell& c = grid.Cell(x, 18);
          c.layers = 2;
          c.height[1] = 300.0f;
        }
      },
      [&] {  // blocked bytes recomputed from the heights, a wall of cells closes
        grid.Cell(5, 5).height[0] = 500.0f;
        grid.ComputeBlocked();
        for (int32_t y = 0; y < 36; ++y) grid.Cell(30, y).layers = 0;
      },
  };
  uint32_t seed = 100;
  for (const auto& change : changes) {
    change();
    ExpectSameSearches(&grid, seed++, 25);
  }
  grid.BuildWaypoints();
  ExpectSameEdges(&grid);
  ExpectSameSearches(&grid, seed++, 25);
}

// Searches across a wall, while a door in it opens and closes in every way
// a cell can: each search sees the door as it is now.
TEST(PathSearchEquivalence, ADoorIsSeenAsSoonAsItOpensOrCloses) {
  std::vector<std::string> art(20, std::string(30, '.'));
  for (auto& row : art) row[15] = '#';
  PathGrid grid;
  test::DrawGrid(&grid, art);
  grid.BuildWaypoints();
  const PPoint a{2, 10, 0, 0}, b{28, 10, 0, 0};
  auto crosses = [&](bool check) {
    grid.occupantCheck = check;
    const std::vector<PPoint> path = grid.Wave(a, b);
    for (const PPoint& c : path)
      if (c.x == 15) return c.y == 10;
    return false;
  };
  EXPECT_FALSE(crosses(true));
  EXPECT_EQ(grid.Cost(2, 10, 0), 0u);             // the start's side is searched
  EXPECT_EQ(grid.Cost(27, 10, 0), kUnreached);    // the other is not
  EXPECT_NE(grid.Cost(14, 19, 0), kUnreached);
  grid.Cell(15, 10).layers = 1;  // the door opens
  EXPECT_TRUE(crosses(true));
  grid.SetBlocked(15, 10, 1);
  EXPECT_FALSE(crosses(true));
  grid.SetBlocked(15, 10, 0);
  EXPECT_TRUE(crosses(true));
  grid.AddOccupant(&grid.Cell(15, 10), FakeFrame(1));  // someone stands in the door
  EXPECT_FALSE(crosses(true));
  EXPECT_TRUE(crosses(false));
  grid.ForgetFrame(FakeFrame(1));
  EXPECT_TRUE(crosses(true));
  // A crate pushed into the door, then taken out with its geometry kept:
  // the cell is not probed again, only its occupant goes.
  struct CrateHost : PathGridHost {
    Frame* crate = FakeFrame(2);
    Vec3 min{15.3f, 10.3f, 0.0f}, max{15.7f, 10.7f, 1.0f};
    bool GetBounds(Frame* f, Vec3* a, Vec3* b) override {
      if (f != crate) return false;
      *a = min;
      *b = max;
      return true;
    }
    bool TouchesBox(Frame* f, const Vec3& a, const Vec3& b) override {
      return f == crate && min.x < b.x && max.x > a.x && min.y < b.y && max.y > a.y;
    }
  } host;
  grid.SetHost(&host);
  ASSERT_TRUE(grid.PlaceDynamicObject(host.crate, true));
  EXPECT_FALSE(crosses(true));
  ASSERT_TRUE(grid.RemoveDynamicObject(host.crate, true));
  EXPECT_TRUE(crosses(true));
  grid.SetHost(nullptr);
  grid.AddStone("door", Vec3{15.5f, 10.5f, 0.0f}, 0.5f, 0.5f, Vec3{1.0f, 0.0f, 0.0f});
  EXPECT_FALSE(crosses(true));
}

// Large enough for the waypoint searches to be shared out over threads.
TEST(PathSearchEquivalence, WaypointEdgesOfALargeGrid) {
  PathGrid grid;
  const int32_t w = 300, h = 260;
  grid.Resize(w, h, 1.0f, 0.0f, 0.0f, 170.0f);
  Rng rng{3u};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) grid.Cell(x, y).layers = rng.Below(100) < 25 ? 0 : 1;
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t x0 = rng.Below(w), y0 = rng.Below(h), length = 40 + rng.Below(120);
    for (int32_t k = 0; k < length; ++k) {
      const int32_t x = i % 2 ? std::min(w - 1, x0 + k) : x0, y = i % 2 ? y0 : std::min(h - 1, y0 + k);
      grid.Cell(x, y).layers = 0;
    }
  }
  grid.BuildWaypoints();
  ExpectSameEdges(&grid);
}


// The map families of the path finder's benchmark, at the size where the
// waypoint searches are shared out over threads: a maze of corridors three
// cells wide, long walls with one door each, noise and round blobs. A few
// blocked cells, occupants (which the waypoint searches do not count) and
// a stone on each.
void MakeFamilyMap(PathGrid* grid, int family, int32_t n, uint32_t seed) {
  Rng rng{seed};
  grid->Resize(n, n, 1.0f, 0.0f, 0.0f, 170.0f);
  auto set = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t layers) {
    for (int32_t y = std::max(0, y0); y <= std::min(n - 1, y1); ++y)
      for (int32_t x = std::max(0, x0); x <= std::min(n - 1, x1); ++x) grid->Cell(x, y).layers = layers;
  };
  set(0, 0, n - 1, n - 1, family == 0 ? 0 : 1);
  if (family == 0) {
    const int32_t m = n / 4;
    std::vector<uint8_t> seen(static_cast<size_t>(m) * m, 0);
    std::vector<int32_t> stack{0};
    seen[0] = 1;
    set(1, 1, 3, 3, 1);
    while (!stack.empty()) {
      const int32_t c = stack.back(), cx = c % m, cy = c / m;
      int32_t options[4], count = 0;
      for (int k = 0; k < 4; ++k) {
        const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
        if (nx >= 0 && ny >= 0 && nx < m && ny < m && !seen[ny * m + nx]) options[count++] = k;
      }
      if (count == 0) {
        stack.pop_back();
        continue;
      }
      const int k = options[rng.Below(count)];
      const int32_t nx = cx + kDx[k], ny = cy + kDy[k];
      seen[ny * m + nx] = 1;
      set(4 * nx + 1, 4 * ny + 1, 4 * nx + 3, 4 * ny + 3, 1);
      if (kDx[k]) set(4 * std::max(cx, nx), 4 * cy + 1, 4 * std::max(cx, nx), 4 * cy + 3, 1);
      if (kDy[k]) set(4 * cx + 1, 4 * std::max(cy, ny), 4 * cx + 3, 4 * std::max(cy, ny), 1);
      stack.push_back(ny * m + nx);
    }
  } else if (family == 1) {
    for (int32_t i = 0; i < n / 16; ++i) {
      const int32_t length = n / 4 + rng.Below(n / 2), a = rng.Below(n), b = rng.Below(n) - length / 2;
      const int32_t door = b + rng.Below(length - 4);
      if (i % 2) {
        set(b, a, door - 1, a + 1, 0);
        set(door + 4, a, b + length, a + 1, 0);
      } else {
        set(a, b, a + 1, door - 1, 0);
        set(a, door + 4, a + 1, b + length, 0);
      }
    }
  } else if (family == 2) {
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x)
        if (rng.Below(10) < 3) grid->Cell(x, y).layers = 0;
  } else {
    for (int i = 0; i < n / 3; ++i) {
      const int32_t cx = rng.Below(n), cy = rng.Below(n), r = 2 + rng.Below(n / 24);
      for (int32_t y = cy - r; y <= cy + r; ++y)
        for (int32_t x = cx - r; x <= cx + r; ++x)
          if (grid->InGrid(x, y) && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) grid->Cell(x, y).layers = 0;
    }
  }
  for (int i = 0; i < n; ++i) {
    grid->SetBlocked(rng.Below(n), rng.Below(n), 1);
    grid->AddOccupant(&grid->Cell(rng.Below(n), rng.Below(n)), FakeFrame(i));
  }
  grid->AddStone("s", Vec3{n * 0.3f, n * 0.6f, 0.0f}, 4.0f, 4.0f, Vec3{1.0f, 0.0f, 0.0f});
}

// The waypoint graph of each family: the same waypoints, and between each
// pair near enough the edge the plain search gives (none where it finds no
// path); a second build on the same grid gives the same graph again.
TEST(PathSearchEquivalence, WaypointEdgesOfEveryMapFamily) {
  for (int family = 0; family < 4; ++family) {
    SCOPED_TRACE(family);
    PathGrid grid;
    MakeFamilyMap(&grid, family, 256, 40u + family);
    grid.BuildWaypoints();
    ASSERT_TRUE(grid.UseWaypoints());
    // One waypoint per sample point that lands on a cell with a layer.
    std::vector<PPoint> expected;
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 20; ++i) {
        const int32_t x = 256 * i / 20, y = 256 * j / 20;
        if (std::as_const(grid).Cell(x, y).layers > 0) expected.push_back(PPoint{x, y, 0, 0});
      }
    ASSERT_EQ(grid.WaypointCount(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(grid.WaypointCells()[i].SameCell(expected[i])) << i;
    ExpectSameEdges(&grid);
    std::vector<int32_t> first;
    for (int32_t a = 0; a < grid.WaypointCount(); ++a)
      for (int32_t b = 0; b < grid.WaypointCount(); ++b) first.push_back(grid.EdgeCost(a, b));
    grid.BuildWaypoints();
    size_t i = 0;
    for (int32_t a = 0; a < grid.WaypointCount(); ++a)
      for (int32_t b = 0; b < grid.WaypointCount(); ++b) ASSERT_EQ(grid.EdgeCost(a, b), first[i++]);
  }
}

}  // namespace
}  // namespace vodra
