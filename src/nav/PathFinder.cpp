// The path finder: straight-line test, wave search over the bucket queue,
// walk back, smoothing, the waypoint graph and the nearest reachable point.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "core/HiResTimer.h"
#include "core/Logger.h"
#include "nav/PathGrid.h"

namespace vodra {

namespace {
constexpr uint32_t kUnreached = 0xFFFFFFFFu;
constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int32_t kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }
uint32_t Manhattan2(int32_t x, int32_t y, const PPoint& t) {
  return 2u * static_cast<uint32_t>(std::abs(x - t.x) + std::abs(y - t.y));
}
}  // namespace

uint32_t PathGrid::Cost(int32_t x, int32_t y, int32_t layer) const {
  if (!InGrid(x, y) || layer < 0 || layer > 1) return kUnreached;
  return cost_[CostIndex(x, y, layer)];
}

void PathGrid::SetCost(int32_t x, int32_t y, int32_t layer, uint32_t v) {
  const size_t i = CostIndex(x, y, layer);
  if (cost_[i] == kUnreached) touchedCosts_.push_back(static_cast<uint32_t>(i));
  cost_[i] = v;
}

void PathGrid::ResetCosts() {
  // Only the entries the last search set need clearing; fall back to a full
  // clear when that list would be as long as the array.
  if (touchedCosts_.size() * 4 > cost_.size()) {
    std::fill(cost_.begin(), cost_.end(), kUnreached);
  } else {
    for (uint32_t i : touchedCosts_) cost_[i] = kUnreached;
  }
  touchedCosts_.clear();
}

// ---------------------------------------------------------------------------
// step and line tests

bool PathGrid::StepTest(int32_t x, int32_t y, int32_t layer, int32_t nx, int32_t ny, int32_t* outLayer, float) {
  if (!InGrid(x, y) || !InGrid(nx, ny) || layer < 0 || layer > 1) return false;
  if (!stones_.empty()) {
    const Vec3 target{(nx + 0.5f) * cellSize_ + originX_, (ny + 0.5f) * cellSize_ + originY_, 0.0f};
    const Vec3 source{(x + 0.5f) * cellSize_ + originX_, (y + 0.5f) * cellSize_ + originY_, 0.0f};
    if (TestStone(target) || TestStone(source)) return false;
  }
  const PathCell& to = cells_[Index(nx, ny)];
  if (to.layers <= 0) return false;
  // The target centre at the source layer's height, located in the target cell.
  int32_t ll = -1;
  if (!LocateInCell(nx, ny, cells_[Index(x, y)].height[layer], &ll, occupantCheck)) return false;
  if (outLayer) *outLayer = ll;
  return blocked_[Index(nx, ny)] == 0;
}

std::vector<PPoint> PathGrid::LineTest(const PPoint& a, const PPoint& b) {
  const int32_t dx = b.x - a.x, dy = b.y - a.y;
  const int32_t sx = Sign(dx), sy = Sign(dy);
  int32_t nextX = sx > 0 ? a.x + 1 : a.x;
  int32_t nextY = sy > 0 ? a.y + 1 : a.y;
  PPoint cur = a;
  // Reaching b takes exactly |dx| + |dy| steps; a walk that has not arrived
  // by then (wrong layer at b) never will.
  const int32_t maxSteps = std::abs(dx) + std::abs(dy);
  for (int32_t steps = 0; !cur.SameCell(b); ++steps) {
    if (steps >= maxSteps) return {};
    const float tx = dx != 0 ? (nextX - a.x - 0.5f) / dx : 2.0f;
    const float ty = dy != 0 ? (nextY - a.y - 0.5f) / dy : 2.0f;
    int32_t layer = 0;
    if (ty < tx) {
      if (!StepTest(cur.x, cur.y, cur.layer, cur.x, cur.y + sy, &layer)) return {};
      cur.y += sy;
      nextY += sy;
    } else {
      if (!StepTest(cur.x, cur.y, cur.layer, cur.x + sx, cur.y, &layer)) return {};
      cur.x += sx;
      nextX += sx;
    }
    cur.layer = layer;
  }
  return {a, b};
}

