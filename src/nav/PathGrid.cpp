// PathGrid: cells, the ".map" file, occupancy, static boxes, stones and the
// grid's piece of a saved game. The search lives in PathFinder.cpp.
#include "nav/PathGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Config.h"
#include "core/Logger.h"
#include "core/Paths.h"

namespace vodra {

namespace {
// Shared by every PathGrid rather than held per grid, so loading one grid changes it for all of
// them. ComputeBlocked blocks a cell whose layer-0 height lies below this value. ReadMap sets it
// from a file, BuildFromFrame resets it, and TakeShape/PutShape carry it along with a shape.
float g_floorThreshold = -10000.0f;

// False for NaN and both infinities; the map header and the saved-grid record both use it to
// reject unusable sizes and origins.
bool Finite(float v) { return std::isfinite(v); }
}  // namespace

float PathGrid::FloorThreshold() { return g_floorThreshold; }
void PathGrid::SetFloorThreshold(float value) { g_floorThreshold = value; }

PathGrid::PathGrid() = default;
PathGrid::~PathGrid() = default;

// ---------------------------------------------------------------------------
// cells and coordinates

void PathGrid::Resize(int32_t width, int32_t height, float cellSize, float originX, float originY, float zOffset) {
  // The test body is rebuilt after every resize, so it always takes the new cell size and z
  // offset. Any box set earlier through SetTestBodyBox is replaced here.
  Allocate(width, height, cellSize, originX, originY, zOffset);
  MakeTestBody();
}

// Sizes every per-cell array to width*height entries and drops all occupancy, placement and change
// state. It keeps the test body, stones, queued areas and the shape set aside by TakeSavedGrid;
// Reset is what clears those too. With no Resize after it, the source is the default one, which
// MakeSavedGrid can only rebuild when the width is 0.
void PathGrid::Allocate(int32_t width, int32_t height, float cellSize, float originX, float originY, float zOffset) {
  width_ = width;
  height_ = height;
  cellSize_ = cellSize;
  originX_ = originX;
  originY_ = originY;
  zOffset_ = zOffset;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  cells_.assign(n, PathCell{});
  blocked_.assign(n, 0);
  marks_.assign(n, 0);
  footprint_.assign(n, nullptr);
  userBox_.assign(n, nullptr);
  held_.clear();
  placed_.clear();
  // The work arrays have a one-cell border on every side and two planes. For example, a 10 x 4
  // grid gives a stride of 12, a plane of 12*6 = 72, and 144 cost entries, all starting at the
  // largest 32-bit value.
  stride_ = static_cast<size_t>(width) + 2;
  plane_ = stride_ * (static_cast<size_t>(height) + 2);
  work_.cost.assign(plane_ * 2, 0xFFFFFFFFu);
  work_.expanded.assign(plane_ * 2, 0);
  work_.touched.clear();
  costsPending_ = false;
  flags_.clear();
  changed_.clear();
  label_.clear();
  parent_.clear();
  AllCellsChanged();
  ClearWaypoints();
  lastStart_ = lastGoal_ = PPoint{-10000, -10000, -10000, 0};
  source_ = Source();
}

// Returns the grid to the same empty state as Allocate(0, 1, ...), where width 0 times height 1
// gives zero cells. Unlike Allocate, it also drops the test body pointer, the stones, the queued
// areas and the aside shape, and it puts the stone axes back to world x and y.
void PathGrid::Reset() {
  width_ = 0;
  height_ = 1;
  cellSize_ = 1.0f;
  originX_ = originY_ = 0.0f;
  zOffset_ = 0.0f;
  cells_.clear();
  blocked_.clear();
  marks_.clear();
  footprint_.clear();
  userBox_.clear();
  held_.clear();
  placed_.clear();
  work_.cost.clear();
  work_.expanded.clear();
  work_.touched.clear();
  stride_ = 2;
  plane_ = 0;
  costsPending_ = false;
  flags_.clear();
  changed_.clear();
  label_.clear();
  parent_.clear();
  AllCellsChanged();
  ClearWaypoints();
  lastStart_ = lastGoal_ = PPoint{-10000, -10000, -10000, 0};
  waveResult_.clear();
  points_.clear();
  waveLength_ = 0;
  testBody_ = nullptr;
  testMin_ = testMax_ = Vec3{};
  queuedMin_.clear();
  queuedMax_.clear();
  stones_.clear();
  axis1_ = Vec3{1.0f, 0.0f, 0.0f};
  axis2_ = Vec3{0.0f, 1.0f, 0.0f};
  source_ = Source();
  aside_.reset();
}

// The mutable accessor marks the cell changed because the caller may edit it through the returned
// reference. Off the grid, it returns dummy_, which is reset on each call, so writes to it are
// lost.
PathCell& PathGrid::Cell(int32_t x, int32_t y) {
  if (!InGrid(x, y)) {
    dummy_ = PathCell{};
    return dummy_;
  }
  CellChanged(Index(x, y));
  return cells_[Index(x, y)];
}

// Unlike the mutable overload, this one marks nothing changed. Off the grid, it returns one shared
// default cell.
const PathCell& PathGrid::Cell(int32_t x, int32_t y) const {
  static const PathCell empty;
  return InGrid(x, y) ? cells_[Index(x, y)] : empty;
}

// Half a cell is subtracted before dividing, so cell i covers world x from origin+(i+0.5)*size up
// to origin+(i+1.5)*size. With origin 0 and size 10: x=14 gives (14-5)/10 = 0.9, which is cell 0;
// x=4 gives -0.1, which returns -1. NaN also fails the >= 0 test and returns -1.
int32_t PathGrid::WorldToCellX(float x) const {
  const float f = std::floor((x - originX_ - 0.5f * cellSize_) / cellSize_);
  if (!(f >= 0.0f) || f >= static_cast<float>(width_)) return -1;
  return static_cast<int32_t>(f);
}

int32_t PathGrid::WorldToCellY(float y) const {
  const float f = std::floor((y - originY_ - 0.5f * cellSize_) / cellSize_);
  if (!(f >= 0.0f) || f >= static_cast<float>(height_)) return -1;
  return static_cast<int32_t>(f);
}

// Goes through the const Cell so that reading a point never marks the cell changed. The z value is
// the layer's height plus half the z offset. A layer outside 0..1, or a cell off the grid, gives a
// height of 0.
Vec3 PathGrid::CellPoint(int32_t x, int32_t y, int32_t layer) {
  const PathCell& c = std::as_const(*this).Cell(x, y);
  const float h = (layer >= 0 && layer < 2) ? c.height[layer] : 0.0f;
  return Vec3{(x + 0.5f) * cellSize_ + originX_, (y + 0.5f) * cellSize_ + originY_, 0.5f * zOffset_ + h};
}

// All three out values are written even when the call fails: the layer is -1 and x or y may be -1.
// With check set, a cell that is blocked or has any occupant also fails.
bool PathGrid::LocatePoint(const Vec3& point, int32_t* outX, int32_t* outY, int32_t* outLayer, bool check) {
  const int32_t x = WorldToCellX(point.x);
  const int32_t y = WorldToCellY(point.y);
  if (outLayer) *outLayer = -1;
  if (outX) *outX = x;
  if (outY) *outY = y;
  if (x < 0 || y < 0) return false;
  return LocateInCell(x, y, point.z, outLayer, check);
}

// Worked example with heights {0, 300} and zOffset 170. At z=250, the body is at 165, so below is
// 165 and above is 135, which picks layer 1. At z=200, the body is at 115, so below is 115 and
// above is 185, which picks layer 0. At z=400, nothing is above, so it picks layer 1. A tie picks
// the lower layer.
int32_t PathGrid::LayerAt(const PathCell& c, float z) const {
  // The first layer above z, or the one below it when that is as near to
  // the body (z less half the body height); the top layer when none is above.
  const int32_t n = std::clamp(c.layers, 0, 2);
  int32_t layer = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    if (z < c.height[i]) {
      layer = i;
      if (i > 0) {
        const float body = z - 0.5f * zOffset_;
        const float below = std::fabs(body - c.height[i - 1]);
        const float above = std::fabs(body - c.height[i]);
        if (!(above < below)) layer = i - 1;
      }
      break;
    }
  }
  return layer;
}

