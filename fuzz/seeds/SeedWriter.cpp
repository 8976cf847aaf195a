// fuzz_seeds: writes the seed corpus of every fuzz target.
//   fuzz_seeds <directory>   one folder per target (<directory>/<target>/),
//                            each file one input
// The effect parser's seeds are the demo data's standard effects.
//
// Every seed is written by the engine's own writers (the ".erc" writer, the
// path grid, the image layer, the saved-game pieces of a small game) or by
// libpng and libjpeg, so the corpora follow the formats as they change and
// no binary lies in the repository.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "app/Application.h"
#include "core/BinaryReader.h"
#include "core/Paths.h"
#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "ercwriter/TextureWriter.h"
#include "gui/GUIManager.h"
#include "nav/PathGrid.h"
#include "platform/image/Image.h"
#include "render/Thumbnail.h"
#include "rlawriter/RlaWriter.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"
#include "soundwriter/SoundWriter.h"
#include "support/TestAvi.h"

namespace vodra::fuzz {
namespace {

// Output root taken from the command line in main; Put builds every seed path under it, so it must
// be set before any seed function runs.
std::string g_root;
// Cleared by any seed that cannot be written; the writers carry on, and main turns a cleared flag
// into exit code 1.
bool g_ok = true;

// Writes one corpus file as <root>/<target>/<name>. The error from create_directories is
// deliberately swallowed through ec: if the folder is missing, WriteFile fails and that failure is
// the one reported.
void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string dir = g_root + "/" + target;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!WriteFile(dir + "/" + name, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
    g_ok = false;
  }
}

// Copies a file the engine or the demo data already holds, so the corpus gets exactly what the
// game reads.
std::vector<uint8_t> ReadBack(const std::string& path) {
  std::vector<uint8_t> bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

// ---------------------------------------------------------------------------
// Level files

void ErcSeeds(const FuzzGame& game) {
  // The level and the crate model come straight from the game's data directory, the same place the
  // erc target resolves "m~crate~" references in.
  Put("erc", "demo.erc", ReadBack(game.dataDir() + ercw::kDemoLevelFile));
  Put("erc", "crate.erc", ReadBack(game.dataDir() + "Models/Common/crate.erc"));

  using namespace ercw;
  // Every chunk and node kind in one file.
  ErcWriter w;
  // Texture table; the material below refers to its first two entries by index.
  w.Textures({{"ground.dds", 0}, {"missing.bmp", 1}, {"", 2}});
  ercw::Material m;
  m.name = "all";
  m.textures[0] = 0;
  m.textures[1] = 1;
  m.transparency = 0.5f;
  w.Materials({m});
  // The properties are CRLF-separated lines, one of them key=value and two bare words, so the
  // property parser meets both forms.
  MeshNode quad = MakeGrid("f~prop~quad", 2, 2, 10, 0, 0);
  quad.id = 7;
  quad.lightMap = "lm.tga";
  quad.properties = "draw_distance=500\r\nhidden\r\nterrain\r\n";
  // One collision triangle over exactly three vertices.
  quad.collisionVertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  quad.collisionFaces = {{0, 1, 2}};
  MeshNode bone;
  bone.kind = kNodeBone;
  bone.name = "bone~root";
  // A bind matrix whose last row carries 7, 8, 9, so a reader that mixes up rows and columns gives
  // a different result.
  bone.bind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  // A copy of the root bone that names it as parent, so the reader must resolve a parent by name.
  MeshNode child = bone;
  child.name = "bone~child";
  child.parent = "bone~root";
  // A deformable box carrying every deformation list: shadow faces, deform positions, records,
  // references and groups, eight default skin records, and bone ids with one bone group.
  MeshNode skin = MakeBox("d~skin~body", 10, 0);
  skin.kind = kNodeDeformable;
  skin.shadowFaces = {{{0, 1, 2}, {3, 4, 5}, {6, 7, 0}}};
  skin.deformPositions = {{1, 2, 3}};
  skin.deformRecords = {{1, 2, 3, 4, 5, 6, 7, 0}};
  skin.deformReferences = {4, 5};
  skin.deformGroups = {{1, 2}, {3}};
  skin.skin = std::vector<SkinRecord>(8);
  skin.boneIds = {0, 1};
  skin.boneGroups = {{0, 1}};
  MeshNode crate;
  crate.name = "m~crate~crate1";
  crate.id = 9;
  MeshNode self;
  self.name = "m~fuzz~again";  // refers to the file being read
  w.Meshes({quad, bone, child, skin, crate, self});
  // Parented by name to the quad mesh above, so a light's parent lookup is exercised.
  ercw::Light sun;
  sun.name = "sun";
  sun.parent = "f~prop~quad";
  ercw::Light lamp;
  lamp.type = kLightSecondType;
  lamp.name = "lamp";
  lamp.properties = "light1";
  lamp.paramA = 800;
  lamp.paramB = 200;
  w.Lights({sun, lamp});
  // Parented to the root bone, so a camera hangs under a bone rather than the scene root.
  ercw::Camera cam;
  cam.name = "main_camera";
  cam.parent = "bone~root";
  w.Cameras({cam});
  w.FramesPerTrack(2, true);
  // Each track's value count is the per-frame count times the two frames set above: 3 x 2 = 6, 7 x
  // 2 = 14, 10 x 2 = 20 and 5 x 2 = 10.
  ercw::Track t3{"move", 3, {0, 0, 0, 1, 1, 1}};
  ercw::Track t7{"turn", 7, std::vector<float>(14, 0.5f)};
  ercw::Track t10{"all", 10, std::vector<float>(20, 1.0f)};
  ercw::Track odd{"odd", 5, std::vector<float>(10, 2.0f)};
  w.Tracks({t3, t7, t10, odd});
  // A chunk written raw with the given id, version and four body bytes, outside the node lists
  // above.
  w.RawChunk(0x12345678, 1, {1, 2, 3, 4});
  Put("erc", "every_chunk.erc", w.bytes());

  // A minimal level: a single box mesh and no other chunks.
  ErcWriter small;
  small.Meshes({MakeBox("box", 4, 0)});
  Put("erc", "box.erc", small.bytes());
}

void MapSeeds(const FuzzGame& game) {
  // The demo's own map, read from the data directory as the game reads it.
  Put("map", "demo.map", ReadBack(game.dataDir() + "demo.map"));
  // Two layers and blocked cells, 20-byte records and the blocked block.
  PathGrid grid;
  // A 4 x 3 grid, twelve cells; the older-layout seed below writes one record for each of these
  // twelve.
  grid.Resize(4, 3, 10.0f, 0.0f, 0.0f, 0.0f);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      PathCell& c = grid.Cell(x, y);
      // Layer counts cycle 0, 1, 2 with x + y: cell (0,0) has none, (1,1) has two, (2,1) has none
      // again.
      c.layers = (x + y) % 3;
      c.height[0] = static_cast<float>(x * 20);
      c.height[1] = 200.0f;
    }
  // Blocked cells are computed before WriteMap so the written file carries its blocked block.
  grid.ComputeBlocked();
  const std::vector<uint8_t> bytes = grid.WriteMap();
  Put("map", "layers.map", bytes);
  // The older layout: 32-byte records and nothing after them.
  BinaryWriter old;
  // Keeps the first 24 bytes of the file just written, then appends 12 records of 4 + 4 + 4 + 5 x
  // 4 = 32 bytes each.
  old.WriteBytes(bytes.data(), 24);
  for (int i = 0; i < 12; ++i) {
    old.WriteI32(1);
    old.WriteF32(static_cast<float>(i));
    old.WriteF32(0.0f);
    for (int k = 0; k < 5; ++k) old.WriteU32(0);
  }
  Put("map", "records32.map", old.bytes());
}

// ---------------------------------------------------------------------------
// Saved pieces

void UfxSeeds(FuzzGame& game) {
  // A stack frame under the scene root; it only exists to write .ufx files.
  Frame frame(game.scene()->GetRoot());
  frame.SetName("f~lamp~glow");
  const float colour[4] = {1, 0.5f, 0.25f, 1};
  frame.SetNamedData("fxp_colour", colour, sizeof colour);
  // A named entry of zero length, with no data pointer, alongside a 16-byte one.
  frame.SetNamedData("fxp_empty", nullptr, 0);
  // One scratch path serves both files; each is read back right after it is written, before the
  // next write overwrites it.
  const std::string path = ScratchDir() + "seed.ufx";
  frame.WriteUfxFile(path, "main_frame");
  Put("ufx", "glow.ufx", ReadBack(path));
  // Saved from a child (the parent's name instead of "main_frame"), with a
  // key of the longest length kept.
  frame.SetNamedData(std::string(NamedData::kNameMax, 'k').c_str(), colour, sizeof colour);
  // The same frame written again with the parent's name, after the longest-name entry above was
  // added.
  frame.WriteUfxFile(path, "f~lamp~base");
  Put("ufx", "child.ufx", ReadBack(path));
}

void PieceSeeds(FuzzGame& game) {
  Scene* scene = game.scene();
  // Frames refer to one another by save order, so it is built before any scene or frame piece is
  // written.
  scene->BuildSaveOrder();
  {
    BinaryWriter out;
    scene->Save(out);
    Put("save_scene", "demo.scene", out.bytes());
  }
  const std::vector<Frame*>& frames = scene->SaveOrder();
  // At most six frames become seeds, taken in save order.
  for (size_t i = 0; i < frames.size() && i < 6; ++i) {
    BinaryWriter out;
    frames[i]->Save(out);
    Put("save_frame", "frame" + std::to_string(i), out.bytes());
  }
  {
    // A frame with an extra matrix and named data.
    Frame* frame = new Frame(frames.empty() ? nullptr : frames[0], scene);
    frame->SetName("f~extra~one");
    // A default extra matrix is enough for Save to write that optional part.
    frame->extraMatrix = std::make_unique<Matrix4>();
    const uint8_t bytes[3] = {1, 2, 3};
    frame->SetNamedData("blob", bytes, sizeof bytes);
    // The save order is rebuilt so the new frame is in it while Save writes; it is rebuilt again
    // after the delete so the order does not keep the deleted frame.
    scene->BuildSaveOrder();
    BinaryWriter out;
    frame->Save(out);
    Put("save_frame", "extra", out.bytes());
    delete frame;
    scene->BuildSaveOrder();
  }
  // One seed for each light in the scene's light table.
  for (int32_t i = 0; i < scene->LightCount(); ++i) {
    BinaryWriter out;
    scene->LightAt(i)->Save(out);
    Put("save_light", "light" + std::to_string(i), out.bytes());
  }
  {
    LightRec light;
    light.type = 1;
    light.SetName("lamp");
    light.innerRadius = 100;
    light.outerRadius = 400;
    // Owned by the second frame in save order when there is one, so the owner reference is
    // written.
    light.owner = frames.size() > 1 ? frames[1] : nullptr;
    BinaryWriter out;
    light.Save(out);
    Put("save_light", "owned", out.bytes());
  }
  if (Camera* camera = scene->GetCurrentCamera()) {
    BinaryWriter out;
    // The current camera's record, saved with the same second argument the save_camera target
    // passes.
    camera->Save(out, 0);
    Put("save_camera", "current", out.bytes());
  }
  {
    PathGrid* grid = game.world().GetPathGrid();
    BinaryWriter out;
    grid->SaveState(&out);
    Put("save_pathgrid", "demo", out.bytes());
    // The same piece as saves wrote it before they named their grid: from
    // the TestBody's index on.
    const size_t named = 4 + 1 + 4 + grid->GetSource().name.size() + 4 + 4 * 5;
    Put("save_pathgrid", "unnamed", std::vector<uint8_t>(out.bytes().begin() + named, out.bytes().end()));
    // A piece of the grid that LoadMap("small") read; the demo's grid back.
    if (grid->LoadMap("small", 20)) {
      BinaryWriter small;
      grid->SaveState(&small);
      Put("save_pathgrid", "small", small.bytes());
      BinaryReader back(out.bytes());
      grid->LoadState(&back);
    }
  }
  {
    BinaryWriter out;
    game.world().Save(out);
    Put("save_world", "objects", out.bytes());
  }
}

void GuiSeeds() {
  // Builds the interface's controls first; without them SaveAll has no records to write.
  FuzzGame::BuildInterface();
  BinaryWriter out;
  GetGUIManager()->SaveAll(out);
  Put("save_gui", "controls", out.bytes());
  // The first two records under each other's ids: each is skipped, as its
  // size does not fit the other class, and the rest still loads.
  std::vector<uint8_t> swapped = out.bytes();
  BinaryReader in(swapped);
  // The first word is skipped; the second is the first record's size.
  in.U32();
  const uint32_t firstSize = in.U32();
  // Example: a first size of 20 puts the second size field at 32; bytes 8 to 11 are then swapped
  // with bytes 36 to 39.
  const size_t second = 4 + 8 + static_cast<size_t>(firstSize);  // the second record's size field
  // Only written when the read succeeded and the whole four bytes after the second size field lie
  // inside the buffer.
  if (in.ok() && swapped.size() >= second + 8) {
    for (size_t i = 0; i < 4; ++i) std::swap(swapped[8 + i], swapped[second + 4 + i]);
    Put("save_gui", "swapped", swapped);
  }
}

void ScriptSeeds() {
  ScriptManager& scripts = GetScriptManager();
  // A named and an unnamed timer, then a kill call, all written by WriteState as the manager holds
  // them at that point.
  scripts.SetTimer("door", "open", 1.5f, 0.0f);
  scripts.SetTimer("", "tick", 0.1f, 0.05f);
  scripts.KillTimer("door", "");
  BinaryWriter requests;
  scripts.WriteState(&requests);
  Put("save_script", "requests", requests.bytes());
  // Running timers as ReadState takes them, then written back by the manager.
  BinaryWriter timers;
  // A block hand-written in the layout ReadState takes; only a block ReadState accepts becomes a
  // seed, and the seed is WriteState's output, not these bytes.
  timers.WriteU32(2);
  timers.WriteString32("door");
  timers.WriteU32(1);
  timers.WriteString32("open");
  timers.WriteF32(1.5f);
  timers.WriteF32(3.0f);
  timers.WriteString32("lamp");
  timers.WriteU32(0);
  timers.WriteU32(0);
  BinaryReader in(timers.bytes());
  if (scripts.ReadState(&in)) {
    BinaryWriter out;
    scripts.WriteState(&out);
    Put("save_script", "timers", out.bytes());
  }
}

// ---------------------------------------------------------------------------
// Pictures

std::vector<uint32_t> Picture(uint32_t w, uint32_t h) {
  // An ARGB test picture: red rises with x and green with y to 255 at the last column and row,
  // blue alternates 0x40 and 0xC0 as a checker, and alpha is 0x80 on every third column (x = 0, 3,
  // 6...) and 0xFF elsewhere. The w > 1 and h > 1 guards keep a one-pixel-wide or one-pixel-high
  // picture from dividing by zero.
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      argb[y * w + x] = (x * 255 / (w > 1 ? w - 1 : 1)) << 16 | (y * 255 / (h > 1 ? h - 1 : 1)) << 8 |
                        ((x + y) % 2 ? 0x40u : 0xC0u) | ((x % 3) ? 0xFF000000u : 0x80000000u);
  return argb;
}

std::vector<uint8_t> Dds(image::ImageType type, image::Format format, uint32_t w, uint32_t h, uint32_t d,
                         uint32_t levels) {
  // Builds an image of the given type, format and level count and fills every surface it holds.
  image::Image img = image::MakeImage(type, format, w, h, d, levels);
  for (image::Surface& s : img.surfaces) {
    // A volume surface is painted as one picture of height x depth rows, so each slice gets its
    // own rows of the gradient.
    const std::vector<uint32_t> argb = Picture(s.width, s.height * s.depth);
    image::EncodeFromArgb(argb.data(), s.width, s.height, s.depth, format, &s);
  }
  std::vector<uint8_t> out;
  image::WriteDds(img, &out);
  return out;
}

void ImageSeeds() {
  using image::Format;
  using image::ImageType;
  const uint8_t a[4] = {200, 40, 40, 255}, b[4] = {20, 20, 220, 128};
  Put("image_dds", "argb.dds", ercw::EncodeDds(8, 8, ercw::Checker(8, 8, 2, a, b)));
  // Four levels of a 16 x 8 DXT1 picture: 16 x 8, 8 x 4, 4 x 2 and 2 x 1, the last ones smaller
  // than a 4 x 4 block.
  Put("image_dds", "dxt1_mips.dds", Dds(ImageType::Texture2D, Format::DXT1, 16, 8, 1, 4));
  Put("image_dds", "dxt3.dds", Dds(ImageType::Texture2D, Format::DXT3, 8, 8, 1, 1));
  Put("image_dds", "dxt5.dds", Dds(ImageType::Texture2D, Format::DXT5, 8, 8, 1, 2));
  // 5 x 3 is not a multiple of anything, so padding and odd rows are covered.
  Put("image_dds", "r5g6b5.dds", Dds(ImageType::Texture2D, Format::R5G6B5, 5, 3, 1, 1));
  Put("image_dds", "a4r4g4b4.dds", Dds(ImageType::Texture2D, Format::A4R4G4B4, 4, 4, 1, 3));
  Put("image_dds", "a1r5g5b5.dds", Dds(ImageType::Texture2D, Format::A1R5G5B5, 4, 2, 1, 1));
  Put("image_dds", "l8.dds", Dds(ImageType::Texture2D, Format::L8, 6, 6, 1, 1));
  Put("image_dds", "x8r8g8b8.dds", Dds(ImageType::Texture2D, Format::X8R8G8B8, 3, 2, 1, 1));
  Put("image_dds", "cube.dds", Dds(ImageType::Cube, Format::A8R8G8B8, 4, 4, 1, 3));
  Put("image_dds", "volume.dds", Dds(ImageType::Volume, Format::A8R8G8B8, 4, 4, 4, 2));
  Put("image_dds", "cube_dxt1.dds", Dds(ImageType::Cube, Format::DXT1, 4, 4, 1, 1));

  Put("image_tga", "rgba.tga", ercw::EncodeTga(5, 3, ercw::Checker(5, 3, 1, a, b)));
  {
    // 24-bit run-length, bottom-up; 8-bit grey uncompressed.
    std::vector<uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0};
    // Run packets have the top bit set: 0x83 gives four pixels of (10, 20, 30), 0x01 two raw
    // pixels, 0x81 two more pixels of one colour, eight in all for the 4 x 2 picture.
    const uint8_t packets[] = {0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6, 0x81, 7, 8, 9};
    rle.insert(rle.end(), packets, packets + sizeof packets);
    Put("image_tga", "rle24.tga", rle);
    // Header type 3 (uncompressed grey), 3 x 2 at 8 bits, descriptor 0x20 for top-down rows, then
    // six grey bytes.
    std::vector<uint8_t> grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20};
    for (int i = 0; i < 6; ++i) grey.push_back(static_cast<uint8_t>(i * 40));
    Put("image_tga", "grey8.tga", grey);
    // A colour-mapped header: map present, two 24-bit entries, a 2 x 1 picture of 8-bit indices 0
    // and 1.
    std::vector<uint8_t> mapped = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0};
    const uint8_t palette[] = {255, 0, 0, 0, 0, 255};
    mapped.insert(mapped.end(), palette, palette + sizeof palette);
    mapped.push_back(0);
    mapped.push_back(1);
    Put("image_tga", "mapped8.tga", mapped);
  }

  for (int bits : {24, 8, 32, 4, 16}) {
    // bits x 3 x 2 pictures; 16-bit as 5:5:5, 32-bit with bit fields, top-down.
    const int w = 3, h = 2;
    // A 56-byte header is needed for 32 bits so it can hold the four channel masks written below.
    const uint32_t infoSize = bits == 32 ? 56 : 40;
    const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits is 72 bits, (72 + 31) / 32 x 4 = 12 bytes;
    // at 4 bits, 12 bits round up to 4 bytes.
    const uint32_t stride = ((w * bits + 31) / 32) * 4;
    // Pixel data follows the 14-byte file header, the info header and the palette: for 8 bits, 14
    // + 40 + 256 x 4 = 1078.
    const uint32_t offset = 14 + infoSize + colours * 4;
    BinaryWriter v;
    v.WriteU8('B');
    v.WriteU8('M');
    v.WriteU32(offset + stride * h);
    v.WriteU32(0);
    v.WriteU32(offset);
    v.WriteU32(infoSize);
    v.WriteI32(w);
    // A negative height marks the 32-bit picture as stored top-down.
    v.WriteI32(bits == 32 ? -h : h);
    v.WriteU16(1);
    v.WriteU16(static_cast<uint16_t>(bits));
    // Compression 3 (bit fields) only for 32 bits; the others are uncompressed, which makes 16
    // bits the 5:5:5 layout.
    v.WriteU32(bits == 32 ? 3 : 0);
    for (int i = 0; i < 5; ++i) v.WriteU32(0);
    if (bits == 32) {
      v.WriteU32(0x00FF0000);
      v.WriteU32(0x0000FF00);
      v.WriteU32(0x000000FF);
      v.WriteU32(0xFF000000);
    }
    for (uint32_t i = 0; i < colours; ++i) v.WriteU32(i * 0x00102030u);
    for (int row = 0; row < h; ++row)
      for (uint32_t k = 0; k < stride; ++k) v.WriteU8(static_cast<uint8_t>(row * 37 + k * 11));
    Put("image_bmp", "bmp" + std::to_string(bits) + ".bmp", v.bytes());
  }

  // Run-length coded 4 x 3 BMPs (RLE8, RLE4): runs, an absolute run, a
  // jump, ends of rows and of the picture.
  for (int bits : {8, 4}) {
    // One list of codes per depth; for RLE4 each count-and-byte pair carries two 4-bit indices in
    // its byte.
    const std::vector<uint8_t> codes =
        bits == 8 ? std::vector<uint8_t>{4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 2, 1, 0, 2, 5, 0, 1}
                  : std::vector<uint8_t>{4, 0x12, 0, 0, 0, 3, 0x23, 0x40, 0, 2, 1, 1, 2, 0x56, 0, 1};
    const uint32_t colours = 1u << bits;
    const uint32_t offset = 14 + 40 + colours * 4;
    BinaryWriter v;
    v.WriteU8('B');
    v.WriteU8('M');
    v.WriteU32(offset + static_cast<uint32_t>(codes.size()));
    v.WriteU32(0);
    v.WriteU32(offset);
    v.WriteU32(40);
    v.WriteI32(4);
    v.WriteI32(3);
    v.WriteU16(1);
    v.WriteU16(static_cast<uint16_t>(bits));
    // Compression 1 is RLE8 and 2 is RLE4; the image size field is the code length.
    v.WriteU32(bits == 8 ? 1 : 2);
    v.WriteU32(static_cast<uint32_t>(codes.size()));
    for (int i = 0; i < 4; ++i) v.WriteU32(0);
    for (uint32_t i = 0; i < colours; ++i) v.WriteU32(i * 0x00102030u);
    for (uint8_t b : codes) v.WriteU8(b);
    Put("image_bmp", "rle" + std::to_string(bits) + ".bmp", v.bytes());
  }

  struct PngCase {
    const char* name;
    uint32_t format;
  } pngs[] = {{"rgb.png", PNG_FORMAT_RGB}, {"rgba.png", PNG_FORMAT_RGBA}, {"grey.png", PNG_FORMAT_GRAY},
              {"grey_alpha.png", PNG_FORMAT_GA}, {"palette.png", PNG_FORMAT_RGB | PNG_FORMAT_FLAG_COLORMAP}};
  for (const PngCase& c : pngs) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 7;
    png.height = 5;
    png.format = c.format;
    // Sized for four channels whatever the format, so each format reads no more than is there.
    std::vector<uint8_t> pixels(7 * 5 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> colormap;
    if (c.format & PNG_FORMAT_FLAG_COLORMAP) {
      png.colormap_entries = 4;
      colormap = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4);
    }
    png_alloc_size_t size = 0;
    const void* map = colormap.empty() ? nullptr : colormap.data();
    // The first call, with no output buffer, only asks libpng for the size; a format it refuses is
    // skipped without a seed.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, map)) continue;
    std::vector<uint8_t> out(size);
    if (png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, map)) {
      out.resize(size);
      Put("image_png", c.name, out);
      if (c.format == PNG_FORMAT_RGB) {
        // The same picture with a gAMA chunk of 1.0 after the header, as
        // image editors write one.
        std::vector<uint8_t> chunk = {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 1, 0x86, 0xA0};
        const uLong crc = crc32(0, chunk.data() + 4, 8);
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
        // Offset 33 is right after the IHDR chunk: 8 signature bytes plus 4 + 4 + 13 + 4.
        out.insert(out.begin() + 33, chunk.begin(), chunk.end());
        Put("image_png", "rgb_gama.png", out);
      }
    }
  }
  {
    // 16 bits a channel.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 7;
    png.height = 5;
    // Linear formats in libpng's simplified API take 16-bit samples, hence the uint16_t buffer.
    png.format = PNG_FORMAT_LINEAR_RGB;
    std::vector<uint16_t> pixels(7 * 5 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 1877);
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
      std::vector<uint8_t> out(size);
      if (png_image_write_to_memory(&png, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        out.resize(size);
        Put("image_png", "rgb16.png", out);
      }
    }
  }

  struct JpegCase {
    const char* name;
    int components;
    bool progressive;
    // Only used for four channels, where it selects the colour space stored in the file.
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // four channels: CMYK or YCCK
    bool adobe = false;                  // with an Adobe marker
  } jpegs[] = {{"rgb.jpg", 3, false},
               {"grey.jpg", 1, false},
               {"progressive.jpg", 3, true},
               {"cmyk.jpg", 4, false, JCS_CMYK, false},
               {"cmyk_adobe.jpg", 4, false, JCS_CMYK, true},
               {"ycck_adobe.jpg", 4, false, JCS_YCCK, true}};
  for (const JpegCase& c : jpegs) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = 16;
    info.image_height = 8;
    info.input_components = c.components;
    // The input colour space follows the component count; for four channels jpeg_set_colorspace
    // below then picks CMYK or YCCK storage.
    info.in_color_space = c.components == 4 ? JCS_CMYK : c.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    if (c.components == 4) {
      jpeg_set_colorspace(&info, c.stored);
      info.write_Adobe_marker = c.adobe ? TRUE : FALSE;
    }
    jpeg_set_quality(&info, 75, TRUE);
    if (c.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(16 * static_cast<size_t>(c.components));
    for (int y = 0; y < 8; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 5 + y * 30);
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    // libjpeg allocates mem itself; the bytes are copied out before the compressor is destroyed
    // and the buffer freed.
    Put("image_jpeg", c.name, std::vector<uint8_t>(mem, mem + size));
    jpeg_destroy_compress(&info);
    std::free(mem);
  }
}