// ---------------------------------------------------------------------------
// wave search

bool PathGrid::WalkBack(const PPoint& from, const PPoint& start, std::vector<PPoint>* out) {
  PPoint cur = from;
  while (!cur.SameCell(start)) {
    const uint32_t curCost = Cost(cur.x, cur.y, cur.layer);
    uint32_t best = kUnreached;
    PPoint bestCell;
    for (int i = 0; i < 8; ++i) {
      const int32_t nx = cur.x + kDx[i], ny = cur.y + kDy[i];
      if (!InGrid(nx, ny)) continue;
      const int32_t layers = std::clamp(cells_[Index(nx, ny)].layers, 0, 2);
      for (int32_t l = 0; l < layers; ++l) {
        const uint32_t c = cost_[CostIndex(nx, ny, l)];
        // Strictly below the current cell as well, so stale costs can never
        // lead the walk round in a circle.
        if (c >= best || c >= curCost) continue;
        int32_t outLayer = -1;
        if (!StepTest(nx, ny, l, cur.x, cur.y, &outLayer) || outLayer != cur.layer) continue;
        best = c;
        bestCell = PPoint{nx, ny, l, 0};
      }
    }
    if (best == kUnreached) {
      out->clear();
      return false;
    }
    out->push_back(bestCell);
    cur = bestCell;
  }
  return true;
}

std::vector<PPoint> PathGrid::Wave(const PPoint& start, const PPoint& goal) {
  std::vector<PPoint> result;
  if (cells_.empty()) return result;
  PPoint target = goal;
  uint32_t base = 0;
  int32_t routeIndex = -1;
  if (useWaypoints_) {
    WaypointRoute(start, goal);
    if (!route_.empty()) {
      target = route_[0];
      base = static_cast<uint32_t>(routeCost_[0]);
      routeIndex = 1;
    }
  }
  PathQueue& queue = GetPathQueue();
  queue.Reset(100000);
  ResetCosts();

  bool failed = false;
  SetCost(start.x, start.y, start.layer, 0);
  PPoint s = start;
  s.key = base + Manhattan2(start.x, start.y, target);
  failed = !queue.Push(s);
  while (!failed && !queue.Empty()) {
    const PPoint p = queue.Head();
    queue.PopMin();
    if (p.SameCell(goal)) break;
    const uint32_t g = cost_[CostIndex(p.x, p.y, p.layer)] + 2;
    if (routeIndex > 0) {
      const int32_t ddx = p.x - target.x, ddy = p.y - target.y;
      if (ddx * ddx + ddy * ddy < 100) {
        if (routeIndex < static_cast<int32_t>(route_.size())) {
          target = route_[routeIndex];
          base = static_cast<uint32_t>(routeCost_[routeIndex]);
          ++routeIndex;
        } else {
          target = goal;
          base = 0;
          routeIndex = -1;
        }
      }
    }
    for (int i = 0; i < 8; ++i) {
      const int32_t nx = p.x + kDx[i], ny = p.y + kDy[i];
      if (!InGrid(nx, ny)) continue;
      const uint32_t newCost = i < 4 ? g : g + 1;
      if (cost_[CostIndex(nx, ny, p.layer)] < newCost) continue;
      int32_t outLayer = -1;
      if (!StepTest(p.x, p.y, p.layer, nx, ny, &outLayer)) continue;
      if (newCost >= cost_[CostIndex(nx, ny, outLayer)]) continue;
      SetCost(nx, ny, outLayer, newCost);
      const PPoint n{nx, ny, outLayer, base + Manhattan2(nx, ny, target) + newCost};
      if (!queue.Push(n)) {
        failed = true;
        break;
      }
    }
  }
  if (failed) {
    VODRA_LOG_ERROR("PathGrid: search from (%d, %d) to (%d, %d) ran out of queue space", start.x, start.y, goal.x,
                    goal.y);
  } else if (Cost(goal.x, goal.y, goal.layer) != kUnreached) {
    WalkBack(goal, start, &result);
  }
  lastStart_ = start;
  lastGoal_ = goal;
  std::reverse(result.begin(), result.end());
  if (!result.empty()) result.push_back(goal);
  return result;
}