// x and y must already be in the grid, since the cell is indexed without a bounds test. The layer
// is written before the occupancy test, so a caller still gets it when an occupant makes the call
// return false.
bool PathGrid::LocateInCell(int32_t x, int32_t y, float z, int32_t* outLayer, bool check) {
  const PathCell& c = cells_[Index(x, y)];
  const int32_t n = std::clamp(c.layers, 0, 2);
  if (n == 0) return false;
  if (check && blocked_[Index(x, y)]) return false;
  if (outLayer) *outLayer = n == 1 ? 0 : LayerAt(c, z);
  if (!check) return true;
  for (Frame* o : c.occupants)
    if (o) return false;
  return true;
}

// Blends bilinearly over this cell and its +x, +y and diagonal neighbours on the layer LocatePoint
// picked. It returns p.z unchanged in three cases: the point is off the grid or its cell has no
// ground, a neighbour has no layers, or any neighbour's height differs from this cell's by more
// than maxDifference.
float PathGrid::HeightAt(const Vec3& p, float maxDifference) {
  int32_t x, y, layer;
  if (!LocatePoint(p, &x, &y, &layer, false)) return p.z;
  const PathGrid& grid = *this;
  const PathCell& c00 = grid.Cell(x, y);
  const PathCell& c10 = grid.Cell(x + 1, y);
  const PathCell& c01 = grid.Cell(x, y + 1);
  const PathCell& c11 = grid.Cell(x + 1, y + 1);
  if (c10.layers <= 0 || c01.layers <= 0 || c11.layers <= 0) return p.z;
  const float h00 = c00.height[layer], h10 = c10.height[layer], h01 = c01.height[layer], h11 = c11.height[layer];
  if (std::fabs(h00 - h10) > maxDifference || std::fabs(h00 - h01) > maxDifference ||
      std::fabs(h00 - h11) > maxDifference)
    return p.z;
  const Vec3 centre = CellPoint(x, y, layer);
  // CellPoint returns the lower edge of WorldToCellX's extent for the cell, so tx and ty run from
  // 0 up to just under 1. For example, with size 10, a point 3 units past it gives tx = 0.3.
  const float tx = (p.x - centre.x) / cellSize_;
  const float ty = (p.y - centre.y) / cellSize_;
  const float a = h00 + (h01 - h00) * ty;
  const float b = h10 + (h11 - h10) * ty;
  return a + (b - a) * tx;
}

// Only layer 0 moves. Layer 1, the blocked flags and the change marks are left as they are.
void PathGrid::ChangeHeight(float delta) {
  for (PathCell& c : cells_) c.height[0] += delta;
}

// A cell is blocked when its layer-0 height differs from any in-grid 4-neighbour by more than
// maxNeighbourStep, or when it lies below the floor threshold. Edge cells compare fewer
// neighbours. The layer count is not consulted, so cells with no ground are judged on whatever
// height they hold.
void PathGrid::ComputeBlocked() {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      const float h = cells_[Index(x, y)].height[0];
      float d = 0.0f;
      const int32_t nx[4] = {x + 1, x - 1, x, x};
      const int32_t ny[4] = {y, y, y + 1, y - 1};
      for (int i = 0; i < 4; ++i) {
        if (!InGrid(nx[i], ny[i])) continue;
        d = std::max(d, std::fabs(h - cells_[Index(nx[i], ny[i])].height[0]));
      }
      blocked_[Index(x, y)] = (d > maxNeighbourStep || h < g_floorThreshold) ? 1 : 0;
    }
  }
  AllCellsChanged();
}

// ---------------------------------------------------------------------------
// the ".map" file

std::string PathGrid::MapFileName(const std::string& dataDir, const std::string& levelName) {
  const std::string path = dataDir + levelName;
  const size_t sep = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return path.substr(0, dot) + ".map";
}

