// The Direct3D renderer's device side and texture table, on the headless GL
// device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "core/Config.h"
#include "core/Logger.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "render/TextureFont.h"
#include "support/TestImages.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Rules

TEST(D3DRendererRules, MultisampleChoice) {
  // Each case gives the multisample option, pixel shader support, video memory in MB, the types
  // the device accepts besides 0, the option expected back and the type chosen. The cases show the
  // cut-off: 100 MB still takes the highest type (8), while 64 MB and 32 MB take the first
  // supported type of 2 or more, 2, or 4 when 2 is missing. With no pixel shaders the option
  // itself comes back cleared.
  struct Case {
    bool flag, shaders;
    int32_t memory;
    std::vector<uint32_t> supported;  // types besides 0
    bool flagAfter;
    uint32_t type;
  };
  const Case cases[] = {
      {true, true, 256, {2, 4, 8}, true, 8},   // plenty of memory: the highest
      {true, true, 100, {2, 4, 8}, true, 8},
      {true, true, 64, {2, 4, 8}, true, 2},    // below 100 MB the first of 2 or more
      {true, true, 32, {2, 4, 8}, true, 2},
      {true, true, 32, {4, 8}, true, 4},
      {true, true, 256, {}, true, 0},
      {false, true, 256, {2, 4, 8}, false, 0},  // option off
      {true, false, 256, {2, 4, 8}, false, 0},  // no pixel shaders clears the option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "memory " << c.memory << " first " << (c.supported.empty() ? 0 : c.supported[0]));
    d3drules::MultisampleChoice choice;
    // Stands in for the device query. Type 0 is always accepted, and any listed type reports 3
    // quality levels, so a kept option must carry quality 2, one below the level count.
    auto supported = [&](uint32_t type, uint32_t* levels) {
      bool ok = type == 0;
      for (uint32_t t : c.supported) ok = ok || t == type;
      *levels = ok ? 3 : 0;
      return ok;
    };
    // The function returns the option as it should stay. The choice is only filled in when the
    // option survives, so type 0 is expected whenever the flag comes back false.
    EXPECT_EQ(d3drules::ChooseMultisample(c.flag, c.shaders, c.memory, supported, &choice), c.flagAfter);
    EXPECT_EQ(choice.type, c.type);
    if (c.flagAfter) {
      EXPECT_EQ(choice.quality, 2u);
    }
  }
}

// Byte counts are expected to round up to a power of two in MB, with 8 MB as the least: 5 MB gives
// 8, 17 gives 32, 65 gives 128 and 250 gives 256. Exact powers stay as they are, and zero bytes
// gives -1.
TEST(D3DRendererRules, VideoMemoryRounding) {
  const uint64_t mb = 1024 * 1024;
  struct Case {
    uint64_t bytes;
    int32_t expected;
  };
  for (const Case& c : {Case{0, -1}, Case{5 * mb, 8}, Case{16 * mb, 16}, Case{17 * mb, 32}, Case{60 * mb, 64},
                        Case{65 * mb, 128}, Case{256 * mb, 256}, Case{250 * mb, 256}}) {
    EXPECT_EQ(d3drules::RoundVideoMemory(c.bytes), c.expected) << c.bytes / mb;
  }
}

// Components are expected to be scaled by 255 and truncated, not rounded: 0.5 gives 127 (0x7F),
// 0.25 gives 63 (0x3F) and 0.999 gives 254 (0xFE). Alpha is always 0xFF.
TEST(D3DRendererRules, OpaqueColourPacking) {
  struct Case {
    float r, g, b;
    uint32_t expected;
  };
  // The last case checks clamping to 0..255 per channel: 1.5 and 2 saturate to 0xFF and -0.5 to 0,
  // so nothing carries into the next byte.
  for (const Case& c : {Case{0, 0, 0, 0xFF000000}, Case{1, 1, 1, 0xFFFFFFFF}, Case{0.5f, 0.25f, 1, 0xFF7F3FFF},
                        Case{0.999f, 0, 0, 0xFFFE0000},
                        // Out-of-range components never spill into their neighbours.
                        Case{1.5f, -0.5f, 2, 0xFFFF00FF}}) {
    EXPECT_EQ(d3drules::PackOpaqueColour(c.r, c.g, c.b), c.expected) << c.r << " " << c.g << " " << c.b;
  }
}

// Each entry is expected to be i * 257 * gamma, truncated and clamped to 0..65535. At gamma 1 the
// ramp runs 0..65535. At 0.5, entry 255 is 65535 * 0.5 = 32767.5, which gives 32767. At 2.0, entry
// 100 is 51400, but entry 200 would be 102800 and is held at 65535. Negative gamma gives zeros.
TEST(D3DRendererRules, GammaRampEntries) {
  d3d::GammaRamp ramp;
  d3drules::GammaRampFor(1.0f, &ramp);
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(ramp.red[i], i * 257);
  d3drules::GammaRampFor(0.0f, &ramp);
  EXPECT_EQ(ramp.green[255], 0);
  d3drules::GammaRampFor(0.5f, &ramp);
  EXPECT_EQ(ramp.blue[255], 32767);
  d3drules::GammaRampFor(2.0f, &ramp);  // clamped, not wrapped
  EXPECT_EQ(ramp.red[200], 65535);
  EXPECT_EQ(ramp.red[100], 51400);
  d3drules::GammaRampFor(-1.0f, &ramp);
  EXPECT_EQ(ramp.red[255], 0);
}

// PresentPhaseAllows presents when the request is 0 or differs from the phase. NextPresentPhase
// turns phase 2 into 1 and any other phase into 2. A true second argument, the lost case, always
// gives 1.
TEST(D3DRendererRules, PresentPhases) {
  struct Case {
    uint32_t requested, phase;
    bool presents;
    uint32_t next;
  };
  for (const Case& c : {Case{0, 0, true, 2}, Case{0, 1, true, 2}, Case{0, 2, true, 1}, Case{1, 1, false, 2},
                        Case{2, 2, false, 1}, Case{1, 2, true, 1}, Case{2, 1, true, 2}}) {
    SCOPED_TRACE(testing::Message() << c.requested << " at " << c.phase);
    EXPECT_EQ(d3drules::PresentPhaseAllows(c.requested, c.phase), c.presents);
    EXPECT_EQ(d3drules::NextPresentPhase(c.phase, false), c.next);
  }
  EXPECT_EQ(d3drules::NextPresentPhase(2, true), 1u);
}

// ---------------------------------------------------------------------------
// On the device