void PathGrid::SmoothPath(int32_t first, int32_t last, const std::vector<PPoint>& cells, std::vector<PPoint>* out) {
  if (first < 0 || last < first || last >= static_cast<int32_t>(cells.size())) return;
  if (first == last) {
    out->push_back(cells[first]);
    return;
  }
  const std::vector<PPoint> line = LineTest(cells[first], cells[last]);
  if (!line.empty()) {
    out->push_back(line[0]);
    out->push_back(line[1]);
    return;
  }
  const int32_t mid = (first + last) / 2;
  SmoothPath(first, mid, cells, out);
  SmoothPath(mid + 1, last, cells, out);
}

// ---------------------------------------------------------------------------
// waypoint graph

void PathGrid::ClearWaypoints() {
  waypoints_.clear();
  waypointPoints_.clear();
  edges_.clear();
  adjacency_.clear();
  wpPred_.clear();
  wpCost_.clear();
  route_.clear();
  routeCost_.clear();
  useWaypoints_ = false;
}

void PathGrid::BuildWaypoints() {
  ClearWaypoints();
  if (width_ == 0 || cells_.empty()) return;
  const bool savedCheck = occupantCheck;
  occupantCheck = false;
  const float r = width_ * cellSize_ * 0.05f;
  for (int32_t j = 0; j < 20; ++j) {
    for (int32_t i = 0; i < 20; ++i) {
      const Vec3 p{(width_ * i / 20 + 0.5f) * cellSize_ + originX_, (height_ * j / 20 + 0.5f) * cellSize_ + originY_,
                   0.0f};
      int32_t x, y, layer;
      if (!LocatePoint(p, &x, &y, &layer, false)) continue;
      waypoints_.push_back(PPoint{x, y, layer, 0});
      waypointPoints_.push_back(p);
    }
  }
  const size_t n = waypoints_.size();
  edges_.assign(n * n, -1);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      const float dx = waypointPoints_[a].x - waypointPoints_[b].x;
      const float dy = waypointPoints_[a].y - waypointPoints_[b].y;
      if (std::sqrt(dx * dx + dy * dy) > 2.0f * r) continue;
      // A goal that no step can enter cannot be reached: skip the search
      // rather than flood the whole grid to find that out.
      const PPoint& wa = waypoints_[a];
      const PPoint& wb = waypoints_[b];
      if (!wa.SameCell(wb) && blocked_[Index(wb.x, wb.y)]) continue;
      const std::vector<PPoint> path = Wave(wa, wb);
      if (path.empty()) continue;
      int32_t cost = 0;
      for (size_t k = 1; k < path.size(); ++k)
        cost += (path[k].x == path[k - 1].x || path[k].y == path[k - 1].y) ? 2 : 3;
      edges_[a * n + b] = edges_[b * n + a] = cost;
    }
  }
  // Edges by waypoint, in index order, for the route search.
  adjacency_.assign(n, {});
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b)
      if (edges_[a * n + b] != -1) adjacency_[a].push_back({static_cast<int32_t>(b), edges_[a * n + b]});
  wpPred_.assign(n, 0xFFFFFFFFu);
  wpCost_.assign(n, 0xFFFFFFFFu);
  // The searches above leave costs that belong to no request.
  lastStart_ = lastGoal_ = PPoint{-10000, -10000, -10000, 0};
  useWaypoints_ = true;
  occupantCheck = savedCheck;
}