// The header is 24 bytes: width, height, cell size, origin x, origin y and z offset. Every check
// runs before Resize, so a rejected file leaves the current grid untouched.
bool PathGrid::ReadMap(const std::vector<uint8_t>& bytes, const std::string& name, bool buildWaypoints) {
  BinaryReader r(bytes);
  const int32_t w = r.I32();
  const int32_t h = r.I32();
  const float cs = r.F32();
  const float ox = r.F32();
  const float oy = r.F32();
  const float zo = r.F32();
  if (!r.ok()) {
    VODRA_LOG_ERROR("PathGrid: %s: too short for a header", name.c_str());
    return false;
  }
  // The product is taken in 64 bits so that two large sizes cannot overflow before they are
  // compared with kMaxMapCells.
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxMapCells) {
    VODRA_LOG_ERROR("PathGrid: %s: bad size %d x %d", name.c_str(), w, h);
    return false;
  }
  if (!Finite(cs) || cs <= 0.0f || !Finite(ox) || !Finite(oy) || !Finite(zo)) {
    VODRA_LOG_ERROR("PathGrid: %s: bad cell size or origin", name.c_str());
    return false;
  }
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // Two layouts: 32-byte records and nothing after them, or 20-byte records
  // followed by the threshold and the blocked bytes (which may be cut short).
  size_t recordSize;
  // With n at least 1, the two ranges never overlap, because 24+32n <= 28+21n only when n is 0.
  // For a 10 x 10 grid, the 32-byte form is exactly 3224 bytes, and the 20-byte form is anything
  // from 2024 to 2128 bytes.
  if (bytes.size() == 24 + 32 * n) {
    recordSize = 32;
  } else if (bytes.size() >= 24 + 20 * n && bytes.size() <= 28 + 21 * n) {
    recordSize = 20;
  } else {
    VODRA_LOG_ERROR("PathGrid: %s: %zu bytes do not fit a %d x %d grid", name.c_str(), bytes.size(), w, h);
    return false;
  }

  Resize(w, h, cs, ox, oy, zo);
  for (uint64_t i = 0; i < n; ++i) {
    PathCell& c = cells_[i];
    // The layer count is clamped to 0..2. Two heights are read, and the rest of the record is
    // skipped: 8 bytes in the 20-byte form, 20 in the 32-byte form.
    c.layers = std::clamp(r.I32(), 0, 2);
    c.height[0] = r.F32();
    c.height[1] = r.F32();
    r.Skip(recordSize - 12);
  }
  bool haveThreshold = false;
  if (recordSize == 20 && r.remaining() >= 4) {
    // WriteMap stores the threshold plus 50, so taking 50 away returns the same value. A 20-byte
    // file of exactly 24+20n bytes has no threshold, and the global value from before is kept.
    g_floorThreshold = r.F32() - 50.0f;
    haveThreshold = true;
  }
  // Blocked flags are computed first so that the file's bytes, read next, override them. Any cells
  // the file's block does not reach keep the computed flags.
  ComputeBlocked();
  if (haveThreshold) {
    // Blocked bytes in file order (x outer, y inner); a short block keeps
    // the computed bytes for the rest.
    for (int32_t x = 0; x < w; ++x)
      for (int32_t y = 0; y < h; ++y) {
        if (r.remaining() < 1) goto done;
        blocked_[Index(x, y)] = r.U8();
      }
  }
done:
  // Waypoints are built only after the cells and blocked flags are final.
  if (buildWaypoints) BuildWaypoints();
  return true;
}

// Always writes the 20-byte record form with the threshold and a full blocked block, which is
// 28+21n bytes: the largest size ReadMap accepts for that form.
std::vector<uint8_t> PathGrid::WriteMap() const {
  BinaryWriter w;
  w.WriteI32(width_);
  w.WriteI32(height_);
  w.WriteF32(cellSize_);
  w.WriteF32(originX_);
  w.WriteF32(originY_);
  w.WriteF32(zOffset_);
  for (const PathCell& c : cells_) {
    w.WriteI32(c.layers);
    w.WriteF32(c.height[0]);
    w.WriteF32(c.height[1]);
    w.WriteU32(0);
    w.WriteU32(0);
  }
  w.WriteF32(g_floorThreshold + 50.0f);
  for (int32_t x = 0; x < width_; ++x)
    for (int32_t y = 0; y < height_; ++y) w.WriteU8(blocked_[Index(x, y)]);
  return std::move(w.bytes());
}

