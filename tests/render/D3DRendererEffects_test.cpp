// The effect side of the Direct3D renderer: the rules of subset drawing and
// the shadow fit, then effect records and the engine's standard effects on
// the headless GL device, with pixels read back.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Config.h"
#include "core/Logger.h"
#include "model/MeshObject.h"
#include "platform/image/Image.h"
#include "render/D3DRenderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;
using d3drules::BlendClass;

// ---------------------------------------------------------------------------
// Rules

TEST(EffectRules, BlendClassTimesCullFlagsTimesMirror) {
  struct Case {
    BlendClass blend;
    bool cullNone, cullCw, mirrored;
    bool alphaTest, alphaBlend;
    uint32_t cull;
  };
  const Case cases[] = {
      // blend class alone
      {BlendClass::AlphaTested, false, false, false, true, true, 2},
      {BlendClass::Opaque, false, false, false, false, false, 2},
      {BlendClass::Blended, false, false, false, true, true, 1},
      // the effect's "cull_none" wins over every class
      {BlendClass::AlphaTested, true, false, false, true, true, 1},
      {BlendClass::Opaque, true, false, false, false, false, 1},
      {BlendClass::Opaque, true, true, false, false, false, 1},
      // "cull_cw" culls even blended subsets
      {BlendClass::Blended, false, true, false, true, true, 2},
      // a mirror flips the winding unless culling is off
      {BlendClass::Opaque, false, false, true, false, false, 3},
      {BlendClass::AlphaTested, false, false, true, true, true, 3},
      {BlendClass::Blended, false, false, true, true, true, 1},
      {BlendClass::Blended, false, true, true, true, true, 3},
      {BlendClass::Opaque, true, false, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << static_cast<int>(c.blend) << " none " << c.cullNone << " cw "
                                    << c.cullCw << " mirror " << c.mirrored);
    d3drules::SubsetStates s = d3drules::ChooseSubsetStates(c.blend, c.cullNone, c.cullCw, c.mirrored);
    EXPECT_EQ(s.alphaTest, c.alphaTest);
    EXPECT_EQ(s.alphaBlend, c.alphaBlend);
    EXPECT_EQ(s.cull, c.cull);
  }
}

TEST(EffectRules, ShadowFitOfADegenerateProjectionChangesNothing) {
  // A projection that squashes everything to one point: no span to divide by.
  float zero[16] = {};
  zero[15] = 1.0f;
  float scale[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(d3drules::FitShadowScale(zero, scale));
  EXPECT_EQ(scale[0], 1.0f);
  // Depth that cancels x: every divisor 0.9 |X| + Z is zero at x = 0.
  float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(d3drules::FitShadowScale(flat, scale));
  // A proper one: depth 1..2 ahead, x and y across.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};
  ASSERT_TRUE(d3drules::FitShadowScale(m, scale));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(std::isfinite(scale[i])) << i;
  EXPECT_EQ(scale[3], 0.9f);
  EXPECT_EQ(scale[7], 8.0f);  // left as it was
  EXPECT_FLOAT_EQ(scale[2], -1.0f);  // z spans 1..2
  EXPECT_FLOAT_EQ(scale[6], 2.0f);
}

// ---------------------------------------------------------------------------
// On the device

constexpr int kSize = 64;

class EffectRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    dir = fs::temp_directory_path() / ("vodra_fx_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "Images");
    fs::copy(fs::path(VODRA_SOURCE_DIR) / "data/demo/Fx", dir / "Fx", fs::copy_options::recursive);
    GetConfig().dataDir = dir.string() + "/";
    WriteDds("Images/tab.dds", 0xFF808080);
    WriteDds("Images/white.dds", 0xFFFFFFFF);
    renderer = std::make_unique<D3DRenderer>();
    ASSERT_TRUE(renderer->Init(nullptr, true, kSize, kSize, 32, true));
    device = renderer->GetDevice();
    device->SetViewport(d3d::Viewport{0, 0, kSize, kSize, 0.0f, 1.0f});
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
  }
  void TearDown() override {
    renderer.reset();
    fs::remove_all(dir);
  }

  std::string Fx(const char* name) { return GetConfig().dataDir + "Fx\\" + name; }

  void WriteDds(const std::string& name, uint32_t argb) {
    image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 4, 4, 1, 1);
    std::vector<uint32_t> texels(16, argb);
    ASSERT_TRUE(image::EncodeFromArgb(texels.data(), 4, 4, 1, image::Format::A8R8G8B8, &img.At(0, 0)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image::WriteDds(img, &bytes));
    std::ofstream((dir / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }

  std::shared_ptr<d3d::Texture> White() {
    int32_t slot = renderer->LoadTexture((GetConfig().dataDir + "Images\\white.dds").c_str(), true, -1);
    return renderer->TextureAt(slot);
  }

  // Draws vertices through every pass of a record's effect.
  void Draw(EffectRecord* r, uint32_t fvf, const void* vertices, uint32_t stride, uint32_t triangles) {
    device->SetFVF(fvf);
    uint32_t passes = 0;
    ASSERT_TRUE(r->effect->Begin(&passes));
    for (uint32_t p = 0; p < passes; ++p) {
      ASSERT_TRUE(r->effect->BeginPass(p));
      ASSERT_EQ(device->DrawPrimitiveUP(d3d::PrimitiveType::TriangleList, triangles, vertices, stride),
                d3d::Result::Ok);
      r->effect->EndPass();
    }
    r->effect->End();
  }

  // A quad of 32-byte vertices (position, normal +z, one pair) over
  // [-s, s] x [-s, s] at height z, facing up.
  struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  std::vector<LitVertex> Quad(float s, float z) {
    LitVertex a{-s, -s, z, 0, 0, 1, 0, 1}, b{s, -s, z, 0, 0, 1, 1, 1}, c{-s, s, z, 0, 0, 1, 0, 0},
        d{s, s, z, 0, 0, 1, 1, 0};
    return {a, b, c, c, b, d};
  }

  // Looks down -z from above the origin: an orthographic view of
  // [-1, 1] x [-1, 1], depths 0..1000 below the eye at z = 500.
  void LookDown(EffectRecord* r) {
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -500, 1};
    float project[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.001f, 0, 0, 0, 0, 1};
    Matrix4 v, p, vp;
    std::memcpy(v.m, view, sizeof(view));
    std::memcpy(p.m, project, sizeof(project));
    Matrix4::Multiply(&vp, &v, &p);
    fx::Effect& e = *r->effect;
    e.SetMatrix(r->handles[kFxWorldViewProject], vp.m);
    e.SetMatrix(r->handles[kFxWorldView], v.m);
    e.SetMatrix(r->handles[kFxViewProject], vp.m);
    e.SetMatrix(r->handles[kFxView], v.m);
  }

  fs::path dir;
  std::unique_ptr<D3DRenderer> renderer;
  d3d::Device* device = nullptr;
};

void ExpectColour(uint32_t got, uint32_t want, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
    EXPECT_NEAR(g, w, tolerance) << std::hex << "got 0x" << got << " want 0x" << want;
  }
}

