#include "nav/PathGrid.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "core/Config.h"
#include "nav/NavTestGrid.h"

namespace vodra {
namespace {

using test::At;
using test::DrawGrid;

Frame* FakeFrame(int i) { return reinterpret_cast<Frame*>(static_cast<uintptr_t>(0x1000 + 16 * i)); }

// Synthetic scene: per-frame boxes, per-cell probe hits, static boxes seen.
class FakeHost : public PathGridHost {
 public:
  struct Box {
    Vec3 min, max;
  };
  std::map<Frame*, Box> boxes;
  std::map<std::pair<int, int>, std::vector<TerrainHit>> hits;  // by cell column/row
  std::vector<std::pair<Vec3, Vec3>> staticBoxes;
  std::vector<Frame*> frames;  // save order

  void CollectTerrainHits(Frame*, const Vec3& top, const Vec3&, std::vector<TerrainHit>* out) override {
    auto it = hits.find({static_cast<int>(top.x), static_cast<int>(top.y)});
    if (it != hits.end()) *out = it->second;
  }
  bool GetBounds(Frame* f, Vec3* min, Vec3* max) override {
    auto it = boxes.find(f);
    if (it == boxes.end()) return false;
    *min = it->second.min;
    *max = it->second.max;
    return true;
  }
  bool TouchesBox(Frame* f, const Vec3& min, const Vec3& max) override {
    Vec3 a, b;
    if (!GetBounds(f, &a, &b)) return false;
    return a.x < max.x && b.x > min.x && a.y < max.y && b.y > min.y;
  }
  void PlaceStaticBox(const Vec3& c, const Vec3& l) override { staticBoxes.push_back({c, l}); }
  int32_t FrameIndex(Frame* f) override {
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i] == f) return static_cast<int32_t>(i);
    return -1;
  }
  Frame* FrameAt(int32_t i) override {
    return i >= 0 && i < static_cast<int32_t>(frames.size()) ? frames[i] : nullptr;
  }
};

std::vector<uint8_t> Bytes32(int32_t w, int32_t h, const std::vector<std::array<float, 3>>& cells) {
  BinaryWriter out;
  out.WriteI32(w);
  out.WriteI32(h);
  for (float f : {2.0f, 0.0f, 0.0f, 5.0f}) out.WriteF32(f);
  for (const auto& c : cells) {
    out.WriteI32(static_cast<int32_t>(c[0]));
    out.WriteF32(c[1]);
    out.WriteF32(c[2]);
    for (int i = 0; i < 5; ++i) out.WriteU32(0xDEADBEEF);
  }
  return out.bytes();
}

TEST(PathGridMap, Golden2x3FileRoundTrips) {
  PathGrid::SetFloorThreshold(-200.0f);
  PathGrid grid;
  grid.Resize(2, 3, 10.0f, 5.0f, -3.0f, 170.0f);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      grid.Cell(x, y).layers = (x + y) % 3;
      grid.Cell(x, y).height[0] = 10.0f * x + y;
      grid.Cell(x, y).height[1] = 500.0f + y;
    }
  grid.SetBlocked(1, 0, 1);
  grid.SetBlocked(0, 2, 1);
  const std::vector<uint8_t> bytes = grid.WriteMap();
  ASSERT_EQ(bytes.size(), 154u);

  BinaryReader r(bytes);
  EXPECT_EQ(r.I32(), 2);
  EXPECT_EQ(r.I32(), 3);
  EXPECT_EQ(r.F32(), 10.0f);
  EXPECT_EQ(r.F32(), 5.0f);
  EXPECT_EQ(r.F32(), -3.0f);
  EXPECT_EQ(r.F32(), 170.0f);
  // Record of cell (1, 0): second in row-major order.
  r.Seek(24 + 20);
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.F32(), 10.0f);
  EXPECT_EQ(r.F32(), 500.0f);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 0u);
  r.Seek(24 + 120);
  EXPECT_EQ(r.F32(), -150.0f);
  // Blocked bytes column by column: (0,0) (0,1) (0,2) (1,0) (1,1) (1,2).
  const uint8_t blocked[6] = {0, 0, 1, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes.data() + 148, blocked, 6));

  PathGrid::SetFloorThreshold(-10000.0f);
  PathGrid back;
  ASSERT_TRUE(back.ReadMap(bytes, "golden", false));
  EXPECT_EQ(PathGrid::FloorThreshold(), -200.0f);
  EXPECT_EQ(back.WriteMap(), bytes);
  PathGrid::SetFloorThreshold(-10000.0f);
}