class D3DRendererTest : public ::testing::Test {
 protected:
  // The config is reset before each test so settings changed by one test never reach the next.
  void SetUp() override {
    ResetConfig();
    // The folder name carries the process id and test name, so runs in parallel processes and
    // tests in one process never share files.
    dir = fs::temp_directory_path() / ("vodra_d3d_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    // The trailing slash matters because data names are appended straight onto dataDir elsewhere
    // in these tests.
    GetConfig().dataDir = dir.string() + "/";
    renderer = std::make_unique<D3DRenderer>();
    // Passing false here makes the renderer report 1024 by 768 rather than the 800 by 600 given,
    // as the first device test checks. The full-screen tests pass true and keep the requested
    // size.
    ASSERT_TRUE(renderer->Init(nullptr, false, 800, 600, 32, true));
  }
  void TearDown() override {
    // The renderer is destroyed before the folder is removed, so it holds no files inside it when
    // remove_all runs.
    renderer.reset();
    fs::remove_all(dir);
  }

  std::string Path(const std::string& name) { return (dir / name).string(); }

  // A DDS file of one colour.
  std::string WriteDds(const std::string& name, image::Format format, uint32_t size, uint32_t argb) {
    // A single-level, single-slice image. EncodeFromArgb converts the uniform ARGB texels into the
    // requested format, so the colour comes back quantised for DXT1 and R5G6B5.
    image::Image img = image::MakeImage(image::ImageType::Texture2D, format, size, size, 1, 1);
    std::vector<uint32_t> texels(size * size, argb);
    EXPECT_TRUE(image::EncodeFromArgb(texels.data(), size, size, 1, format, &img.At(0, 0)));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(image::WriteDds(img, &bytes));
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Path(name);
  }

  // Reads one back-buffer pixel through a 1 by 1 rectangle. If the read-back fails the expectation
  // reports it and 0 is returned, so the caller's comparison fails too instead of indexing an
  // empty vector.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
};

TEST_F(D3DRendererTest, InitSetsTheScreenSizeAndAnswersQueries) {
  // The 800 by 600 passed to Init in SetUp does not survive in windowed mode.
  EXPECT_EQ(renderer->screenWidth, 1024);
  EXPECT_EQ(renderer->screenHeight, 768);
  const char* adapter = nullptr;
  uint32_t memory = 0;
  bool shaders = false;
  EXPECT_TRUE(renderer->GetVideoInfo(&adapter, &memory, &shaders));
  EXPECT_TRUE(shaders);
  ASSERT_NE(adapter, nullptr);
  EXPECT_GT(std::strlen(adapter), 0u);
  EXPECT_GT(memory, 0u);
  // A fresh renderer has counted nothing, so the first reset of the statistics counter returns 0.
  EXPECT_EQ(renderer->ResetStatCounter(), 0);
  float depth = 1.0f;
  EXPECT_FALSE(renderer->GetBackgroundDepth(0, 0, &depth));  // no background picture
  // CheckDevice returns false when the frame can go on; it only returns true while the device is
  // lost.
  EXPECT_FALSE(renderer->CheckDevice());
  EXPECT_FALSE(renderer->IsDeviceLost());
  ASSERT_NE(renderer->GetBackBufferSlot(), nullptr);
  EXPECT_NE(*renderer->GetBackBufferSlot(), nullptr);
}

TEST_F(D3DRendererTest, FontTablesKeepTheirRanges) {
  // Font slots are the index for regular fonts, 0 to 16, and 16 plus the index for bold fonts, 0
  // to 15. Bold 0 and regular 16 therefore share slot 16, and any index outside its table returns
  // null.
  EXPECT_NE(renderer->GetFont(0, false), nullptr);
  EXPECT_NE(renderer->GetFont(16, false), nullptr);
  EXPECT_EQ(renderer->GetFont(16, false), renderer->GetFont(0, true));  // the tables are contiguous
  EXPECT_NE(renderer->GetFont(15, true), nullptr);
  EXPECT_EQ(renderer->GetFont(17, false), nullptr);
  EXPECT_EQ(renderer->GetFont(16, true), nullptr);
  EXPECT_EQ(renderer->GetFont(-1, false), nullptr);
  // Out-of-range fonts draw nothing (and do not crash).
  renderer->GetDevice()->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  // Font 40 and font -3 are outside both tables, so the frame must stay exactly the cleared black.
  renderer->DrawText2(0, 0, 40, 1, 1, 1, "Hello", false, 0);
  renderer->DrawText2(0, 0, -3, 1, 1, 1, "Hello", true, 0);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 64, 32}, &pixels));
  for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF000000u);
  // In range: the text in its opaque colour.
  renderer->DrawText2(0, 0, 12, 1.0f, 0.5f, 0.0f, "Hello", true, 0);
  ASSERT_TRUE(renderer->GetDevice()->ReadPixels(d3d::Rect{0, 0, 64, 32}, &pixels));
  uint32_t brightest = 0;
  for (uint32_t p : pixels) brightest = std::max(brightest, p & 0x00FFFFFF);
  // The colour 1, 0.5, 0 packs to 0xFF7F00, with 0.5 truncated to 0x7F. No texel may be brighter
  // than the text colour, and at least one must reach it.
  EXPECT_EQ(brightest, 0x7F00u | 0xFF0000u);
}

TEST_F(D3DRendererTest, BackgroundDepthIsReadInsideThePictureOnly) {
  float depth = 0.0f;
  EXPECT_FALSE(renderer->GetBackgroundDepth(0, 0, &depth));
  // A 3 by 2 picture stored row by row. Values are read back negated: (2, 1) is index 1 * 3 + 2 =
  // 5, which holds -6 and comes back as 6.
  renderer->SetBackgroundDepthValues(3, 2, {-1, -2, -3, -4, -5, -6});
  struct Case {
    int32_t column, row;
    bool found;
    float depth;
  };
  for (const Case& c : {Case{0, 0, true, 1}, Case{2, 1, true, 6}, Case{1, 1, true, 5}, Case{3, 0, false, 0},
                        Case{0, 2, false, 0}, Case{-1, 0, false, 0}, Case{0, -1, false, 0}}) {
    // The output starts at a marker value, and only positions found inside the picture compare it.
    float out = 123.0f;
    EXPECT_EQ(renderer->GetBackgroundDepth(c.column, c.row, &out), c.found) << c.column << "," << c.row;
    if (c.found) {
      EXPECT_EQ(out, c.depth);
    }
  }
  // Two values cannot fill 3 by 2 = 6 cells, so the picture is dropped entirely, not partly kept.
  renderer->SetBackgroundDepthValues(3, 2, {1, 2});  // too few values: no picture
  EXPECT_FALSE(renderer->GetBackgroundDepth(0, 0, &depth));
}

TEST_F(D3DRendererTest, PresentFollowsThePhase) {
  d3d::Device* device = renderer->GetDevice();
  // The statistics are zeroed first so the counts below come only from these Present calls.
  device->ResetStats();
  renderer->Present(0);
  EXPECT_EQ(device->Stats().presents, 1u);
  EXPECT_EQ(renderer->PresentPhase(), 2u);
  // Phase 2 and request 2 match, so nothing is presented. The phase still turns to 1, which lets
  // the next request for 2 through.
  renderer->Present(2);  // equals the phase: skipped, the phase still turns
  EXPECT_EQ(device->Stats().presents, 1u);
  EXPECT_EQ(renderer->PresentPhase(), 1u);
  renderer->Present(2);
  EXPECT_EQ(device->Stats().presents, 2u);
  EXPECT_EQ(renderer->PresentPhase(), 2u);
  // A lost device sets the flag and phase 1.
  device->SimulateLoss();
  renderer->Present(0);
  EXPECT_TRUE(renderer->Lost());
  EXPECT_EQ(renderer->PresentPhase(), 1u);
}