bool PathGrid::SaveTo(const std::string& path) const {
  if (!WriteFileAtomically(ResolvePath(path), WriteMap())) {
    VODRA_LOG_ERROR("PathGrid: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// Writes to the .map path derived from the configured default level. It refuses when that name has
// no usable extension or the grid has no cells.
bool PathGrid::Save() {
  const Config& cfg = GetConfig();
  const std::string path = MapFileName(cfg.dataDir, cfg.defaultLevel);
  if (path.empty() || cells_.empty()) return false;
  return SaveTo(path);
}

bool PathGrid::LoadMapFile() {
  const Config& cfg = GetConfig();
  const std::string path = MapFileName(cfg.dataDir, cfg.defaultLevel);
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(ResolvePath(path), &bytes) || !ReadMap(bytes, path, true)) return false;
  // The source name is kept relative to the data directory when the path starts with it, because
  // MakeSavedGrid puts the data directory back in front when a saved game rebuilds this grid.
  const bool inData = path.compare(0, cfg.dataDir.size(), cfg.dataDir) == 0;
  source_ = Source{Source::kMapFile, inData ? path.substr(cfg.dataDir.size()) : path, 0};
  return true;
}

// Falls back to building from geometry only when the .map file cannot be read at all. A file that
// reads but fails ReadMap returns false without that fallback.
bool PathGrid::LoadMap(const std::string& name, int32_t cellSize) {
  const std::string path = GetConfig().dataDir + name + ".map";
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(ResolvePath(path), &bytes)) {
    if (!ReadMap(bytes, path, true)) return false;
    source_ = Source{Source::kMapFile, name + ".map", 0};
    return true;
  }
  return BuildFromFrame(name, cellSize);
}

// Makes one cell per whole cellSize across the frame's bounds, so a partial cell at the edge is
// dropped. For example, bounds from 0 to 1050 with size 100 give 10 cells. The negated test also
// rejects NaN bounds.
bool PathGrid::BuildFromFrame(const std::string& name, int32_t cellSize) {
  Vec3 min, max;
  Frame* frame = host_->FindGeometryFrame("s~" + name, &min, &max);
  if (!frame || cellSize <= 0) return false;
  const float cs = static_cast<float>(cellSize);
  const float fw = std::floor((max.x - min.x) / cs);
  const float fh = std::floor((max.y - min.y) / cs);
  if (!(fw >= 1.0f && fh >= 1.0f) || static_cast<double>(fw) * fh > static_cast<double>(kMaxMapCells)) {
    VODRA_LOG_ERROR("PathGrid: frame s~%s gives no usable grid", name.c_str());
    return false;
  }
  g_floorThreshold = -10000.0f;
  Resize(static_cast<int32_t>(fw), static_cast<int32_t>(fh), cs, min.x, min.y, 170.0f);
  for (int32_t x = 0; x < width_; ++x) {
    for (int32_t y = 0; y < height_; ++y) {
      const float cx = (x + 0.5f) * cs + originX_;
      const float cy = (y + 0.5f) * cs + originY_;
      float t = 0.0f;
      PathCell& c = cells_[Index(x, y)];
      // A vertical ray runs from z 10000 down to -10000, so a hit fraction t gives a height of
      // 10000-20000t; for example, t=0.25 gives 5000. A cell with no hit gets no layers and is
      // blocked. ComputeBlocked is not run for a grid built this way.
      if (host_->RayFraction(frame, Vec3{cx, cy, 10000.0f}, Vec3{cx, cy, -10000.0f}, &t)) {
        c.layers = 1;
        c.height[0] = 10000.0f + t * -20000.0f;
        blocked_[Index(x, y)] = 0;
      } else {
        c.layers = 0;
        blocked_[Index(x, y)] = 1;
      }
    }
  }
  // The frame's name and cell size are recorded so that MakeSavedGrid can rebuild the same grid
  // for a saved game.
  source_ = Source{Source::kFrame, name, cellSize};
  return true;
}

// ---------------------------------------------------------------------------
// TestBody

void PathGrid::MakeTestBody() {
  // The box is one cell square, centred on the body's origin in x and y, and runs from 0 up to the
  // z offset. PlaceDynamicObject moves it to each cell centre to test contact. The previous body
  // is handed to the host, and whatever the host returns is stored.
  testMin_ = Vec3{-0.5f * cellSize_, -0.5f * cellSize_, 0.0f};
  testMax_ = Vec3{0.5f * cellSize_, 0.5f * cellSize_, zOffset_};
  testBody_ = host_->MakeTestBody(testBody_, testMin_, testMax_);
}

void PathGrid::SetTestBodyBox(const Vec3& min, const Vec3& max) {
  testMin_ = min;
  testMax_ = max;
  testBody_ = host_->MakeTestBody(testBody_, testMin_, testMax_);
}

// ---------------------------------------------------------------------------
// occupancy

void PathGrid::ProbeCell(int32_t x, int32_t y, Frame* object, int mode) {
  if (!InGrid(x, y)) return;
  const float cx = (x + 0.5f) * cellSize_ + originX_;
  const float cy = (y + 0.5f) * cellSize_ + originY_;
  std::vector<TerrainHit> hits;
  host_->CollectTerrainHits(object, Vec3{cx, cy, 100000.0f}, Vec3{cx, cy, -100000.0f}, &hits);
  if (hits.size() > 100) hits.resize(100);
  if (object && hits.empty()) return;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const TerrainHit& a, const TerrainHit& b) { return a.height < b.height; });
  CellChanged(Index(x, y));
  PathCell& c = cells_[Index(x, y)];
  c.layers = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    const TerrainHit& hit = hits[i];
    if (hit.down) continue;
    // A downward hit never counts. A terrain hit always counts. Any other hit counts only when it
    // is the top hit, or when the next hit faces down and lies more than the z offset above it.
    // For example, with zOffset 170, a ceiling at 100 over a floor at 0 rejects the floor, while a
    // ceiling at 200 keeps it.
    bool counts = hit.terrain != 0;
    if (!counts) {
      counts = i + 1 == hits.size() ||
               (hits[i + 1].height > hit.height + zOffset_ && hits[i + 1].down);
    }
    if (!counts) continue;
    // Once two grounds are stored, each higher one overwrites layer 1, so layer 1 ends up as the
    // highest ground. Mode 1 unblocks the cell and mode 2 blocks it, but only when some ground
    // counts; mode 0 leaves the flag alone.
    if (c.layers < 2) {
      c.height[c.layers++] = hit.height;
    } else {
      c.height[1] = hit.height;
    }
    if (mode == 1) blocked_[Index(x, y)] = 0;
    if (mode == 2) blocked_[Index(x, y)] = 1;
  }
}

// Maps the object's bounds to cells and widens them by widen cells on each side. The call fails
// when any corner is off the grid or the widened rectangle leaves 0..width by 0..height; x1 and y1
// may equal width and height. For example, bounds over cells 3..5 with widen 1 give 2..6.
bool PathGrid::CellRect(Frame* object, int32_t widen, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  Vec3 min, max;
  if (cells_.empty() || !host_->GetBounds(object, &min, &max)) return false;
  const int32_t ax = WorldToCellX(min.x), ay = WorldToCellY(min.y);
  const int32_t bx = WorldToCellX(max.x), by = WorldToCellY(max.y);
  if (ax < 0 || ay < 0 || bx < 0 || by < 0) return false;
  *x0 = ax - widen;
  *y0 = ay - widen;
  *x1 = bx + widen;
  *y1 = by + widen;
  return *x0 >= 0 && *y0 >= 0 && *x1 <= width_ && *y1 <= height_;
}

void PathGrid::ProbeObjectCells(Frame* object, int mode) {
  int32_t x0, y0, x1, y1;
  if (!CellRect(object, 0, &x0, &y0, &x1, &y1)) return;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) ProbeCell(x, y, object, mode);
}

// An object already in the cell is not added twice. Otherwise it takes the first empty slot; when
// every slot is full, it is not added at all. Only a cell inside cells_ has an index to mark
// changed.
void PathGrid::AddOccupant(PathCell* cell, Frame* object) {
  for (Frame* o : cell->occupants)
    if (o == object) return;
  for (Frame*& o : cell->occupants) {
    if (!o) {
      o = object;
      held_.insert(object);
      if (cell >= cells_.data() && cell < cells_.data() + cells_.size())
        CellChanged(static_cast<size_t>(cell - cells_.data()));
      return;
    }
  }
}

bool PathGrid::HasOccupant(int32_t x, int32_t y) {
  if (!InGrid(x, y)) return false;
  for (Frame* o : cells_[Index(x, y)].occupants)
    if (o) return true;
  return false;
}