TEST_F(EffectRendererTest, EveryStandardEffectCompilesAndKnowsItsParameters) {
  const char* names[] = {"std_light", "std_lightmap", "std_bumpmap", "std_nolight", "std_lightskin", "std_bumpskin",
                         "std_light_m", "std_lightskin_m", "std_gui", "shadow", "shadowplane", "skinshadow",
                         "shadowmap", "skinshadowmap", "target", "particles", "flytext", "flatanim", "flatanimnoz",
                         "terrain", "water", "waterground"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EffectRecord* r = renderer->LoadEffect(Fx((std::string(name) + ".fx").c_str()).c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->effect->GetCurrentTechnique(), nullptr);
    EXPECT_NE(r->effect->PassProgram(0), 0u);
  }
  EffectRecord* light = renderer->AcquireEffect(Fx("std_light.fx").c_str());
  for (EffectParam p : {kFxWorldViewProject, kFxWorldView, kFxLights, kFxAmbient, kFxMtlColor, kFxFogRange,
                        kFxTex0}) {
    EXPECT_NE(light->handles[p], nullptr) << kEffectParamNames[p];
  }
  EffectRecord* skin = renderer->AcquireEffect(Fx("std_lightskin.fx").c_str());
  const fx::ParamDesc* palette = skin->effect->GetParameterDesc(skin->handles[kFxWorld]);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->bytes, 1248u);
  EXPECT_EQ(renderer->AcquireEffect(Fx("water.fx").c_str())->drawPriority, 5);
}

TEST_F(EffectRendererTest, EffectsAreSharedByPathWithoutRegardToCase) {
  EffectRecord* a = renderer->AcquireEffect(Fx("std_light.fx").c_str());
  ASSERT_NE(a, nullptr);
  std::string shouted = GetConfig().dataDir + "FX\\STD_LIGHT.FX";
  EXPECT_EQ(renderer->AcquireEffect(shouted.c_str()), a);
  EXPECT_EQ(renderer->EffectRecordCount(), 1u);
  // A scene release frees the records.
  renderer->ReleaseScene(false);
  EXPECT_EQ(renderer->EffectRecordCount(), 0u);
}

// "texname<i>" names a picture of Images\ (a plain texture unless the name
// holds "env_") for the effect's "tex<i>"; a slot without a name stays empty.
TEST_F(EffectRendererTest, TexturesNamedByAnEffectAreBoundToTheirSlots) {
  image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::A8R8G8B8, 8, 8, 1, 1);
  std::vector<uint32_t> texels(64, 0xFF0000FF);
  ASSERT_TRUE(image::EncodeFromArgb(texels.data(), 8, 8, 1, image::Format::A8R8G8B8, &img.At(0, 0)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image::WriteDds(img, &bytes));
  std::ofstream(dir / "Images/big.dds", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "Fx/named.fx") << "string texname0 = \"tab.dds\";\ntexture tex0;\ntexture tex1;\n"
                                        "string texname3 = \"big.dds\";\ntexture tex3;\n"
                                        "sampler s0 = sampler_state { Texture = <tex0>; };\n"
                                        "sampler s3 = sampler_state { Texture = <tex3>; };\n"
                                        "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                                        "float4 PS() : COLOR0 { return tex2D(s0, 0.5) + tex2D(s3, 0.5); }\n"
                                        "technique T { pass P { VertexShader = compile vs_2_0 VS(); "
                                        "PixelShader = compile ps_2_0 PS(); } }\n";
  EffectRecord* record = renderer->LoadEffect(Fx("named.fx").c_str());
  ASSERT_NE(record, nullptr);
  fx::Effect& e = *record->effect;
  const std::shared_ptr<d3d::Texture> t0 = e.GetTexture(e.GetParameterByName("tex0"));
  const std::shared_ptr<d3d::Texture> t3 = e.GetTexture(e.GetParameterByName("tex3"));
  ASSERT_NE(t0, nullptr);
  ASSERT_NE(t3, nullptr);
  EXPECT_EQ(t0->Type(), d3d::TextureType::Texture2D);
  EXPECT_EQ(t0->Width(), 4u);  // tab.dds
  EXPECT_EQ(t3->Type(), d3d::TextureType::Texture2D);
  EXPECT_EQ(t3->Width(), 8u);  // big.dds
  EXPECT_EQ(e.GetTexture(e.GetParameterByName("tex1")), nullptr);
}