TEST(PathGridMap, MissingBlockedBlockIsComputedFromHeights) {
  PathGrid::SetFloorThreshold(-10000.0f);
  PathGrid grid;
  DrawGrid(&grid, {"...1", "....", "...."});
  grid.Cell(0, 2).height[0] = -10200.0f;  // below the threshold (also steep)
  std::vector<uint8_t> bytes = grid.WriteMap();
  // Keep the first two blocked bytes (column 0, rows 0 and 1) as written, then cut.
  bytes[24 + 20 * 12 + 4] = 1;
  bytes.resize(24 + 20 * 12 + 4 + 2);
  PathGrid back;
  ASSERT_TRUE(back.ReadMap(bytes, "short", false));
  EXPECT_EQ(back.Blocked(0, 0), 1);  // from the file
  EXPECT_EQ(back.Blocked(0, 1), 0);  // from the file, though the heights would block it
  EXPECT_EQ(back.Blocked(0, 2), 1);  // computed: below the threshold
  EXPECT_EQ(back.Blocked(2, 0), 1);  // computed: step of 100 to (3, 0)
  EXPECT_EQ(back.Blocked(3, 0), 1);
  EXPECT_EQ(back.Blocked(2, 1), 0);
  EXPECT_EQ(back.Blocked(1, 1), 0);
}

TEST(PathGridMap, MalformedFilesAreRejectedAndKeepTheGrid) {
  PathGrid good;
  DrawGrid(&good, {"..", ".."});
  const std::vector<uint8_t> valid = good.WriteMap();
  auto header = [](int32_t w, int32_t h, float cs) {
    BinaryWriter out;
    out.WriteI32(w);
    out.WriteI32(h);
    out.WriteF32(cs);
    for (int i = 0; i < 3; ++i) out.WriteF32(0.0f);
    return out.bytes();
  };
  auto withBody = [](std::vector<uint8_t> b, size_t extra) {
    b.resize(b.size() + extra, 0);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncatedRecords = valid;
  truncatedRecords.resize(24 + 20 * 4 - 1);
  std::vector<uint8_t> tooLong = valid;
  tooLong.push_back(0);
  const Case cases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(valid.begin(), valid.begin() + 20)},
      {"zero width", withBody(header(0, 3, 1.0f), 100)},
      {"negative height", withBody(header(2, -3, 1.0f), 200)},
      {"huge size", withBody(header(0x7FFFFFFF, 0x7FFFFFFF, 1.0f), 200)},
      {"zero cell size", withBody(header(2, 2, 0.0f), 84)},
      {"NaN cell size", withBody(header(2, 2, std::nanf("")), 84)},
      {"records cut short", truncatedRecords},
      {"bytes beyond the blocked block", tooLong},
      {"size of neither layout", withBody(header(2, 2, 1.0f), 90)},
  };
  for (const Case& c : cases) {
    PathGrid grid;
    DrawGrid(&grid, {"...", "..."});
    grid.Cell(1, 1).height[0] = 42.0f;
    EXPECT_FALSE(grid.ReadMap(c.bytes, c.what, true)) << c.what;
    EXPECT_EQ(grid.Width(), 3) << c.what;
    EXPECT_EQ(grid.Height(), 2) << c.what;
    EXPECT_EQ(grid.Cell(1, 1).height[0], 42.0f) << c.what;
  }
}