void PathGrid::WaypointRoute(const PPoint& start, const PPoint& goal) {
  waveLength_ = 0;
  route_.clear();
  routeCost_.clear();
  const size_t n = waypoints_.size();
  if (n == 0) return;
  auto nearest = [&](const PPoint& c) {
    const Vec3 p = CellPoint(c.x, c.y, c.layer);
    float best = width_ * cellSize_ * 10.0f;
    int32_t found = -1;
    for (size_t i = 0; i < n; ++i) {
      const Vec3& w = waypointPoints_[i];
      const float d = std::sqrt((p.x - w.x) * (p.x - w.x) + (p.y - w.y) * (p.y - w.y) + (p.z - w.z) * (p.z - w.z));
      if (d < best) {
        best = d;
        found = static_cast<int32_t>(i);
      }
    }
    return found;
  };
  const int32_t ws = nearest(start);
  const int32_t wg = nearest(goal);
  if (ws < 0 || wg < 0 || ws == wg) return;
  std::fill(wpPred_.begin(), wpPred_.end(), 0xFFFFFFFFu);
  std::fill(wpCost_.begin(), wpCost_.end(), 0xFFFFFFFFu);
  wpCost_[ws] = 0;
  std::deque<int32_t> fifo{ws};
  while (!fifo.empty()) {
    const int32_t i = fifo.front();
    fifo.pop_front();
    if (i == wg) break;
    for (const auto& [j, w] : adjacency_[i]) {
      const uint32_t c = wpCost_[i] + static_cast<uint32_t>(w);
      if (c >= wpCost_[j]) continue;
      fifo.push_back(j);
      wpPred_[j] = static_cast<uint32_t>(i);
      wpCost_[j] = c;
      ++waveLength_;
    }
  }
  if (wpPred_[wg] == 0xFFFFFFFFu) return;
  PPoint prev = goal;
  int32_t running = 0;
  for (uint32_t i = static_cast<uint32_t>(wg); i != static_cast<uint32_t>(ws) && i != 0xFFFFFFFFu; i = wpPred_[i]) {
    const PPoint cell{waypoints_[i].x, waypoints_[i].y, 0, 0};
    running += 2 * (std::abs(cell.x - prev.x) + std::abs(cell.y - prev.y));
    route_.push_back(cell);
    routeCost_.push_back(running);
    prev = cell;
    if (route_.size() > n) break;  // a predecessor loop cannot happen, but never spin
  }
  std::reverse(route_.begin(), route_.end());
  std::reverse(routeCost_.begin(), routeCost_.end());
}

// ---------------------------------------------------------------------------
// requests

Vec3 PathGrid::PathPoint(const PPoint& c) {
  Vec3 p = CellPoint(c.x, c.y, c.layer);
  p.z = p.z - 0.5f * zOffset_ + 2.0f;
  return p;
}

void PathGrid::AppendPoint(const Vec3& p) {
  if (!points_.empty()) {
    const Vec3& last = points_.back();
    const float dx = last.x - p.x, dy = last.y - p.y;
    if (std::sqrt(dx * dx + dy * dy) < 0.1f) return;
  }
  points_.push_back(p);
}

