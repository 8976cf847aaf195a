// The level's path grid: walkable cells laid over the floor, and the path
// finder that searches them.
//
// Sections:
//   cells and coordinates    WorldToCellX/Y, CellPoint, LocatePoint, HeightAt
//   the ".map" file          LoadMapFile, LoadMap, Save, ReadMap
//   occupancy                ProbeCell, occupants, dynamic objects, footprints
//   physics                  PlaceStaticBoxesAround, ClearQueuedAreas
//   stones                   AddStone, TestStone
//   saved games              SaveState, LoadState (and the grid they name)
//   path finder              FindPath, NearestReachable, LineTest, Wave, ...
//
// The grid is a width x height array of square cells (x along world x, y
// along world y, z up); each cell holds up to two walkable heights (layer 0
// the lowest) and up to five occupant frames. Frames are opaque here: every
// question about their geometry goes to the PathGridHost (see PathGridHost.h).
//
// Owned by the world; created empty (width 0, height 1, cell size 1.0) and
// emptied again by Reset() when the world changes level. Frame pointers it
// holds are dropped by ForgetFrames() / ForgetFrame() when frames are
// deleted; ForgetFrame costs nothing for a frame the grid never held.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Maths.h"
#include "nav/PathGridHost.h"
#include "nav/PathQueue.h"