TEST(PathGridMap, ReadsThe32ByteLayoutAndClampsLayerCounts) {
  const std::vector<uint8_t> bytes =
      Bytes32(2, 2, {{1, 10.0f, 0.0f}, {7, 20.0f, 300.0f}, {-3, 30.0f, 0.0f}, {2, 40.0f, 400.0f}});
  ASSERT_EQ(bytes.size(), 24u + 32 * 4);
  PathGrid grid;
  ASSERT_TRUE(grid.ReadMap(bytes, "layout32", true));
  EXPECT_EQ(grid.CellSize(), 2.0f);
  EXPECT_EQ(grid.ZOffset(), 5.0f);
  EXPECT_EQ(grid.Cell(0, 0).layers, 1);
  EXPECT_EQ(grid.Cell(1, 0).layers, 2);
  EXPECT_EQ(grid.Cell(1, 0).height[1], 300.0f);
  EXPECT_EQ(grid.Cell(0, 1).layers, 0);
  EXPECT_EQ(grid.Cell(1, 1).height[0], 40.0f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(grid.Cell(x, y).occupants[0], nullptr);
}

TEST(PathGridMap, FileNameIsCutInTheLastComponentOnly) {
  EXPECT_EQ(PathGrid::MapFileName("data\\", "levels\\town.erc"), "data\\levels\\town.map");
  EXPECT_EQ(PathGrid::MapFileName("data.v2\\", "levels\\town"), "");
  EXPECT_EQ(PathGrid::MapFileName("", "a.b\\c.d.erc"), "a.b\\c.d.map");
  EXPECT_EQ(PathGrid::MapFileName("data\\", "town"), "");
}

TEST(PathGridMap, SaveAndLevelLoadUseTheLevelName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vodra_map_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Levels");
  ResetConfig();
  GetConfig().dataDir = dir.string() + "/";
  GetConfig().defaultLevel = "levels\\Town.erc";
  PathGrid grid;
  DrawGrid(&grid, {"...", ".#."});
  ASSERT_TRUE(grid.Save());
  EXPECT_TRUE(fs::exists(dir / "Levels" / "Town.map"));
  PathGrid back;
  ASSERT_TRUE(back.LoadMapFile());
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Cell(1, 1).layers, 0);
  EXPECT_TRUE(back.UseWaypoints());

  GetConfig().defaultLevel = "levels\\Town";
  EXPECT_FALSE(grid.Save());
  PathGrid none;
  EXPECT_FALSE(none.LoadMapFile());
  EXPECT_EQ(none.Width(), 0);
  ResetConfig();
  fs::remove_all(dir);
}

// A scene with one ground frame "s~ground" over (0, 0) .. (35, 25) whose
// surface lies at z = 100 except over x < 10, y < 10 (a hole).
class GroundHost : public PathGridHost {
 public:
  Frame* FindGeometryFrame(const std::string& name, Vec3* min, Vec3* max) override {
    if (name != "s~ground") return nullptr;
    *min = Vec3{0.0f, 0.0f, 0.0f};
    *max = Vec3{35.0f, 25.0f, 100.0f};
    return FakeFrame(1);
  }
  bool RayFraction(Frame*, const Vec3& from, const Vec3& to, float* t) override {
    if (from.x < 10.0f && from.y < 10.0f) return false;
    *t = (from.z - 100.0f) / (from.z - to.z);
    return true;
  }
};

TEST(PathGridMap, LoadMapReadsAFileOrBuildsFromTheFrame) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vodra_loadmap_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ResetConfig();
  GetConfig().dataDir = dir.string() + "/";
  GroundHost host;
  PathGrid grid;
  grid.SetHost(&host);

  // No file: built from the frame, whole cells only.
  ASSERT_TRUE(grid.LoadMap("ground", 10));
  EXPECT_EQ(grid.Width(), 3);
  EXPECT_EQ(grid.Height(), 2);
  EXPECT_EQ(grid.ZOffset(), 170.0f);
  EXPECT_EQ(grid.Cell(0, 0).layers, 0);
  EXPECT_EQ(grid.Blocked(0, 0), 1);
  EXPECT_EQ(grid.Cell(2, 1).layers, 1);
  EXPECT_NEAR(grid.Cell(2, 1).height[0], 100.0f, 0.01f);
  EXPECT_EQ(grid.Blocked(2, 1), 0);
  EXPECT_FALSE(grid.UseWaypoints());
  EXPECT_FALSE(grid.LoadMap("nothing", 10));  // no file, no frame: unchanged
  EXPECT_EQ(grid.Width(), 3);

  // A file of either layout is read.
  const std::vector<uint8_t> bytes32 = Bytes32(1, 1, {{1, 5.0f, 0.0f}});
  ASSERT_TRUE(WriteFileAtomically((dir / "ground.map").string(), bytes32));
  ASSERT_TRUE(grid.LoadMap("ground", 10));
  EXPECT_EQ(grid.Width(), 1);
  EXPECT_EQ(grid.Cell(0, 0).height[0], 5.0f);
  PathGrid small;
  DrawGrid(&small, {"..", ".."});
  ASSERT_TRUE(small.SaveTo((dir / "ground.map").string()));
  ASSERT_TRUE(grid.LoadMap("ground", 10));
  EXPECT_EQ(grid.Width(), 2);
  EXPECT_TRUE(grid.UseWaypoints());
  ResetConfig();
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The grid a saved piece names

// The scene of the saved-grid tests: the ground frame of GroundHost, which
// a test can take away.
class SavedGridHost : public GroundHost {
 public:
  bool groundThere = true;
  Frame* FindGeometryFrame(const std::string& name, Vec3* min, Vec3* max) override {
    return groundThere ? GroundHost::FindGeometryFrame(name, min, max) : nullptr;
  }
};

