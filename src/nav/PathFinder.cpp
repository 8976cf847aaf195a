// The path finder: straight-line test, wave search over the bucket queue,
// walk back, smoothing, the waypoint graph and the nearest reachable point.
//
// Sections:
//   search view    per-cell flags and walkable components, kept current
//   step and line  SearchStep, StepTest, LineTest
//   wave           RunWave, WalkBack, Wave, the costs it leaves
//   smoothing      SmoothPath
//   waypoints      BuildWaypoints, WaypointRoute
//   requests       FindPath, NearestReachable, FindNearest
//
// The search reads a compact view of the cells instead of the cell records:
// one flag byte per cell on an array with a one-cell border (so neighbours
// need no bounds checks), kept current through CellChanged, which every
// change of layers, blocked bytes, occupants or stones reports. Every step
// a search takes is the one StepTest would take; the flags only make the
// answer cheaper to read.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "core/HiResTimer.h"
#include "core/Logger.h"
#include "nav/PathGrid.h"

namespace vodra {

namespace {
constexpr uint32_t kUnreached = 0xFFFFFFFFu;
constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int32_t kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// Cell flags of the search view.
constexpr uint8_t kWalk = 1;       // a step may enter: a layer, not blocked, no stone on the centre
constexpr uint8_t kOccupied = 2;   // an occupant stands in the cell (closed when occupants count)
constexpr uint8_t kTwoLayers = 4;  // the layer entered depends on the height stepped from
constexpr uint8_t kStone = 8;      // a stone covers the centre: no step leaves the cell
constexpr uint8_t kLayer = 16;     // the cell has a layer (a step may start there)
constexpr uint8_t kListed = 0x80;  // on the list of changed cells

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }
uint32_t Manhattan2(int32_t x, int32_t y, int32_t tx, int32_t ty) {
  return 2u * static_cast<uint32_t>(std::abs(x - tx) + std::abs(y - ty));
}
// Queue records of the wave: x in the low half, y and the layer in the high.
uint64_t Pack(int32_t x, int32_t y, int32_t layer) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) |
         static_cast<uint64_t>(static_cast<uint32_t>(y) << 1 | static_cast<uint32_t>(layer)) << 32;
}
uint8_t EntryMask(bool check) { return check ? (kWalk | kOccupied) : kWalk; }
const std::vector<PPoint> kNoRoute;
const std::vector<int32_t> kNoRouteCost;
}  // namespace

// ---------------------------------------------------------------------------
// search view

void PathGrid::CellChanged(size_t index) {
  if (viewStale_ || flags_.size() != plane_ || width_ <= 0) return;  // rebuilt whole anyway
  const size_t pi = PadIndex(static_cast<int32_t>(index % width_), static_cast<int32_t>(index / width_));
  if (flags_[pi] & kListed) return;
  flags_[pi] |= kListed;
  changed_.push_back(static_cast<uint32_t>(pi));
  // Past a point one pass over the whole grid is cheaper than the list.
  if (changed_.size() > cells_.size() / 8 + 64) {
    changed_.clear();
    viewStale_ = true;
  }
}

uint8_t PathGrid::CellFlags(int32_t x, int32_t y) {
  const size_t i = Index(x, y);
  const PathCell& c = cells_[i];
  // The same point StepTest hands to the stone test.
  const bool stone =
      !stones_.empty() &&
      TestStone(Vec3{(x + 0.5f) * cellSize_ + originX_, (y + 0.5f) * cellSize_ + originY_, 0.0f}) != nullptr;
  uint8_t f = 0;
  if (stone) f |= kStone;
  if (c.layers > 0 && !blocked_[i] && !stone) f |= kWalk;
  if (c.layers > 0) f |= kLayer;
  if (c.layers >= 2) f |= kTwoLayers;
  for (const Frame* o : c.occupants)
    if (o) f |= kOccupied;
  return f;
}