// The rectangle runs from the min corner's cell to the max corner's cell inclusive. A min corner
// off the grid becomes 0, and a max corner off the grid becomes the full width or height. Where
// boxes overlap, the one entered last owns the cell.
void PathGrid::EnterUserBox(Frame* object) {
  Vec3 min, max;
  if (cells_.empty() || !host_->GetUserBox(object, &min, &max)) return;
  const int32_t x0 = std::max(0, WorldToCellX(min.x)), y0 = std::max(0, WorldToCellY(min.y));
  int32_t x1 = WorldToCellX(max.x), y1 = WorldToCellY(max.y);
  x1 = x1 < 0 ? width_ : std::min(width_, x1 + 1);
  y1 = y1 < 0 ? height_ : std::min(height_, y1 + 1);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      // The cell centre on each of its grounds (at 0 without one): a box
      // standing on any of them covers the cell.
      const PathCell& cell = cells_[Index(x, y)];
      const int32_t layers = std::clamp<int32_t>(cell.layers, 0, 2);
      bool inside = false;
      for (int32_t l = 0; l < std::max<int32_t>(layers, 1) && !inside; ++l) {
        const Vec3 c{(x + 0.5f) * cellSize_ + originX_, (y + 0.5f) * cellSize_ + originY_,
                     layers > 0 ? cell.height[l] : 0.0f};
        inside = host_->PointInUserBox(object, c);
      }
      if (inside) {
        userBox_[Index(x, y)] = object;
        held_.insert(object);
      }
    }
  }
}

// The object is first removed with its geometry kept, so moving it never leaves it standing in
// cells it has left. Each cell in its rectangle, widened by one, is then tested by placing the
// test box on layer 0 at the cell centre. Removal has already happened even when the rectangle
// turns out to be off the grid.
bool PathGrid::PlaceDynamicObject(Frame* object, bool add) {
  if (!object) return false;
  RemoveDynamicObject(object, true);
  int32_t x0, y0, x1, y1;
  if (!CellRect(object, 1, &x0, &y0, &x1, &y1)) return false;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      PathCell& c = cells_[Index(x, y)];
      const float cx = (x + 0.5f) * cellSize_ + originX_;
      const float cy = (y + 0.5f) * cellSize_ + originY_;
      const float z = c.height[0];
      const Vec3 min{cx + testMin_.x, cy + testMin_.y, z + testMin_.z};
      const Vec3 max{cx + testMax_.x, cy + testMax_.y, z + testMax_.z};
      if (!host_->TouchesBox(object, min, max)) continue;
      // With add, the object becomes an occupant and its span is kept for the next removal.
      // Without add, each touched cell is probed again in mode 0, which picks up the object's
      // surfaces without changing the blocked flags.
      if (add) {
        AddOccupant(&c, object);
      } else {
        ProbeCell(x, y, nullptr, 0);
      }
    }
  }
  if (add) {
    placed_[object] = CellSpan{x0, y0, x1, y1};
    held_.insert(object);
  }
  EnterUserBox(object);
  return true;
}

// The object may have moved since it was placed, so both its current rectangle and its last placed
// span are cleared. The loop covers their union clamped to the grid, but only cells inside one of
// the spans are touched. It returns false when neither span exists.
bool PathGrid::RemoveDynamicObject(Frame* object, bool keepGeometry) {
  if (!object) return false;
  if (host_->IsActioner(object)) ClearFootprint(object);
  // The cells under the object now and those it was placed over last.
  std::vector<CellSpan> spans;
  CellSpan now{};
  if (CellRect(object, 1, &now.x0, &now.y0, &now.x1, &now.y1)) spans.push_back(now);
  if (auto last = placed_.find(object); last != placed_.end()) {
    spans.push_back(last->second);
    placed_.erase(last);
  }
  if (spans.empty()) return false;
  CellSpan all = spans[0];
  for (const CellSpan& r : spans) {
    all = CellSpan{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
  }
  all = CellSpan{std::max(all.x0, 0), std::max(all.y0, 0), std::min(all.x1, width_), std::min(all.y1, height_)};
  auto inSpans = [&](int32_t x, int32_t y) {
    for (const CellSpan& r : spans)
      if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    return false;
  };
  // The object is hidden from probes while its cells are probed again, so its own surfaces drop
  // out of the new grounds. It is shown again afterwards.
  if (!keepGeometry) host_->SetProbeHidden(object, true);
  for (int32_t y = all.y0; y < all.y1; ++y) {
    for (int32_t x = all.x0; x < all.x1; ++x) {
      if (!inSpans(x, y)) continue;
      // Taken out of the occupants either way: without keepGeometry the
      // cell is also probed again as if the object were not there.
      for (Frame*& o : cells_[Index(x, y)].occupants) {
        if (o != object) continue;
        o = nullptr;
        CellChanged(Index(x, y));
      }
      if (!keepGeometry) ProbeCell(x, y, nullptr, 0);
    }
  }
  if (!keepGeometry) host_->SetProbeHidden(object, false);
  Vec3 min, max;
  // The object's user-box cells are cleared, and every other user box is entered again, because
  // this box may have overwritten their cells.
  if (host_->GetUserBox(object, &min, &max)) {
    std::replace(userBox_.begin(), userBox_.end(), object, static_cast<Frame*>(nullptr));
    std::vector<Frame*> others;
    host_->CollectUserBoxFrames(&others);
    for (Frame* f : others)
      if (f != object) EnterUserBox(f);
  }
  return true;
}

// Writes value over the object's cell rectangle, including x1 and y1. Only a non-null value is
// added to held_, which ForgetFrame relies on.
bool PathGrid::FillFootprint(Frame* object, Frame* value) {
  int32_t x0, y0, x1, y1;
  if (!object || !CellRect(object, 0, &x0, &y0, &x1, &y1)) return false;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) footprint_[Index(x, y)] = value;
  if (value) held_.insert(value);
  return true;
}

bool PathGrid::MarkFootprint(Frame* object) { return FillFootprint(object, object); }
bool PathGrid::ClearFootprint(Frame* object) { return FillFootprint(object, nullptr); }

// Looks up the footprint owner of the cell under a world point; a point off the grid gives null.
Frame* PathGrid::ObjectIdAt(float x, float y) const {
  const int32_t cx = WorldToCellX(x), cy = WorldToCellY(y);
  if (cx < 0 || cy < 0) return nullptr;
  return footprint_[Index(cx, cy)];
}

// A linear scan over every cell's footprint.
bool PathGrid::ContainsId(Frame* object) const {
  return object && std::find(footprint_.begin(), footprint_.end(), object) != footprint_.end();
}

// Returns the user-box owner of the cell.
Frame* PathGrid::CellValue(int32_t x, int32_t y) const { return InGrid(x, y) ? userBox_[Index(x, y)] : nullptr; }