void PathGrid::FindPath(const Vec3& from, const Vec3& to, Frame* object, bool check) {
  occupantCheck = check;
  waveLength_ = 0;
  points_.clear();
  HiResTimer lineTimer, waveTimer, buildTimer;
  int64_t lineMs = 0, waveMs = 0, buildMs = 0;
  char text[256];

  if (object) {
    Vec3 min, max;
    if (host_->GetHierarchyBounds(object, &min, &max)) {
      const float cx = 0.5f * (min.x + max.x), cy = 0.5f * (min.y + max.y);
      const float half = 0.5f * (max.z - min.z);
      SetTestBodyBox(Vec3{min.x - cx, min.y - cy, half}, Vec3{max.x - cx, max.y - cy, max.z - min.z + half});
    }
  }
  PPoint a, b;
  if (!LocatePoint(from, &a.x, &a.y, &a.layer, check) || !LocatePoint(to, &b.x, &b.y, &b.layer, check)) return;

  lineTimer.Start();
  const std::vector<PPoint> line = LineTest(a, b);
  lineMs = lineTimer.ElapsedMs();
  if (!line.empty()) {
    for (size_t i = 0; i < line.size(); ++i) {
      Vec3 p = PathPoint(line[i]);
      if (i + 1 == line.size()) {
        p.x = to.x;
        p.y = to.y;
      }
      AppendPoint(p);
    }
    std::snprintf(text, sizeof text, "Last pathfind success: testline - %d ms, wave - %d ms, build %d ms, wavelen %d",
                  static_cast<int>(lineMs), 0, 0, waveLength_);
    status_ = text;
    host_->SetStatusText(status_);
    return;
  }

  waveTimer.Start();
  waveResult_ = Wave(a, b);
  waveMs = waveTimer.ElapsedMs();
  auto fail = [&] {
    points_.clear();
    std::snprintf(text, sizeof text, "Last pathfind failed: testline - %d ms, wave - %d ms, build %d ms, wavelen %d",
                  static_cast<int>(lineMs), static_cast<int>(waveMs), 0, waveLength_);
    status_ = text;
    host_->SetStatusText(status_);
  };
  if (waveResult_.empty()) return fail();

  buildTimer.Start();
  if (waveResult_.size() > 2) {
    std::vector<PPoint> smooth;
    SmoothPath(1, static_cast<int32_t>(waveResult_.size()) - 2, waveResult_, &smooth);
    if (smooth.empty()) return fail();
    for (const PPoint& c : smooth) AppendPoint(PathPoint(c));
  }
  points_.push_back(to);
  buildMs = buildTimer.ElapsedMs();
  std::snprintf(text, sizeof text, "Last pathfind success: testline - %d ms, wave - %d ms, build %d ms, wavelen %d",
                static_cast<int>(lineMs), static_cast<int>(waveMs), static_cast<int>(buildMs), waveLength_);
  status_ = text;
  host_->SetStatusText(status_);
}

bool PathGrid::NearestReachable(const Vec3& from, const Vec3& target, const Vec3& direction, float angleRange,
                                float maxDistance, Vec3* out, bool nearFirst) {
  PPoint a, t;
  if (!LocatePoint(from, &a.x, &a.y, &a.layer, occupantCheck) ||
      !LocatePoint(target, &t.x, &t.y, &t.layer, occupantCheck))
    return false;
  if (!a.SameCell(lastStart_)) Wave(a, t);
  points_.clear();
  waveResult_.clear();
  for (int r = 0; r < 10; ++r) {
    float d = r * maxDistance * 0.1f;
    if (!nearFirst) d = maxDistance - d;
    for (int k = -5; k < 5; ++k) {
      const float ang = k * angleRange * 3.14159265f / 1800.0f;
      const float c = std::cos(ang), s = std::sin(ang);
      const Vec3 cand{target.x + d * direction.x * c + d * direction.y * s,
                      target.y + d * direction.y * c - d * direction.x * s, target.z};
      PPoint p;
      if (!LocatePoint(cand, &p.x, &p.y, &p.layer, occupantCheck)) continue;
      if (Cost(p.x, p.y, p.layer) == kUnreached) continue;
      if (!WalkBack(p, a, &waveResult_)) return false;
      lastStart_ = a;
      lastGoal_ = p;
      const Vec3 centre = CellPoint(p.x, p.y, p.layer);
      *out = Vec3{centre.x, centre.y, target.z};
      std::reverse(waveResult_.begin(), waveResult_.end());
      return true;
    }
  }
  return false;
}

}  // namespace vodra