void PathGrid::UpdateSearchView() {
  if (cells_.empty()) return;
  if (viewStale_ || flags_.size() != plane_) {
    flags_.assign(plane_, 0);
    twoLayerCells_ = 0;
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        const uint8_t f = CellFlags(x, y);
        flags_[PadIndex(x, y)] = f;
        twoLayerCells_ += (f & kTwoLayers) ? 1 : 0;
      }
    }
    changed_.clear();
    viewStale_ = false;
    relabel_ = true;
  } else {
    for (uint32_t pi : changed_) {
      const uint8_t was = flags_[pi] & ~kListed;
      const int32_t x = static_cast<int32_t>(pi % stride_) - 1, y = static_cast<int32_t>(pi / stride_) - 1;
      const uint8_t now = CellFlags(x, y);
      flags_[pi] = now;
      twoLayerCells_ += ((now & kTwoLayers) ? 1 : 0) - ((was & kTwoLayers) ? 1 : 0);
      if (relabel_) continue;
      if (!(was & kWalk) && (now & kWalk)) JoinComponents(pi);
      if ((was & kWalk) && !(now & kWalk)) ++closedSinceLabel_;
    }
    changed_.clear();
  }
  if (relabel_) LabelComponents();
}

void PathGrid::LabelComponents() {
  label_.assign(plane_, 0);
  parent_.assign(1, 0);  // label 0: none
  closedSinceLabel_ = 0;
  relabel_ = false;
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);
  const ptrdiff_t off[8] = {1, -1, s, -s, s + 1, -s + 1, s - 1, -s - 1};
  std::vector<uint32_t> stack;
  for (size_t pi = 0; pi < plane_; ++pi) {
    if (!(flags_[pi] & kWalk) || label_[pi]) continue;
    const uint32_t label = static_cast<uint32_t>(parent_.size());
    parent_.push_back(label);
    label_[pi] = label;
    stack.push_back(static_cast<uint32_t>(pi));
    while (!stack.empty()) {
      const size_t c = stack.back();
      stack.pop_back();
      for (ptrdiff_t o : off) {
        const size_t n = c + o;
        if (!(flags_[n] & kWalk) || label_[n]) continue;
        label_[n] = label;
        stack.push_back(static_cast<uint32_t>(n));
      }
    }
  }
}

uint32_t PathGrid::Root(uint32_t label) {
  while (parent_[label] != label) {
    parent_[label] = parent_[parent_[label]];
    label = parent_[label];
  }
  return label;
}

void PathGrid::JoinComponents(size_t pi) {
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);
  const ptrdiff_t off[8] = {1, -1, s, -s, s + 1, -s + 1, s - 1, -s - 1};
  uint32_t root = 0;
  for (ptrdiff_t o : off) {
    const size_t n = pi + o;
    if (!(flags_[n] & kWalk) || !label_[n]) continue;
    const uint32_t r = Root(label_[n]);
    if (!root) {
      root = r;
    } else if (r != root) {
      parent_[r] = root;
    }
  }
  if (!root) {
    root = static_cast<uint32_t>(parent_.size());
    parent_.push_back(root);
  }
  label_[pi] = root;
}

// False only when no sequence of steps leads from start to goal: the goal
// takes no step, or lies in none of the components the start can step into.
bool PathGrid::MayReach(const PPoint& start, const PPoint& goal) {
  const size_t sp = PadIndex(start.x, start.y), gp = PadIndex(goal.x, goal.y);
  if (!(flags_[gp] & kWalk) || (flags_[sp] & kStone)) return false;
  const uint32_t rg = Root(label_[gp]);
  if (flags_[sp] & kWalk) return Root(label_[sp]) == rg;
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);
  const ptrdiff_t off[8] = {1, -1, s, -s, s + 1, -s + 1, s - 1, -s - 1};
  for (ptrdiff_t o : off) {
    const size_t n = sp + o;
    if ((flags_[n] & kWalk) && Root(label_[n]) == rg) return true;
  }
  return false;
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

// StepTest read from the search view (which must be current).
bool PathGrid::SearchStep(int32_t x, int32_t y, int32_t layer, int32_t nx, int32_t ny, int32_t* outLayer) const {
  if (!InGrid(x, y) || !InGrid(nx, ny) || layer < 0 || layer > 1) return false;
  const uint8_t to = flags_[PadIndex(nx, ny)];
  if ((flags_[PadIndex(x, y)] & kStone) || (to & EntryMask(occupantCheck)) != kWalk) return false;
  *outLayer = (to & kTwoLayers) ? LayerAt(cells_[Index(nx, ny)], cells_[Index(x, y)].height[layer]) : 0;
  return true;
}