TEST_F(EffectRendererTest, BadEffectFilesFailWithTheReasonInTheLog) {
  ResetLogger();
  std::ofstream(dir / "Fx/broken.fx") << "float4 x;\nfloat4 PS() : COLOR0 { return y; }\n"
                                         "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
  std::ofstream(dir / "Fx/env.fx") << "string texname0 = \"env_missing.dds\";\ntexture tex0;\n"
                                      "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                                      "float4 PS() : COLOR0 { return 1; }\n"
                                      "technique T { pass P { VertexShader = compile vs_2_0 VS(); "
                                      "PixelShader = compile ps_2_0 PS(); } }\n";
  std::ofstream(dir / "Fx/syntax.fx") << "float4 x = ;;; technique {";
  EXPECT_EQ(renderer->LoadEffect(Fx("broken.fx").c_str()), nullptr);
  EXPECT_EQ(renderer->LoadEffect(Fx("env.fx").c_str()), nullptr);  // a missing cube fails the effect
  EXPECT_EQ(renderer->LoadEffect(Fx("syntax.fx").c_str()), nullptr);
  EXPECT_EQ(renderer->LoadEffect(Fx("missing.fx").c_str()), nullptr);
  EXPECT_EQ(renderer->EffectRecordCount(), 0u);
  std::ifstream log("game.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("'y'"), std::string::npos) << text;  // the compiler's message
  EXPECT_NE(text.find("env_missing.dds"), std::string::npos) << text;
  EXPECT_NE(text.find("syntax.fx"), std::string::npos) << text;
  // A missing file is named as missing, once, and its absent precompiled
  // form is not blamed on byte code.
  EXPECT_EQ(renderer->LoadEffect(Fx("missing.fx").c_str()), nullptr);
  EXPECT_EQ(renderer->LoadEffect(Fx("missing.fxo").c_str()), nullptr);
  std::ifstream again("game.log");
  text.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
  const std::string missing = "missing.fx is missing (neither ";
  EXPECT_NE(text.find(missing), std::string::npos) << text;
  EXPECT_EQ(text.find(missing, text.find(missing) + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("missing.fxo:"), std::string::npos) << text;
}

TEST_F(EffectRendererTest, StandardEffectsLoadAnewWithoutPilingUp) {
  ASSERT_TRUE(renderer->LoadStandardEffects());
  for (int i = 0; i < static_cast<int>(StandardEffect::Count); ++i) {
    EXPECT_NE(renderer->GetStandardEffect(static_cast<StandardEffect>(i)), nullptr) << i;
  }
  EffectRecord* gui = renderer->GetStandardEffect(StandardEffect::Gui);
  ASSERT_TRUE(renderer->LoadStandardEffects());
  EXPECT_NE(renderer->GetStandardEffect(StandardEffect::Gui), nullptr);
  EXPECT_EQ(renderer->EffectRecordCount(), 0u);  // the set is kept apart from the scene's records
  (void)gui;
  // Without the lookup texture the call says so, and the effects still load.
  fs::remove(dir / "Images/tab.dds");
  EXPECT_FALSE(renderer->LoadStandardEffects());
  EXPECT_NE(renderer->GetStandardEffect(StandardEffect::Target), nullptr);
  EXPECT_EQ(renderer->LookupTexture(), nullptr);
}

// Minimising gives the standard effects back and restoring loads them anew;
// a full-screen switch does the same, and a switch to what already is
// changes nothing.
TEST_F(EffectRendererTest, StandardEffectsFollowMinimiseRestoreAndSwitches) {
  ASSERT_TRUE(renderer->LoadStandardEffects());
  EffectRecord* gui = renderer->GetStandardEffect(StandardEffect::Gui);
  ASSERT_NE(gui, nullptr);
  renderer->ToggleFullScreen(true);  // already full-screen
  EXPECT_EQ(renderer->GetStandardEffect(StandardEffect::Gui), gui);
  renderer->MinimizeWindow(false);
  ASSERT_TRUE(renderer->Minimised());
  EXPECT_EQ(renderer->GetStandardEffect(StandardEffect::Gui), nullptr);
  EXPECT_EQ(renderer->LookupTexture(), nullptr);
  renderer->MinimizeWindow(true);
  ASSERT_FALSE(renderer->Minimised());
  ASSERT_NE(renderer->GetStandardEffect(StandardEffect::Gui), nullptr);
  EXPECT_NE(renderer->LookupTexture(), nullptr);
  renderer->ToggleFullScreen(false);
  EXPECT_NE(renderer->GetStandardEffect(StandardEffect::ShadowPlane), nullptr);
  // The reloaded effects draw: "std_gui" over the whole viewport in white.
  EffectRecord* g = renderer->GetStandardEffect(StandardEffect::Gui);
  float identity[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0.5f, 1};
  ASSERT_TRUE(g->effect->SetMatrix(g->handles[kFxWorldViewProject], identity));
  ASSERT_TRUE(g->effect->SetTexture(g->handles[kFxTex0], White()));
  device->SetViewport(d3d::Viewport{0, 0, kSize, kSize, 0.0f, 1.0f});
  device->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  struct V {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
  };
  V quad[6] = {{0, 0, 0, 0, 0, -1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 0, 1, 0}, {0, 1, 0, 0, 0, -1, 0, 1, 0, 1},
               {0, 1, 0, 0, 0, -1, 0, 1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, 0, 1, 0}, {1, 1, 0, 0, 0, -1, 1, 1, 1, 1}};
  Draw(g, 0x212, quad, sizeof(V), 2);
  ExpectColour(Pixel(32, 32), 0xFFFFFFFF);
}

TEST_F(EffectRendererTest, ShadowProjectionStaysFiniteForAnyCamera) {
  float before[8];
  std::memcpy(before, renderer->ShadowScale(), sizeof(before));
  // A projection that cannot be inverted: nothing changes.
  Matrix4 zero;
  std::memset(zero.m, 0, sizeof(zero.m));
  renderer->SetViewProjection(Matrix4(), zero);
  renderer->SetupShadowProjection(10.0f, 1000.0f);
  EXPECT_EQ(std::memcmp(before, renderer->ShadowScale(), sizeof(before)), 0);
  // A camera looking straight along the light (down): finite and fitted.
  Matrix4 view, projection;
  float lookDown[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -500, 1};
  std::memcpy(view.m, lookDown, sizeof(lookDown));
  const float zn = 10.0f, zf = 1000.0f, h = 1.0f;
  float perspective[16] = {h, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
  std::memcpy(projection.m, perspective, sizeof(perspective));
  renderer->SetViewProjection(view, projection);
  renderer->SetupShadowProjection(zn, zf);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(std::isfinite(renderer->ShadowScale()[i])) << i;
  for (float v : renderer->ShadowProjection().m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(EffectRendererTest, MeshEffectQueriesOutsideTheTableAnswerNothing) {
  const std::string path = Fx("std_light.fx");
  EXPECT_FALSE(renderer->FindOrLoadEffect(-1, path.c_str()));
  EXPECT_FALSE(renderer->FindOrLoadEffect(renderer->MeshCount(), path.c_str()));  // the count is no mesh
  EXPECT_EQ(renderer->GetMeshEffect(-1), nullptr);
  EXPECT_EQ(renderer->GetMeshEffect(renderer->MeshCount()), nullptr);
  EXPECT_EQ(renderer->GetMeshEffect(Renderer::kMaxMeshes + 5), nullptr);
  float value[4];
  uint32_t bytes = sizeof(value);
  EXPECT_FALSE(renderer->GetMeshEffectParam(renderer->MeshCount(), "Ambient", value, &bytes));
  EXPECT_FALSE(renderer->SetEffectValue(renderer->MeshCount(), "Ambient", value, 12));
}

// "std_light" with one light far above a quad facing it: the quad takes
// texture x material x (ambient + light colour).
TEST_F(EffectRendererTest, StdLightLightsAQuadToTheExpectedColour) {
  EffectRecord* r = renderer->AcquireEffect(Fx("std_light.fx").c_str());
  ASSERT_NE(r, nullptr);
  LookDown(r);
  fx::Effect& e = *r->effect;
  float lights[24] = {0, 0, 100000, 0.5f, 0.25f, 0.0f};  // light 0 straight above; 1..3 dark
  float ambient[3] = {0.25f, 0.25f, 0.25f};
  float material[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(renderer->TrySetEffectValue(r, r->handles[kFxLights], lights, sizeof(lights)));
  ASSERT_TRUE(renderer->TrySetEffectValue(r, r->handles[kFxAmbient], ambient, sizeof(ambient)));
  ASSERT_TRUE(renderer->TrySetEffectValue(r, r->handles[kFxMtlColor], material, sizeof(material)));
  ASSERT_TRUE(e.SetTexture(r->handles[kFxTex0], White()));
  auto quad = Quad(0.5f, 0.0f);
  Draw(r, 0x112, quad.data(), sizeof(LitVertex), 2);
  ExpectColour(Pixel(32, 32), 0xFFBF7F3F);  // (0.75, 0.5, 0.25)
  ExpectColour(Pixel(4, 4), 0xFF000000);    // outside the quad
  // A light below the quad adds nothing.
  lights[2] = -100000;
  renderer->TrySetEffectValue(r, r->handles[kFxLights], lights, sizeof(lights));
  Draw(r, 0x112, quad.data(), sizeof(LitVertex), 2);
  ExpectColour(Pixel(32, 32), 0xFF3F3F3F);
}

// Fog from "FogRange": the far quad takes more of the device's fog colour.
TEST_F(EffectRendererTest, FogFromFogRangeDarkensAFarQuad) {
  EffectRecord* r = renderer->AcquireEffect(Fx("std_nolight.fx").c_str());
  ASSERT_NE(r, nullptr);
  LookDown(r);
  ASSERT_TRUE(r->effect->SetTexture(r->handles[kFxTex0], White()));
  renderer->fogColour[0] = renderer->fogColour[1] = renderer->fogColour[2] = 0.0f;
  renderer->fogStart = 100.0f;
  renderer->fogEnd = 900.0f;
  renderer->SetFog(true);
  const float start = renderer->fogStart, end = renderer->fogEnd;
  float range[4] = {end / (end - start), -1.0f / (end - start), 2000.0f, 0.0f};
  ASSERT_TRUE(renderer->TrySetEffectValue(r, r->handles[kFxFogRange], range, sizeof(range)));
  struct V {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
  };
  // Near quad on the left at depth 200 (z = 300), far one on the right at
  // depth 700 (z = -200).
  V near[6] = {{-0.9f, -0.5f, 300, 0, 0, 1, 0, 0, 0, 0}, {-0.1f, -0.5f, 300, 0, 0, 1, 1, 0, 0, 0},
               {-0.9f, 0.5f, 300, 0, 0, 1, 0, 1, 0, 0},  {-0.9f, 0.5f, 300, 0, 0, 1, 0, 1, 0, 0},
               {-0.1f, -0.5f, 300, 0, 0, 1, 1, 0, 0, 0}, {-0.1f, 0.5f, 300, 0, 0, 1, 1, 1, 0, 0}};
  V far[6];
  for (int i = 0; i < 6; ++i) {
    far[i] = near[i];
    far[i].x += 1.0f;
    far[i].z = -200.0f;
  }
  Draw(r, 0x212, near, sizeof(V), 2);
  Draw(r, 0x212, far, sizeof(V), 2);
  // Fog factor (900 - d) / 800: 0.875 near, 0.25 far.
  ExpectColour(Pixel(16, 32), 0xFFDFDFDF);
  ExpectColour(Pixel(48, 32), 0xFF3F3F3F);
  // Fog off: both white.
  renderer->SetFog(false);
  Draw(r, 0x212, far, sizeof(V), 2);
  ExpectColour(Pixel(48, 32), 0xFFFFFFFF);
}

// The skinned layout: a vertex follows the bone its index byte names.
TEST_F(EffectRendererTest, SkinnedLayoutMovesAVertexByItsBone) {
  EffectRecord* r = renderer->AcquireEffect(Fx("std_lightskin.fx").c_str());
  ASSERT_NE(r, nullptr);
  LookDown(r);
  ASSERT_TRUE(r->effect->SetTexture(r->handles[kFxTex0], White()));
  float ambient[3] = {1, 1, 1};
  renderer->TrySetEffectValue(r, r->handles[kFxAmbient], ambient, sizeof(ambient));
  // Bone 0 identity, bone 3 moves by +1 in x (48-byte rows: 4 rows of 3).
  std::vector<float> palette(26 * 12, 0.0f);
  for (int b = 0; b < 26; ++b) {
    palette[b * 12 + 0] = palette[b * 12 + 4] = palette[b * 12 + 8] = 1.0f;
  }
  palette[3 * 12 + 9] = 1.0f;
  ASSERT_TRUE(renderer->TrySetEffectValue(r, "World", palette.data(), 1248));
  struct SkinVertex {
    float x, y, z, w0, w1, w2;
    uint8_t bones[4];
    float nx, ny, nz, u, v;
  };
  static_assert(sizeof(SkinVertex) == 48);
  auto quad = [&](uint8_t bone) {
    std::vector<SkinVertex> v;
    for (auto [x, y] : {std::pair{-0.9f, -0.4f}, {-0.3f, -0.4f}, {-0.9f, 0.4f}, {-0.9f, 0.4f}, {-0.3f, -0.4f},
                        {-0.3f, 0.4f}}) {
      v.push_back(SkinVertex{x, y, 0, 1, 0, 0, {bone, 0, 0, 0}, 0, 0, 1, 0, 0});
    }
    return v;
  };
  auto still = quad(0), moved = quad(3);
  Draw(r, 0x811C, still.data(), sizeof(SkinVertex), 2);
  ExpectColour(Pixel(12, 32), 0xFFFFFFFF);
  ExpectColour(Pixel(44, 32), 0xFF000000);
  device->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  Draw(r, 0x811C, moved.data(), sizeof(SkinVertex), 2);
  ExpectColour(Pixel(12, 32), 0xFF000000);
  ExpectColour(Pixel(44, 32), 0xFFFFFFFF);
}

// ---------------------------------------------------------------------------
// With meshes of a scene

// A rectangle in clip space (x0, y0)-(x1, y1) at depth 0.5: two faces of
// `material`, lit layout (32-byte vertices).
std::unique_ptr<MeshObject> ClipQuad(float x0, float y0, float x1, float y1, int32_t material) {
  return std::unique_ptr<MeshObject>(MakeClipQuad(x0, y0, x1, y1, 0.5f, material));
}

class EffectMeshTest : public EffectRendererTest {
 protected:
  void SetUp() override {
    EffectRendererTest::SetUp();
    scene = std::make_unique<Scene>();
    scene->MakeCurrent();
  }
  void TearDown() override {
    frames.clear();
    scene.reset();
    meshes.clear();
    EffectRendererTest::TearDown();
  }

  // A frame under the root drawing `mesh` with identity matrices.
  Frame* FrameWith(MeshObject* mesh) {
    Frame* f = new Frame(scene->GetRoot());
    mesh->SetRendererMesh(renderer->CreateMesh(mesh));
    f->matrices.Allocate(1);
    frames.push_back(f);
    return f;
  }
  int32_t MeshOf(MeshObject* mesh) { return mesh->GetRendererMesh(); }
  // Draws subset `s` of the item's mesh with effect `r` in one pass, as the
  // scene pass does; `inPass` runs after the draw, before the pass ends.
  void DrawItemSubset(EffectRecord* r, const RenderItem& item, const SubsetRecord& s,
                      const std::function<void()>& inPass = nullptr) {
    const MeshRecord* record = renderer->GetMeshRecord(item.mesh);
    ASSERT_NE(record, nullptr);
    renderer->SetCurrentEffect(r);
    renderer->SetupItemMatrices(item, r);
    ASSERT_TRUE(renderer->BindMeshStreams(item.mesh));
    uint32_t passes = 0;
    ASSERT_TRUE(r->effect->Begin(&passes));
    ASSERT_TRUE(r->effect->BeginPass(0));
    EXPECT_TRUE(renderer->DrawSubset(record->firstVertex, s, s.firstFace, s.faceCount, item));
    if (inPass) inPass();
    r->effect->EndPass();
    r->effect->End();
  }

  std::unique_ptr<Scene> scene;
  std::vector<std::unique_ptr<MeshObject>> meshes;
  std::vector<Frame*> frames;  // owned by the scene
};

TEST_F(EffectMeshTest, MeshParametersComeBackWithTheirSize) {
  meshes.push_back(ClipQuad(-1, -1, 1, 1, 0));
  Frame* f = FrameWith(meshes[0].get());
  (void)f;
  const int32_t mesh = MeshOf(meshes[0].get());
  ASSERT_GE(mesh, 0);
  ASSERT_TRUE(renderer->FindOrLoadEffect(mesh, Fx("std_light.fx").c_str()));
  float ambient[3] = {0.1f, 0.2f, 0.3f};
  ASSERT_TRUE(renderer->SetEffectValue(mesh, "Ambient", ambient, sizeof(ambient)));
  EXPECT_FALSE(renderer->SetEffectValue(mesh, "Ambient", ambient, 8));  // short
  EXPECT_FALSE(renderer->SetEffectValue(mesh, "NoSuchThing", ambient, 12));
  float out[8] = {};
  uint32_t bytes = 8;  // too small for 12 bytes: nothing written
  EXPECT_FALSE(renderer->GetMeshEffectParam(mesh, "Ambient", out, &bytes));
  EXPECT_EQ(out[0], 0.0f);
  bytes = sizeof(out);
  ASSERT_TRUE(renderer->GetMeshEffectParam(mesh, "Ambient", out, &bytes));
  EXPECT_EQ(bytes, 12u);
  EXPECT_EQ(out[2], 0.3f);
  EXPECT_EQ(out[3], 0.0f);  // nothing past the parameter's size
  EXPECT_FALSE(renderer->GetMeshEffectParam(mesh, "NoSuchThing", out, &bytes));
}

TEST_F(EffectMeshTest, ShadowMeshesAreTheOnesWithAShadowEffect) {
  meshes.push_back(ClipQuad(-1, -1, 1, 1, 0));
  meshes.push_back(ClipQuad(-1, -1, 1, 1, 0));
  Frame* lit = FrameWith(meshes[0].get());
  Frame* shadow = FrameWith(meshes[1].get());
  lit->SetModel(meshes[0].release());
  shadow->SetModel(meshes[1].release());
  ASSERT_TRUE(renderer->FindOrLoadEffect(lit->GetModel()->GetRendererMesh(), Fx("std_light.fx").c_str()));
  ASSERT_TRUE(renderer->FindOrLoadEffect(shadow->GetModel()->GetRendererMesh(), Fx("shadow.fx").c_str()));
  EXPECT_FALSE(renderer->IsShadowMesh(lit));
  EXPECT_TRUE(renderer->IsShadowMesh(shadow));
  EXPECT_FALSE(renderer->IsShadowMesh(scene->GetRoot()));  // no model
}

// The subset drawing: the material's blend class and cull, the item's group
// replacing the material, "mtlColor" from the material, a mirror's winding.
TEST_F(EffectMeshTest, SubsetsDrawWithTheirMaterialsStates) {
  RenderStateRecord opaque, blended;
  opaque.value = 0.0f;
  opaque.colours[0][0] = 0.0f;  // cyan
  blended.value = 0.5f;
  blended.colours[0][2] = 0.0f;  // yellow
  const int32_t m0 = scene->AddRenderState(opaque), m1 = scene->AddRenderState(blended);
  ASSERT_EQ(m0, 0);
  ASSERT_EQ(m1, 1);
  meshes.push_back(ClipQuad(-1, -1, 1, 1, m0));
  Frame* f = FrameWith(meshes[0].get());
  const int32_t mesh = MeshOf(meshes[0].get());
  ASSERT_TRUE(renderer->FindOrLoadEffect(mesh, Fx("std_nolight.fx").c_str()));
  EffectRecord* r = renderer->GetMeshEffect(mesh);
  ASSERT_TRUE(r->effect->SetTexture(r->handles[kFxTex0], White()));
  const MeshRecord* record = renderer->GetMeshRecord(mesh);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->opaque.size(), 1u);
  struct Case {
    int32_t group;
    bool mirrored;
    uint32_t blend, cull, colour;
  };
  MirrorPlane mirror((const float[]){0, 0, 1}, (const float[]){0, 0, 0}, 0.5f);
  const Case cases[] = {
      {-1, false, 0, d3d::kCullCW, 0xFF00FFFF},   // material 0: opaque, cyan
      {1, false, 1, d3d::kCullNone, 0xFFFFFF00},  // group 1 draws with material 1: blended
      {-1, true, 0, d3d::kCullCCW, 0xFF00FFFF},   // a mirror item winds the other way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    RenderItem item;
    item.mesh = mesh;
    item.frame = f;
    item.group = c.group;
    item.mirror = c.mirrored ? &mirror : nullptr;
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
    device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    ASSERT_NO_FATAL_FAILURE(DrawItemSubset(r, item, record->opaque[0], [&] {
      EXPECT_EQ(device->GetRenderState(d3d::RS::AlphaBlendEnable), c.blend);
      EXPECT_EQ(device->GetRenderState(d3d::RS::CullMode), c.cull);
    }));
    // The mirror only flips the winding: its reflection through z = 0 keeps
    // the quad where it is, and counter-clockwise culling removes it.
    if (!c.mirrored) ExpectColour(Pixel(32, 32), c.colour);
  }
  // "mtlColor" is the material's three colours; a frame's opacity above 0
  // takes the place of the third colour's first float.
  ASSERT_NE(r->handles[kFxMtlColor], nullptr);
  for (float opacity : {0.25f, 0.0f}) {
    SCOPED_TRACE(opacity);
    f->opacity = opacity;
    RenderItem item;
    item.mesh = mesh;
    item.frame = f;
    ASSERT_NO_FATAL_FAILURE(DrawItemSubset(r, item, record->opaque[0]));
    float colours[12] = {};
    ASSERT_TRUE(r->effect->GetValue(r->handles[kFxMtlColor], colours, sizeof(colours)));
    for (int i = 0; i < 12; ++i) {
      const float expected = i == 8 && opacity > 0.0f ? opacity : (&opaque.colours[0][0])[i];
      EXPECT_EQ(colours[i], expected) << i;
    }
  }
  f->opacity = 0.0f;
  // A material the scene does not have draws nothing.
  RenderItem stray;
  stray.mesh = mesh;
  stray.frame = f;
  stray.group = 7;
  EXPECT_FALSE(renderer->DrawSubset(record->firstVertex, record->opaque[0], 0, 2, stray));
}

// A texture that the renderer does not count as having alpha (DXT1, whose
// one-bit alpha cuts holes) is drawn alpha-tested when pixel shaders are
// available: its cut-out texels write neither colour nor depth, so a quad
// behind it, drawn afterwards, shows through the holes.
TEST_F(EffectMeshTest, CutOutTexturesAreAlphaTestedWithPixelShaders) {
  ASSERT_TRUE(renderer->GetVideoInfo(nullptr, nullptr, nullptr));
  // 8 x 8: the left half cut out, the right half opaque green (whole 4 x 4
  // blocks, so the encoding is exact).
  image::Image img = image::MakeImage(image::ImageType::Texture2D, image::Format::DXT1, 8, 8, 1, 1);
  std::vector<uint32_t> texels(64);
  for (int i = 0; i < 64; ++i) texels[i] = (i % 8) < 4 ? 0x00000000u : 0xFF00FF00u;
  ASSERT_TRUE(image::EncodeFromArgb(texels.data(), 8, 8, 1, image::Format::DXT1, &img.At(0, 0)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(image::WriteDds(img, &bytes));
  std::ofstream((dir / "Images/cutout.dds").string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  scene->SetRenderer(renderer.get());
  RenderStateRecord cutout, red;
  cutout.textures[0] = scene->LoadTexture((GetConfig().dataDir + "Images\\cutout.dds").c_str(), false);
  ASSERT_GE(cutout.textures[0], 0);
  ASSERT_FALSE(scene->GetTexture(cutout.textures[0])->hasAlpha);
  ASSERT_FALSE(scene->GetTexture(cutout.textures[0])->keepForAlpha);
  red.colours[0][1] = red.colours[0][2] = 0.0f;
  red.textures[0] = scene->LoadTexture((GetConfig().dataDir + "Images\\white.dds").c_str(), false);
  ASSERT_GE(red.textures[0], 0);
  const int32_t mCutout = scene->AddRenderState(cutout), mRed = scene->AddRenderState(red);
  ASSERT_FALSE(renderer->NeedsAlphaBlend(mCutout));

  // The cut-out quad in front (depth 0.25), then the red one behind (0.75).
  meshes.emplace_back(MakeClipQuad(-1, -1, 1, 1, 0.25f, mCutout));
  meshes.emplace_back(MakeClipQuad(-1, -1, 1, 1, 0.75f, mRed));
  device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
  for (const auto& m : meshes) {
    Frame* f = FrameWith(m.get());
    const int32_t mesh = MeshOf(m.get());
    ASSERT_TRUE(renderer->FindOrLoadEffect(mesh, Fx("std_nolight.fx").c_str()));
    EffectRecord* r = renderer->GetMeshEffect(mesh);
    const MeshRecord* record = renderer->GetMeshRecord(mesh);
    ASSERT_NE(record, nullptr);
    // (The white texture has alpha: the red quad's subset is a transparent one.)
    ASSERT_EQ(record->opaque.size() + record->transparent.size(), 1u);
    RenderItem item;
    item.mesh = mesh;
    item.frame = f;
    const SubsetRecord& s = record->opaque.empty() ? record->transparent[0] : record->opaque[0];
    ASSERT_NO_FATAL_FAILURE(DrawItemSubset(r, item, s, [&] {
      if (m.get() != meshes[0].get()) return;
      EXPECT_EQ(device->GetRenderState(d3d::RS::AlphaTestEnable), 1u);
      EXPECT_EQ(device->GetRenderState(d3d::RS::CullMode), d3d::kCullCW);
    }));
  }
  for (int y : {8, 32, 56}) {
    SCOPED_TRACE(y);
    ExpectColour(Pixel(12, y), 0xFFFF0000);  // through the hole: the red quad behind
    ExpectColour(Pixel(52, y), 0xFF00FF00);  // the opaque half hides it
  }
}

// The highlight: "target" marks the items of a pass in the stencil and the
// "shadowplane" quad tints just those pixels.
TEST_F(EffectMeshTest, TargetPassesMarkTheirItemsForTheScreenQuad) {
  ASSERT_TRUE(renderer->LoadStandardEffects());
  meshes.push_back(ClipQuad(-1, -1, 0, 1, 0));  // the left half
  Frame* f = FrameWith(meshes[0].get());
  f->targetGroup = 1;
  RenderItem item;
  item.mesh = MeshOf(meshes[0].get());
  item.frame = f;
  const RenderItem* items[] = {&item};
  EffectRecord* plane = renderer->GetStandardEffect(StandardEffect::ShadowPlane);
  ASSERT_NE(plane, nullptr);
  const float red[4] = {1, 0, 0, 1};
  ASSERT_TRUE(renderer->TrySetEffectValue(plane, "UserParam0", red, sizeof(red)));
  struct QuadVertex {
    float x, y, z;
    uint32_t colour;
  };
  const QuadVertex quad[6] = {{-1, -1, 0.99f, 0}, {-1, 1, 0.99f, 0}, {1, -1, 0.99f, 0},
                              {1, -1, 0.99f, 0},  {-1, 1, 0.99f, 0}, {1, 1, 0.99f, 0}};
  for (int pass : {2, 1}) {
    SCOPED_TRACE(pass);
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer | d3d::kClearStencil, 0xFF000000, 1.0f, 0);
    renderer->DrawTargets(items, 1, pass);
    Draw(plane, d3d::kFvfXyz | d3d::kFvfDiffuse, quad, sizeof(QuadVertex), 2);
    ExpectColour(Pixel(16, 32), pass == 1 ? 0xFFFF0000 : 0xFF000000);
    ExpectColour(Pixel(48, 32), 0xFF000000);
  }
  // The quad cleared the marks as it tinted: a second quad adds nothing.
  device->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
  Draw(plane, d3d::kFvfXyz | d3d::kFvfDiffuse, quad, sizeof(QuadVertex), 2);
  ExpectColour(Pixel(16, 32), 0xFF000000);
}

// A selected object's frame hands the target effect its x and y extents,
// each raised to at least 0.7 times the other (a thin object still gets a
// visible outline); an item without one gets 50 by 50.
TEST_F(EffectMeshTest, TargetExtentsAreEachAtLeastSevenTenthsOfTheOther) {
  struct Selector : AttachableObject {
    bool Update(float) override { return true; }
  };
  ASSERT_TRUE(renderer->LoadStandardEffects());
  EffectRecord* target = renderer->GetStandardEffect(StandardEffect::Target);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(target->handles[kFxAmbient], nullptr);
  struct Case {
    float x0, y0, x1, y1;  // the quad
    bool selected;
    float ax, ay;          // "Ambient"'s first two floats
  };
  const Case cases[] = {
      {-0.1f, -1, 0.1f, 1, true, 1.4f, 2.0f},  // 0.2 wide, 2 high: the width becomes 1.4
      {-1, -0.5f, 1, 0.5f, true, 2.0f, 1.4f},  // 2 wide, 1 high
      {-1, -1, 1, 1, true, 2.0f, 2.0f},
      {-1, -1, 1, 1, false, 50.0f, 50.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << " " << c.y0 << " " << c.selected);
    meshes.push_back(ClipQuad(c.x0, c.y0, c.x1, c.y1, 0));
    Frame* f = FrameWith(meshes.back().get());
    f->SetModel(meshes.back().release());
    f->ComputeWorldMatrix(nullptr, true);
    f->UpdateBounds();
    f->targetGroup = 1;
    Selector* selector = nullptr;
    if (c.selected) {
      selector = new Selector();
      selector->SetParent(f, false, true);
    }
    RenderItem item;
    item.mesh = f->GetModel()->GetRendererMesh();
    item.frame = f;
    const RenderItem* items[] = {&item};
    renderer->DrawTargets(items, 1, 1);
    float ambient[3] = {};
    ASSERT_TRUE(target->effect->GetValue(target->handles[kFxAmbient], ambient, sizeof(ambient)));
    EXPECT_NEAR(ambient[0], c.ax, 1e-4f);
    EXPECT_NEAR(ambient[1], c.ay, 1e-4f);
    delete selector;
  }
}

}  // namespace
}  // namespace vodra