// Grids a saved piece may name, in the data directory: the level's own
// (level.map, 4 x 3 at the origin), another file LoadMap reads (small.map,
// 2 x 2 at (50, 50)), one of the level's size at another place
// (shifted.map), and the frame "s~ground" that LoadMap builds from.
class PathGridSavedGrid : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vodra_savedgrid_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ResetConfig();
    PathGrid::SetFloorThreshold(-10000.0f);
    GetConfig().dataDir = dir_.string() + "/";
    GetConfig().defaultLevel = "level.erc";
    WriteGrid("level.map", {"....", ".#..", "...."}, 0.0f, 0.0f);
    WriteGrid("small.map", {"..", ".#"}, 50.0f, 50.0f);
    WriteGrid("shifted.map", {"....", "....", "...."}, 100.0f, 0.0f);
    grid_.SetHost(&host_);
    ASSERT_TRUE(grid_.LoadMapFile());
  }
  void TearDown() override {
    ResetConfig();
    PathGrid::SetFloorThreshold(-10000.0f);
    std::filesystem::remove_all(dir_);
  }
  void WriteGrid(const std::string& name, const std::vector<std::string>& art, float x0, float y0) {
    PathGrid g;
    g.Resize(static_cast<int32_t>(art[0].size()), static_cast<int32_t>(art.size()), 1.0f, x0, y0, 10.0f);
    for (int32_t y = 0; y < g.Height(); ++y)
      for (int32_t x = 0; x < g.Width(); ++x) g.Cell(x, y).layers = art[y][x] == '#' ? 0 : 1;
    g.ComputeBlocked();
    ASSERT_TRUE(g.SaveTo((dir_ / name).string()));
  }
  // The grid as a dump: where it came from, its size and place, each cell.
  std::string Dump() const {
    std::string out = std::to_string(grid_.GetSource().kind) + " " + grid_.GetSource().name + " " +
                      std::to_string(grid_.GetSource().cellSize) + ": " + std::to_string(grid_.Width()) + " x " +
                      std::to_string(grid_.Height()) + " of " + std::to_string(grid_.CellSize()) + " at " +
                      std::to_string(grid_.OriginX()) + ", " + std::to_string(grid_.OriginY()) + ", waypoints " +
                      std::to_string(grid_.WaypointCount()) + ":";
    for (int32_t y = 0; y < grid_.Height(); ++y)
      for (int32_t x = 0; x < grid_.Width(); ++x) {
        const PathCell& c = grid_.Cell(x, y);
        out += " " + std::to_string(c.layers) + "/" + std::to_string(c.height[0]) + "/" +
               std::to_string(grid_.Blocked(x, y));
      }
    return out;
  }
  std::vector<uint8_t> Piece() {
    BinaryWriter out;
    grid_.SaveState(&out);
    return out.bytes();
  }
  bool Load(const std::vector<uint8_t>& piece) {
    BinaryReader in(piece);
    return grid_.LoadState(&in) && in.AtEnd();
  }
  // The level's grid, as a game started again has it.
  void StartAgain() {
    grid_.Reset();
    ASSERT_TRUE(grid_.LoadMapFile());
  }

  std::filesystem::path dir_;
  SavedGridHost host_;
  PathGrid grid_;
};

