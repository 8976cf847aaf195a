// Rendered frames of real levels, read back through the saved-game
// thumbnail (DoScreenShot and SaveScreenShot from the game's script).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "ercwriter/DemoLevel.h"
#include "ercwriter/ErcWriter.h"
#include "ercwriter/TextureWriter.h"
#include "support/GameRunner.h"
#include "thumbpng/Thumbnail.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kClear = 0xA5B2BF;

std::vector<uint8_t> Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

// Seen from the level's own camera (at the origin, looking along +y): a
// green ground of 2000 x 2000 at z = -100, a red box of 100 standing on it
// 600 ahead, and a light from behind the camera. The upper half of the screen is
// sky but for the box.
bool WriteBoxLevel(const fs::path& dir) {
  using namespace ercw;
  if (!WriteBytesFile((dir / "Images/ground.dds").string(), EncodeDds(4, 4, Solid(40, 200, 40))) ||
      !WriteBytesFile((dir / "Images/box.dds").string(), EncodeDds(4, 4, Solid(230, 20, 20))) ||
      !WriteBytesFile((dir / "Images/default.dds").string(), EncodeDds(4, 4, Solid(255, 255, 255)))) {
    return false;
  }
  ErcWriter level;
  level.Textures({{"ground.dds", 0}, {"box.dds", 1}});
  Material ground, box;
  ground.name = "ground";
  ground.id = 0;
  ground.textures[0] = 0;
  box.name = "box";
  box.id = 1;
  box.textures[0] = 1;
  level.Materials({ground, box});
  MeshNode floor = MakeGrid("terrain", 20, 20, 100.0f, 0.0f, 0);
  floor.id = 1;
  floor.transform.position = {-1000.0f, -400.0f, -100.0f};
  MeshNode cube = MakeBox("box", 100.0f, 1);
  cube.id = 2;
  cube.transform.position = {0.0f, 600.0f, -50.0f};
  FlipWinding(&floor);
  FlipWinding(&cube);
  level.Meshes({floor, cube});
  // The level's light shines along its -z: turned 45 degrees about x it
  // comes from behind the camera, down onto the ground and the box's front.
  Light lamp;
  lamp.name = "lamp";
  lamp.transform.rotation = {-std::sin(0.3926991f), 0.0f, 0.0f, std::cos(0.3926991f)};
  lamp.colour = {1.0f, 1.0f, 1.0f};
  level.Lights({lamp});
  return level.Save((dir / "level.erc").string());
}

TEST(RenderGames, ALitGroundAndABoxShowInTheThumbnail) {
  GameRunner game("screenshot");
  ASSERT_TRUE(WriteBoxLevel(game.Dir()));
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  thumb::Picture picture;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "slot.sav").string(), &picture, &error)) << error;
  ASSERT_EQ(picture.width, 256u);
  if (const char* out = std::getenv("VODRA_BOX_PNG")) thumb::WritePng(picture, 256, 256, 256, 256, out);
  // The screen is the top 256 x 192 of the thumbnail.
  auto rgb = [&](uint32_t x, uint32_t y) { return picture.At(x, y) & 0xFFFFFF; };
  // The box below the middle: lit red.
  for (uint32_t y : {104u, 118u, 134u}) {
    for (uint32_t x : {122u, 128u, 134u}) {
      const uint32_t p = rgb(x, y);
      SCOPED_TRACE(testing::Message() << x << "," << y << ": " << std::hex << p);
      EXPECT_GT((p >> 16) & 0xFF, 120u);
      EXPECT_LT((p >> 8) & 0xFF, 60u);
      EXPECT_LT(p & 0xFF, 60u);
    }
  }
  // The sky: the clear colour.
  for (uint32_t y : {5u, 30u, 60u}) {
    for (uint32_t x : {5u, 60u, 128u, 250u}) EXPECT_EQ(rgb(x, y), kClear) << x << "," << y;
  }
  // The ground below: lit green.
  for (uint32_t x : {20u, 128u, 230u}) {
    const uint32_t p = rgb(x, 180);
    SCOPED_TRACE(testing::Message() << x << ": " << std::hex << p);
    EXPECT_GT((p >> 8) & 0xFF, 60u);
    EXPECT_GT((p >> 8) & 0xFF, (p >> 16) & 0xFF);
    EXPECT_GT((p >> 8) & 0xFF, p & 0xFF);
  }
}