// x1 and y1 may equal the width and height, so both loops also stop at the grid's edge. It returns
// the first other occupant the host reports touching the object, scanning by row, then column,
// then slot.
Frame* PathGrid::FindOverlappingOccupant(Frame* object) {
  int32_t x0, y0, x1, y1;
  if (!object || !CellRect(object, 0, &x0, &y0, &x1, &y1)) return nullptr;
  for (int32_t y = y0; y <= y1 && y < height_; ++y)
    for (int32_t x = x0; x <= x1 && x < width_; ++x)
      for (Frame* o : cells_[Index(x, y)].occupants)
        if (o && o != object && host_->Touches(o, object)) return o;
  return nullptr;
}

void PathGrid::ForgetFrame(Frame* frame) {
  if (!frame) return;
  // The test body and the placed span are dropped whether or not the frame was ever held.
  if (testBody_ == frame) testBody_ = nullptr;
  placed_.erase(frame);
  // A level's frames die one by one: only those the grid ever held cost a scan.
  if (held_.erase(frame) == 0) return;
  for (size_t i = 0; i < cells_.size(); ++i) {
    for (Frame*& o : cells_[i].occupants) {
      if (o != frame) continue;
      o = nullptr;
      CellChanged(i);
    }
  }
  std::replace(footprint_.begin(), footprint_.end(), frame, static_cast<Frame*>(nullptr));
  std::replace(userBox_.begin(), userBox_.end(), frame, static_cast<Frame*>(nullptr));
}

// Drops every frame pointer in one pass. Grounds and blocked flags are kept.
void PathGrid::ForgetFrames() {
  for (PathCell& c : cells_)
    for (Frame*& o : c.occupants) o = nullptr;
  AllCellsChanged();
  std::fill(footprint_.begin(), footprint_.end(), nullptr);
  std::fill(userBox_.begin(), userBox_.end(), nullptr);
  held_.clear();
  placed_.clear();
  testBody_ = nullptr;
}

// ---------------------------------------------------------------------------
// physics: static boxes over the cells around a moving body

void PathGrid::QueueArea(const Vec3& min, const Vec3& max) {
  // Each list is capped on its own, so past kMaxQueuedAreas new areas are dropped.
  // ClearQueuedAreas pairs entries only up to the shorter list.
  if (queuedMin_.size() < kMaxQueuedAreas) queuedMin_.push_back(min);
  if (queuedMax_.size() < kMaxQueuedAreas) queuedMax_.push_back(max);
}

void PathGrid::PlaceStaticBoxOverCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t layer, float height) {
  if (height < -1000000.0f) return;
  // A layer-1 ground becomes a slab 100 deep, while a layer-0 ground becomes a block 10000 deep.
  const float boxHeight = layer == 1 ? 100.0f : 10000.0f;
  const Vec3 lengths{(x1 + 1 - x0) * cellSize_, (y1 + 1 - y0) * cellSize_, boxHeight};
  const float cx = 0.5f * (((x0 + 0.5f) * cellSize_ + originX_) + ((x1 + 1.5f) * cellSize_ + originX_));
  const float cy = 0.5f * (((y0 + 0.5f) * cellSize_ + originY_) + ((y1 + 1.5f) * cellSize_ + originY_));
  host_->PlaceStaticBox(Vec3{cx, cy, height - 0.5f * boxHeight}, lengths);
}

void PathGrid::PlaceStaticBoxesAround(Frame* object) {
  Vec3 min, max;
  if (!object || !host_->GetBounds(object, &min, &max)) return;
  // The area is queued first so that ClearQueuedAreas can later zero the marks under it.
  QueueArea(min, max);
  const int32_t x0 = WorldToCellX(min.x), y0 = WorldToCellY(min.y);
  const int32_t x1 = WorldToCellX(max.x), y1 = WorldToCellY(max.y);
  if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0) return;
  constexpr float kMissing = -1.2e6f;
  // For each layer, consecutive rows that are each uniform at the same height merge into one box.
  // A row with mixed heights closes any open block and places one box per run of equal height
  // along x. For example, three rows all at 50 make one box, and a row of 50, 50, 80 makes two.
  // Heights are compared exactly.
  for (int32_t layer = 0; layer < 2; ++layer) {
    auto heightOf = [&](int32_t x, int32_t y) {
      const PathCell& c = cells_[Index(x, y)];
      return c.layers > layer ? c.height[layer] : kMissing;
    };
    int32_t blockStart = -1;
    float blockHeight = 0.0f;
    int boxes = 0;
    bool wholeMissing = false;
    for (int32_t y = y0; y <= y1; ++y) {
      const float first = heightOf(x0, y);
      bool uniform = true;
      for (int32_t x = x0 + 1; x <= x1 && uniform; ++x) uniform = heightOf(x, y) == first;
      if (uniform) {
        if (blockStart >= 0 && first == blockHeight) continue;
        if (blockStart >= 0) {
          PlaceStaticBoxOverCells(x0, blockStart, x1, y - 1, layer, blockHeight);
          ++boxes;
        }
        blockStart = y;
        blockHeight = first;
        continue;
      }
      if (blockStart >= 0) {
        PlaceStaticBoxOverCells(x0, blockStart, x1, y - 1, layer, blockHeight);
        ++boxes;
        blockStart = -1;
      }
      int32_t runStart = x0;
      for (int32_t x = x0 + 1; x <= x1 + 1; ++x) {
        if (x <= x1 && heightOf(x, y) == heightOf(runStart, y)) continue;
        PlaceStaticBoxOverCells(runStart, y, x - 1, y, layer, heightOf(runStart, y));
        ++boxes;
        runStart = x;
      }
    }
    if (blockStart >= 0) {
      PlaceStaticBoxOverCells(x0, blockStart, x1, y1, layer, blockHeight);
      // Layer 0 is all missing only when it ended as one block starting at the first row, with the
      // missing height and no earlier boxes. In that case the object stands on no ground, and
      // layer 1 is skipped.
      wholeMissing = boxes == 0 && blockStart == y0 && blockHeight < -1000000.0f;
    }
    if (layer == 0 && wholeMissing) break;
  }
}

// Zeroes the marks over each queued rectangle, with x1 and y1 exclusive, skipping any area with a
// corner off the grid, and then empties the queue.
void PathGrid::ClearQueuedAreas() {
  const size_t n = std::min(queuedMin_.size(), queuedMax_.size());
  for (size_t i = 0; i < n; ++i) {
    const int32_t x0 = WorldToCellX(queuedMin_[i].x), y0 = WorldToCellY(queuedMin_[i].y);
    const int32_t x1 = WorldToCellX(queuedMax_[i].x), y1 = WorldToCellY(queuedMax_[i].y);
    if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0) continue;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) marks_[Index(x, y)] = 0;
  }
  queuedMin_.clear();
  queuedMax_.clear();
}