bool PathGrid::LineFree(const PPoint& a, const PPoint& b) {
  SyncSearchView();
  const int32_t dx = b.x - a.x, dy = b.y - a.y;
  const int32_t sx = Sign(dx), sy = Sign(dy);
  int32_t nextX = sx > 0 ? a.x + 1 : a.x;
  int32_t nextY = sy > 0 ? a.y + 1 : a.y;
  PPoint cur = a;
  // Reaching b takes exactly |dx| + |dy| steps; a walk that has not arrived
  // by then (wrong layer at b) never will.
  const int32_t maxSteps = std::abs(dx) + std::abs(dy);
  for (int32_t steps = 0; !cur.SameCell(b); ++steps) {
    if (steps >= maxSteps) return false;
    const float tx = dx != 0 ? (nextX - a.x - 0.5f) / dx : 2.0f;
    const float ty = dy != 0 ? (nextY - a.y - 0.5f) / dy : 2.0f;
    int32_t layer = 0;
    if (ty < tx) {
      if (!SearchStep(cur.x, cur.y, cur.layer, cur.x, cur.y + sy, &layer)) return false;
      cur.y += sy;
      nextY += sy;
    } else {
      if (!SearchStep(cur.x, cur.y, cur.layer, cur.x + sx, cur.y, &layer)) return false;
      cur.x += sx;
      nextX += sx;
    }
    cur.layer = layer;
  }
  return true;
}

std::vector<PPoint> PathGrid::LineTest(const PPoint& a, const PPoint& b) {
  if (!LineFree(a, b)) return {};
  return {a, b};
}

// ---------------------------------------------------------------------------
// wave search

void PathGrid::ResetCosts(WaveWork& work) const {
  // Only the entries the last search set need clearing; fall back to a full
  // clear when that list would be as long as the array.
  if (work.cost.size() != 2 * plane_) {
    work.cost.assign(2 * plane_, kUnreached);
    work.expanded.assign(2 * plane_, 0);
  } else if (work.touched.size() * 4 > work.cost.size()) {
    std::fill(work.cost.begin(), work.cost.end(), kUnreached);
    std::fill(work.expanded.begin(), work.expanded.end(), 0);
  } else {
    for (uint32_t i : work.touched) {
      work.cost[i] = kUnreached;
      work.expanded[i] = 0;
    }
  }
  work.touched.clear();
}