// The engine's standard effects as the demo data ships them.
void FxSeeds() {
  // The demo effects are read from the source tree; a directory that cannot be opened gives no fx
  // seeds and does not clear g_ok.
  const std::filesystem::path dir = std::filesystem::path(VODRA_SOURCE_DIR) / "data/demo/Fx";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".fx") continue;
    Put("fx", entry.path().filename().string(), ReadBack(entry.path().string()));
  }
}

// ---------------------------------------------------------------------------
// Sounds

void SoundSeeds() {
  Put("wav", "mono16.wav", sndw::WavImage(sndw::Tone(440.0, 0.01, 8000, 1), 8000, 1));
  Put("wav", "stereo16.wav", sndw::WavImage(sndw::Tone(440.0, 0.01, 22050, 2), 22050, 2));
  Put("ogg", "mono.ogg", sndw::OggImage(sndw::Tone(440.0, 0.05, 8000, 1), 8000, 1, {"PHONEMES=0120"}));
  Put("ogg", "stereo.ogg", sndw::OggImage(sndw::Tone(440.0, 0.05, 22050, 2), 22050, 2));
  // A chain whose second part has another rate and channel count.
  std::vector<uint8_t> chain = sndw::OggImage(sndw::Tone(440.0, 0.05, 8000, 1), 8000, 1, {}, 1);
  const std::vector<uint8_t> second = sndw::OggImage(sndw::Tone(660.0, 0.05, 11025, 2), 11025, 2, {}, 2);
  chain.insert(chain.end(), second.begin(), second.end());
  Put("ogg", "chain.ogg", chain);
}