// A save made after LoadMap replaced the level's grid loads into a game on
// the level's grid: the saved grid is made again (the same file read, the
// same frame built) with its blocked cells. The game before that load, put
// back, finds its own grid as it was in play (a cell's height it changed
// included).
TEST_F(PathGridSavedGrid, ALoadMakesTheGridItsSaveWasWrittenFor) {
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {
      {"another file", "small"},
      {"a file of the level's size at another place", "shifted"},
      {"a grid built from a frame", "ground"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartAgain();
    ASSERT_TRUE(grid_.LoadMap(c.name, 10));
    grid_.SetBlocked(0, 1, 1);
    const std::string saved = Dump();
    const std::vector<uint8_t> piece = Piece();

    StartAgain();
    grid_.Cell(0, 0).height[0] = 42.0f;
    const std::string before = Dump();
    const std::vector<uint8_t> beforePiece = Piece();
    ASSERT_TRUE(Load(piece));
    EXPECT_EQ(Dump(), saved);
    ASSERT_TRUE(Load(beforePiece));
    EXPECT_EQ(Dump(), before);
    ASSERT_TRUE(Load(piece));
    EXPECT_EQ(Dump(), saved);
  }
}

// A piece whose grid cannot be made again, or is malformed, is refused and
// leaves the grid in play as it was.
TEST_F(PathGridSavedGrid, AGridThatCannotBeMadeAgainRefusesTheLoad) {
  ASSERT_TRUE(grid_.LoadMap("small", 10));
  const std::vector<uint8_t> small = Piece();
  ASSERT_TRUE(grid_.LoadMap("ground", 10));
  const std::vector<uint8_t> ground = Piece();
  PathGrid madeByCode;
  DrawGrid(&madeByCode, {"..", ".."});
  BinaryWriter codeOut;
  madeByCode.SaveState(&codeOut);
  // A record by hand: the mark, the source, the size and place, no TestBody,
  // blocked bytes, no occupants or footprints.
  auto record = [](uint8_t kind, const std::string& name, int32_t w, int32_t h, float cellSize, float x0) {
    BinaryWriter out;
    out.WriteI32(PathGrid::kSavedGridMark);
    out.WriteU8(kind);
    out.WriteString32(name);
    out.WriteI32(0);
    out.WriteI32(w);
    out.WriteI32(h);
    out.WriteF32(cellSize);
    out.WriteF32(x0);
    out.WriteF32(0.0f);
    out.WriteI32(-1);
    for (int32_t i = 0; i < w * h; ++i) out.WriteU8(0);
    out.WriteI32(0);
    out.WriteI32(0);
    return out.bytes();
  };

  StartAgain();
  grid_.Cell(2, 2).height[0] = 7.0f;
  const std::string before = Dump();
  struct Case {
    const char* what;
    std::vector<uint8_t> piece;
    std::function<void()> since;
  } cases[] = {
      {"its file is gone", small, [this] { std::filesystem::remove(dir_ / "small.map"); }},
      {"its file holds another grid now", small, [this] { WriteGrid("small.map", {"..."}, 50.0f, 50.0f); }},
      {"its frame is gone", ground, [this] { host_.groundThere = false; }},
      {"cells made by the game itself", codeOut.bytes(), nullptr},
      {"a file that is not a .map", record(1, "level.erc", 4, 3, 1.0f, 0.0f), nullptr},
      {"an unknown source", record(3, "level.map", 4, 3, 1.0f, 0.0f), nullptr},
      {"a negative width", record(1, "level.map", -4, 3, 1.0f, 0.0f), nullptr},
      {"no cell size", record(1, "level.map", 4, 3, 0.0f, 0.0f), nullptr},
      {"a place that is not a number", record(1, "level.map", 4, 3, 1.0f, NAN), nullptr},
      {"a size its file does not give", record(1, "level.map", 5, 3, 1.0f, 0.0f), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.since) c.since();
    EXPECT_FALSE(Load(c.piece));
    EXPECT_EQ(Dump(), before);
  }
  // Cut anywhere in the record.
  for (size_t n = 0; n < 42; ++n) {
    EXPECT_FALSE(Load(std::vector<uint8_t>(small.begin(), small.begin() + n))) << n;
    EXPECT_EQ(Dump(), before) << n;
  }
}

// Saves written before the piece named its grid begin with the TestBody's
// index and hold the blocked bytes of the grid in play: they load into it.
TEST_F(PathGridSavedGrid, APieceWithoutItsGridLoadsIntoTheGridInPlay) {
  grid_.SetBlocked(3, 2, 1);
  const std::vector<uint8_t> piece = Piece();
  const std::string saved = Dump();
  const size_t record = 4 + 1 + 4 + grid_.GetSource().name.size() + 4 + 4 * 5;
  const std::vector<uint8_t> older(piece.begin() + static_cast<std::ptrdiff_t>(record), piece.end());
  grid_.SetBlocked(3, 2, 0);
  ASSERT_TRUE(Load(older));
  EXPECT_EQ(Dump(), saved);
}

TEST(PathGridCells, LocatePointOnTwoFloors) {
  PathGrid grid;
  DrawGrid(&grid, {"..", ".."}, 20.0f);
  PathCell& c = grid.Cell(1, 1);
  c.layers = 2;
  c.height[0] = 0.0f;
  c.height[1] = 100.0f;
  struct Case {
    float z;
    int layer;
  } cases[] = {
      {-50.0f, 0},  // below both
      {30.0f, 0},   // body at 20: nearer the lower floor
      {70.0f, 1},   // body at 60: nearer the upper floor
      {60.0f, 0},   // body at 50: a tie takes the lower floor
      {150.0f, 1},  // above both: the top floor
  };
  for (const Case& k : cases) {
    int32_t x, y, layer;
    ASSERT_TRUE(grid.LocatePoint(At(1, 1, k.z), &x, &y, &layer, false)) << k.z;
    EXPECT_EQ(layer, k.layer) << k.z;
  }
  int32_t x, y, layer;
  EXPECT_FALSE(grid.LocatePoint(Vec3{0.2f, 1.5f, 0.0f}, &x, &y, &layer, false));  // left of the first centre
  EXPECT_FALSE(grid.LocatePoint(At(5, 0), &x, &y, &layer, false));
  grid.SetBlocked(1, 1, 1);
  EXPECT_TRUE(grid.LocatePoint(At(1, 1), &x, &y, &layer, false));
  EXPECT_FALSE(grid.LocatePoint(At(1, 1), &x, &y, &layer, true));
  grid.SetBlocked(1, 1, 0);
  grid.AddOccupant(&grid.Cell(1, 1), FakeFrame(1));
  EXPECT_TRUE(grid.LocatePoint(At(1, 1), &x, &y, &layer, false));
  EXPECT_FALSE(grid.LocatePoint(At(1, 1), &x, &y, &layer, true));
  grid.Cell(0, 0).layers = 0;
  EXPECT_FALSE(grid.LocatePoint(At(0, 0), &x, &y, &layer, false));
}

TEST(PathGridCells, HeightAtInterpolatesOrKeepsThePointsOwnZ) {
  PathGrid grid;
  DrawGrid(&grid, {"...#", "....", "...."});
  grid.Cell(0, 0).height[0] = 0.0f;
  grid.Cell(1, 0).height[0] = 10.0f;
  grid.Cell(0, 1).height[0] = 20.0f;
  grid.Cell(1, 1).height[0] = 30.0f;
  grid.Cell(2, 1).height[0] = 200.0f;
  EXPECT_FLOAT_EQ(grid.HeightAt(Vec3{0.75f, 1.0f, 5.0f}, 50.0f), 0.25f * 10.0f + 0.5f * 20.0f);
  EXPECT_FLOAT_EQ(grid.HeightAt(At(0, 0, 5.0f), 50.0f), 0.0f);
  EXPECT_EQ(grid.HeightAt(At(1, 0, 5.0f), 50.0f), 5.0f);   // step to (2, 1) larger than 50
  EXPECT_EQ(grid.HeightAt(At(2, 0, 7.0f), 500.0f), 7.0f);  // (3, 0) has no layer
  EXPECT_EQ(grid.HeightAt(At(9, 9, 3.0f), 50.0f), 3.0f);   // outside
}

TEST(PathGridCells, ProbeCellFollowsFloorsCeilingsAndTerrain) {
  FakeHost host;
  PathGrid grid;
  grid.SetHost(&host);
  DrawGrid(&grid, {"."}, 170.0f);
  struct Case {
    const char* what;
    std::vector<TerrainHit> hits;
    int layers;
    float h0, h1;
  } cases[] = {
      {"one floor", {{10.0f, 0, 0}}, 1, 10.0f, 0.0f},
      {"floor under a high ceiling", {{0.0f, 0, 0}, {300.0f, 1, 0}}, 1, 0.0f, 0.0f},
      {"floor under a low ceiling", {{0.0f, 0, 0}, {100.0f, 1, 0}}, 0, 0.0f, 0.0f},
      {"two storeys", {{0.0f, 0, 0}, {200.0f, 1, 0}, {220.0f, 0, 0}}, 2, 0.0f, 220.0f},
      {"slab between floors", {{0.0f, 0, 0}, {50.0f, 0, 0}}, 1, 50.0f, 0.0f},
      {"terrain always counts", {{-5.0f, 0, 1}, {20.0f, 1, 0}}, 1, -5.0f, 0.0f},
      {"third floor replaces the second", {{0.0f, 0, 1}, {100.0f, 0, 1}, {200.0f, 0, 1}}, 2, 0.0f, 200.0f},
      {"unsorted hits", {{220.0f, 0, 0}, {0.0f, 0, 0}, {200.0f, 1, 0}}, 2, 0.0f, 220.0f},
      {"nothing", {}, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    host.hits[{0, 0}] = c.hits;
    grid.Cell(0, 0) = PathCell{};
    grid.SetBlocked(0, 0, 0);
    grid.ProbeCell(0, 0, nullptr, 2);
    EXPECT_EQ(grid.Cell(0, 0).layers, c.layers) << c.what;
    if (c.layers > 0) { EXPECT_EQ(grid.Cell(0, 0).height[0], c.h0) << c.what; }
    if (c.layers > 1) { EXPECT_EQ(grid.Cell(0, 0).height[1], c.h1) << c.what; }
    EXPECT_EQ(grid.Blocked(0, 0), c.layers > 0 ? 1 : 0) << c.what;
  }
  // With an object and no hit the cell is left as it was.
  grid.Cell(0, 0).layers = 1;
  grid.Cell(0, 0).height[0] = 77.0f;
  host.hits.clear();
  grid.ProbeCell(0, 0, FakeFrame(1), 1);
  EXPECT_EQ(grid.Cell(0, 0).height[0], 77.0f);
  EXPECT_EQ(grid.Cell(0, 0).layers, 1);
}

TEST(PathGridOccupancy, OccupantsFootprintsAndTheSavedPiece) {
  FakeHost host;
  PathGrid grid;
  grid.SetHost(&host);
  DrawGrid(&grid, {"........", "........", "........", "........", "........", "........"});
  // Six objects over cell (3, 3): the sixth is not recorded.
  for (int i = 1; i <= 6; ++i) host.boxes[FakeFrame(i)] = {Vec3{3.6f, 3.6f, 0.0f}, Vec3{3.9f, 3.9f, 1.0f}};
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(grid.PlaceDynamicObject(FakeFrame(i), true));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grid.Cell(3, 3).occupants[i], FakeFrame(i + 1));
  EXPECT_TRUE(grid.HasOccupant(3, 3));
  EXPECT_FALSE(grid.HasOccupant(5, 5));
  // Placing again does not duplicate; removing clears it.
  EXPECT_TRUE(grid.PlaceDynamicObject(FakeFrame(2), true));
  EXPECT_EQ(grid.Cell(3, 3).occupants[1], FakeFrame(2));
  EXPECT_TRUE(grid.RemoveDynamicObject(FakeFrame(2), true));
  EXPECT_EQ(grid.Cell(3, 3).occupants[1], nullptr);
  // An object at the edge leaves the grid.
  host.boxes[FakeFrame(9)] = {Vec3{0.6f, 0.6f, 0.0f}, Vec3{0.9f, 0.9f, 1.0f}};
  EXPECT_FALSE(grid.PlaceDynamicObject(FakeFrame(9), true));

  host.boxes[FakeFrame(7)] = {Vec3{1.5f, 1.5f, 0.0f}, Vec3{2.7f, 1.7f, 1.0f}};
  ASSERT_TRUE(grid.MarkFootprint(FakeFrame(7)));
  EXPECT_EQ(grid.ObjectIdAt(2.6f, 1.6f), FakeFrame(7));
  EXPECT_EQ(grid.ObjectIdAt(3.6f, 1.6f), nullptr);
  EXPECT_TRUE(grid.ContainsId(FakeFrame(7)));
  grid.SetBlocked(4, 2, 1);

  host.frames = {FakeFrame(1), FakeFrame(3), FakeFrame(7)};
  BinaryWriter out;
  grid.SaveState(&out);
  // The grid's record (mark, source, size and place), the TestBody, the
  // blocked bytes, four occupants listed (1, 3, 4, 5), no footprint.
  ASSERT_EQ(out.size(), 4u + 1 + 4 + 4 + 20 + 4 + 48 + 4 + 4 * 4 + 4 + 4);

  PathGrid back;
  back.SetHost(&host);
  DrawGrid(&back, {"........", "........", "........", "........", "........", "........"});
  BinaryReader in(out.bytes());
  ASSERT_TRUE(back.LoadState(&in));
  EXPECT_EQ(back.Blocked(4, 2), 1);
  EXPECT_EQ(back.Cell(3, 3).occupants[0], FakeFrame(1));  // indices 1 and 3 exist in the save order
  EXPECT_EQ(back.Cell(3, 3).occupants[1], FakeFrame(3));
  EXPECT_EQ(back.Cell(3, 3).occupants[2], nullptr);  // frames 4 and 5 are not in the save order
  EXPECT_EQ(back.ObjectIdAt(1.6f, 1.6f), FakeFrame(7));

  // A piece cut short fails without touching anything beyond the grid.
  std::vector<uint8_t> cut(out.bytes().begin(), out.bytes().begin() + 30);
  BinaryReader shortIn(cut);
  EXPECT_FALSE(back.LoadState(&shortIn));

  back.ForgetFrames();
  EXPECT_FALSE(back.HasOccupant(3, 3));
  EXPECT_FALSE(back.ContainsId(FakeFrame(7)));
}

TEST(PathGridPhysics, StaticBoxesCoverRowsAndRuns) {
  FakeHost host;
  PathGrid grid;
  grid.SetHost(&host);
  DrawGrid(&grid, {"......", "......", "..1...", "......", "......"});
  grid.Cell(4, 4).layers = 2;
  grid.Cell(4, 4).height[1] = 300.0f;
  // Box over columns 1..3, rows 1..3.
  host.boxes[FakeFrame(1)] = {Vec3{1.6f, 1.6f, 0.0f}, Vec3{3.7f, 3.7f, 50.0f}};
  grid.PlaceStaticBoxesAround(FakeFrame(1));
  // Layer 0: row 1 one block, row 2 three runs (0, 100, 0), row 3 a new block.
  // Layer 1: every cell missing -> nothing.
  ASSERT_EQ(host.staticBoxes.size(), 5u);
  EXPECT_EQ(host.staticBoxes[0].second.x, 3.0f);  // row 1, three cells wide
  EXPECT_EQ(host.staticBoxes[0].second.z, 10000.0f);
  EXPECT_EQ(host.staticBoxes[0].first.z, -5000.0f);  // top at height 0
  EXPECT_EQ(host.staticBoxes[2].first.z, 100.0f - 5000.0f);
  EXPECT_EQ(host.staticBoxes[2].second.x, 1.0f);
  EXPECT_EQ(host.staticBoxes[4].second.y, 1.0f);
  EXPECT_EQ(grid.QueuedAreaCount(), 1u);

  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) grid.SetMark(x, y, 1);
  grid.ClearQueuedAreas();
  EXPECT_EQ(grid.QueuedAreaCount(), 0u);
  EXPECT_EQ(grid.Mark(1, 1), 0);
  EXPECT_EQ(grid.Mark(2, 2), 0);
  EXPECT_EQ(grid.Mark(3, 3), 1);  // upper bounds are exclusive
  EXPECT_EQ(grid.Mark(0, 0), 1);

  for (int i = 0; i < 1200; ++i) grid.QueueArea(Vec3{}, Vec3{});
  EXPECT_EQ(grid.QueuedAreaCount(), 1000u);
}