TEST_F(D3DRendererTest, WindowedLostDeviceResetsInOrderWhenItCan) {
  // The table is empty after SetUp, so the first load goes to slot 0.
  int32_t slot = renderer->LoadTexture(WriteDds("a.dds", image::Format::A8R8G8B8, 4, 0xFF00FF00).c_str(), false, -1);
  ASSERT_EQ(slot, 0);
  std::vector<std::string> steps;
  // Every reset step appends its name, so the recorded order can be compared with the expected
  // sequence.
  renderer->onResetStep = [&](const char* step) { steps.push_back(step); };
  int reloads = 0;
  // The reloader is static. It must be cleared at the end, because its lambda holds references to
  // this test's locals and fixture.
  D3DRenderer::SetSceneTextureReloader([&](Renderer* r) {
    ++reloads;
    EXPECT_EQ(r, renderer.get());
  });
  renderer->GetDevice()->SimulateLoss();
  renderer->Present(0);
  ASSERT_TRUE(renderer->Lost());
  // While the device stays lost, CheckDevice returns true and runs no reset step.
  EXPECT_TRUE(renderer->CheckDevice());  // still lost: the frame pauses
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(renderer->IsDeviceLost());
  renderer->GetDevice()->EndSimulatedLoss();
  EXPECT_FALSE(renderer->CheckDevice());  // reset now
  EXPECT_FALSE(renderer->Lost());
  // Reset order: the device first, then fonts, textures, effects, background and geometry. The
  // scene reloader is called once during the reset.
  EXPECT_EQ(steps, (std::vector<std::string>{"device", "fonts", "textures", "effects", "background", "geometry"}));
  EXPECT_EQ(reloads, 1);
  EXPECT_NE(renderer->GetFont(0, false), nullptr);
  // The reset empties the texture table. The scene reloader, a counter here, is left to fill it
  // again.
  EXPECT_EQ(renderer->TextureCount(), 0);  // the scene reloads its own textures
  D3DRenderer::SetSceneTextureReloader(nullptr);
  renderer->Present(0);
  EXPECT_FALSE(renderer->Lost());
}

TEST_F(D3DRendererTest, SettingsReachTheDevice) {
  d3d::Device* device = renderer->GetDevice();
  renderer->fogColour[0] = 1.0f;
  renderer->fogColour[1] = 0.5f;
  renderer->fogColour[2] = 0.0f;
  renderer->fogStart = 100.0f;
  renderer->fogEnd = 900.0f;
  renderer->SetFog(true);
  EXPECT_TRUE(renderer->fogEnabled);
  EXPECT_EQ(device->GetRenderState(d3d::RS::FogEnable), 1u);
  // The fog colour 1, 0.5, 0 is packed as an opaque colour: 0xFF, then 0xFF, 0x7F and 0x00.
  EXPECT_EQ(device->GetRenderState(d3d::RS::FogColor), 0xFFFF7F00u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::FogVertexMode), static_cast<uint32_t>(d3d::kFogLinear));
  float end;
  uint32_t bits = device->GetRenderState(d3d::RS::FogEnd);
  // FogEnd holds the raw bits of a float in a 32-bit state, so it is copied back into a float
  // instead of converted.
  std::memcpy(&end, &bits, 4);
  EXPECT_EQ(end, 900.0f);
  renderer->SetFog(false);
  EXPECT_EQ(device->GetRenderState(d3d::RS::FogEnable), 0u);

  // Fractional viewport values are truncated: 10.7 gives 10 and 300.9 gives 300. The depth range
  // ends at 1.
  renderer->SetViewport(10.7f, 20.2f, 300.9f, 200.0f);
  d3d::Viewport vp = device->GetViewport();
  EXPECT_EQ(vp.x, 10u);
  EXPECT_EQ(vp.y, 20u);
  EXPECT_EQ(vp.width, 300u);
  EXPECT_EQ(vp.height, 200u);
  EXPECT_EQ(vp.maxZ, 1.0f);
  renderer->SetViewport(0, 0, 1024, 768);

  // Scissor edges are truncated too, so 5.9 gives 5 and 50.5 gives 50.
  renderer->EnableScissor(5.9f, 6.0f, 50.5f, 60.0f);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ScissorTestEnable), 1u);
  EXPECT_EQ(device->GetScissorRect().left, 5);
  EXPECT_EQ(device->GetScissorRect().right, 50);
  // The clear runs while the scissor test is on, so only the rectangle turns white. Column 5 is
  // inside and column 4 is outside.
  device->Clear(d3d::kClearTarget, 0xFFFFFFFF, 1.0f, 0);
  renderer->DisableScissor();
  EXPECT_EQ(Pixel(5, 6), 0xFFFFFFFFu);
  EXPECT_NE(Pixel(4, 6), 0xFFFFFFFFu);

  renderer->SetMultisample(false);
  EXPECT_EQ(device->GetRenderState(d3d::RS::MultisampleAntialias), 0u);
}

TEST_F(D3DRendererTest, GammaFadesLinearlyOverGameTime) {
  renderer->FadeGamma(0.5f, 100);  // from 1.0 over one second from game time 0
  // Halfway through the fade: 1.0 + (0.5 - 1.0) * 0.5 = 0.75. The ramp's last entry is then 255 *
  // 257 * 0.75 = 49151.25, which gives 49151.
  renderer->StepGamma(0.5f);
  EXPECT_FLOAT_EQ(renderer->CurrentGamma(), 0.75f);
  EXPECT_EQ(renderer->GetDevice()->GetGammaRamp().red[255], static_cast<uint16_t>(255 * 257 * 0.75f));
  renderer->StepGamma(1.0f);
  EXPECT_FLOAT_EQ(renderer->CurrentGamma(), 0.5f);
  // Time past the end of the fade holds the target instead of going beyond it.
  renderer->StepGamma(2.0f);
  EXPECT_FLOAT_EQ(renderer->CurrentGamma(), 0.5f);
  // A duration of 0 applies the gamma at once, and its ramp goes straight to the device.
  renderer->FadeGamma(0.0f, 0);
  EXPECT_EQ(renderer->GetDevice()->GetGammaRamp().green[255], 0);
  renderer->FadeGamma(1.0f, 0);
  EXPECT_EQ(renderer->GetDevice()->GetGammaRamp().green[255], 65535);
}

