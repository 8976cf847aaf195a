// Path finder against a plain binary-heap A* on the same grids and queries,
// the time to build the waypoint graph, queries whose goal cannot be reached,
// and a level change over a large grid (every frame of the level deleted
// while the grid is loaded).
//
// Four families of maps, each at 256 x 256 and 1024 x 1024 cells:
//   maze   a perfect maze, corridors three cells wide between walls one cell thick
//   walls  long straight walls two cells thick with a door four cells wide,
//          crossing one another
//   noise  every cell an obstacle with probability 0.3
//   blobs  round obstacles covering about a fifth of the area
// Queries run between random walkable cells that a path connects (1,000 on
// 256, 200 on 1024), the same for both searches; the grid has its waypoint
// graph built, as a loaded level has it. Each query is timed on its own, the
// engine's FindPath and the A* one after the other, and the benchmark
// reports both medians, their ratio, and how long the engine's paths are
// beside the shortest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace {

using vodra::PathCell;
using vodra::PathGrid;
using vodra::Vec3;

struct Rng {
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
  }
  int Below(int n) { return static_cast<int>((static_cast<uint64_t>(Next()) << 15 | Next()) % n); }
};

enum Family { kMaze, kWalls, kNoise, kBlobs };
const char* const kFamilyNames[] = {"maze", "walls", "noise", "blobs"};

void Fill(PathGrid* grid, int n, int layers) {
  grid->Resize(n, n, 1.0f, 0.0f, 0.0f, 10.0f);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) grid->Cell(x, y).layers = layers;
}

void Wall(PathGrid* grid, int x0, int y0, int x1, int y1) {
  for (int y = std::max(0, y0); y <= std::min(grid->Height() - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(grid->Width() - 1, x1); ++x) grid->Cell(x, y).layers = 0;
}

void MakeMaze(PathGrid* grid, int n, Rng* rng) {
  // Maze cells of 4 x 4 grid cells: a 3 x 3 room and the wall on its low side.
  Fill(grid, n, 0);
  const int m = n / 4;
  std::vector<uint8_t> seen(static_cast<size_t>(m) * m, 0);
  auto open = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) grid->Cell(x, y).layers = 1;
  };
  std::vector<int> stack{0};
  seen[0] = 1;
  open(1, 1, 3, 3);
  static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
  while (!stack.empty()) {
    const int c = stack.back(), cx = c % m, cy = c / m;
    int options[4], count = 0;
    for (int k = 0; k < 4; ++k) {
      const int nx = cx + dx[k], ny = cy + dy[k];
      if (nx >= 0 && ny >= 0 && nx < m && ny < m && !seen[ny * m + nx]) options[count++] = k;
    }
    if (count == 0) {
      stack.pop_back();
      continue;
    }
    const int k = options[rng->Below(count)];
    const int nx = cx + dx[k], ny = cy + dy[k];
    seen[ny * m + nx] = 1;
    open(4 * nx + 1, 4 * ny + 1, 4 * nx + 3, 4 * ny + 3);
    // The wall between the two rooms.
    if (dx[k]) open(4 * std::max(cx, nx), 4 * cy + 1, 4 * std::max(cx, nx), 4 * cy + 3);
    if (dy[k]) open(4 * cx + 1, 4 * std::max(cy, ny), 4 * cx + 3, 4 * std::max(cy, ny));
    stack.push_back(ny * m + nx);
  }
}

void MakeWalls(PathGrid* grid, int n, Rng* rng) {
  Fill(grid, n, 1);
  for (int i = 0; i < n / 16; ++i) {
    const int length = n / 4 + rng->Below(n / 2);
    const int a = rng->Below(n), b = rng->Below(n) - length / 2;
    // One door four cells wide somewhere along the wall.
    const int door = b + rng->Below(length - 4);
    if (i % 2) {
      Wall(grid, b, a, door - 1, a + 1);
      Wall(grid, door + 4, a, b + length, a + 1);
    } else {
      Wall(grid, a, b, a + 1, door - 1);
      Wall(grid, a, door + 4, a + 1, b + length);
    }
  }
}