namespace vodra {

class Frame;

struct PathCell {
  int32_t layers = 0;             // 0 = not walkable; at most 2
  float height[2] = {0.0f, 0.0f};  // world z of each walkable surface
  Frame* occupants[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

struct StoneRecord {
  std::string name;
  Vec3 center;
  float radius1Sq = 0.0f;
  float radius2Sq = 0.0f;
};

constexpr int kMaxStones = 5;
// A stone's name is cut to this many bytes (its record holds 256 with the
// terminating zero).
constexpr size_t kStoneNameMax = 255;
constexpr int kMaxQueuedAreas = 1000;
// FindNearest tries at most this many rings (20 candidates each).
constexpr int32_t kMaxNearestRings = 100000;
constexpr int kMaxOccupants = 5;
// Largest grid a ".map" file may describe (cells).
constexpr int64_t kMaxMapCells = int64_t(1) << 26;

class PathGrid {
 public:
  PathGrid();
  ~PathGrid();
  PathGrid(const PathGrid&) = delete;
  PathGrid& operator=(const PathGrid&) = delete;

  void SetHost(PathGridHost* host) { host_ = host ? host : &nullHost_; }
  PathGridHost* Host() const { return host_; }

  // The process-wide floor threshold: a cell below it is blocked. -10000.0
  // until a ".map" file sets it.
  static float FloorThreshold();
  static void SetFloorThreshold(float value);

  // ---- cells and coordinates ----
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  float CellSize() const { return cellSize_; }
  float OriginX() const { return originX_; }
  float OriginY() const { return originY_; }
  float ZOffset() const { return zOffset_; }
  bool HasCells() const { return !cells_.empty(); }

  // Back to the state of a new grid (no cells, no stones, no waypoint graph,
  // no TestBody, nothing queued); the host stays.
  void Reset();
  // Replaces the grid by an empty one of the given size: every cell without
  // a layer, every array zeroed, no waypoint graph; the TestBody fitted to
  // the cells (made when there is none).
  void Resize(int32_t width, int32_t height, float cellSize, float originX, float originY, float zOffset);

  // The cell, or a zeroed dummy for any position outside the grid. The
  // writable form counts as a change of the cell: the path finder looks at
  // it again before its next search, so write through the reference before
  // searching, not after.
  PathCell& Cell(int32_t x, int32_t y);
  const PathCell& Cell(int32_t x, int32_t y) const;
  bool InGrid(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  uint8_t Blocked(int32_t x, int32_t y) const { return InGrid(x, y) ? blocked_[Index(x, y)] : 1; }
  void SetBlocked(int32_t x, int32_t y, uint8_t v) {
    if (!InGrid(x, y)) return;
    blocked_[Index(x, y)] = v;
    CellChanged(Index(x, y));
  }
  uint8_t Mark(int32_t x, int32_t y) const { return InGrid(x, y) ? marks_[Index(x, y)] : 0; }
  void SetMark(int32_t x, int32_t y, uint8_t v) { if (InGrid(x, y)) marks_[Index(x, y)] = v; }

  int32_t WorldToCellX(float x) const;
  int32_t WorldToCellY(float y) const;
  Vec3 CellPoint(int32_t x, int32_t y, int32_t layer);
  bool LocatePoint(const Vec3& point, int32_t* x, int32_t* y, int32_t* layer, bool check);
  // LocatePoint's layer choice for a known cell.
  bool LocateInCell(int32_t x, int32_t y, float z, int32_t* layer, bool check);
  float HeightAt(const Vec3& point, float maxDifference);
  void ChangeHeight(float delta);
  // Recomputes the blocked bytes from the layer-0 heights.
  void ComputeBlocked();

  // ---- the ".map" file ----
  // "<data directory><level name without its extension>.map", or "" when the
  // level name's last component has no extension.
  static std::string MapFileName(const std::string& dataDir, const std::string& levelName);
  // Reads the current level's ".map" at level load. A missing file keeps the
  // grid; a malformed one is reported and keeps the grid. True when read.
  bool LoadMapFile();
  // The LoadMap command: reads "<data dir><name>.map", or builds the grid from
  // the frame "s~<name>" when the file does not exist.
  bool LoadMap(const std::string& name, int32_t cellSize);
  // Reads a ".map" image of either layout (20-byte records with threshold and
  // blocked bytes, or 32-byte records). Everything is checked before the
  // grid is touched; false (logged) leaves the grid as it was.
  bool ReadMap(const std::vector<uint8_t>& bytes, const std::string& nameForLog, bool buildWaypoints);
  // The image written by Save (20-byte layout).
  std::vector<uint8_t> WriteMap() const;
  // Writes the current level's ".map" (nothing when the name has no extension).
  bool Save();
  bool SaveTo(const std::string& path) const;

  // ---- occupancy ----
  void ProbeCell(int32_t x, int32_t y, Frame* object, int mode);
  void ProbeObjectCells(Frame* object, int mode);
  void AddOccupant(PathCell* cell, Frame* object);
  bool HasOccupant(int32_t x, int32_t y);
  // Takes the object out of the cells it was last placed in, then makes it
  // an occupant of the cells under its current place (add) or re-probes them.
  bool PlaceDynamicObject(Frame* object, bool add);
  // Takes the object out of the cells under its current place and of those
  // it was last placed in (it may have moved since); without keepGeometry
  // those cells are also probed again without it.
  bool RemoveDynamicObject(Frame* object, bool keepGeometry);
  // True while the object stands in the grid as a placed obstacle.
  bool IsPlaced(Frame* object) const { return placed_.count(object) != 0; }
  bool MarkFootprint(Frame* object);
  bool ClearFootprint(Frame* object);
  Frame* ObjectIdAt(float x, float y) const;
  bool ContainsId(Frame* object) const;
  Frame* CellValue(int32_t x, int32_t y) const;
  Frame* FindOverlappingOccupant(Frame* object);
  // Drops every reference to one frame / to all frames (before they are deleted).
  void ForgetFrame(Frame* frame);
  void ForgetFrames();

  // ---- TestBody ----
  Frame* TestBody() const { return testBody_; }
  void SetTestBodyBox(const Vec3& min, const Vec3& max);
  const Vec3& TestBoxMin() const { return testMin_; }
  const Vec3& TestBoxMax() const { return testMax_; }

  // ---- physics ----
  void PlaceStaticBoxesAround(Frame* object);
  void PlaceStaticBoxOverCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t layer, float height);
  // Queues one area (min and max corner) for ClearQueuedAreas.
  void QueueArea(const Vec3& min, const Vec3& max);
  void ClearQueuedAreas();
  size_t QueuedAreaCount() const { return queuedMin_.size(); }

  // ---- stones ----
  // Appends a stone (radii given plainly, stored squared, the name cut to
  // kStoneNameMax bytes) while fewer than five exist; a sixth changes
  // nothing. When r1 != r2, `viewDir` (made horizontal) and its perpendicular
  // become the ellipse axes; a view without a horizontal part keeps them.
  bool AddStone(const std::string& name, const Vec3& point, float r1, float r2, const Vec3& viewDir);
  const StoneRecord* TestStone(const Vec3& point, const StoneRecord* stones = nullptr, int count = 0);
  int GetStones(StoneRecord* buffer) const;
  int StoneCount() const { return static_cast<int>(stones_.size()); }
  const Vec3& StoneAxis1() const { return axis1_; }
  const Vec3& StoneAxis2() const { return axis2_; }
  // Forgets every stone (a walk takes the stones over for itself); the
  // cells they closed open again for every later search.
  void ClearStones() {
    if (stones_.empty()) return;
    stones_.clear();
    AllCellsChanged();
  }

  // ---- where the grid came from ----
  // What the grid in play was made from: nothing (no cells, or cells made
  // by code through Resize), a ".map" file (the level's, or LoadMap's), or
  // the frame "s~<name>" that LoadMap built it from with cells of
  // `cellSize` units. A saved game names it, with the grid's size and
  // place, so that a load can make the same grid again.
  struct Source {
    enum Kind : uint8_t { kNone = 0, kMapFile = 1, kFrame = 2 };
    uint8_t kind = kNone;
    std::string name;      // kMapFile: the file's name from the data directory on; kFrame: LoadMap's name
    int32_t cellSize = 0;  // kFrame: LoadMap's cell size; 0 otherwise
    bool operator==(const Source&) const = default;
  };
  const Source& GetSource() const { return source_; }

  // ---- saved games ----
  // The grid's piece: i32 kSavedGridMark; u8 source kind, u32 length and the
  // source's name, i32 its cell size; i32 width, i32 height, f32 cell size,
  // f32 origin x, f32 origin y; then i32 the TestBody's frame index, the
  // blocked bytes (width x height, row-major), the occupants' and the
  // footprints' frame indexes (each an i32 count and the indexes).
  // Saves written before the grid was named begin with the TestBody's index
  // (never kSavedGridMark) and hold as many blocked bytes as the grid in
  // play has cells: they load into that grid as they always did.
  static constexpr int32_t kSavedGridMark = -2;
  void SaveState(BinaryWriter* out);
  // Reads the piece. A piece that names another grid than the one in play
  // makes that grid again first (the same file read, or the same frame
  // built; the grid a load replaces is kept aside, and a later load that
  // names it takes it back as it was). False (logged, the grid as it was)
  // when the named grid cannot be made again or comes out at another size
  // or place, or the piece is short or malformed.
  bool LoadState(BinaryReader* in);

  // ---- path finder (PathFinder.cpp) ----
  // Searches read a view of the cells (flags per cell, walkable components)
  // that every change made through this class keeps current; a wave whose
  // goal lies in no component the start can step into ends at once, its
  // costs worked out only when Cost or NearestReachable reads them.
  // BuildWaypoints may run its searches on several threads; it returns when
  // they are done.
  void FindPath(const Vec3& from, const Vec3& to, Frame* object, bool check);
  const std::vector<Vec3>& Points() const { return points_; }
  bool NearestReachable(const Vec3& from, const Vec3& target, const Vec3& direction, float angleRange,
                        float maxDistance, Vec3* out, bool nearFirst);
  bool StepTest(int32_t x, int32_t y, int32_t layer, int32_t nx, int32_t ny, int32_t* outLayer, float unused = 35.0f);
  // The FindNearest command's search for a reachable free point round
  // `target`: rings of candidates (n = maxDistance / cell size + 1 rings,
  // at most kMaxNearestRings, 20 angles across `angleRange` degrees each,
  // along `direction` turned about z), near first or far first. The first
  // candidate that locates on a cell ends the search: true when a path
  // leads from `start` to it, else NearestReachable round it decides. `out`
  // holds the last candidate tried (the point found on success). False
  // without cells, for a negative or non-finite distance or range, or when
  // no candidate locates.
  bool FindNearest(const Vec3& start, const Vec3& target, const Vec3& direction, float angleRange,
                   float maxDistance, Vec3* out, bool nearFirst);
  std::vector<PPoint> LineTest(const PPoint& a, const PPoint& b);
  std::vector<PPoint> Wave(const PPoint& start, const PPoint& goal);
  void SmoothPath(int32_t first, int32_t last, const std::vector<PPoint>& cells, std::vector<PPoint>* out);
  void WaypointRoute(const PPoint& start, const PPoint& goal);
  void BuildWaypoints();
  void ClearWaypoints();

  // Wave costs (0xFFFFFFFF = not reached) of the last search, statistics.
  uint32_t Cost(int32_t x, int32_t y, int32_t layer);
  const PPoint& LastStart() const { return lastStart_; }
  const PPoint& LastGoal() const { return lastGoal_; }
  int32_t WaveLength() const { return waveLength_; }
  bool UseWaypoints() const { return useWaypoints_; }
  int32_t WaypointCount() const { return static_cast<int32_t>(waypoints_.size()); }
  const std::vector<PPoint>& WaypointCells() const { return waypoints_; }
  int32_t EdgeCost(int32_t a, int32_t b) const { return edges_[static_cast<size_t>(a) * waypoints_.size() + b]; }
  const std::vector<PPoint>& Route() const { return route_; }
  const std::vector<PPoint>& WaveResult() const { return waveResult_; }
  const std::string& StatusLine() const { return status_; }

  bool occupantCheck = true;
  float maxNeighbourStep = 70.0f;

 private:
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width_ + x; }
  // The search works on arrays with a border of one cell round the grid,
  // so that no neighbour needs a bounds check.
  size_t PadIndex(int32_t x, int32_t y) const { return (static_cast<size_t>(y) + 1) * stride_ + x + 1; }
  size_t CostIndex(int32_t x, int32_t y, int32_t layer) const { return layer * plane_ + PadIndex(x, y); }
  // One search's working state: costs on the bordered arrays (layer 1 from
  // plane_ on), whether each cell has been expanded with its present cost,
  // the entries set since the last reset, and the queue.
  struct WaveWork {
    std::vector<uint32_t> cost;
    std::vector<uint8_t> expanded;
    std::vector<uint32_t> touched;
    BucketQueue<uint64_t> queue{5000};
  };
  void ResetCosts(WaveWork& work) const;
  void MaterializeCosts();

  // ---- the search's view of the cells (PathFinder.cpp) ----
  void CellChanged(size_t index);
  void AllCellsChanged() { viewStale_ = true; }
  void SyncSearchView() {
    if (viewStale_ || relabel_ || !changed_.empty()) UpdateSearchView();
  }
  void UpdateSearchView();
  uint8_t CellFlags(int32_t x, int32_t y);
  void LabelComponents();
  void JoinComponents(size_t pi);
  uint32_t Root(uint32_t label);
  bool MayReach(const PPoint& start, const PPoint& goal);
  bool SearchStep(int32_t x, int32_t y, int32_t layer, int32_t nx, int32_t ny, int32_t* outLayer) const;
  bool LineFree(const PPoint& a, const PPoint& b);
  int32_t LayerAt(const PathCell& c, float z) const;
  // The wave proper and the walk back on one WaveWork. They only read the
  // grid (the search view must be current), so several may run at once.
  bool RunWave(WaveWork& work, const PPoint& start, const PPoint& goal, const std::vector<PPoint>& route,
               const std::vector<int32_t>& routeCost, bool check) const;
  bool WalkBack(WaveWork& work, const PPoint& from, const PPoint& start, std::vector<PPoint>* out,
                bool check) const;
  // The waypoint build's form of the two on a grid of one layer (every step
  // on layer 0, occupants not counted, no route): the same cells taken in
  // the same order, on a cost array that also tells which cells a step may
  // enter and which have been expanded. EdgeWalk gives the cost of the path
  // the walk back takes, or -1 when it takes none.
  struct EdgeWork;
  bool EdgeWave(EdgeWork& work, const PPoint& start, const PPoint& goal) const;
  int32_t EdgeWalk(const EdgeWork& work, const PPoint& from, const PPoint& start) const;
  bool CellRect(Frame* object, int32_t widen, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
  void EnterUserBox(Frame* object);
  // The footprint cells under the object's box (inclusive) set to `value`.
  bool FillFootprint(Frame* object, Frame* value);
  void MakeTestBody();
  // Resize without touching the TestBody.
  void Allocate(int32_t width, int32_t height, float cellSize, float originX, float originY, float zOffset);
  // LoadMap without a file: the grid built from the frame "s~<name>".
  bool BuildFromFrame(const std::string& name, int32_t cellSize);
  // What the saved grid's piece names (see SaveState).
  struct SavedGrid {
    Source source;
    int32_t width = 0, height = 0;
    float cellSize = 0.0f, originX = 0.0f, originY = 0.0f;
    bool operator==(const SavedGrid&) const = default;
  };
  struct Shape;
  static bool ReadSavedGrid(BinaryReader* in, SavedGrid* saved);
  static SavedGrid Describe(const Shape& shape);
  // Whether the grid in play is the saved one.
  bool Matches(const SavedGrid& saved) const;
  // Makes the saved grid the one in play (see LoadState); false, with the
  // grid as it was, when it cannot.
  bool TakeSavedGrid(const SavedGrid& saved);
  bool MakeSavedGrid(const SavedGrid& saved);
  // Everything a ".map" file or a build gives the grid, and what it became
  // in play since (heights, blocked bytes, the waypoint graph), without the
  // frames it holds. TakeShape leaves an empty grid (no cells); PutShape
  // makes the shape the grid in play.
  struct Shape {
    Source source;
    int32_t width = 0, height = 1;
    float cellSize = 1.0f, originX = 0.0f, originY = 0.0f, zOffset = 0.0f;
    float floorThreshold = -10000.0f;
    std::vector<PathCell> cells;
    std::vector<uint8_t> blocked;
    std::vector<PPoint> waypoints;
    std::vector<Vec3> waypointPoints;
    std::vector<int32_t> edges;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> adjacency;
    bool useWaypoints = false;
  };
  Shape TakeShape();
  void PutShape(Shape&& shape);
  void AppendPoint(const Vec3& p);
  Vec3 PathPoint(const PPoint& c);

  PathGridHost nullHost_;
  PathGridHost* host_ = &nullHost_;

  std::vector<uint8_t> blocked_;
  WaveWork work_;
  size_t stride_ = 2;  // width + 2
  size_t plane_ = 0;   // (width + 2) x (height + 2)
  // A search whose goal lies in another component is answered without
  // running it; the costs it would have left are worked out when asked for.
  bool costsPending_ = false;
  PPoint pendingStart_, pendingGoal_;
  bool pendingCheck_ = true;
  std::vector<PPoint> pendingRoute_;
  std::vector<int32_t> pendingRouteCost_;
  // Per cell flags of the search (bordered), the cells changed since they
  // were last brought up to date, and the eight-connected components of
  // the cells a step may enter (occupants aside): label per cell and a
  // union-find over the labels. Cells that close leave the labels coarser
  // than the truth, never finer, so different roots always mean no path.
  std::vector<uint8_t> flags_;
  std::vector<uint32_t> changed_;
  std::vector<uint32_t> label_;
  std::vector<uint32_t> parent_;
  bool viewStale_ = true;
  bool relabel_ = false;
  size_t closedSinceLabel_ = 0;
  size_t twoLayerCells_ = 0;
  PPoint lastStart_{-10000, -10000, -10000, 0};
  PPoint lastGoal_{-10000, -10000, -10000, 0};
  std::vector<Frame*> footprint_;
  std::vector<Frame*> userBox_;
  // Every frame ever stored in the occupants, footprints or user boxes since
  // the last ForgetFrames (a superset of those still stored).
  std::unordered_set<Frame*> held_;
  // The widened cell rectangle (upper bounds exclusive) each obstacle was
  // last placed over: a moved obstacle is taken out of its old cells.
  struct CellSpan {
    int32_t x0, y0, x1, y1;
  };
  std::unordered_map<Frame*, CellSpan> placed_;
  std::vector<PathCell> cells_;
  std::vector<uint8_t> marks_;
  PathCell dummy_;
  float cellSize_ = 1.0f;
  int32_t width_ = 0;
  int32_t height_ = 1;
  float originX_ = 0.0f;
  float originY_ = 0.0f;
  Frame* testBody_ = nullptr;
  Vec3 testMin_, testMax_;
  float zOffset_ = 0.0f;
  int32_t waveLength_ = 0;

  std::vector<PPoint> waypoints_;
  std::vector<Vec3> waypointPoints_;
  std::vector<int32_t> edges_;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> adjacency_;  // (waypoint, cost)
  std::vector<uint32_t> wpPred_, wpCost_;
  std::vector<PPoint> route_;
  std::vector<int32_t> routeCost_;
  std::vector<PPoint> waveResult_;
  std::vector<Vec3> points_;
  std::string status_;

  std::vector<Vec3> queuedMin_, queuedMax_;
  std::vector<StoneRecord> stones_;
  Vec3 axis1_{1.0f, 0.0f, 0.0f};
  Vec3 axis2_{0.0f, 1.0f, 0.0f};
  bool useWaypoints_ = false;
  Source source_;
  // The grid a load replaced (TakeSavedGrid), until the level changes.
  std::unique_ptr<Shape> aside_;
};

}  // namespace vodra
