#include "ercwriter/DemoLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ercwriter/TextureWriter.h"
#include "soundwriter/SoundWriter.h"

namespace vodra::ercw {

namespace {

// The demo level's materials: 0 the ground, then these.
constexpr uint32_t kWoodMaterial = 1, kSailMaterial = 2, kCharacterMaterial = 3;

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Material `id` with texture `id` in slot 0.
Material TexturedMaterial(const char* name, uint32_t id = 0) {
  Material m;
  m.name = name;
  m.id = id;
  m.textures[0] = static_cast<int32_t>(id);
  return m;
}

// A box of edges sx, sy, sz centred on the origin.
MeshNode Cuboid(const std::string& name, float sx, float sy, float sz, uint32_t material) {
  MeshNode node = MakeBox(name, 1.0f, material);
  for (Float3& v : node.vertices) v = {v[0] * sx, v[1] * sy, v[2] * sz};
  return node;
}

// Appends `part`'s geometry, moved by `offset`, to `node` (same material).
void Merge(MeshNode* node, const MeshNode& part, const Float3& offset) {
  const uint32_t base = static_cast<uint32_t>(node->vertices.size());
  for (const Float3& v : part.vertices) node->vertices.push_back({v[0] + offset[0], v[1] + offset[1], v[2] + offset[2]});
  for (Face f : part.faces) {
    for (uint32_t& i : f.v) i += base;
    node->faces.push_back(f);
  }
}

// Shows only the texture's rows from v0 to v1 on every face, kept `margin`
// (a share of the texture's height) inside them: filtering and the smaller
// mip-maps blend the texels around a sample, and the rows beyond v0 and v1
// (across the wrap at 0 and 1 too) hold another colour.
void TextureRows(MeshNode* node, float v0, float v1, float margin) {
  v0 += margin;
  v1 -= margin;
  for (Float2& t : node->texCoords) t[1] = v0 + t[1] * (v1 - v0);
}

// The character's texture: 16 rows, the coat on one half and the face on
// the other. A margin of two rows keeps each part's samples clear of the
// other colour down to the 4 x 4 mip-map.
constexpr float kCharacterRowMargin = 2.0f / 16.0f;

}  // namespace

ActorSet MakeActors(const std::string& marker, const Float3& walker, const Float3& gate) {
  ActorSet set;
  // The windmill: a wooden tower with a cross of sails on its front (the
  // side the camera sees), turning about the axis through the tower.
  MeshNode windmill;
  windmill.name = "x~animation~windmill";
  windmill.id = 100;
  windmill.transform.position = {400.0f, 400.0f, 0.0f};
  if (!marker.empty()) windmill.properties = "marker=" + marker + "\r\n";
  MeshNode tower = Cuboid("windmill_tower", 80.0f, 80.0f, 200.0f, kWoodMaterial);
  tower.id = 105;
  tower.parent = windmill.name;
  tower.transform.position = {0.0f, 0.0f, 100.0f};
  MeshNode sail = Cuboid("windmill_sail", 300.0f, 8.0f, 36.0f, kSailMaterial);
  Merge(&sail, Cuboid("", 36.0f, 8.0f, 300.0f, kSailMaterial), {0.0f, 0.0f, 0.0f});
  sail.id = 101;
  sail.parent = windmill.name;
  // The walking character: a blue body with a head, bobbing as it walks.
  MeshNode character;
  character.name = "x~actioner~walker";
  character.id = 102;
  character.transform.position = walker;
  MeshNode body = Cuboid("walker_body", 44.0f, 30.0f, 70.0f, kCharacterMaterial);
  TextureRows(&body, 0.0f, 0.5f, kCharacterRowMargin);
  body.id = 103;
  body.parent = character.name;
  MeshNode head = Cuboid("walker_head", 30.0f, 30.0f, 30.0f, kCharacterMaterial);
  TextureRows(&head, 0.5f, 1.0f, kCharacterRowMargin);
  head.id = 106;
  head.parent = body.name;
  head.transform.position = {0.0f, 0.0f, 52.0f};
  // The gate: the trigger box, between two posts under a beam. A walker is
  // inside only strictly within the box, and walkers stand on the ground:
  // the box reaches from below the ground (z -30 at a gate at z 30) to 90.
  MeshNode trigger = Cuboid("x~trigger~gate", 60.0f, 60.0f, 120.0f, 0);
  trigger.id = 104;
  trigger.transform.position = gate;
  MeshNode postLeft = Cuboid("gate_post_left", 24.0f, 24.0f, 170.0f, kWoodMaterial);
  postLeft.id = 107;
  postLeft.transform.position = {gate[0] - 85.0f, gate[1], 85.0f};
  MeshNode postRight = Cuboid("gate_post_right", 24.0f, 24.0f, 170.0f, kWoodMaterial);
  postRight.id = 108;
  postRight.transform.position = {gate[0] + 85.0f, gate[1], 85.0f};
  MeshNode beam = Cuboid("gate_beam", 220.0f, 24.0f, 24.0f, kWoodMaterial);
  beam.id = 109;
  beam.transform.position = {gate[0], gate[1], 182.0f};
  set.nodes = {windmill, tower, sail, character, body, head, trigger, postLeft, postRight, beam};

  set.framesPerTrack = 31;
  Track sailTrack{"windmill_sail", 7, {}};
  Track bodyTrack{"walker_body", 3, {}};
  for (uint32_t i = 0; i < set.framesPerTrack; ++i) {
    const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(set.framesPerTrack - 1);
    // A turn of `angle` about y, in front of the tower's top.
    sailTrack.keys.insert(sailTrack.keys.end(),
                          {0.0f, -48.0f, 165.0f, 0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)});
    bodyTrack.keys.insert(bodyTrack.keys.end(), {0.0f, 0.0f, 38.0f + 4.0f * std::sin(2.0f * angle)});
  }
  set.tracks = {sailTrack, bodyTrack};
  return set;
}