TEST_F(D3DRendererTest, RenderShadowmapCreatesAndReleasesTheTarget) {
  EXPECT_TRUE(renderer->RenderShadowmap(true));
  // Turning the shadow map on makes at least two default-pool objects. Turning it off later must
  // free exactly two.
  uint32_t live = renderer->GetDevice()->DefaultPoolResources();
  EXPECT_GE(live, 2u);
  // A device reset releases the target with every default-pool object and
  // makes it again, as large as before.
  ASSERT_NE(renderer->ShadowMapTexture(), nullptr);
  const uint32_t width = renderer->ShadowMapTexture()->Width();
  renderer->GetDevice()->SimulateLoss();
  renderer->Present(0);
  ASSERT_TRUE(renderer->Lost());
  renderer->GetDevice()->EndSimulatedLoss();
  EXPECT_FALSE(renderer->CheckDevice());
  ASSERT_FALSE(renderer->Lost());
  ASSERT_NE(renderer->ShadowMapTexture(), nullptr);
  EXPECT_EQ(renderer->ShadowMapTexture()->Width(), width);
  // After the reset the default-pool count is back where it was, so every object released for the
  // reset has been made again once.
  EXPECT_EQ(renderer->GetDevice()->DefaultPoolResources(), live);
  EXPECT_TRUE(renderer->RenderShadowmap(false));
  EXPECT_EQ(renderer->ShadowMapTexture(), nullptr);
  EXPECT_EQ(renderer->GetDevice()->DefaultPoolResources(), live - 2);
}

// ---------------------------------------------------------------------------
// Texture table

TEST_F(D3DRendererTest, SlotRules) {
  std::string file = WriteDds("t.dds", image::Format::A8R8G8B8, 4, 0xFF112233);
  // Each load takes the lowest free slot, so five loads fill slots 0 to 4.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(renderer->LoadTexture(file.c_str(), true, -1), i);
  EXPECT_TRUE(renderer->ReleaseTexture(3));
  // Releasing an empty slot, a slot past the used range or a negative slot returns false.
  EXPECT_FALSE(renderer->ReleaseTexture(3));
  EXPECT_FALSE(renderer->ReleaseTexture(5));
  EXPECT_FALSE(renderer->ReleaseTexture(-1));
  // The freed slot 3 is the lowest empty one, so it is reused before slot 5.
  EXPECT_EQ(renderer->LoadTexture(file.c_str(), true, -1), 3);
  EXPECT_EQ(renderer->TextureCount(), 5);
  // An explicit slot: stored there, the count unchanged; beyond the table: refused.
  EXPECT_EQ(renderer->LoadTexture(file.c_str(), true, 7), 7);
  // Filling slot 7 directly leaves the count at 5; only loads into the next free slot move it.
  EXPECT_EQ(renderer->TextureCount(), 5);
  // kMaxTextures itself is out of range, so valid explicit slots are 0 to kMaxTextures - 1.
  EXPECT_EQ(renderer->LoadTexture(file.c_str(), true, Renderer::kMaxTextures), -1);
  EXPECT_EQ(renderer->LoadTexture(Path("missing.dds").c_str(), true, -1), -1);
  // Reload and replace keep the slot; an empty slot does nothing.
  std::string other = WriteDds("u.dds", image::Format::A8R8G8B8, 8, 0xFF000000);
  // Reloading slot 2 with the 8 by 8 file replaces the 4 by 4 texture in place, and the size query
  // then reports 8 by 8.
  EXPECT_EQ(renderer->ReloadTexture(other.c_str(), true, 2), 2);
  float w = 0, h = 0;
  renderer->GetTextureSize(2, &w, &h);
  EXPECT_EQ(w, 8.0f);
  EXPECT_EQ(h, 8.0f);
  renderer->ReleaseTexture(1);
  // Reloading the released slot 1 returns the slot number but loads nothing, so it stays null.
  EXPECT_EQ(renderer->ReloadTexture(other.c_str(), true, 1), 1);
  EXPECT_EQ(renderer->TextureAt(1), nullptr);
  EXPECT_TRUE(renderer->IsTextureAlpha(0));
  EXPECT_FALSE(renderer->IsTextureA4R4G4B4(0));
  // Queries on a negative slot answer false instead of failing.
  EXPECT_FALSE(renderer->IsTextureAlpha(-1));
  EXPECT_FALSE(renderer->IsTextureA4R4G4B4(-1));
  // Releasing the scene empties the table, so the next load starts again at slot 0.
  renderer->ReleaseScene(false);
  EXPECT_EQ(renderer->TextureCount(), 0);
  EXPECT_EQ(renderer->LoadTexture(file.c_str(), true, -1), 0);
}

TEST_F(D3DRendererTest, NamesChooseCubeAndVolumeTextures) {
  struct Case {
    const char* name;
    d3d::TextureType type;
  };
  // A name starting "env_" gives a cube texture and "vol_" a volume texture; any other name gives
  // a 2D texture. The last case shows the "env_" check comes first.
  const Case cases[] = {
      {"sky.dds", d3d::TextureType::Texture2D},
      {"env_sky.dds", d3d::TextureType::Cube},
      {"vol_fog.dds", d3d::TextureType::Volume},
      {"env_vol_both.dds", d3d::TextureType::Cube},  // "env_" is looked at first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t slot = renderer->LoadTexture(WriteDds(c.name, image::Format::A8R8G8B8, 8, 0xFF102030).c_str(), true, -1);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(renderer->TextureAt(slot)->Type(), c.type);
    // For every type, the first level keeps the file's 8-texel width.
    EXPECT_EQ(renderer->TextureAt(slot)->Width(0), 8u);
  }
}

TEST_F(D3DRendererTest, MatricesAreTheDevicesProjectionAndView) {
  float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  renderer->GetDevice()->SetTransform(d3d::TransformKind::Projection, projection);
  renderer->GetDevice()->SetTransform(d3d::TransformKind::View, view);
  // Matrix A is the device's projection and matrix B its view. Each is checked element by element,
  // so the test also fixes their order in memory.
  Matrix4 a = renderer->GetMatrixA(), b = renderer->GetMatrixB();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a.m[i], projection[i]) << i;
    EXPECT_EQ(b.m[i], view[i]) << i;
  }
}