bool PathGrid::RunWave(WaveWork& work, const PPoint& start, const PPoint& goal, const std::vector<PPoint>& route,
                       const std::vector<int32_t>& routeCost, bool check) const {
  ResetCosts(work);
  int32_t tx = goal.x, ty = goal.y;
  uint32_t base = 0;
  size_t routeIndex = 0;  // the next route entry; 0 when not steering
  if (!route.empty()) {
    tx = route[0].x;
    ty = route[0].y;
    base = static_cast<uint32_t>(routeCost[0]);
    routeIndex = 1;
  }
  BucketQueue<uint64_t>& queue = work.queue;
  queue.Clear();
  const uint8_t mask = EntryMask(check);
  const uint8_t* const flags = flags_.data();
  uint32_t* const cost0 = work.cost.data();
  uint32_t* const cost1 = cost0 + plane_;
  std::vector<uint32_t>& touched = work.touched;
  uint8_t* const expanded = work.expanded.data();
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);

  // Without two-layer cells a search that starts on layer 0 stays there.
  const bool flat = twoLayerCells_ == 0 && start.layer == 0;
  const size_t first = CostIndex(start.x, start.y, start.layer);
  cost0[first] = 0;
  touched.push_back(static_cast<uint32_t>(first));
  if (!queue.Push(base + Manhattan2(start.x, start.y, tx, ty), Pack(start.x, start.y, start.layer))) return false;
  const uint64_t goalRecord = Pack(goal.x, goal.y, goal.layer);
  while (!queue.Empty()) {
    const uint64_t record = queue.Head();
    queue.PopMin();
    if (record == goalRecord) break;
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(record));
    const uint32_t yl = static_cast<uint32_t>(record >> 32);
    const int32_t y = static_cast<int32_t>(yl >> 1), layer = static_cast<int32_t>(yl & 1);
    const size_t pi = PadIndex(x, y);
    // A record may be stale: the cell expands with its current cost.
    uint32_t* const here = layer ? cost1 : cost0;
    const uint32_t g = here[pi] + 2;
    if (routeIndex > 0) {
      const int64_t ddx = x - tx, ddy = y - ty;
      if (ddx * ddx + ddy * ddy < 100) {
        if (routeIndex < route.size()) {
          tx = route[routeIndex].x;
          ty = route[routeIndex].y;
          base = static_cast<uint32_t>(routeCost[routeIndex]);
          ++routeIndex;
        } else {
          tx = goal.x;
          ty = goal.y;
          base = 0;
          routeIndex = 0;
        }
      }
    }
    // A cell expanded again with the cost it was expanded with (a record
    // left behind when its cost fell) would change nothing.
    uint8_t& done = expanded[(layer ? plane_ : 0) + pi];
    if (done) continue;
    done = 1;
    if (flags[pi] & kStone) continue;  // no step leaves a stone
    const int32_t hx = x - tx, hy = y - ty;
    if (flat) {
      // One layer everywhere: a neighbour is taken when its cost is above
      // the new one and a step may enter it. The eight answers are worked
      // out without branches, then the taken ones are visited in order.
      const uint8_t* const fp = flags + pi;
      const uint32_t* const cp = cost0 + pi;
      auto take = [&](ptrdiff_t o, uint32_t newCost) {
        return static_cast<unsigned>(newCost < cp[o]) & static_cast<unsigned>((fp[o] & mask) == kWalk);
      };
      unsigned taken = take(1, g) | take(-1, g) << 1 | take(s, g) << 2 | take(-s, g) << 3 | take(s + 1, g + 1) << 4 |
                       take(-s + 1, g + 1) << 5 | take(s - 1, g + 1) << 6 | take(-s - 1, g + 1) << 7;
      while (taken) {
        const int k = std::countr_zero(taken);
        taken &= taken - 1;
        const size_t ni = pi + kDy[k] * s + kDx[k];
        const uint32_t newCost = k < 4 ? g : g + 1;
        if (cost0[ni] == kUnreached) touched.push_back(static_cast<uint32_t>(ni));
        cost0[ni] = newCost;
        expanded[ni] = 0;
        const uint32_t h = 2u * static_cast<uint32_t>(std::abs(hx + kDx[k]) + std::abs(hy + kDy[k]));
        if (!queue.Push(base + h + newCost, Pack(x + kDx[k], y + kDy[k], 0))) return false;
      }
      continue;
    }
    // The eight neighbours, unrolled: each one's offsets are constants.
    bool full = false;
    auto visit = [&]<int K>() {
      constexpr int32_t dx = kDx[K], dy = kDy[K];
      const size_t ni = pi + (dy * s + dx);
      const uint32_t newCost = K < 4 ? g : g + 1;
      if (here[ni] < newCost) return;
      const uint8_t f = flags[ni];
      if ((f & mask) != kWalk) return;
      uint32_t* there = cost0;
      int32_t out = 0;
      if (f & kTwoLayers) [[unlikely]] {
        out = LayerAt(cells_[Index(x + dx, y + dy)], cells_[Index(x, y)].height[layer]);
        if (out) there = cost1;
      }
      const uint32_t old = there[ni];
      if (newCost >= old) return;
      if (old == kUnreached) touched.push_back(static_cast<uint32_t>(there - cost0 + ni));
      there[ni] = newCost;
      expanded[there - cost0 + ni] = 0;
      const uint32_t h = 2u * static_cast<uint32_t>(std::abs(hx + dx) + std::abs(hy + dy));
      if (!queue.Push(base + h + newCost, Pack(x + dx, y + dy, out))) full = true;
    };
    [&]<int... K>(std::integer_sequence<int, K...>) {
      (visit.template operator()<K>(), ...);
    }(std::make_integer_sequence<int, 8>{});
    if (full) return false;
  }
  return true;
}