// ---------------------------------------------------------------------------
// stones

bool PathGrid::AddStone(const std::string& name, const Vec3& point, float r1, float r2, const Vec3& viewDir) {
  // A stone that does not fit changes nothing, not even the axes of the
  // stones already placed.
  if (stones_.size() >= kMaxStones) return false;
  // The two axes are shared by all stones, so an elliptical stone's view direction turns every
  // stone's ellipse. A round stone leaves the axes as they are.
  if (r1 != r2) {
    // A view with no horizontal part (straight up or down, or none) keeps
    // the axes as they are rather than making them zero.
    const float length = std::sqrt(viewDir.x * viewDir.x + viewDir.y * viewDir.y);
    if (length > 1e-6f && std::isfinite(length)) {
      const Vec3 d{viewDir.x / length, viewDir.y / length, 0.0f};
      axis1_ = d;
      axis2_ = Vec3{-d.y, d.x, 0.0f};
    }
  }
  // Radii are stored squared for the ellipse test, and the name is cut to kStoneNameMax
  // characters.
  AllCellsChanged();
  stones_.push_back(StoneRecord{name.substr(0, kStoneNameMax), point, r1 * r1, r2 * r2});
  return true;
}

// With no array given, the grid's own stones are used and count is replaced. The test uses the
// centre of the cell under the point, not the point itself.
const StoneRecord* PathGrid::TestStone(const Vec3& point, const StoneRecord* stones, int count) {
  if (!stones) {
    stones = stones_.data();
    count = static_cast<int>(stones_.size());
  }
  if (count <= 0) return nullptr;
  const int32_t x = WorldToCellX(point.x), y = WorldToCellY(point.y);
  if (x < 0 || y < 0) return nullptr;
  const float cx = (x + 0.5f) * cellSize_ + originX_;
  const float cy = (y + 0.5f) * cellSize_ + originY_;
  for (int i = 0; i < count; ++i) {
    const StoneRecord& s = stones[i];
    const float dx = cx - s.center.x, dy = cy - s.center.y;
    const float d1 = dx * axis1_.x + dy * axis1_.y;
    const float d2 = dx * axis2_.x + dy * axis2_.y;
    // The test is strict, so a point on the edge is outside. For example, with r1=20 and r2=10
    // (stored as 400 and 100), d1=10 and d2=5 give 0.25+0.25 = 0.5, which is inside. The first
    // match in array order wins.
    if (d1 * d1 / s.radius1Sq + d2 * d2 / s.radius2Sq < 1.0f) return &s;
  }
  return nullptr;
}

// buffer must hold every stone, which AddStone keeps at no more than kMaxStones.
int PathGrid::GetStones(StoneRecord* buffer) const {
  for (size_t i = 0; i < stones_.size(); ++i) buffer[i] = stones_[i];
  return static_cast<int>(stones_.size());
}

// ---------------------------------------------------------------------------
// saved games

namespace {
// Writes a count, then each frame's index as the host numbers it; LoadState turns these back into
// frames through FrameAt.
void WriteDistinct(BinaryWriter* out, PathGridHost* host, const std::vector<Frame*>& frames) {
  out->WriteI32(static_cast<int32_t>(frames.size()));
  for (Frame* f : frames) out->WriteI32(host->FrameIndex(f));
}
// Longest source name a saved grid may give (a file name from the data
// directory on, or a frame's name).
constexpr uint32_t kMaxSourceName = 4096;
}  // namespace

// The write order must match LoadState: the mark, the source, the geometry, the test body index
// (-1 for none), one blocked byte per cell, the distinct occupants, then the distinct footprint
// owners. Heights are not written, because the grid is rebuilt from its source.
void PathGrid::SaveState(BinaryWriter* out) {
  out->WriteI32(kSavedGridMark);
  out->WriteU8(source_.kind);
  out->WriteString32(source_.name);
  out->WriteI32(source_.cellSize);
  out->WriteI32(width_);
  out->WriteI32(height_);
  out->WriteF32(cellSize_);
  out->WriteF32(originX_);
  out->WriteF32(originY_);
  out->WriteI32(testBody_ ? host_->FrameIndex(testBody_) : -1);
  for (uint8_t b : blocked_) out->WriteU8(b);
  // An object spanning many cells is listed once, in order of first appearance.
  std::vector<Frame*> seen;
  for (const PathCell& c : cells_)
    for (Frame* o : c.occupants)
      if (o && std::find(seen.begin(), seen.end(), o) == seen.end()) seen.push_back(o);
  WriteDistinct(out, host_, seen);
  seen.clear();
  for (Frame* o : footprint_)
    if (o && std::find(seen.begin(), seen.end(), o) == seen.end()) seen.push_back(o);
  WriteDistinct(out, host_, seen);
}

// Reads what SaveState wrote after the mark. The name's length is checked before the string is
// read, and a width or height of 0 is accepted for an empty grid.
bool PathGrid::ReadSavedGrid(BinaryReader* in, SavedGrid* saved) {
  uint8_t kind = 0;
  uint32_t length = 0;
  if (!in->ReadU8(&kind) || !in->ReadU32(&length)) return false;
  if (kind > Source::kFrame || length > kMaxSourceName || !in->ReadFixedString(&saved->source.name, length)) return false;
  saved->source.kind = kind;
  if (!in->ReadI32(&saved->source.cellSize) || !in->ReadI32(&saved->width) || !in->ReadI32(&saved->height) ||
      !in->ReadF32(&saved->cellSize) || !in->ReadF32(&saved->originX) || !in->ReadF32(&saved->originY))
    return false;
  return saved->width >= 0 && saved->height >= 0 &&
         static_cast<int64_t>(saved->width) * saved->height <= kMaxMapCells && Finite(saved->cellSize) &&
         saved->cellSize > 0.0f && Finite(saved->originX) && Finite(saved->originY);
}

PathGrid::SavedGrid PathGrid::Describe(const Shape& shape) {
  return SavedGrid{shape.source, shape.width, shape.height, shape.cellSize, shape.originX, shape.originY};
}

// Compares the source, size, cell size and origin of the current grid with the saved record
// exactly, including the floats.
bool PathGrid::Matches(const SavedGrid& saved) const {
  return SavedGrid{source_, width_, height_, cellSize_, originX_, originY_} == saved;
}