// The standard fonts are painted when first asked for: each gives the atlas,
// glyph table and measures a font made at once on the same device gives,
// and again after a device reset.
TEST_F(D3DRendererTest, StandardFontsPaintedOnFirstUseMatchFontsMadeAtOnce) {
  struct Case {
    int32_t index;
    bool bold;
    int slot;
  };
  // Slot is index for regular fonts and 16 + index for bold ones, which matches the range rule of
  // the font table test.
  const Case cases[] = {{0, false, 0}, {1, false, 1}, {16, false, 16}, {0, true, 16}, {1, true, 17}, {15, true, 31}};
  // Round 1 repeats every check after the reset that ends round 0, so fonts painted again after a
  // reset must also match.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "round " << round << " slot " << c.slot);
      TextureFont* lazy = renderer->GetFont(c.index, c.bold);
      ASSERT_NE(lazy, nullptr);
      ASSERT_TRUE(lazy->Texture());
      const StandardFontChoice choice = StandardFont(c.slot);
      // A font built straight from the slot's standard choice, for comparison with the one the
      // renderer paints when first asked.
      TextureFont made(choice.face, choice.height, choice.flags);
      ASSERT_EQ(made.InitDeviceObjects(renderer->GetDevice()), kFontOk);
      EXPECT_EQ(lazy->Face(), made.Face());
      EXPECT_EQ(lazy->Height(), made.Height());
      EXPECT_EQ(lazy->Flags(), made.Flags());
      EXPECT_EQ(lazy->TextureWidth(), made.TextureWidth());
      EXPECT_EQ(lazy->TextureHeight(), made.TextureHeight());
      EXPECT_EQ(lazy->Spacing(), made.Spacing());
      EXPECT_EQ(lazy->Scale(), made.Scale());
      EXPECT_TRUE(lazy->Glyphs() == made.Glyphs());
      EXPECT_TRUE(lazy->AtlasTexels() == made.AtlasTexels());
      // The empty string, a line break and bytes above 0x7F cover the edge cases of the extent
      // measurement.
      for (const char* text : {"", "Hello, World", "two\nlines, the second wider", "\xCF\xF0\xE8\xE2\xE5\xF2"}) {
        int32_t w1 = -1, h1 = -1, w2 = -2, h2 = -2;
        ASSERT_EQ(lazy->GetTextExtent(text, &w1, &h1), kFontOk);
        ASSERT_EQ(made.GetTextExtent(text, &w2, &h2), kFontOk);
        EXPECT_EQ(w1, w2) << text;
        EXPECT_EQ(h1, h2) << text;
      }
      EXPECT_EQ(renderer->GetFont(c.index, c.bold), lazy);  // painted once
    }
    ASSERT_TRUE(renderer->ResetDevice());
  }
}

TEST_F(D3DRendererTest, CreateFontAddsItsAtlasAndCopiesABoundedGlyphTable) {
  // The buffer is 64 bytes longer than a glyph table and pre-filled with 0xAB, so any write past
  // the table would show.
  std::vector<uint8_t> buffer(kGlyphTableBytes + 64, 0xAB);
  int32_t slot = renderer->CreateFont("Arial 14 bold", buffer.data(), static_cast<uint32_t>(buffer.size()));
  ASSERT_EQ(slot, 0);
  EXPECT_TRUE(renderer->IsTextureA4R4G4B4(slot));
  // Only the table itself is copied, however large the count.
  EXPECT_EQ(buffer[kGlyphTableBytes], 0xAB);
  float u1;
  // Reads the third float of the table's first entry. A positive value shows the table really
  // holds glyph data and not the fill pattern.
  std::memcpy(&u1, buffer.data() + 2 * sizeof(float), sizeof(float));  // space: u1
  EXPECT_GT(u1, 0.0f);
  EXPECT_EQ(renderer->CreateFont("", buffer.data(), 16), -1);
  EXPECT_EQ(renderer->CreateFont(nullptr, buffer.data(), 16), -1);
  // A name without its size is refused, and the log says how fonts are named.
  ResetLogger();
  // ResetLogger runs first, so the log read below holds only the message from this refused name.
  EXPECT_EQ(renderer->CreateFont("Arial", buffer.data(), 16), -1);
  std::ifstream log("game.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Font \"Arial\": a font is named by its face and its size in pixels, such as \"Arial 24\""),
            std::string::npos)
      << text;
  // The names the reference gives as examples, faces of two words among them.
  for (const char* name : {"Arial 24", "Arial bold 24", "DejaVu Sans 24", "Liberation Sans 20"})
    EXPECT_GE(renderer->CreateFont(name, nullptr, 0), 0) << name;
  std::string longName(5000, 'x');
  // A face of 5000 characters followed by a size must still give a font.
  longName += " 12";
  EXPECT_GE(renderer->CreateFont(longName.c_str(), nullptr, 0), 0);  // a long face name is cut, not overrun
}