bool PathGrid::WalkBack(WaveWork& work, const PPoint& from, const PPoint& start, std::vector<PPoint>* out,
                        bool check) const {
  const uint32_t* const cost = work.cost.data();
  const uint8_t mask = EntryMask(check);
  PPoint cur = from;
  while (!cur.SameCell(start)) {
    const size_t ci = PadIndex(cur.x, cur.y);
    const uint32_t curCost = cost[CostIndex(cur.x, cur.y, cur.layer)];
    const uint8_t to = flags_[ci];
    uint32_t best = kUnreached;
    PPoint bestCell;
    // Every step ends in the current cell: it must take one.
    if ((to & mask) == kWalk) {
      const PathCell& here = cells_[Index(cur.x, cur.y)];
      for (int i = 0; i < 8; ++i) {
        const int32_t nx = cur.x + kDx[i], ny = cur.y + kDy[i];
        const uint8_t from = flags_[PadIndex(nx, ny)];  // the border has no layer
        if (!(from & kLayer) || (from & kStone)) continue;
        const int32_t layers = (from & kTwoLayers) ? 2 : 1;
        for (int32_t l = 0; l < layers; ++l) {
          const uint32_t c = cost[CostIndex(nx, ny, l)];
          // Strictly below the current cell as well, so stale costs can never
          // lead the walk round in a circle.
          if (c >= best || c >= curCost) continue;
          if (to & kTwoLayers) {
            if (LayerAt(here, cells_[Index(nx, ny)].height[l]) != cur.layer) continue;
          } else if (cur.layer != 0) {
            continue;
          }
          best = c;
          bestCell = PPoint{nx, ny, l, 0};
        }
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

void PathGrid::MaterializeCosts() {
  if (!costsPending_) return;
  costsPending_ = false;
  SyncSearchView();
  if (!RunWave(work_, pendingStart_, pendingGoal_, pendingRoute_, pendingRouteCost_, pendingCheck_))
    VODRA_LOG_ERROR("PathGrid: search from (%d, %d) ran out of queue space", pendingStart_.x, pendingStart_.y);
}

uint32_t PathGrid::Cost(int32_t x, int32_t y, int32_t layer) {
  if (!InGrid(x, y) || layer < 0 || layer > 1) return kUnreached;
  MaterializeCosts();
  return work_.cost[CostIndex(x, y, layer)];
}

std::vector<PPoint> PathGrid::Wave(const PPoint& start, const PPoint& goal) {
  std::vector<PPoint> result;
  if (cells_.empty()) return result;
  SyncSearchView();
  costsPending_ = false;
  bool routed = false;
  if (useWaypoints_) {
    WaypointRoute(start, goal);
    routed = !route_.empty();
  }
  const std::vector<PPoint>& route = routed ? route_ : kNoRoute;
  const std::vector<int32_t>& routeCost = routed ? routeCost_ : kNoRouteCost;
  lastStart_ = start;
  lastGoal_ = goal;
  if (!InGrid(start.x, start.y) || !InGrid(goal.x, goal.y) || start.layer < 0 || start.layer > 1 || goal.layer < 0 ||
      goal.layer > 1) {
    ResetCosts(work_);
    return result;
  }
  if (!start.SameCell(goal) && !MayReach(start, goal)) {
    // The search would flood the start's component and find nothing; the
    // costs it leaves are worked out only when someone reads them.
    ResetCosts(work_);
    costsPending_ = true;
    pendingStart_ = start;
    pendingGoal_ = goal;
    pendingRoute_ = route;
    pendingRouteCost_ = routeCost;
    pendingCheck_ = occupantCheck;
    return result;
  }
  if (!RunWave(work_, start, goal, route, routeCost, occupantCheck)) {
    VODRA_LOG_ERROR("PathGrid: search from (%d, %d) to (%d, %d) ran out of queue space", start.x, start.y, goal.x,
                    goal.y);
  } else if (work_.cost[CostIndex(goal.x, goal.y, goal.layer)] != kUnreached) {
    WalkBack(work_, goal, start, &result, occupantCheck);
  } else if (closedSinceLabel_ > 0) {
    relabel_ = true;  // cells closed since the labels were made: make them again
  }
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
  if (LineFree(cells[first], cells[last])) {
    out->push_back(cells[first]);
    out->push_back(cells[last]);
    return;
  }
  const int32_t mid = (first + last) / 2;
  SmoothPath(first, mid, cells, out);
  SmoothPath(mid + 1, last, cells, out);
}

// ---------------------------------------------------------------------------
// waypoint graph

// The waypoint searches on a grid of one layer. Each cell's cost entry
// holds twice its cost, plus one once the cell has been expanded with it;
// a cell no step may enter holds 0, so that no cost is ever below it, and
// one not yet reached kUnreached. Taking a neighbour is then one compare:
// the new cost is below the old exactly when 2 x new + 1 is below the entry.
struct PathGrid::EdgeWork {
  const std::vector<uint32_t>* blank = nullptr;  // the entries of a search that has not begun
  std::vector<uint32_t> cost;
  std::vector<uint32_t> touched;
  RingBucketQueue<uint64_t> queue;
  size_t start = 0;  // the start's entry (which holds 0 whether or not a step may enter it)
};

namespace {
uint32_t EdgeEntryCost(const std::vector<uint32_t>& cost, const uint8_t* flags, size_t i, size_t start) {
  const uint32_t e = cost[i];
  if (e == kUnreached || (!(flags[i] & kWalk) && i != start)) return kUnreached;
  return e >> 1;
}
}  // namespace

bool PathGrid::EdgeWave(EdgeWork& work, const PPoint& start, const PPoint& goal) const {
  std::vector<uint32_t>& cost = work.cost;
  // The entries the last search reached are set back one by one, or the
  // whole array at once when it reached more than an eighth of them (the
  // list then stops growing).
  const size_t listed = plane_ / 8 + 1;
  if (cost.size() != plane_ || work.touched.size() >= listed) {
    cost = *work.blank;
  } else {
    for (uint32_t i : work.touched) cost[i] = (*work.blank)[i];
  }
  work.touched.clear();
  RingBucketQueue<uint64_t>& queue = work.queue;
  queue.Clear();
  const int32_t tx = goal.x, ty = goal.y;
  uint32_t* const c = cost.data();
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);
  const size_t first = PadIndex(start.x, start.y);
  work.start = first;
  c[first] = 0;
  work.touched.push_back(static_cast<uint32_t>(first));
  if (flags_[first] & kStone) return true;  // no step leaves a stone
  auto pack = [](int32_t x, int32_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) | static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32;
  };
  if (!queue.Push(Manhattan2(start.x, start.y, tx, ty), pack(start.x, start.y))) return false;
  const uint64_t goalRecord = pack(goal.x, goal.y);
  while (!queue.Empty()) {
    const uint64_t record = queue.Head();
    queue.PopMin();
    if (record == goalRecord) break;
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(record));
    const int32_t y = static_cast<int32_t>(record >> 32);
    const size_t pi = PadIndex(x, y);
    if (!queue.Empty()) {
      // The next record's cells are fetched while this one is expanded.
      const uint64_t next = queue.Head();
      const uint32_t* const np = c + PadIndex(static_cast<int32_t>(static_cast<uint32_t>(next)),
                                              static_cast<int32_t>(next >> 32));
      __builtin_prefetch(np - s);
      __builtin_prefetch(np);
      __builtin_prefetch(np + s);
    }
    // A record left behind when its cell's cost fell: the cell has been
    // expanded with the lower cost already.
    if (c[pi] & 1) continue;
    const uint32_t g = (c[pi] >> 1) + 2;
    c[pi] |= 1;
    const int32_t hx = x - tx, hy = y - ty;
    // The eight neighbours in order, each one's offsets constants.
    bool full = false;
    auto visit = [&]<int K>() {
      constexpr int32_t dx = kDx[K], dy = kDy[K];
      const size_t ni = pi + (dy * s + dx);
      const uint32_t newCost = K < 4 ? g : g + 1;
      const uint32_t old = c[ni];
      if (!(2 * newCost + 1 < old)) return;
      if (old == kUnreached && work.touched.size() < listed) work.touched.push_back(static_cast<uint32_t>(ni));
      c[ni] = 2 * newCost;
      const uint32_t h = 2u * static_cast<uint32_t>(std::abs(hx + dx) + std::abs(hy + dy));
      full |= !queue.Push(h + newCost, pack(x + dx, y + dy));
    };
    [&]<int... K>(std::integer_sequence<int, K...>) {
      (visit.template operator()<K>(), ...);
    }(std::make_integer_sequence<int, 8>{});
    if (full) return false;
  }
  return true;
}

int32_t PathGrid::EdgeWalk(const EdgeWork& work, const PPoint& from, const PPoint& start) const {
  const uint8_t* const flags = flags_.data();
  const ptrdiff_t s = static_cast<ptrdiff_t>(stride_);
  const ptrdiff_t off[8] = {1, -1, s, -s, s + 1, -s + 1, s - 1, -s - 1};
  const size_t goal = PadIndex(start.x, start.y);
  size_t cur = PadIndex(from.x, from.y);
  uint32_t curCost = EdgeEntryCost(work.cost, flags, cur, work.start);
  if (curCost == kUnreached || cur == goal) return -1;
  int32_t total = 0;
  while (cur != goal) {
    // Every step ends in the current cell: it must take one.
    if (!(flags[cur] & kWalk)) return -1;
    uint32_t best = kUnreached;
    int bestK = -1;
    for (int k = 0; k < 8; ++k) {
      const size_t n = cur + off[k];
      if (!(flags[n] & kLayer) || (flags[n] & kStone)) continue;
      const uint32_t c = EdgeEntryCost(work.cost, flags, n, work.start);
      if (c >= best || c >= curCost) continue;
      best = c;
      bestK = k;
    }
    if (bestK < 0) return -1;
    total += bestK < 4 ? 2 : 3;
    cur += off[bestK];
    curCost = best;
  }
  return total;
}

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
  SyncSearchView();
  const bool savedCheck = occupantCheck;
  occupantCheck = false;
  const float r = width_ * cellSize_ * 0.05f;
  for (int32_t j = 0; j < 20; ++j) {
    for (int32_t i = 0; i < 20; ++i) {
      const Vec3 p{(width_ * i / 20 + 0.5f) * cellSize_ + originX_, (height_ * j / 20 + 0.5f) * cellSize_ + originY_,
                   0.0f};
      int32_t x, y, layer;
      if (!LocatePoint(p, &x, &y, &layer, false)) continue;
      // On a grid narrower than the 20 x 20 samples several fall into one
      // cell: one waypoint per cell, or every pair of them costs a search.
      bool taken = false;
      for (const PPoint& w : waypoints_) taken = taken || (w.x == x && w.y == y && w.layer == layer);
      if (taken) continue;
      waypoints_.push_back(PPoint{x, y, layer, 0});
      waypointPoints_.push_back(p);
    }
  }
  const size_t n = waypoints_.size();
  edges_.assign(n * n, -1);
  // The pairs near enough to be joined. A goal in none of the components
  // the start can step into has no path: no search is needed to know.
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      const float dx = waypointPoints_[a].x - waypointPoints_[b].x;
      const float dy = waypointPoints_[a].y - waypointPoints_[b].y;
      if (std::sqrt(dx * dx + dy * dy) > 2.0f * r) continue;
      const PPoint& wa = waypoints_[a];
      const PPoint& wb = waypoints_[b];
      if (!wa.SameCell(wb) && !MayReach(wa, wb)) continue;
      pairs.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
    }
  }
  // Each pair's search is independent of the others and only reads the
  // grid: large grids share them out over a few threads, each with its own
  // working arrays. The edges come out the same in any order.
  std::atomic<bool> overflowed{false};  // logged afterwards: the log is the main thread's
  // On a grid of one layer the searches run on cost arrays of their own
  // (EdgeWave), which need the entries of an untouched search.
  const bool oneLayer = twoLayerCells_ == 0;
  std::vector<uint32_t> blank;
  if (oneLayer) {
    blank.resize(plane_);
    for (size_t i = 0; i < plane_; ++i) blank[i] = (flags_[i] & kWalk) ? kUnreached : 0;
  }
  struct Work {
    WaveWork* wave;
    EdgeWork edge;
  };
  auto join = [&](Work& work, size_t k) {
    const PPoint& wa = waypoints_[pairs[k].first];
    const PPoint& wb = waypoints_[pairs[k].second];
    int32_t cost = 0;
    if (oneLayer) {
      if (!EdgeWave(work.edge, wa, wb)) {
        overflowed = true;
        return;
      }
      cost = EdgeWalk(work.edge, wb, wa);
      if (cost < 0) return;
    } else {
      WaveWork& wave = *work.wave;
      std::vector<PPoint> path;
      if (!RunWave(wave, wa, wb, kNoRoute, kNoRouteCost, false)) {
        overflowed = true;
        return;
      }
      if (wave.cost[CostIndex(wb.x, wb.y, wb.layer)] == kUnreached || !WalkBack(wave, wb, wa, &path, false)) return;
      if (path.empty()) return;  // the same cell: an empty result, no edge
      // The walk runs from the goal's neighbour to the start; the goal closes it.
      PPoint prev = wb;
      for (const PPoint& c : path) {
        cost += (c.x == prev.x || c.y == prev.y) ? 2 : 3;
        prev = c;
      }
    }
    edges_[pairs[k].first * n + pairs[k].second] = edges_[pairs[k].second * n + pairs[k].first] = cost;
  };
  // Most grids are done in a few milliseconds on this thread. When the
  // searches take longer (mazes, long walls on large grids), helpers join in.
  size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, pairs.size() / 16 + 1});
  if (cells_.size() < (size_t(1) << 16)) threads = 1;
  std::atomic<size_t> next{0};
  auto worker = [&](Work* work) {
    for (size_t k = next++; k < pairs.size(); k = next++) join(*work, k);
  };
  std::vector<std::unique_ptr<WaveWork>> waves;
  std::vector<std::unique_ptr<Work>> works;
  std::vector<std::thread> pool;
  Work own{&work_, {}};
  own.edge.blank = &blank;
  HiResTimer timer;
  timer.Start();
  for (size_t k = next++; k < pairs.size(); k = next++) {
    join(own, k);
    if (threads <= 1 || !pool.empty() || timer.ElapsedMs() < 10) continue;
    for (size_t t = 1; t < threads; ++t) {
      try {
        waves.push_back(std::make_unique<WaveWork>());
        works.push_back(std::make_unique<Work>(Work{waves.back().get(), {}}));
        works.back()->edge.blank = &blank;
        pool.emplace_back(worker, works.back().get());
      } catch (const std::exception&) {
        break;  // fewer helpers (or none): the pairs are shared among those there are
      }
    }
    threads = 1;
  }
  for (std::thread& th : pool) th.join();
  if (overflowed) VODRA_LOG_ERROR("PathGrid: a waypoint search ran out of queue space; its edge is left out");
  // Edges by waypoint, in index order, for the route search.
  adjacency_.assign(n, {});
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b)
      if (edges_[a * n + b] != -1) adjacency_[a].push_back({static_cast<int32_t>(b), edges_[a * n + b]});
  wpPred_.assign(n, 0xFFFFFFFFu);
  wpCost_.assign(n, 0xFFFFFFFFu);
  // The searches above leave costs that belong to no request.
  ResetCosts(work_);
  costsPending_ = false;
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
  MaterializeCosts();
  SyncSearchView();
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
      if (!WalkBack(work_, p, a, &waveResult_, occupantCheck)) return false;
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