bool PathGrid::MakeSavedGrid(const SavedGrid& saved) {
  switch (saved.source.kind) {
    case Source::kMapFile: {
      // Only ever a ".map" file: a saved game does not make the engine read
      // any other file.
      const std::string& name = saved.source.name;
      // The name must end in ".map", in any case, and is read relative to the data directory. The
      // saved source is copied so that Matches compares the saved name rather than the full path.
      if (name.size() < 4 || !EqualsNoCase(name.substr(name.size() - 4), ".map")) return false;
      const std::string path = GetConfig().dataDir + name;
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(ResolvePath(path), &bytes) || !ReadMap(bytes, path, true)) return false;
      source_ = saved.source;
      return true;
    }
    case Source::kFrame:
      return BuildFromFrame(saved.source.name, saved.source.cellSize);
    default:
      // Cells made by code cannot be made again; "no cells" is what
      // TakeShape left.
      return saved.width == 0;
  }
}

// A grid that already matches is left alone. Otherwise the current grid is taken out. If the shape
// set aside earlier matches, the two swap places, so going back and forth between two saved games
// costs no rebuild.
bool PathGrid::TakeSavedGrid(const SavedGrid& saved) {
  if (Matches(saved)) return true;
  Shape previous = TakeShape();
  if (aside_ && Describe(*aside_) == saved) {
    PutShape(std::move(*aside_));
    *aside_ = std::move(previous);
    return true;
  }
  // A rebuild can succeed yet still not match, for example when the .map file on disk has a
  // different size. Only a matching rebuild is kept, with the old grid set aside in place of any
  // earlier one.
  if (MakeSavedGrid(saved) && Matches(saved)) {
    aside_ = std::make_unique<Shape>(std::move(previous));
    return true;
  }
  VODRA_LOG_ERROR("PathGrid: the saved game's grid (%s, %d x %d cells of %g at %g, %g) cannot be made again",
                  saved.source.name.empty() ? "made by the game" : saved.source.name.c_str(), saved.width,
                  saved.height, static_cast<double>(saved.cellSize), static_cast<double>(saved.originX),
                  static_cast<double>(saved.originY));
  // Whatever the failed rebuild made is thrown away, and the previous grid is put back.
  TakeShape();
  PutShape(std::move(previous));
  return false;
}

// Moves the source, geometry, cells, blocked flags, waypoint data and the global floor threshold
// into a Shape. Allocate then leaves an empty grid with its footprints and user boxes cleared.
PathGrid::Shape PathGrid::TakeShape() {
  Shape shape;
  shape.source = std::move(source_);
  shape.width = width_;
  shape.height = height_;
  shape.cellSize = cellSize_;
  shape.originX = originX_;
  shape.originY = originY_;
  shape.zOffset = zOffset_;
  shape.floorThreshold = g_floorThreshold;
  shape.cells = std::move(cells_);
  // The frames standing in the cells are not the shape's: they may be gone
  // by the time it is put back.
  for (PathCell& c : shape.cells)
    for (Frame*& o : c.occupants) o = nullptr;
  shape.blocked = std::move(blocked_);
  shape.waypoints = std::move(waypoints_);
  shape.waypointPoints = std::move(waypointPoints_);
  shape.edges = std::move(edges_);
  shape.adjacency = std::move(adjacency_);
  shape.useWaypoints = useWaypoints_;
  // An empty grid; the TestBody and the rest as they are.
  Allocate(0, 1, 1.0f, 0.0f, 0.0f, 0.0f);
  return shape;
}

// Cells and blocked flags are taken only when their sizes fit the resized grid; otherwise the
// fresh defaults from Allocate stay. Resize also rebuilds the test body from the cell size.
void PathGrid::PutShape(Shape&& shape) {
  Resize(shape.width, shape.height, shape.cellSize, shape.originX, shape.originY, shape.zOffset);
  source_ = std::move(shape.source);
  g_floorThreshold = shape.floorThreshold;
  if (shape.cells.size() == cells_.size()) cells_ = std::move(shape.cells);
  if (shape.blocked.size() == blocked_.size()) blocked_ = std::move(shape.blocked);
  waypoints_ = std::move(shape.waypoints);
  waypointPoints_ = std::move(shape.waypointPoints);
  edges_ = std::move(shape.edges);
  adjacency_ = std::move(shape.adjacency);
  useWaypoints_ = shape.useWaypoints;
  AllCellsChanged();
}

// Reads two layouts. One starts with kSavedGridMark, then the grid record, then the test body
// index. The other starts directly with the test body index, and its blocked bytes match the
// current grid. Enough bytes for the blocked block are checked before anything changes.
bool PathGrid::LoadState(BinaryReader* in) {
  int32_t testIndex = in->I32();
  SavedGrid saved;
  const bool named = in->ok() && testIndex == kSavedGridMark;
  if (named) {
    if (!ReadSavedGrid(in, &saved)) {
      VODRA_LOG_ERROR("PathGrid: the saved grid's record is malformed");
      in->Fail();
      return false;
    }
    testIndex = in->I32();
  }
  const uint64_t cells = named ? static_cast<uint64_t>(saved.width) * static_cast<uint64_t>(saved.height)
                               : blocked_.size();
  if (!in->ok() || !in->Fits(cells, 1)) {
    VODRA_LOG_ERROR("PathGrid: saved state is cut short");
    in->Fail();
    return false;
  }
  // The test body is set before the grid switches, so any Resize inside TakeSavedGrid passes the
  // saved body to the host.
  testBody_ = host_->FrameAt(testIndex);
  if (named && !TakeSavedGrid(saved)) {
    in->Fail();
    return false;
  }
  // Occupants, spans and user boxes are cleared before the saved objects are placed again. Each
  // object is placed with PlaceDynamicObject against its current bounds, and indices with no frame
  // are skipped.
  for (PathCell& c : cells_)
    for (Frame*& o : c.occupants) o = nullptr;
  placed_.clear();
  std::fill(userBox_.begin(), userBox_.end(), nullptr);
  in->ReadBytes(blocked_.data(), blocked_.size());
  AllCellsChanged();
  int32_t count = 0;
  if (!in->ReadCount(&count, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    Frame* f = host_->FrameAt(in->I32());
    if (f) PlaceDynamicObject(f, true);
  }
  // Footprints are cleared and then marked again for each saved frame.
  std::fill(footprint_.begin(), footprint_.end(), nullptr);
  if (!in->ReadCount(&count, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    Frame* f = host_->FrameAt(in->I32());
    if (f) MarkFootprint(f);
  }
  return in->ok();
}

}  // namespace vodra