// Videos: a few pictures, with and without a sound track, and the shapes
// whose files misstate their length.
void VideoSeeds() {
  // One scratch file serves every video; each is read back before the next overwrites it. A failed
  // write stops the remaining videos.
  const std::string scratch = ScratchDir() + "seed.avi";
  for (bool sound : {false, true}) {
    TestAviOptions film;
    film.frames = 3;
    film.width = 16;
    film.height = 8;
    film.sound = sound;
    if (!WriteTestAvi(scratch, film)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write a test video\n");
      g_ok = false;
      return;
    }
    Put("video", sound ? "with_sound.avi" : "pictures.avi", ReadBack(scratch));
  }
  // Films whose files misstate their length: a bare MPEG-1 stream, a program
  // stream without timestamps and motion JPEG, a few small pictures each.
  for (NamedTestFilm& named : MisstatedLengthFilms(0x3060C0, 0xE0A020)) {
    named.film.frames = 3;
    named.film.width = 16;
    named.film.height = 16;
    const std::string path = ScratchDir() + named.file;
    if (!WriteTestAvi(path, named.film)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", named.file);
      g_ok = false;
      return;
    }
    Put("video", named.file, ReadBack(path));
  }
}

// ---------------------------------------------------------------------------
// Background depth

void RlaSeeds() {
  using rlawriter::RlaImage;
  RlaImage depth;
  depth.width = 24;
  depth.height = 6;
  for (int32_t y = 0; y < depth.height; ++y) {
    for (int32_t x = 0; x < depth.width; ++x) {
      // The left twelve columns lie flat at -500; to the right depth falls with x and y, so (12,
      // 0) is -704. Green rises with x, reaching 230 at column 23.
      depth.depth.push_back(x < 12 ? -500.0f : -500.0f - static_cast<float>(x * 17 + y));
      depth.colour.push_back(0xFF000000u | static_cast<uint32_t>(x * 10) << 8);
    }
  }
  Put("rla", "depth.rla", rlawriter::WriteRla(depth));
  // A copy of the depth picture with the optional blocks filled: program string, a render-info
  // body of 244 bytes and three tagged values.
  RlaImage blocks = depth;
  blocks.program = "render (RGBPDZ)";
  blocks.renderInfoBody.assign(244, 7);
  blocks.tagged = {1, 2, 3};
  Put("rla", "info1000.rla", rlawriter::WriteRla(blocks));
  // The same blocks at version 999 with a 226-byte body.
  blocks.renderInfoVersion = 999;
  blocks.renderInfoBody.assign(226, 9);
  Put("rla", "info999.rla", rlawriter::WriteRla(blocks));
  RlaImage matte = depth;
  matte.program = "render (RGBAZ)";
  // One matte channel and 16-bit channels.
  matte.numMatte = 1;
  matte.chanBits = 16;
  Put("rla", "matte16.rla", rlawriter::WriteRla(matte));
  // No depth values at all, for the depth-less case.
  RlaImage flat;
  flat.width = 5;
  flat.height = 3;
  flat.program = "paint (RGB)";
  Put("rla", "flat.rla", rlawriter::WriteRla(flat));
}