TEST(PathGridStones, StonesAreEllipsesOnTheirAxes) {
  PathGrid grid;
  DrawGrid(&grid, {"..........", "..........", ".........."});
  for (int i = 0; i < 6; ++i) grid.AddStone("s" + std::to_string(i), Vec3{4.5f + 100 * i, 1.5f, 0}, 3.0f, 1.0f, Vec3{1, 0, 0});
  EXPECT_EQ(grid.StoneCount(), 5);
  EXPECT_NE(grid.TestStone(At(6, 1)), nullptr);  // 2 along the long axis
  EXPECT_EQ(grid.TestStone(At(4, 0)), nullptr);  // 1 along the short axis: on the rim
  EXPECT_EQ(grid.TestStone(At(8, 1)), nullptr);
  int32_t out;
  EXPECT_FALSE(grid.StepTest(3, 1, 0, 4, 1, &out));
  EXPECT_TRUE(grid.StepTest(8, 1, 0, 9, 1, &out));
}

// Once the stones are cleared the cells they covered open again for every
// kind of search, whatever searches ran while they stood.
TEST(PathGridStones, ClearedStonesCloseNothing) {
  PathGrid grid;
  DrawGrid(&grid, {"..#..", "..#..", "....."});
  grid.AddStone("door", At(2, 2), 0.6f, 0.6f, Vec3{1, 0, 0});
  grid.FindPath(At(0, 0), At(4, 0), nullptr, true);
  ASSERT_TRUE(grid.Points().empty());
  ASSERT_TRUE(grid.LineTest(PPoint{0, 2, 0, 0}, PPoint{4, 2, 0, 0}).empty());
  grid.ClearStones();
  EXPECT_EQ(grid.TestStone(At(2, 2)), nullptr);
  EXPECT_FALSE(grid.LineTest(PPoint{0, 2, 0, 0}, PPoint{4, 2, 0, 0}).empty());
  grid.FindPath(At(0, 0), At(4, 0), nullptr, true);
  EXPECT_FALSE(grid.Points().empty());
  EXPECT_FALSE(grid.Wave(PPoint{0, 0, 0, 0}, PPoint{4, 0, 0, 0}).empty());
}

}  // namespace
}  // namespace vodra