TEST_F(D3DRendererTest, LoadedTexturesSampleTheirColours) {
  struct Case {
    image::Format format;
    uint32_t colour;
  };
  for (const Case& c : {Case{image::Format::A8R8G8B8, 0xFF20A040}, Case{image::Format::DXT1, 0xFF0000FF},
                        Case{image::Format::R5G6B5, 0xFFFF0000}}) {
    SCOPED_TRACE(image::FormatName(c.format));
    int32_t slot = renderer->LoadTexture(WriteDds("c.dds", c.format, 8, c.colour).c_str(), true, -1);
    ASSERT_GE(slot, 0);
    d3d::Device* d = renderer->GetDevice();
    struct V {
      float x, y, z, rhw;
      uint32_t c;
      float u, v;
    };
    // A pretransformed quad covering pixels 0 to 16 with texture coordinates 0 to 1. Culling is
    // off, so the strip's winding cannot hide either triangle.
    V quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                 {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {16, 16, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    // The depth buffer is cleared too, because the quad is drawn at depth 0.5.
    d->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
    d->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    d->SetTexture(0, renderer->TextureAt(slot));
    d->SetFVF(d3d::kFvfXyzRhw | d3d::kFvfDiffuse | d3d::kFvfTex1);
    d->DrawPrimitiveUP(d3d::PrimitiveType::TriangleStrip, 2, quad, sizeof(V));
    d->SetTexture(0, nullptr);
    uint32_t got = Pixel(8, 8);
    // Each channel may differ by up to 8, which allows for the colour loss of DXT1 and R5G6B5.
    for (int shift : {0, 8, 16}) EXPECT_NEAR((got >> shift) & 0xFF, (c.colour >> shift) & 0xFF, 8) << std::hex << got;
  }
}

TEST_F(D3DRendererTest, PngFilesAndPicturesInMemory) {
  std::vector<uint8_t> png = MakeSolidPng(0xFF30C060, 8);
  std::ofstream(Path("p.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  int32_t slot = renderer->LoadTexture(Path("p.png").c_str(), true, -1);
  ASSERT_GE(slot, 0);
  auto texture = renderer->TextureAt(slot);
  d3d::LockedRect lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  // The first texel's low 24 bits must hold the PNG's red, green and blue unchanged.
  EXPECT_EQ(*static_cast<const uint32_t*>(lr.bits) & 0xFFFFFF, 0x30C060u);
  texture->UnlockRect(0);
  // From memory: DXT1, and opaque black becomes transparent.
  int32_t colour = renderer->CreateTextureFromMemory(png.data(), static_cast<int32_t>(png.size()), 1, -1);
  ASSERT_GE(colour, 0);
  EXPECT_EQ(renderer->TextureAt(colour)->GetFormat(), d3d::Format::DXT1);
  EXPECT_FALSE(renderer->IsTextureAlpha(colour));
  std::vector<uint8_t> black = MakeSolidPng(0xFF000000, 4);
  int32_t keyed = renderer->CreateTextureFromMemory(black.data(), static_cast<int32_t>(black.size()), 0, -1);
  ASSERT_GE(keyed, 0);
  ASSERT_EQ(renderer->TextureAt(keyed)->LockRect(0, &lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  // A DXT1 block with colour0 <= colour1 and index 3 everywhere is transparent.
  const uint8_t* block = static_cast<const uint8_t*>(lr.bits);
  // DXT1 stores two 16-bit little-endian colours at the start of each block. colour0 <= colour1
  // selects the three-colour mode, whose index 3 means transparent.
  uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8), c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
  EXPECT_LE(c0, c1);
  // Byte 4 holds the 2-bit indices of the block's first row, so 0xFF sets index 3 on all four
  // texels.
  EXPECT_EQ(block[4], 0xFF);
  renderer->TextureAt(keyed)->UnlockRect(0);
  // Replace keeps the slot; rubbish in memory fails.
  EXPECT_EQ(renderer->ReplaceTextureFromMemory(png.data(), static_cast<int32_t>(png.size()), 1, keyed), keyed);
  // Replacing with the 8 by 8 PNG keeps the slot but takes the new size.
  EXPECT_EQ(renderer->TextureAt(keyed)->Width(0), 8u);
  const uint8_t rubbish[16] = {1, 2, 3};
  EXPECT_EQ(renderer->CreateTextureFromMemory(rubbish, sizeof(rubbish), 1, -1), -1);
  // A length of 0 is refused even when the pointer holds valid data.
  EXPECT_EQ(renderer->CreateTextureFromMemory(png.data(), 0, 1, -1), -1);
}

// A picture the texture path refuses says why in the log, whether it comes
// from a file (models, panels, effects' own textures) or from memory.
TEST_F(D3DRendererTest, RefusedPicturesLogWhy) {
  ResetLogger();
  std::vector<uint8_t> bmp = MakeSolidPicture("bmp", 0xFF102030, 4, 4);
  // Offset 30 is the compression field of the BMP info header, which follows the 14-byte file
  // header.
  bmp[30] = 7;  // a compression no BMP reader knows
  std::ofstream(Path("odd.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
  const std::vector<uint8_t> png = MakeSolidPng(0xFF30C060, 8);
  // Only the first 40 bytes are written, so the PNG is cut short.
  std::ofstream(Path("cut.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 40);
  EXPECT_EQ(renderer->LoadTexture(Path("odd.bmp").c_str(), true, -1), -1);
  EXPECT_EQ(renderer->LoadTexture(Path("cut.png").c_str(), true, -1), -1);
  EXPECT_EQ(renderer->LoadTexture(Path("none.png").c_str(), true, -1), -1);
  EXPECT_EQ(renderer->CreateTextureFromMemory(png.data(), 40, 1, -1), -1);
  std::ifstream log("game.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // A missing file must at least name the file. Pictures read from memory are logged as coming
  // from memory.
  for (const char* reason : {"odd.bmp: unsupported BMP compression 7", "cut.png: bad PNG", "none.png",
                             "from memory (bad PNG"}) {
    EXPECT_NE(text.find(reason), std::string::npos) << reason << "\n" << text;
  }
}

// Data names written the Windows way (backslashes, another case) find their
// files: textures, effects and background pictures.
TEST_F(D3DRendererTest, DataFilesAreFoundWithEitherSeparatorInAnyCase) {
  const std::vector<uint8_t> png = MakeSolidPng(0xFF30C060, 8);
  fs::create_directories(dir / "pictures" / "wood");
  fs::create_directories(dir / "background");
  fs::create_directories(dir / "effects");
  for (const char* name : {"pictures/wood/plank.png", "background/sky.png"}) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  // The effect comes from the source tree so a real effect file compiles from the differently
  // cased names below.
  fs::copy_file(fs::path(VODRA_SOURCE_DIR) / "data" / "demo" / "Fx" / "std_nolight.fx", dir / "effects" / "plain.fx");
  const std::string data = GetConfig().dataDir;
  struct Case {
    const char* family;
    const char* name;
  };
  // The files on disk use lower-case names and forward slashes. Each case reaches them through
  // backslashes or another case.
  const Case cases[] = {
      {"texture", "pictures\\wood\\plank.png"},  {"texture", "Pictures/WOOD/Plank.PNG"},
      {"texture", "PICTURES\\Wood\\plank.png"},  {"effect", "effects\\plain.fx"},
      {"effect", "Effects/PLAIN.fx"},               {"effect", "EFFECTS\\Plain.FX"},
      {"background", "sky.png"},                    {"background", "SKY.png"},
  };
  for (const Case& c : cases) {
    const std::string family = c.family;
    if (family == "texture") {
      EXPECT_GE(renderer->LoadTexture((data + c.name).c_str(), true, -1), 0) << c.name;
    } else if (family == "effect") {
      EXPECT_NE(renderer->LoadEffect((data + c.name).c_str()), nullptr) << c.name;
    } else {
      // Pictures come from "Background\" (a folder named in another case here).
      EXPECT_TRUE(renderer->SetBackgroundPicture(c.name, 250.0f, 10000.0f)) << c.name;
    }
  }
  // With the same separators and case handling, a file that does not exist still fails.
  EXPECT_EQ(renderer->LoadTexture((data + "pictures\\wood\\missing.png").c_str(), true, -1), -1);
}

TEST_F(D3DRendererTest, ProbeReadsTheAlphaOfADxt5Block) {
  // An 8 by 8 DXT5 image is 2 by 2 blocks of 16 bytes. The first byte of each block is its first
  // alpha end point, and the other bytes stay zero.
  image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::DXT5, 8, 8, 1, 1);
  // Block (1, 0) gets alpha end point 0x40, the others 0xC0.
  std::vector<uint8_t>& bytes = img.At(0, 0).bytes;
  // Block index 1 covers x 4 to 7 and y 0 to 3. With zero indices every texel takes end point 0,
  // so that area reads 0x40 and the rest 0xC0.
  for (size_t b = 0; b < 4; ++b) bytes[b * 16] = b == 1 ? 0x40 : 0xC0;
  std::vector<uint8_t> file;
  ASSERT_TRUE(image::WriteDds(img, &file));
  std::ofstream(Path("p.dds"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  int32_t slot = renderer->LoadTexture(Path("p.dds").c_str(), true, -1);
  ASSERT_GE(slot, 0);
  struct Case {
    float x, y;
    int32_t expected;
  };
  // (5.5, 2) and (7.9, 3.9) fall in block 1. (1, 6) is in block 2. An x of 8 is past the 8-texel
  // edge, and a negative or too-large coordinate gives -1.
  for (const Case& c : {Case{0, 0, 0xC0}, Case{5.5f, 2, 0x40}, Case{7.9f, 3.9f, 0x40}, Case{1, 6, 0xC0},
                        Case{8, 0, -1}, Case{0, 100, -1}, Case{-1, 0, -1}}) {
    const float point[2] = {c.x, c.y};
    EXPECT_EQ(renderer->ProbeTextureAlpha(slot, point), c.expected) << c.x << "," << c.y;
  }
  const float origin[2] = {0, 0};
  EXPECT_EQ(renderer->ProbeTextureAlpha(slot + 1, origin), -1);
  int32_t plain = renderer->LoadTexture(WriteDds("q.dds", image::Format::A8R8G8B8, 4, 0).c_str(), true, -1);
  // An A8R8G8B8 texture gives -1, like an empty slot.
  EXPECT_EQ(renderer->ProbeTextureAlpha(plain, origin), -1);
  // Nothing is read while the device is lost.
  renderer->GetDevice()->SimulateLoss();
  renderer->Present(0);
  ASSERT_TRUE(renderer->Lost());
  EXPECT_EQ(renderer->ProbeTextureAlpha(slot, origin), -1);
}

// ---------------------------------------------------------------------------
// Thumbnails

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian read. The top byte is widened to uint32 before the 24-bit shift so it never
  // lands in a signed int's sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(D3DRendererTest, ThumbnailIsAppendedWithItsTrailerAndReadBack) {
  std::string save = Path("game.sav");
  std::ofstream(save, std::ios::binary) << "saved game body";
  // Without a captured screen nothing is written, and the file keeps its 15 bytes.
  EXPECT_FALSE(renderer->WriteSaveThumbnail(save.c_str()));  // nothing captured yet
  EXPECT_EQ(ReadFile(save).size(), 15u);

  d3d::Device* d = renderer->GetDevice();
  d->Clear(d3d::kClearTarget, 0xFF3060C0, 1.0f, 0);
  renderer->Present(0);
  ASSERT_TRUE(renderer->CaptureScreen());
  ASSERT_TRUE(renderer->WriteSaveThumbnail(save.c_str()));
  std::vector<uint8_t> bytes = ReadFile(save);
  // The file must now hold the 15-byte body, an 8-byte trailer and at least a 128-byte DDS image.
  ASSERT_GT(bytes.size(), 15u + 8u + 128u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "saved game body");
  EXPECT_EQ(U32At(bytes, bytes.size() - 4), D3DRenderer::kThumbnailMagic);
  uint32_t size = U32At(bytes, bytes.size() - 8);
  // The trailer is a 4-byte size followed by the 4-byte magic. The size counts only the DDS image
  // between the body and the trailer.
  EXPECT_EQ(size, bytes.size() - 8 - 15);
  EXPECT_EQ(std::string(bytes.begin() + 15, bytes.begin() + 19), "DDS ");

  // Loading the saved game itself as a texture reads the thumbnail back from its trailer.
  int32_t slot = renderer->LoadTexture(save.c_str(), true, -1);
  ASSERT_GE(slot, 0);
  auto texture = renderer->TextureAt(slot);
  EXPECT_EQ(texture->Width(0), 256u);
  EXPECT_EQ(texture->Height(0), 256u);
  d3d::LockedRect lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  auto texel = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + y * lr.pitch + x * 4) &
           0x00FFFFFF;
  };
  // The 256 by 256 thumbnail holds the screen in its top 192 rows, three quarters of 256.
  EXPECT_EQ(texel(10, 10), 0x3060C0u);  // the screen, in the top 192 rows
  EXPECT_EQ(texel(10, 200), 0u);        // the lower quarter as created
  texture->UnlockRect(0);
}

TEST_F(D3DRendererTest, SavedGamesWithoutAThumbnail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    int32_t width;  // 2 for the placeholder, 0 for failure
  };
  // Both tails are 8 bytes, the length of a trailer, but neither holds a usable size.
  std::vector<uint8_t> hugeSize = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFE, 0x00, 0xFE};  // size beyond the file
  std::vector<uint8_t> zeroSize = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x00, 0xFE};
  const Case cases[] = {
      {"plain.sav", {'n', 'o', ' ', 't', 'r', 'a', 'i', 'l', 'e', 'r'}, 2},
      {"short.sav", {1, 2}, 2},
      {"huge.sav", hugeSize, 2},
      {"zero.sav", zeroSize, 2},
      {"upper.SAV", {'x'}, 0},  // not a saved game: a picture that does not load
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path(c.name), std::ios::binary).write(reinterpret_cast<const char*>(c.tail.data()), c.tail.size());
    int32_t slot = renderer->LoadTexture(Path(c.name).c_str(), true, -1);
    if (c.width == 0) {
      EXPECT_EQ(slot, -1);
      continue;
    }
    ASSERT_GE(slot, 0);
    EXPECT_EQ(renderer->TextureAt(slot)->Width(0), 2u);
    // The placeholder is a 2 by 2 texture with two levels.
    EXPECT_EQ(renderer->TextureAt(slot)->LevelCount(), 2u);
  }
}

TEST_F(D3DRendererTest, ThumbnailReaderFallsBackToTheBareName) {
  // Written with a thumbnail at its full path; a copy without one under the
  // bare name in the working directory.
  std::string save = Path("full.sav");
  std::ofstream(save, std::ios::binary) << "body";
  renderer->GetDevice()->Clear(d3d::kClearTarget, 0xFF00FF00, 1.0f, 0);
  renderer->Present(0);
  ASSERT_TRUE(renderer->CaptureScreen());
  ASSERT_TRUE(renderer->WriteSaveThumbnail(save.c_str()));
  // Written in the working directory and removed at the end of the test, so no file is left behind
  // between runs.
  std::ofstream("bare.sav", std::ios::binary) << "no trailer";
  struct Case {
    std::string path;
    int32_t width;
  };
  const Case cases[] = {
      {save, 256},                            // the full path first
      {"Saves\\nowhere\\bare.sav", 2},      // then the name after the last "\"
      {"Saves\\nowhere\\absent.sav", -1},   // neither: nothing is loaded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int32_t slot = renderer->LoadTexture(c.path.c_str(), true, -1);
    if (c.width < 0) {
      EXPECT_EQ(slot, -1);
      continue;
    }
    ASSERT_GE(slot, 0);
    EXPECT_EQ(renderer->TextureAt(slot)->Width(0), static_cast<uint32_t>(c.width));
  }
  std::remove("bare.sav");
}

TEST_F(D3DRendererTest, LoadingPictureAndTextAppearOnScreen) {
  // A red-brown picture of a quarter of the screen, stretched over all of it.
  WriteDds("Images/loading.dds", image::Format::X8R8G8B8, 64, 0xFF804020);
  // The picture is looked up in the "Images" folder of the data directory made in SetUp.
  renderer->ShowPicture("loading.dds");
  ASSERT_TRUE(renderer->CaptureScreen());
  d3d::DisplayMode mode;
  ASSERT_TRUE(d3d::GetAdapterDisplayMode(&mode));
  // The surface matches the display mode, so the whole front buffer fits in it.
  auto shot = renderer->GetDevice()->CreateOffscreenPlainSurface(mode.width, mode.height, d3d::Format::A8R8G8B8,
                                                                 d3d::Pool::SystemMem);
  ASSERT_EQ(renderer->GetDevice()->GetFrontBufferData(shot.get()), d3d::Result::Ok);
  d3d::LockedRect lr;
  ASSERT_EQ(shot->LockRect(&lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  auto at = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + y * lr.pitch + x * 4);
  };
  // Both corners and the centre of the 1024 by 768 screen show the 64 by 64 picture's colour, so
  // it covers the whole screen.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{512, 384}, std::pair{1023, 767}}) {
    EXPECT_EQ(at(x, y) & 0xFFFFFF, 0x804020u) << x << "," << y;
  }
  shot->UnlockRect();

  // The text: white where its extent says, the picture elsewhere.
  renderer->DrawText(100, 200, "Loading...", 0, 0, 0);
  TextureFont* font = renderer->GetFont(0, false);
  ASSERT_NE(font, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_EQ(font->GetTextExtent("Loading...", &w, &h), kFontOk);
  ASSERT_GT(w, 20);
  ASSERT_GT(h, 5);
  renderer->Present(0);
  ASSERT_EQ(renderer->GetDevice()->GetFrontBufferData(shot.get()), d3d::Result::Ok);
  ASSERT_EQ(shot->LockRect(&lr, nullptr, d3d::kLockReadOnly), d3d::Result::Ok);
  int white = 0, outside = 0;
  // A margin of 10 pixels around the measured extent checks that no bright texel falls outside it.
  for (int y = 190; y < 200 + h + 10; ++y) {
    for (int x = 90; x < 100 + w + 10; ++x) {
      // Only blue is tested. The picture's blue is 0x20, so anything above 0xC0 can only come from
      // the white text.
      bool bright = (at(x, y) & 0xFF) > 0xC0;  // blue is 0x20 in the picture
      bool inside = x >= 100 && x < 100 + w && y >= 200 && y < 200 + h;
      if (bright && inside) ++white;
      if (bright && !inside) ++outside;
    }
  }
  shot->UnlockRect();
  EXPECT_GT(white, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace vodra

namespace vodra {
namespace {

TEST(D3DRendererDevice, FullScreenLossMinimisesAndRestoreResets) {
  ResetConfig();
  D3DRenderer renderer;
  // In full-screen mode the requested 800 by 600 is kept, unlike the windowed setup.
  ASSERT_TRUE(renderer.Init(nullptr, true, 800, 600, 32, true));
  EXPECT_EQ(renderer.screenWidth, 800);
  EXPECT_EQ(renderer.screenHeight, 600);
  std::vector<std::string> steps;
  renderer.onResetStep = [&](const char* step) { steps.push_back(step); };
  renderer.GetDevice()->SimulateLoss();
  renderer.Present(0);
  ASSERT_TRUE(renderer.Lost());
  // A lost full-screen device minimises the window and releases the fonts, but no reset step runs
  // yet.
  EXPECT_TRUE(renderer.CheckDevice());  // minimises
  EXPECT_TRUE(renderer.Minimised());
  EXPECT_EQ(renderer.GetFont(0, false), nullptr);  // released for the reset
  renderer.MinimizeWindow(true);                   // still lost: stays minimised
  EXPECT_TRUE(renderer.Minimised());
  EXPECT_TRUE(steps.empty());
  renderer.GetDevice()->EndSimulatedLoss();
  // Once the device can be reset, restoring the window runs all six reset steps and brings the
  // fonts back.
  renderer.MinimizeWindow(true);
  EXPECT_FALSE(renderer.Minimised());
  EXPECT_FALSE(renderer.Lost());
  EXPECT_FALSE(renderer.CheckDevice());
  EXPECT_EQ(steps.size(), 6u);
  EXPECT_NE(renderer.GetFont(0, false), nullptr);
  EXPECT_EQ(renderer.screenWidth, 800);
  // Switching to windowed presentation resets again; asking twice changes nothing.
  steps.clear();
  // Leaving full screen resets the device once. Asking for windowed mode again while already
  // windowed runs no step.
  renderer.ToggleFullScreen(false);
  EXPECT_EQ(steps.size(), 6u);
  steps.clear();
  renderer.ToggleFullScreen(false);
  EXPECT_TRUE(steps.empty());
}

TEST(D3DRendererDevice, FullScreenSizeAndDepthFollowTheRequest) {
  struct Case {
    int32_t bitsPerPixel;
    d3d::Format format;
  };
  // The requested bit depth chooses the back-buffer format: 16 gives R5G6B5 and 32 gives A8R8G8B8.
  for (const Case& c : {Case{16, d3d::Format::R5G6B5}, Case{32, d3d::Format::A8R8G8B8}}) {
    SCOPED_TRACE(c.bitsPerPixel);
    ResetConfig();
    D3DRenderer renderer;
    ASSERT_TRUE(renderer.Init(nullptr, true, 640, 480, c.bitsPerPixel, true));
    EXPECT_EQ(renderer.screenWidth, 640);
    EXPECT_EQ(renderer.screenHeight, 480);
    EXPECT_EQ(renderer.GetDevice()->GetBackBuffer()->GetFormat(), c.format);
    EXPECT_NE(renderer.GetFont(0, false), nullptr);
  }
  D3DRenderer refused;
  // A width of 0 makes Init fail.
  EXPECT_FALSE(refused.Init(nullptr, true, 0, 480, 32, true));
}

TEST(D3DRendererDevice, MultisamplingFollowsTheOption) {
  ResetConfig();
  GetConfig().pixelShaderOption = true;
  D3DRenderer renderer;
  ASSERT_TRUE(renderer.Init(nullptr, false, 800, 600, 32, true));
  d3d::Device* device = renderer.GetDevice();
  uint32_t levels = 0;
  // Checked only for when the renderer chose no multisampling. In that case 4x must be unsupported
  // on this device.
  bool four = device->CheckMultisampleType(d3d::Format::X8R8G8B8, true, 4, &levels);
  if (renderer.Multisample().type >= 2) {
    EXPECT_EQ(device->GetBackBuffer()->MultiSampleType(), renderer.Multisample().type);
  } else {
    EXPECT_FALSE(four);
  }
  EXPECT_EQ(device->GetRenderState(d3d::RS::MultisampleAntialias), 1u);
  // A multisampled back buffer still reads back and presents.
  device->Clear(d3d::kClearTarget, 0xFF336699, 1.0f, 0);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(device->ReadPixels(d3d::Rect{0, 0, 2, 2}, &pixels));
  // In a 2 by 2 row-major read, index 3 is pixel (1, 1), so the check goes beyond the first pixel
  // of the resolved buffer.
  EXPECT_EQ(pixels[3], 0xFF336699u);
  renderer.Present(0);
  EXPECT_FALSE(renderer.Lost());
  // Resets the config so the pixel shader option set here cannot reach later tests.
  ResetConfig();
}

}  // namespace
}  // namespace vodra