void ThumbnailSeeds(FuzzGame& game) {
  BinaryWriter save;
  // Two leading floats as GameState writes them before the scene, then the scene piece itself.
  save.WriteF32(12.5f);
  save.WriteF32(1.0f);
  game.scene()->Save(save);
  image::Surface thumb;
  thumb.width = 16;
  thumb.height = 12;
  const std::vector<uint32_t> argb = Picture(16, 12);
  image::EncodeFromArgb(argb.data(), 16, 12, 1, image::Format::X8R8G8B8, &thumb);
  std::vector<uint8_t> dds;
  image::WriteDdsSurface(thumb, image::Format::X8R8G8B8, &dds);
  save.WriteBytes(dds.data(), dds.size());
  // The trailer is the picture's length then the magic, so a reader can find the picture from the
  // last eight bytes of the file.
  save.WriteU32(static_cast<uint32_t>(dds.size()));
  save.WriteU32(kThumbnailMagic);
  Put("thumbnail", "game.sav", save.bytes());
}

// Whole saved games as the script command Save writes them: the engine's
// part through SaveGame, the script part, the scripts' own text, and for
// the second one a thumbnail after it all.
void WholeSaveSeeds(FuzzGame& game) {
  Application& app = game.app();
  // A game time set so the whole save carries a non-zero value.
  app.gameTime = 42.25f;
  ScriptManager& scripts = GetScriptManager();
  scripts.SetTimer("door", "open", 1.5f, 0.0f);
  for (int withThumbnail = 0; withThumbnail < 2; ++withThumbnail) {
    std::string name = "seed";
    // SaveGame may rewrite name, so the file is later read back through ResolvePath of that name.
    FILE* file = app.SaveGame(&name);
    BinaryWriter script;
    scripts.WriteState(&script);
    const char text[] = "the scripts' own data";
    // Short-circuits on a null file; FinishSaveGame is only called when a file was opened.
    const bool ok = file && std::fwrite(script.bytes().data(), 1, script.size(), file) == script.size() &&
                    std::fwrite(text, 1, sizeof text - 1, file) == sizeof text - 1;
    if (!file || !app.FinishSaveGame(file, name) || !ok) {
      std::fprintf(stderr, "fuzz_seeds: cannot write the whole saved game\n");
      g_ok = false;
      return;
    }
    std::vector<uint8_t> bytes = ReadBack(ResolvePath(name));
    if (withThumbnail) {
      BinaryWriter tail;
      // Fourteen bytes beginning with the DDS tag, then their length and the magic, the same
      // trailer shape ThumbnailSeeds writes.
      const char picture[] = "DDS |a picture";
      tail.WriteBytes(picture, sizeof picture - 1);
      tail.WriteU32(sizeof picture - 1);
      tail.WriteU32(kThumbnailMagic);
      bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
    }
    Put("save_game", withThumbnail ? "thumbnail.sav" : "whole.sav", bytes);
  }
}

}  // namespace
}  // namespace vodra::fuzz

int main(int argc, char** argv) {
  using namespace vodra::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
    return 2;
  }
  g_root = argv[1];
  // Builds the small game once; every seed function that takes it shares its state, so their order
  // matters: PieceSeeds leaves the demo path grid loaded, and ScriptSeeds' timers are still there
  // for WholeSaveSeeds.
  FuzzGame& game = FuzzGame::Get();
  ErcSeeds(game);
  MapSeeds(game);
  UfxSeeds(game);
  PieceSeeds(game);
  GuiSeeds();
  ScriptSeeds();
  ImageSeeds();
  ThumbnailSeeds(game);
  WholeSaveSeeds(game);
  FxSeeds();
  SoundSeeds();
  VideoSeeds();
  RlaSeeds();
  // Sound is closed before exit; the exit code is 2 for wrong usage, 1 when any seed was not
  // written.
  game.CloseSound();
  return g_ok ? 0 : 1;
}