void MakeNoise(PathGrid* grid, int n, Rng* rng) {
  Fill(grid, n, 1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (rng->Below(10) < 3) grid->Cell(x, y).layers = 0;
}

void MakeBlobs(PathGrid* grid, int n, Rng* rng) {
  Fill(grid, n, 1);
  int64_t covered = 0;
  while (covered * 5 < static_cast<int64_t>(n) * n) {
    const int cx = rng->Below(n), cy = rng->Below(n), r = 2 + rng->Below(n / 24);
    for (int y = std::max(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
      for (int x = std::max(0, cx - r); x <= std::min(n - 1, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        PathCell& c = grid->Cell(x, y);
        if (c.layers) ++covered;
        c.layers = 0;
      }
  }
}

void MakeMap(PathGrid* grid, Family family, int n) {
  Rng rng{1234u + static_cast<uint32_t>(n) + 7u * family};
  switch (family) {
    case kMaze: return MakeMaze(grid, n, &rng);
    case kWalls: return MakeWalls(grid, n, &rng);
    case kNoise: return MakeNoise(grid, n, &rng);
    case kBlobs: return MakeBlobs(grid, n, &rng);
  }
}

// Eight-connected components of the walkable cells.
std::vector<int32_t> Components(PathGrid* grid) {
  const int w = grid->Width(), h = grid->Height();
  std::vector<int32_t> label(static_cast<size_t>(w) * h, -1);
  std::vector<int32_t> stack;
  int32_t next = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    if (label[i] >= 0 || !grid->Cell(i % w, i / w).layers || grid->Blocked(i % w, i / w)) continue;
    label[i] = next;
    stack.push_back(i);
    while (!stack.empty()) {
      const int32_t c = stack.back();
      stack.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = c % w + dx, y = c / w + dy;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          const int32_t j = y * w + x;
          if (label[j] >= 0 || !grid->Cell(x, y).layers || grid->Blocked(x, y)) continue;
          label[j] = next;
          stack.push_back(j);
        }
    }
    ++next;
  }
  return label;
}

struct Query {
  int ax, ay, bx, by;
};

Vec3 Centre(int x, int y) { return Vec3{x + 0.5f, y + 0.5f, 0.0f}; }

// A* over the walkable cells: 8 neighbours, 2 per straight and 3 per
// diagonal step (as the wave), octile heuristic, std::priority_queue; the
// per-cell state is reset by a stamp per query.
class ReferenceAStar {
 public:
  explicit ReferenceAStar(PathGrid* grid) : n_(grid->Width()), open_(static_cast<size_t>(n_) * n_) {
    for (int y = 0; y < n_; ++y)
      for (int x = 0; x < n_; ++x) open_[y * n_ + x] = grid->Cell(x, y).layers > 0 && !grid->Blocked(x, y);
    g_.assign(open_.size(), 0);
    stamp_.assign(open_.size(), 0);
  }

  // The cost of the shortest path (2 per straight and 3 per diagonal step),
  // or -1 when there is none.
  int64_t Find(int ax, int ay, int bx, int by) {
    ++current_;
    using Entry = std::pair<uint32_t, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    const int32_t start = ay * n_ + ax, goal = by * n_ + bx;
    Set(start, 0);
    heap.push({H(ax, ay, bx, by), start});
    static const int dx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
    static const int dy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
    while (!heap.empty()) {
      const auto [f, i] = heap.top();
      heap.pop();
      const int x = i % n_, y = i / n_;
      if (f > g_[i] + H(x, y, bx, by)) continue;  // stale entry
      if (i == goal) break;
      for (int k = 0; k < 8; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= n_ || ny >= n_) continue;
        const int32_t j = ny * n_ + nx;
        if (!open_[j]) continue;
        const uint32_t ng = g_[i] + (k < 4 ? 2 : 3);
        if (stamp_[j] == current_ && ng >= g_[j]) continue;
        Set(j, ng);
        heap.push({ng + H(nx, ny, bx, by), j});
      }
    }
    return stamp_[goal] == current_ ? static_cast<int64_t>(g_[goal]) : -1;
  }

 private:
  void Set(int32_t i, uint32_t g) {
    g_[i] = g;
    stamp_[i] = current_;
  }
  static uint32_t H(int x, int y, int bx, int by) {
    const uint32_t ddx = std::abs(x - bx), ddy = std::abs(y - by);
    return 2 * std::max(ddx, ddy) + std::min(ddx, ddy);
  }
  int n_;
  std::vector<uint8_t> open_;
  std::vector<uint32_t> g_;
  std::vector<uint32_t> stamp_;
  uint32_t current_ = 0;
};

struct Fixture {
  PathGrid grid;
  std::vector<int32_t> component;
  std::vector<Query> queries;
  double buildMs = 0.0;
  Fixture(Family family, int n) {
    MakeMap(&grid, family, n);
    component = Components(&grid);
    Rng rng{99u + static_cast<uint32_t>(n) + 13u * family};
    const size_t count = n <= 256 ? 1000 : 200;
    while (queries.size() < count) {
      Query q{rng.Below(n), rng.Below(n), rng.Below(n), rng.Below(n)};
      const int32_t a = component[q.ay * n + q.ax], b = component[q.by * n + q.bx];
      if (a >= 0 && a == b) queries.push_back(q);
    }
    const auto t0 = std::chrono::steady_clock::now();
    grid.BuildWaypoints();
    buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

Fixture& GetFixture(Family family, int n) {
  static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[{family, n}];
  if (!f) f = std::make_unique<Fixture>(family, n);
  return *f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The length of the engine's point list from the start centre, in cells.
double PathLength(const Vec3& from, const std::vector<Vec3>& points) {
  double length = 0.0;
  Vec3 prev = from;
  for (const Vec3& p : points) {
    length += std::hypot(p.x - prev.x, p.y - prev.y);
    prev = p;
  }
  return length;
}

// args: family, size.
void BM_FindPath(benchmark::State& state) {
  const Family family = static_cast<Family>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Fixture& f = GetFixture(family, n);
  ReferenceAStar astar(&f.grid);
  std::vector<double> engineUs(f.queries.size()), astarUs(f.queries.size()), ratio(f.queries.size());
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (size_t i = 0; i < f.queries.size(); ++i) {
      const Query& q = f.queries[i];
      auto t0 = std::chrono::steady_clock::now();
      f.grid.FindPath(Centre(q.ax, q.ay), Centre(q.bx, q.by), nullptr, true);
      engineUs[i] = Seconds(t0) * 1e6;
      t0 = std::chrono::steady_clock::now();
      const int64_t best = astar.Find(q.ax, q.ay, q.bx, q.by);
      astarUs[i] = Seconds(t0) * 1e6;
      found += f.grid.Points().empty() ? 0 : 1;
      // Shortest length in cells: straight steps cost 2, diagonal 3 (3/2 per cell).
      ratio[i] = best > 0 ? PathLength(Centre(q.ax, q.ay), f.grid.Points()) / (best / 2.0) : 1.0;
    }
  }
  const double engine = Median(engineUs), reference = Median(astarUs);
  state.counters["findpath_med_us"] = engine;
  state.counters["astar_med_us"] = reference;
  state.counters["ratio"] = engine / reference;
  state.counters["found"] = found;
  state.counters["queries"] = static_cast<double>(f.queries.size());
  state.counters["len_med"] = Median(ratio);
  state.counters["len_max"] = *std::max_element(ratio.begin(), ratio.end());
  state.SetLabel(kFamilyNames[family]);
}

void FamilyArgs(benchmark::internal::Benchmark* b) {
  for (int n : {256, 1024})
    for (int family = kMaze; family <= kBlobs; ++family) b->Args({family, n});
}
BENCHMARK(BM_FindPath)->Apply(FamilyArgs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildWaypoints(benchmark::State& state) {
  const Family family = static_cast<Family>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  PathGrid grid;
  MakeMap(&grid, family, n);
  for (auto _ : state) grid.BuildWaypoints();
  state.counters["waypoints"] = grid.WaypointCount();
  state.SetLabel(kFamilyNames[family]);
}
BENCHMARK(BM_BuildWaypoints)->Apply(FamilyArgs)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A goal in a small pocket of its own, the start in the largest component:
// the engine's FindPath beside the A* exhausting the start's component.
// args: family, size.
void BM_UnreachableGoal(benchmark::State& state) {
  const Family family = static_cast<Family>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  Fixture& f = GetFixture(family, n);
  std::vector<int64_t> sizes;
  for (int32_t c : f.component)
    if (c >= 0) {
      if (static_cast<size_t>(c) >= sizes.size()) sizes.resize(c + 1, 0);
      ++sizes[c];
    }
  const int32_t largest = static_cast<int32_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  std::vector<Query> queries;
  Rng rng{7u + static_cast<uint32_t>(n)};
  for (int tries = 0; queries.size() < 5 && tries < 10000000; ++tries) {
    Query q{rng.Below(n), rng.Below(n), rng.Below(n), rng.Below(n)};
    const int32_t a = f.component[q.ay * n + q.ax], b = f.component[q.by * n + q.bx];
    if (a == largest && b >= 0 && b != largest) queries.push_back(q);
  }
  if (queries.empty()) {
    state.SkipWithError("no pocket to aim at");
    return;
  }
  ReferenceAStar astar(&f.grid);
  std::vector<double> engineMs, astarMs;
  for (auto _ : state) {
    for (const Query& q : queries) {
      auto t0 = std::chrono::steady_clock::now();
      f.grid.FindPath(Centre(q.ax, q.ay), Centre(q.bx, q.by), nullptr, true);
      engineMs.push_back(Seconds(t0) * 1e3);
      if (!f.grid.Points().empty()) state.SkipWithError("a path to an unreachable goal");
      t0 = std::chrono::steady_clock::now();
      if (astar.Find(q.ax, q.ay, q.bx, q.by) >= 0) state.SkipWithError("A* reached an unreachable goal");
      astarMs.push_back(Seconds(t0) * 1e3);
    }
  }
  const double engine = Median(engineMs), reference = Median(astarMs);
  state.counters["findpath_med_ms"] = engine;
  state.counters["astar_med_ms"] = reference;
  state.counters["ratio"] = engine / reference;
  state.counters["component"] = static_cast<double>(sizes[largest]);
  state.SetLabel(kFamilyNames[family]);
}
BENCHMARK(BM_UnreachableGoal)
    ->Args({kNoise, 256})
    ->Args({kNoise, 1024})
    ->Args({kWalls, 1024})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A level of 2,000 frames over a 512 x 512 grid, one of them an occupant;
// times ResetLevel (the level change), which deletes every frame.
void BM_LevelChange(benchmark::State& state) {
  vodra::World world;
  world.GetScene()->Init();
  for (auto _ : state) {
    state.PauseTiming();
    PathGrid* grid = world.GetPathGrid();
    MakeMap(grid, kBlobs, 512);
    vodra::Frame* root = world.GetScene()->GetRoot();
    for (int i = 0; i < 2000; ++i) {
      vodra::Frame* f = new vodra::Frame(root);
      if (i == 0) grid->AddOccupant(&grid->Cell(10, 10), f);
    }
    state.ResumeTiming();
    world.ResetLevel();
  }
}
BENCHMARK(BM_LevelChange)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