// The box level's lit effect, replaced by one that names two textures of its
// own (default pool, like every scene texture): the picture of "tex0" times
// the one of "tex4" (white), unlit, so the thumbnail shows the pictures'
// colours.
constexpr const char* kNamingEffect = R"(float4x4 WorldViewProject;
string texname0 = "default.dds";
string texname4 = "tint.dds";
texture tex0;
texture tex4;
sampler Sampler0 = sampler_state { Texture = <tex0>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
sampler Sampler4 = sampler_state { Texture = <tex4>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
struct Out {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};
Out VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0) {
  Out o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return float4(tex2D(Sampler0, uv).rgb * tex2D(Sampler4, uv).rgb, 1); }
technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
)";

// AssignTexture on the running engine (tests/games/textures): the ground's
// picture given before FlushLoadLevel and the box's after it show in the
// next thumbnail, stay through the switch to full screen and back (whose
// device resets must let the effect's own textures go and bind them again),
// and come back with a saved game. The failed background picture before
// them changes nothing: the sky keeps the clear colour. A map view whose
// pictures are missing reports them once, not at every frame.
TEST(RenderGames, AssignedPicturesShowAndLastThroughSwitchesAndSavedGames) {
  GameRunner game("textures");
  ASSERT_TRUE(WriteBoxLevel(game.Dir()));
  using ercw::EncodeDds;
  using ercw::WriteBytesFile;
  ASSERT_TRUE(WriteBytesFile((game.Dir() / "Images/blue.dds").string(), EncodeDds(4, 4, Solid(20, 40, 230))));
  ASSERT_TRUE(WriteBytesFile((game.Dir() / "Images/yellow.dds").string(), EncodeDds(4, 4, Solid(230, 220, 20))));
  ASSERT_TRUE(WriteBytesFile((game.Dir() / "Images/tint.dds").string(), EncodeDds(4, 4, Solid(255, 255, 255))));
  std::ofstream(game.Dir() / "Fx/std_light.fx") << kNamingEffect;
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(game.ReadFile("events.txt"),
            "background 0\nmap 1\nflushed 1\nbox 1\nfull 1\nwindow 1\nchanged 1\nload True\nloaded 1\n");
  const std::string log = game.ReadFile("game.log");
  EXPECT_EQ(log.find("Reset refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("SwitchFullScreen"), std::string::npos) << log;
  // The map's missing pictures are reported when the map and its marker are
  // made, at the start and again by the load (the renderer's reason and the
  // scene's error each time), not at each of the frames the run drew (at
  // least one per step of the game).
  for (const char* picture : {"nomap.dds", "marker.dds"}) {
    size_t lines = 0;
    for (size_t at = log.find(picture); at != std::string::npos; at = log.find(picture, log.find('\n', at))) ++lines;
    EXPECT_GE(lines, 1u) << picture;
    EXPECT_LE(lines, 4u) << picture << "\n" << log;
  }

  constexpr uint32_t kGreen = 0x28C828, kRed = 0xE61414, kBlue = 0x1428E6, kYellow = 0xE6DC14;
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 24) return false;
    }
    return true;
  };
  struct Shot {
    const char* name;
    uint32_t ground, box;
  };
  const Shot shots[] = {{"flushed", kBlue, kRed},   {"box", kBlue, kYellow},     {"full", kBlue, kYellow},
                        {"window", kBlue, kYellow}, {"changed", kGreen, kYellow}, {"loaded", kBlue, kYellow}};
  thumb::Picture first;
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    thumb::Picture picture;
    std::string error;
    ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / (std::string(s.name) + ".sav")).string(), &picture, &error))
        << error;
    auto rgb = [&](uint32_t x, uint32_t y) { return picture.At(x, y) & 0xFFFFFF; };
    for (uint32_t y : {5u, 30u, 60u}) {
      for (uint32_t x : {5u, 60u, 250u}) EXPECT_EQ(rgb(x, y), kClear) << x << "," << y;
    }
    for (uint32_t x : {20u, 128u, 230u}) EXPECT_TRUE(near(rgb(x, 180), s.ground)) << x << std::hex << " 0x" << rgb(x, 180);
    for (uint32_t y : {110u, 118u, 128u}) {
      EXPECT_TRUE(near(rgb(128, y), s.box)) << y << std::hex << " 0x" << rgb(128, y);
    }
    // Through the switches the frame is the same, pixel for pixel.
    if (std::string(s.name) == "box") first = picture;
    if (std::string(s.name) == "full" || std::string(s.name) == "window") {
      size_t differ = 0;
      for (uint32_t y = 0; y < 192; ++y) {
        for (uint32_t x = 0; x < 256; ++x) differ += picture.At(x, y) != first.At(x, y);
      }
      EXPECT_EQ(differ, 0u);
    }
  }
}

