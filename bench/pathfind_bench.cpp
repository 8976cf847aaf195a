// Path finder against a plain binary-heap A* on the same grids and queries,
// the time to build the waypoint graph, and a level change over a large grid
// (every frame of the level deleted while the grid is loaded).
//
// Grids of 256 x 256 and 512 x 512 cells with round blob obstacles (cells
// without a layer, about a fifth of the area); 1,000 random queries between
// walkable cells, the same for both searches. Each benchmark iteration runs
// all queries and reports the median and mean time per query (µs) and how
// many queries found a path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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

void MakeGrid(PathGrid* grid, int n, uint32_t seed) {
  grid->Resize(n, n, 1.0f, 0.0f, 0.0f, 10.0f);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) grid->Cell(x, y).layers = 1;
  Rng rng{seed};
  int64_t covered = 0;
  while (covered * 5 < static_cast<int64_t>(n) * n) {
    const int cx = rng.Below(n), cy = rng.Below(n), r = 2 + rng.Below(n / 24);
    for (int y = std::max(0, cy - r); y <= std::min(n - 1, cy + r); ++y)
      for (int x = std::max(0, cx - r); x <= std::min(n - 1, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
        PathCell& c = grid->Cell(x, y);
        if (c.layers) ++covered;
        c.layers = 0;
      }
  }
}

struct Query {
  int ax, ay, bx, by;
};

std::vector<Query> MakeQueries(PathGrid* grid, int n, uint32_t seed) {
  Rng rng{seed};
  std::vector<Query> out;
  while (out.size() < 1000) {
    Query q{rng.Below(n), rng.Below(n), rng.Below(n), rng.Below(n)};
    if (grid->Cell(q.ax, q.ay).layers && grid->Cell(q.bx, q.by).layers) out.push_back(q);
  }
  return out;
}

Vec3 Centre(int x, int y) { return Vec3{x + 0.5f, y + 0.5f, 0.0f}; }

// A* over the walkable cells: 8 neighbours, 2 per straight and 3 per
// diagonal step (as the wave), octile heuristic, std::priority_queue.
class ReferenceAStar {
 public:
  explicit ReferenceAStar(PathGrid* grid) : n_(grid->Width()), open_(static_cast<size_t>(n_) * n_) {
    for (int y = 0; y < n_; ++y)
      for (int x = 0; x < n_; ++x) open_[y * n_ + x] = grid->Cell(x, y).layers > 0 && !grid->Blocked(x, y);
    g_.assign(open_.size(), UINT32_MAX);
    parent_.assign(open_.size(), -1);
  }

  size_t Find(int ax, int ay, int bx, int by) {
    std::fill(g_.begin(), g_.end(), UINT32_MAX);
    using Entry = std::pair<uint32_t, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    const int32_t start = ay * n_ + ax, goal = by * n_ + bx;
    g_[start] = 0;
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
        if (ng >= g_[j]) continue;
        g_[j] = ng;
        parent_[j] = i;
        heap.push({ng + H(nx, ny, bx, by), j});
      }
    }
    if (g_[goal] == UINT32_MAX) return 0;
    size_t length = 1;
    for (int32_t i = goal; i != start; i = parent_[i]) ++length;
    return length;
  }

 private:
  static uint32_t H(int x, int y, int bx, int by) {
    const uint32_t ddx = std::abs(x - bx), ddy = std::abs(y - by);
    return 2 * std::max(ddx, ddy) + std::min(ddx, ddy);
  }
  int n_;
  std::vector<uint8_t> open_;
  std::vector<uint32_t> g_;
  std::vector<int32_t> parent_;
};

struct Fixture {
  PathGrid grid;
  std::vector<Query> queries;
  explicit Fixture(int n) {
    MakeGrid(&grid, n, 1234u + n);
    queries = MakeQueries(&grid, n, 99u + n);
    grid.BuildWaypoints();
  }
};

Fixture& GetFixture(int n) {
  static Fixture f256(256);
  static Fixture f512(512);
  return n == 256 ? f256 : f512;
}

template <typename Run>
void TimeQueries(benchmark::State& state, const std::vector<Query>& queries, Run run) {
  std::vector<double> us(queries.size());
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      found += run(queries[i]) ? 1 : 0;
      us[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : us) sum += v;
  state.counters["median_us"] = sorted[sorted.size() / 2];
  state.counters["mean_us"] = sum / us.size();
  state.counters["found"] = found;
}

void BM_FindPath(benchmark::State& state) {
  Fixture& f = GetFixture(static_cast<int>(state.range(0)));
  TimeQueries(state, f.queries, [&](const Query& q) {
    f.grid.FindPath(Centre(q.ax, q.ay), Centre(q.bx, q.by), nullptr, true);
    return !f.grid.Points().empty();
  });
}
BENCHMARK(BM_FindPath)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReferenceAStar(benchmark::State& state) {
  Fixture& f = GetFixture(static_cast<int>(state.range(0)));
  ReferenceAStar astar(&f.grid);
  TimeQueries(state, f.queries, [&](const Query& q) { return astar.Find(q.ax, q.ay, q.bx, q.by) > 0; });
}
BENCHMARK(BM_ReferenceAStar)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildWaypoints(benchmark::State& state) {
  PathGrid grid;
  MakeGrid(&grid, static_cast<int>(state.range(0)), 1234u + static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) grid.BuildWaypoints();
  state.counters["waypoints"] = grid.WaypointCount();
}
BENCHMARK(BM_BuildWaypoints)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3);

// A level of 2,000 frames over a 512 x 512 grid, one of them an occupant;
// times ResetLevel (the level change), which deletes every frame.
void BM_LevelChange(benchmark::State& state) {
  vodra::World world;
  world.GetScene()->Init();
  for (auto _ : state) {
    state.PauseTiming();
    PathGrid* grid = world.GetPathGrid();
    MakeGrid(grid, 512, 99u);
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