void WriteActorTracks(ErcWriter* level, const ActorSet& actors) {
  level->FramesPerTrack(actors.framesPerTrack);
  level->Tracks(actors.tracks);
}

std::vector<int16_t> DemoMusic() {
  // Four bars of a slow arpeggio, mono, each note faded in and out so that
  // the loop has no clicks.
  const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 293.66};
  std::vector<int16_t> music;
  const int noteLength = kDemoMusicRate / 4;
  for (double hz : notes) {
    for (int i = 0; i < noteLength; ++i) {
      const double fade = std::min({1.0, i / 400.0, (noteLength - i) / 400.0});
      music.push_back(static_cast<int16_t>(6000.0 * fade * std::sin(2.0 * M_PI * hz * i / kDemoMusicRate)));
    }
  }
  return music;
}

bool WriteDemoLevel(const std::string& dir) {
  const uint8_t grassA[4] = {70, 120, 50, 255}, grassB[4] = {90, 140, 60, 255};
  const uint8_t woodA[4] = {150, 100, 50, 255}, woodB[4] = {120, 80, 40, 255};
  if (!WriteBytesFile(Join(dir, "Images/ground.dds"), EncodeDds(64, 64, Checker(64, 64, 8, grassA, grassB)))) {
    return false;
  }
  if (!WriteBytesFile(Join(dir, "Images/crate.tga"), EncodeTga(32, 32, Checker(32, 32, 4, woodA, woodB)))) {
    return false;
  }
  // The engine's stand-in texture for frames and materials without one (the
  // helper boxes). Without an alpha channel: a texture with one makes its
  // meshes blended, drawn from both sides, and a camera in its own frame's
  // helper box would see that box's inside all round.
  const uint8_t greyA[4] = {128, 128, 128, 255}, greyB[4] = {160, 160, 160, 255};
  if (!WriteBytesFile(Join(dir, "Images/default.dds"), EncodeDds(8, 8, Checker(8, 8, 4, greyA, greyB), false))) {
    return false;
  }

  // The windmill's sails: canvas; the character: a blue coat under a face
  // (the texture's lower rows show on the head).
  const uint8_t canvasA[4] = {235, 228, 205, 255}, canvasB[4] = {215, 205, 180, 255};
  if (!WriteBytesFile(Join(dir, "Images/sail.dds"), EncodeDds(16, 16, Checker(16, 16, 4, canvasA, canvasB), false))) {
    return false;
  }
  std::vector<uint8_t> character(16 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      static const uint8_t skin[4] = {235, 190, 150, 255}, coat[4] = {40, 80, 200, 255};
      std::copy(y < 8 ? skin : coat, (y < 8 ? skin : coat) + 4, &character[(static_cast<size_t>(y) * 16 + x) * 4]);
    }
  }
  if (!WriteBytesFile(Join(dir, "Images/character.dds"), EncodeDds(16, 16, character, false))) return false;

  // The lookup texture of the shadow-map effects: a ramp across.
  std::vector<uint8_t> ramp(256 * 4 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* t = &ramp[(static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4];
      t[0] = t[1] = t[2] = static_cast<uint8_t>(x);
      t[3] = 255;
    }
  }
  if (!WriteBytesFile(Join(dir, "Images/tab.dds"), EncodeDds(256, 4, ramp))) return false;

  // The menu's picture (256 x 256): the panel's background at (0, 0)-(224, 176)
  // and the button states of 96 x 32 each: normal (0, 192), hover (96, 192),
  // pressed (0, 224). Boxes are filled with a one-texel border.
  std::vector<uint8_t> menu(256 * 256 * 4, 0);
  auto fill = [&menu](int left, int top, int right, int bottom, const uint8_t inside[4], const uint8_t border[4]) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const bool edge = y == top || y == bottom - 1 || x == left || x == right - 1;
        std::copy(edge ? border : inside, (edge ? border : inside) + 4, &menu[(static_cast<size_t>(y) * 256 + x) * 4]);
      }
    }
  };
  const uint8_t panel[4] = {30, 40, 70, 220}, panelEdge[4] = {120, 160, 200, 255};
  const uint8_t normal[4] = {40, 90, 150, 255}, normalEdge[4] = {160, 200, 230, 255};
  const uint8_t hover[4] = {60, 130, 200, 255}, hoverEdge[4] = {200, 240, 255, 255};
  const uint8_t pressed[4] = {200, 140, 60, 255}, pressedEdge[4] = {255, 220, 160, 255};
  fill(0, 0, 224, 176, panel, panelEdge);
  fill(0, 192, 96, 224, normal, normalEdge);
  fill(96, 192, 192, 224, hover, hoverEdge);
  fill(0, 224, 96, 256, pressed, pressedEdge);
  if (!WriteBytesFile(Join(dir, "Images/menu.dds"), EncodeDds(256, 256, menu))) return false;

  // The menu's music, streamed as Ogg Vorbis like a game's music.
  if (!WriteBytesFile(Join(dir, "Sounds/music.ogg"), sndw::OggImage(DemoMusic(), kDemoMusicRate, 1))) return false;

  // The model template.
  ErcWriter model;
  model.Textures({{"crate.bmp", 0}});
  model.Materials({TexturedMaterial("crate")});
  MeshNode box = MakeBox("t~crate~box", 60.0f, 0);
  FlipWinding(&box);  // drawn: faces counter-clockwise from outside
  model.Meshes({box});
  if (!model.Save(Join(dir, "Models/Common/crate.erc"))) return false;

  // The level.
  ErcWriter level;
  level.Textures({{"ground.dds", 0}, {"crate.bmp", kWoodMaterial}, {"sail.dds", kSailMaterial},
                  {"character.dds", kCharacterMaterial}});
  std::vector<Material> materials = {TexturedMaterial("ground"), TexturedMaterial("wood", kWoodMaterial),
                                     TexturedMaterial("sail", kSailMaterial),
                                     TexturedMaterial("character", kCharacterMaterial)};
  for (Material& m : materials) m.params[0] = 1.0f;
  level.Materials(materials);
  MeshNode ground = MakeGrid("terrain", 20, 20, 100.0f, 0.0f, 0);
  ground.id = 1;
  ground.transform.position = {-1000.0f, -1000.0f, 0.0f};
  MeshNode crate1;
  crate1.name = "m~crate~crate1";
  crate1.id = 2;
  crate1.transform.position = {200.0f, 0.0f, 30.0f};
  MeshNode crate2;
  crate2.name = "m~crate~crate2";
  crate2.id = 3;
  crate2.transform.position = {-200.0f, 150.0f, 30.0f};
  const ActorSet actors = MakeActors("15,WindmillTurn", {0.0f, -300.0f, 0.0f}, {0.0f, 300.0f, 30.0f});
  // What is drawn faces the camera counter-clockwise (the trigger box is
  // not drawn and keeps its faces).
  std::vector<MeshNode> nodes = {ground, crate1, crate2};
  nodes.insert(nodes.end(), actors.nodes.begin(), actors.nodes.end());
  for (MeshNode& node : nodes) {
    if (node.name != "x~trigger~gate") FlipWinding(&node);
  }
  level.Meshes(nodes);

  Light sun;
  sun.name = "sun";
  sun.transform.position = {0.0f, 0.0f, 2000.0f};
  sun.colour = {1.0f, 0.95f, 0.9f};
  level.Lights({sun});

  // Looks from (0, -800, 400) towards the origin: the camera looks down its
  // frame's -Z axis, tilted about X. (A frame's rotation matrix is the
  // transpose of its quaternion's: the quaternion turns the other way.)
  Camera cam;
  cam.name = "main_camera";
  cam.transform.position = {0.0f, -800.0f, 400.0f};
  const float half = std::atan2(800.0f, 400.0f) * 0.5f;
  cam.transform.rotation = {-std::sin(half), 0.0f, 0.0f, std::cos(half)};
  cam.fov = 45.0f;
  level.Cameras({cam});
  WriteActorTracks(&level, actors);
  return level.Save(Join(dir, kDemoLevelFile));
}

ErcWriter MakeLargeLevel(int meshes, int facesPerMesh) {
  // Grids of about square shape: cellsX x cellsY cells, two faces per cell.
  const int cells = facesPerMesh / 2 > 0 ? facesPerMesh / 2 : 1;
  int cellsX = static_cast<int>(std::sqrt(static_cast<double>(cells)));
  while (cellsX > 1 && cells % cellsX != 0) --cellsX;
  const int cellsY = cells / cellsX;

  ErcWriter w;
  Material mat;
  mat.name = "bench";
  mat.id = 0;
  w.Materials({mat});
  std::vector<MeshNode> nodes;
  nodes.reserve(static_cast<size_t>(meshes));
  for (int i = 0; i < meshes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mesh%04d", i);
    MeshNode node = MakeGrid(name, cellsX, cellsY, 10.0f, 0.0f, 0);
    node.id = static_cast<uint32_t>(i + 1);
    node.transform.position = {static_cast<float>(i % 20) * 1000.0f, static_cast<float>(i / 20) * 1000.0f, 0.0f};
    nodes.push_back(std::move(node));
  }
  w.Meshes(nodes);
  return w;
}

}  // namespace vodra::ercw