// The advertising client on the running engine (tests/games/ads): with
// "-mass" it is ticked after every frame and, within the thirty frames the
// game waits, shows the picture of Ads\crate.dds in place of the box's
// texture; without "-mass" the box keeps its own.
TEST(RenderGames, TheAdvertisingClientShowsItsPictureOnlyWithMass) {
  constexpr uint32_t kRed = 0xE61414, kMagenta = 0xDC14DC;
  struct Case {
    std::vector<std::string> args;
    uint32_t box;
  } cases[] = {{{"-mass"}, kMagenta}, {{}, kRed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "without -mass" : "with -mass");
    GameRunner game("ads");
    ASSERT_TRUE(WriteBoxLevel(game.Dir()));
    ASSERT_TRUE(ercw::WriteBytesFile((game.Dir() / "Images/tint.dds").string(),
                                     ercw::EncodeDds(4, 4, Solid(255, 255, 255))));
    ASSERT_TRUE(ercw::WriteBytesFile((game.Dir() / "Ads/crate.dds").string(),
                                     ercw::EncodeDds(4, 4, Solid(220, 20, 220))));
    std::ofstream(game.Dir() / "Fx/std_light.fx") << kNamingEffect;
    const GameRun run = game.Run(c.args);
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    thumb::Picture picture;
    std::string error;
    ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "slot.sav").string(), &picture, &error)) << error;
    for (uint32_t y : {110u, 118u, 128u}) {
      const uint32_t p = picture.At(128, y) & 0xFFFFFF;
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.box >> shift) & 0xFF), 24)
            << y << std::hex << " 0x" << p;
      }
    }
  }
}

// The demo game, a second into its level, seen from its level camera: the
// thumbnail shows the level, many colours and mostly not the clear colour.
TEST(RenderGames, TheDemoThumbnailShowsTheLevel) {
  GameRunner game("");
  const fs::path demo = fs::path(VODRA_SOURCE_DIR) / "data" / "demo";
  fs::copy(demo, game.Dir(), fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  fs::rename(game.Dir() / "init.py", game.Dir() / "demo.py");
  ASSERT_TRUE(ercw::WriteDemoLevel(game.Dir().string()));
  std::ofstream(game.Dir() / "init.py") << R"(import engine
import demo


def Init():
    demo.Init()
    # The level's own camera: it looks at the level from above the walker.
    engine.SetActiveCamera("main_camera")
    engine.SetTimer("", "Shot", 100)


def Handler(event, args):
    if event == "Shot":
        engine.KillTimer("", "Shot")
        engine.DoScreenShot()
        engine.Save("demo")
        engine.SaveScreenShot("demo")
        engine.ExitApplication()
        return 0
    return demo.Handler(event, args)
)";
  const GameRun run = game.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  thumb::Picture picture;
  std::string error;
  ASSERT_TRUE(thumb::ReadSaveThumbnail((game.Dir() / "demo.sav").string(), &picture, &error)) << error;
  std::set<uint32_t> colours;
  size_t clear = 0;
  for (uint32_t y = 0; y < 192; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t p = picture.At(x, y) & 0xFFFFFF;
      colours.insert(p);
      clear += p == kClear;
    }
  }
  EXPECT_GT(colours.size(), 50u);
  EXPECT_LT(clear, 256u * 192u / 2);
  // The picture for people (the README's): written when asked for.
  if (const char* out = std::getenv("VODRA_DEMO_PNG")) {
    EXPECT_TRUE(thumb::WritePng(picture, 256, 192, 256, 192, out));
  }
}

}  // namespace
}  // namespace vodra