bool PathGrid::FindNearest(const Vec3& start, const Vec3& target, const Vec3& direction, float angleRange,
                           float maxDistance, Vec3* out, bool nearFirst) {
  Vec3 dir = direction;
  Vec3Normalize(&dir);
  if (!HasCells() || !(cellSize_ > 0.0f)) return false;
  if (!(maxDistance >= 0.0f) || !std::isfinite(maxDistance) || !std::isfinite(angleRange) || !Vec3IsFinite(dir) ||
      !Vec3IsFinite(start) || !Vec3IsFinite(target))
    return false;
  const double rings = std::floor(static_cast<double>(maxDistance) / cellSize_);
  const int32_t n = static_cast<int32_t>(std::min(rings, static_cast<double>(kMaxNearestRings - 1))) + 1;
  const float step = maxDistance / static_cast<float>(n);
  constexpr float kDegrees = 0.017444444f;  // the command's own degree factor
  for (int32_t i = 0; i <= n; ++i) {
    const float distance = nearFirst ? static_cast<float>(i) * step : maxDistance - static_cast<float>(i) * step;
    for (int32_t j = 0; j < 20; ++j) {
      const float angle = (static_cast<float>(j) * angleRange * 0.05f - angleRange * 0.5f) * kDegrees;
      const float c = std::cos(angle), s = std::sin(angle);
      const Vec3 turned{dir.x * c - dir.y * s, dir.x * s + dir.y * c, dir.z};
      const Vec3 candidate{target.x + turned.x * distance, target.y + turned.y * distance,
                           target.z + turned.z * distance};
      *out = candidate;
      if (!LocatePoint(candidate, nullptr, nullptr, nullptr, occupantCheck)) continue;
      FindPath(start, candidate, nullptr, occupantCheck);
      if (!points_.empty()) return true;
      // Not reachable: the nearest reachable point round the candidate (the
      // target itself may lie where nothing can stand).
      return NearestReachable(start, candidate, dir, angleRange, maxDistance, out, nearFirst);
    }
  }
  return false;
}

}  // namespace vodra
