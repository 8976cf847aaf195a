// The effect layer: the parser on its own, then effects compiled and drawn
// on the headless GL device with pixels read back.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d/D3D.h"
#include "platform/fx/Fx.h"

namespace vodra::fx {
namespace {

// ---------------------------------------------------------------------------
// Parser

const char* kParams = R"(
// parameters of every kind
float4x4 WorldViewProject : WORLDVIEWPROJECTION;
float4x3 World[26];
float3 Ambient = {0.25, 0.5, 0.75};
float4 Colour = float4(1, 0, 0, 1);
int draw_priority = 5;
bool cull_none;
float Scale < string UIName = "scale"; float UIMax = 10.0; > = 2;
struct Light { float3 pos; float3 colour; };
Light Lights[4];
string texname0 = "stone.dds";
texture tex0;
sampler S0 = sampler_state { Texture = <tex0>; MinFilter = Linear; AddressU = Clamp; };
static const float kHalf = 0.5;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProject); }
float4 PS() : COLOR0 { return Colour * kHalf; }
technique T0 < int passes = 1; > { pass P0 { CullMode = None; ZEnable = false; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Parses kParams and checks each parameter's shape against the table. The byte sizes follow from
// element counts: World is 26 float4x3 matrices of 12 floats, so 26 × 12 × 4 = 1248 bytes. Lights
// is 4 structs of two float3, so 4 × 24 = 96 bytes. Strings, textures and samplers report 0 bytes.
TEST(FxParser, ParametersWithTypesSizesSemanticsAndDefaults) {
  EffectDesc desc;
  std::string error;
  ASSERT_TRUE(ParseEffect(kParams, &desc, &error)) << error;
  // elements is 0 for a parameter that is not an array. rows and columns are 1 for scalars,
  // structs and objects.
  struct Case {
    const char* name;
    ParamClass cls;
    ParamType type;
    uint32_t rows, columns, elements, bytes;
  };
  const Case cases[] = {
      {"WorldViewProject", ParamClass::Matrix, ParamType::Float, 4, 4, 0, 64},
      {"World", ParamClass::Matrix, ParamType::Float, 4, 3, 26, 1248},
      {"Ambient", ParamClass::Vector, ParamType::Float, 1, 3, 0, 12},
      {"draw_priority", ParamClass::Scalar, ParamType::Int, 1, 1, 0, 4},
      {"cull_none", ParamClass::Scalar, ParamType::Bool, 1, 1, 0, 4},
      {"Lights", ParamClass::Struct, ParamType::Struct, 1, 1, 4, 96},
      {"texname0", ParamClass::Object, ParamType::String, 1, 1, 0, 0},
      {"tex0", ParamClass::Object, ParamType::Texture, 1, 1, 0, 0},
      {"S0", ParamClass::Object, ParamType::Sampler, 1, 1, 0, 0},
  };
  // The indices used below follow declaration order: 0 WorldViewProject, 2 Ambient, 4
  // draw_priority, 6 Scale, 8 texname0, 10 S0.
  ASSERT_EQ(desc.params.size(), 11u);  // kHalf is static: not a parameter
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamDesc* p = nullptr;
    // A linear search by name; p stays null when the name is absent, and the ASSERT then ends this
    // case.
    for (const ParamDesc& q : desc.params) {
      if (q.name == c.name) p = &q;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->cls, c.cls);
    EXPECT_EQ(p->type, c.type);
    EXPECT_EQ(p->rows, c.rows);
    EXPECT_EQ(p->columns, c.columns);
    EXPECT_EQ(p->elements, c.elements);
    EXPECT_EQ(p->bytes, c.bytes);
  }
  EXPECT_EQ(desc.params[0].semantic, "WORLDVIEWPROJECTION");
  float ambient[3];
  // defaultValue holds the raw bytes of the initializer, so copying 12 bytes gives Ambient's three
  // floats in order.
  std::memcpy(ambient, desc.params[2].defaultValue.data(), 12);
  EXPECT_EQ(ambient[0], 0.25f);
  EXPECT_EQ(ambient[2], 0.75f);
  int32_t priority;
  std::memcpy(&priority, desc.params[4].defaultValue.data(), 4);
  EXPECT_EQ(priority, 5);
  // Scale's annotation block declares UIName and then UIMax, so the string annotation comes first.
  EXPECT_EQ(desc.params[6].annotations.size(), 2u);
  EXPECT_EQ(desc.params[6].annotations[0].value.text, "scale");
  EXPECT_EQ(desc.params[8].defaultString, "stone.dds");
  EXPECT_EQ(desc.params[10].samplerTexture, "tex0");
  // S0 lists Texture, MinFilter and AddressU. The Texture entry goes to samplerTexture rather than
  // to the state list, which leaves two states.
  EXPECT_EQ(desc.params[10].samplerStates.size(), 2u);
  ASSERT_EQ(desc.techniques.size(), 1u);
  const PassDesc& pass = desc.techniques[0].passes[0];
  // The pass assigns CullMode, ZEnable and two shaders. The shaders land in vertex and pixel, not
  // in states, so two states remain, with CullMode first.
  ASSERT_EQ(pass.states.size(), 2u);
  EXPECT_EQ(pass.states[0].state, 22u);
  EXPECT_EQ(pass.states[0].value, 1u);  // CullMode None
  EXPECT_EQ(pass.vertex.profile, "vs_2_0");
  EXPECT_EQ(pass.pixel.function, "PS");
  // The compiler's text keeps the line numbers of the file.
  const std::string source = kParams;
  // Equal newline counts, with the technique and sampler_state text gone, show that the stripped
  // parts still leave their line breaks. Compiler errors therefore point at lines of the .fx
  // source.
  EXPECT_EQ(std::count(desc.hlsl.begin(), desc.hlsl.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
  EXPECT_EQ(desc.hlsl.find("technique"), std::string::npos);
  EXPECT_EQ(desc.hlsl.find("sampler_state"), std::string::npos);
}

// Each source must fail, and its error must contain the reason as a substring, so wording around
// the reason may vary. Most sources carry a minimal valid technique so that only the intended
// fault is hit.
TEST(FxParser, BadFilesFailWithALineAndAReason) {
  struct Case {
    const char* source;
    const char* reason;
  };
  const Case cases[] = {
      {"float4 x;", "no technique"},
      {"wibble x; technique T { pass P { } }", "unknown type 'wibble'"},
      {"float4 x = {1, 2; technique T { pass P { } }", "unterminated"},
      {"texture t; sampler S = sampler_state { Texture = <missing>; }; technique T { pass P { } }", "not a texture"},
      {"technique T { pass P { CullMode = Sideways; } }", "unknown state value"},
      {"technique T { pass P { VertexShader = compile ps_2_0 X(); } }", "wrong profile"},
      {"technique T { }", "no pass"},
      {"/* open comment", "unterminated comment"},
      {"float a[99999]; technique T { pass P { } }", "array size"},
      {"technique T { pass P { VertexShader = asm { mov oPos, v0 }; } }", "assembly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A fresh desc and error per case keep one failure from leaking into the next check.
    EffectDesc desc;
    std::string error;
    EXPECT_FALSE(ParseEffect(c.source, &desc, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------------------
// On the device

constexpr uint32_t kW = 32, kH = 32;

// Every test gets its own 32 × 32 device with culling and depth testing off. It is cleared to
// opaque black 0xFF000000, so any pixel no draw touches reads back as black.
class FxDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d::PresentParams p;
    p.backBufferWidth = kW;
    p.backBufferHeight = kH;
    std::string error;
    device = d3d::Device::Create(p, &error);
    ASSERT_TRUE(device) << error;
    device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    device->SetRenderState(d3d::RS::ZEnable, 0);
    device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF000000, 1.0f, 0);
  }
  void TearDown() override { device.reset(); }

  // Compiles under the name "test.fx", picks the first technique that compiles and selects it.
  // error is overwritten by the technique search, so it ends with that step's message. Any failure
  // returns null.
  std::unique_ptr<Effect> Load(const std::string& source, std::string* error = nullptr) {
    std::string e;
    auto effect = Effect::FromMemory(device.get(), source, "test.fx", &e);
    if (error) *error = e;
    if (!effect) return nullptr;
    Handle t = effect->FindNextValidTechnique(nullptr, &e);
    if (error) *error = e;
    if (!t || !effect->SetTechnique(t)) return nullptr;
    return effect;
  }

  // Reads a single-pixel rectangle; a failed read records a test failure and yields 0.
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(device->ReadPixels(d3d::Rect{x, y, x + 1, y + 1}, &out));
    return out.empty() ? 0 : out[0];
  }

  // A quad of 40-byte vertices (position, normal, two pairs) covering
  // x, y in [x0, x1] x [y0, y1] at z, drawn through every pass of `e`.
  void DrawQuad(Effect& e, float x0, float y0, float x1, float y1, float z = 0.5f) {
    // Ten floats give the 40-byte stride that the FVF set below must match.
    struct V {
      float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    // Strip order top-left, top-right, bottom-left, bottom-right forms two triangles. Their
    // winding does not matter because SetUp turned culling off.
    V v[4] = {{x0, y1, z, 0, 0, -1, 0, 0, 0, 0}, {x1, y1, z, 0, 0, -1, 1, 0, 1, 0},
              {x0, y0, z, 0, 0, -1, 0, 1, 0, 1}, {x1, y0, z, 0, 0, -1, 1, 1, 1, 1}};
    device->SetFVF(0x212);
    uint32_t passes = 0;
    ASSERT_TRUE(e.Begin(&passes));
    // The same quad is drawn once per pass, so later passes draw over earlier ones. An ASSERT
    // failure here returns only from this helper.
    for (uint32_t p = 0; p < passes; ++p) {
      ASSERT_TRUE(e.BeginPass(p));
      ASSERT_EQ(device->DrawPrimitiveUP(d3d::PrimitiveType::TriangleStrip, 2, v, sizeof(V)), d3d::Result::Ok);
      e.EndPass();
    }
    e.End();
  }

  std::unique_ptr<d3d::Device> device;
};

// Compares the blue, green and red bytes (shifts 0, 8, 16) within the tolerance; the alpha byte is
// never checked.
void ExpectColour(uint32_t got, uint32_t want, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
    EXPECT_NEAR(g, w, tolerance) << std::hex << "got 0x" << got << " want 0x" << want;
  }
}

const char* kTwoTechniques = R"(
float4x4 WorldViewProject;
float4 Colour = {0, 1, 0, 1};
float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProject); }
float4 Tangents(float4 p : POSITION, float3 t : TANGENT) : POSITION { return mul(p + float4(t, 0), WorldViewProject); }
float4 PS() : COLOR0 { return Colour; }
// Tangents have no vertex data here: the first technique cannot run.
technique First { pass P0 { VertexShader = compile vs_2_0 Tangents(); PixelShader = compile ps_2_0 PS(); } }
technique Second { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// FindNextValidTechnique(nullptr) starts at the first technique. It returns Second while error
// keeps the message from First's failed compile.
TEST_F(FxDeviceTest, FirstTechniqueFailingToCompileFallsToTheSecond) {
  std::string error;
  auto e = Effect::FromMemory(device.get(), kTwoTechniques, "two.fx", &error);
  ASSERT_TRUE(e) << error;
  Handle t = e->FindNextValidTechnique(nullptr, &error);
  ASSERT_NE(t, nullptr) << error;
  EXPECT_EQ(t, e->GetTechniqueByName("Second"));
  // The compiler's message of the one passed over names the problem.
  EXPECT_NE(error.find("TANGENT"), std::string::npos) << error;
  EXPECT_TRUE(e->SetTechnique(t));
  // With an identity transform, clip coordinates equal the quad's coordinates, so the full-screen
  // quad covers pixel (16, 16).
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  e->SetMatrix(e->GetParameterByName("WorldViewProject"), identity);
  DrawQuad(*e, -1, -1, 1, 1);
  ExpectColour(Pixel(16, 16), 0xFF00FF00);
}

// PS reads the undeclared name nope. The message must name both the symbol and the file name given
// to FromMemory.
TEST_F(FxDeviceTest, NoValidTechniqueGivesTheCompilerMessage) {
  std::string error;
  const char* source = R"(float4 PS() : COLOR0 { return nope; }
float4 VS(float4 p : POSITION) : POSITION { return p; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  EXPECT_FALSE(Load(source, &error));
  EXPECT_NE(error.find("nope"), std::string::npos) << error;
  EXPECT_NE(error.find("test.fx"), std::string::npos) << error;
}

// Ambient is a float3 of 12 bytes. Set and Get refuse a shorter buffer (8) but take a longer one
// (16). After writing {4, 5, 6, 7}, the third float is 6.
TEST_F(FxDeviceTest, ValuesBySizeAndMatricesRowByRow) {
  auto e = Load(kParams);
  ASSERT_TRUE(e);
  Handle ambient = e->GetParameterByName("Ambient");
  Handle world = e->GetParameterByName("World");
  ASSERT_TRUE(ambient && world);
  EXPECT_EQ(e->GetParameterByName("Missing"), nullptr);
  float three[3] = {1, 2, 3}, four[4] = {4, 5, 6, 7}, back[4] = {};
  EXPECT_FALSE(e->SetValue(ambient, three, 8));  // too short
  EXPECT_TRUE(e->SetValue(ambient, three, 12));
  EXPECT_TRUE(e->SetValue(ambient, four, 16));   // longer: the extra is ignored
  EXPECT_FALSE(e->GetValue(ambient, back, 8));
  EXPECT_TRUE(e->GetValue(ambient, back, 12));
  EXPECT_EQ(back[2], 6.0f);
  EXPECT_FALSE(e->SetValue(e->GetParameterByName("tex0"), four, 4));  // textures take SetTexture
  int32_t priority = 0;
  EXPECT_TRUE(e->GetInt(e->GetParameterByName("draw_priority"), &priority));
  EXPECT_EQ(priority, 5);
  const char* name = nullptr;
  EXPECT_TRUE(e->GetString(e->GetParameterByName("texname0"), &name));
  EXPECT_STREQ(name, "stone.dds");
  // A 4x4 matrix into a float4x3: the first three columns of each row.
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
  // m[i] = i puts row r, column c at 4r + c. Only World's element 0 is inspected: palette index 3
  // is 4·1 + 0, and index 11 is 4·3 + 2.
  EXPECT_TRUE(e->SetMatrix(world, m));
  std::vector<float> palette(26 * 12);
  EXPECT_TRUE(e->GetValue(world, palette.data(), 1248));
  EXPECT_EQ(palette[3], 4.0f);   // row 1, column 0
  EXPECT_EQ(palette[11], 14.0f);  // row 3, column 2
  EXPECT_NE(e->GetAnnotationByName(e->GetParameterByName("Scale"), "UIMax"), nullptr);
}

// The matrix reaches the shader the engine's way round: row vectors, the
// translation in the last row.
TEST_F(FxDeviceTest, MatricesTransformAsRowVectors) {
  // Position comes only from Bones[1]. The WorldViewProject term is multiplied by 0, so it adds
  // nothing to the position.
  const char* source = R"(
float4x4 WorldViewProject;
float4x3 Bones[2];
float4 VS(float4 p : POSITION) : POSITION { return float4(mul(p, Bones[1]), 1) + mul(float4(0,0,0,1), WorldViewProject) * 0; }
float4 PS() : COLOR0 { return float4(1, 1, 1, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  auto e = Load(source);
  ASSERT_TRUE(e);
  // Bone 1 halves the quad and moves it right by 0.5 (clip units).
  float bones[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // bone 0: identity
                     0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0.5f, 0, 0};
  // sizeof(bones) is 96 bytes, two float4x3 elements of 48 each.
  ASSERT_TRUE(e->SetValue(e->GetParameterByName("Bones"), bones, sizeof(bones)));
  DrawQuad(*e, -1, -1, 1, 1);
  // The quad covers clip x in [0, 1]: the right half of the screen.
  ExpectColour(Pixel(24, 16), 0xFFFFFFFF);
  ExpectColour(Pixel(8, 16), 0xFF000000);
}

// Sets device states that differ from the pass's states, then checks two things. BeginPass must
// impose the pass's states, and End must put the device's states back. The sampler S is expected
// on stage 0.
TEST_F(FxDeviceTest, PassStatesAreAppliedAndRestored) {
  const char* source = R"(
texture tex0;
sampler S = sampler_state { Texture = <tex0>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; };
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS() : COLOR0 { return tex2D(S, float2(0.5, 0.5)); }
technique T { pass P {
  CullMode = None; AlphaBlendEnable = true; SrcBlend = One; DestBlend = Zero; ZFunc = Always;
  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  auto e = Load(source);
  ASSERT_TRUE(e);
  // A 2 × 2 texture filled with 0xFF0000FF. With point filtering, sampling the centre gives that
  // colour.
  auto texture = device->CreateTexture(2, 2, 1, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
  uint32_t* texels = reinterpret_cast<uint32_t*>(texture->LevelData(0));
  std::fill(texels, texels + 4, 0xFF0000FFu);
  texture->Upload(0);
  ASSERT_TRUE(e->SetTexture(e->GetParameterByName("tex0"), texture));
  device->SetRenderState(d3d::RS::CullMode, d3d::kCullCW);
  device->SetRenderState(d3d::RS::AlphaBlendEnable, 0);
  device->SetRenderState(d3d::RS::ZFunc, d3d::kCmpLessEqual);
  device->SetSamplerState(0, d3d::SS::AddressU, d3d::kAddressWrap);
  uint32_t passes = 0;
  ASSERT_TRUE(e->Begin(&passes));
  EXPECT_EQ(passes, 1u);
  ASSERT_TRUE(e->BeginPass(0));
  EXPECT_EQ(device->GetRenderState(d3d::RS::CullMode), static_cast<uint32_t>(d3d::kCullNone));
  EXPECT_EQ(device->GetRenderState(d3d::RS::AlphaBlendEnable), 1u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZFunc), static_cast<uint32_t>(d3d::kCmpAlways));
  EXPECT_EQ(device->GetSamplerState(0, d3d::SS::AddressU), static_cast<uint32_t>(d3d::kAddressClamp));
  EXPECT_EQ(device->GetTexture(0), texture);
  EXPECT_NE(device->GetProgram(), 0u);
  e->EndPass();
  e->End();
  // After End, each state is back to what was set before Begin. The texture is unbound and no
  // program is current.
  EXPECT_EQ(device->GetRenderState(d3d::RS::CullMode), static_cast<uint32_t>(d3d::kCullCW));
  EXPECT_EQ(device->GetRenderState(d3d::RS::AlphaBlendEnable), 0u);
  EXPECT_EQ(device->GetRenderState(d3d::RS::ZFunc), static_cast<uint32_t>(d3d::kCmpLessEqual));
  EXPECT_EQ(device->GetSamplerState(0, d3d::SS::AddressU), static_cast<uint32_t>(d3d::kAddressWrap));
  EXPECT_EQ(device->GetTexture(0), nullptr);
  EXPECT_EQ(device->GetProgram(), 0u);
  // And the texture was sampled through the sampler.
  DrawQuad(*e, -1, -1, 1, 1);
  ExpectColour(Pixel(16, 16), 0xFF0000FF);
}

TEST_F(FxDeviceTest, AlphaTestOfTheDeviceDiscardsPixels) {
  const char* source = R"(
float4 Colour;
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS() : COLOR0 { return Colour; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  auto e = Load(source);
  ASSERT_TRUE(e);
  // Alpha 0.01 reaches the framebuffer as about 3 of 255, which is below the reference 8.
  float faint[4] = {1, 1, 1, 0.01f};
  e->SetVector(e->GetParameterByName("Colour"), faint);
  device->SetRenderState(d3d::RS::AlphaTestEnable, 1);
  device->SetRenderState(d3d::RS::AlphaRef, 8);
  device->SetRenderState(d3d::RS::AlphaFunc, d3d::kCmpGreaterEqual);
  DrawQuad(*e, -1, -1, 1, 1);
  ExpectColour(Pixel(16, 16), 0xFF000000);  // alpha 3 of 255 < 8: discarded
  device->SetRenderState(d3d::RS::AlphaTestEnable, 0);
  DrawQuad(*e, -1, -1, 1, 1);
  ExpectColour(Pixel(16, 16), 0xFFFFFFFF);
}

// Inside one pass, values change between draws (CommitChanges): each
// stage's block follows its own values whichever stage changed, a value set
// back to what it was is still drawn, and the device's fog colour and alpha
// test reach the next draw.
TEST_F(FxDeviceTest, ChangesBetweenDrawsReachEachStage) {
  // The draw lambda sets Offset and calls CommitChanges before each draw. An offset of 1 moves the
  // quarter quad from clip [−1, 0] to [0, 1] on that axis.
  const char* source = R"(
float4 Offset = {0, 0, 0, 0};
float4 Colour = {1, 0, 0, 1};
float Fog = 1;
struct Out { float4 pos : POSITION; float fog : FOG; };
Out VS(float4 p : POSITION) { Out o; o.pos = p + Offset; o.fog = Fog; return o; }
float4 PS() : COLOR0 { return Colour; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  auto e = Load(source);
  ASSERT_TRUE(e);
  Handle offset = e->GetParameterByName("Offset"), colour = e->GetParameterByName("Colour");
  Handle fog = e->GetParameterByName("Fog");
  struct V {
    float x, y, z, nx, ny, nz, u0, v0, u1, v1;
  };
  // A quarter-screen quad in the lower left (clip x, y in [-1, 0]).
  V v[4] = {{-1, 0, 0.5f, 0, 0, -1, 0, 0, 0, 0}, {0, 0, 0.5f, 0, 0, -1, 0, 0, 0, 0},
            {-1, -1, 0.5f, 0, 0, -1, 0, 0, 0, 0}, {0, -1, 0.5f, 0, 0, -1, 0, 0, 0, 0}};
  // Same vertex layout as DrawQuad, so the same FVF applies.
  device->SetFVF(0x212);
  device->SetRenderState(d3d::RS::FogColor, 0xFF0000FF);
  uint32_t passes = 0;
  ASSERT_TRUE(e->Begin(&passes));
  ASSERT_TRUE(e->BeginPass(0));
  // An ASSERT failure returns only from the lambda, so the draws after it still run.
  auto draw = [&](float dx, float dy) {
    const float o[4] = {dx, dy, 0, 0};
    e->SetVector(offset, o);
    ASSERT_TRUE(e->CommitChanges());
    ASSERT_EQ(device->DrawPrimitiveUP(d3d::PrimitiveType::TriangleStrip, 2, v, sizeof(V)), d3d::Result::Ok);
  };
  draw(0, 0);  // red, lower left
  draw(1, 0);  // lower right: only the vertex stage's value changed
  const float green[4] = {0, 1, 0, 1};
  e->SetVector(colour, green);
  draw(1, 0);  // green over it: only the pixel stage's value changed
  device->SetRenderState(d3d::RS::FogEnable, 1);
  // A fog factor of 0 means fully fogged: the pixel takes the device's fog colour, 0xFF0000FF,
  // instead of Colour.
  e->SetFloat(fog, 0.0f);  // all fog: the device's fog colour
  draw(0, 1);  // blue, upper left
  device->SetRenderState(d3d::RS::FogEnable, 0);
  const float red[4] = {1, 0, 0, 1};
  e->SetVector(colour, red);
  draw(1, 1);  // red again, upper right
  e->EndPass();
  e->End();
  // Read-back rows run from the top.
  ExpectColour(Pixel(8, 24), 0xFFFF0000);
  ExpectColour(Pixel(24, 24), 0xFF00FF00);
  ExpectColour(Pixel(8, 8), 0xFF0000FF);
  ExpectColour(Pixel(24, 8), 0xFFFF0000);
}

// Each stage's block holds only the globals that stage reads, laid out
// afresh: a vector followed by a scalar in its last lane, an array of pairs
// (one per 16 bytes), members after an array; a pixel stage that reads no
// global has no block at all.
TEST_F(FxDeviceTest, EachStageReadsItsOwnGlobalsWhateverTheEffectDeclares) {
  // Pass P0 uses Scale 1, Shift.xy (1, 0) and Pairs[1] (0, 1). This moves the lower-left quarter
  // up and right, tinted green × 0.5, which is about 0x80. Pass P1 adds Pairs[0] (0, 1), moving
  // the quarter up, and draws it white.
  const char* source = R"(
float4x4 Unread;
float3 Shift = {0, 0, 0};
float Scale = 0;
float2 Pairs[2] = { {0, 0}, {0, 0} };
float4 Colour = {1, 0, 0, 1};
float Alpha = 1;
float4 Moved(float4 p : POSITION) : POSITION { return float4(p.xy * Scale + Shift.xy + Pairs[1], p.z, 1); }
float4 Lifted(float4 p : POSITION) : POSITION { return float4(p.xy + Pairs[0], p.z, 1); }
float4 Tinted() : COLOR0 { return float4(Colour.rgb * Alpha, 1); }
float4 White() : COLOR0 { return float4(1, 1, 1, 1); }
technique T {
  pass P0 { VertexShader = compile vs_2_0 Moved(); PixelShader = compile ps_2_0 Tinted(); }
  pass P1 { VertexShader = compile vs_2_0 Lifted(); PixelShader = compile ps_2_0 White(); }
})";
  std::string error;
  auto e = Load(source, &error);
  ASSERT_TRUE(e) << error;
  // Unread holds values of 1000 and up. If any slot Moved reads took these values, the quad would
  // land far off-screen.
  float unread[16];
  for (int i = 0; i < 16; ++i) unread[i] = 1000.0f + static_cast<float>(i);
  e->SetMatrix(e->GetParameterByName("Unread"), unread);
  // Both pairs are (0, 1), so Pairs[0] and Pairs[1] each shift y by +1.
  const float shift[4] = {1, 0, 0, 0}, pairs[4] = {0, 1, 0, 1}, colour[4] = {0, 1, 0, 1};
  e->SetVector(e->GetParameterByName("Shift"), shift);
  e->SetFloat(e->GetParameterByName("Scale"), 1.0f);
  e->SetValue(e->GetParameterByName("Pairs"), pairs, sizeof(pairs));
  e->SetVector(e->GetParameterByName("Colour"), colour);
  e->SetFloat(e->GetParameterByName("Alpha"), 0.5f);
  // The lower-left quarter; pass 0 moves it right and up, pass 1 up.
  DrawQuad(*e, -1, -1, 0, 0);
  // Upper right comes from P0, upper left from P1. The lower half stays black because both passes
  // moved the quad up.
  ExpectColour(Pixel(24, 8), 0xFF008000);
  ExpectColour(Pixel(8, 8), 0xFFFFFFFF);
  ExpectColour(Pixel(8, 24), 0xFF000000);
  ExpectColour(Pixel(24, 24), 0xFF000000);
}

// The compile statement binds tint = (1, 0.5, 0) and k = 0.5. Red is 0.5 × 255 ≈ 0x7F and green
// 0.25 × 255 ≈ 0x3F, which is why the tolerance is 4.
TEST_F(FxDeviceTest, EntryArgumentsBindUniformParameters) {
  const char* source = R"(
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS(uniform float3 tint, uniform float k) : COLOR0 { return float4(tint * k, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(float3(1, 0.5, 0), 0.5); } })";
  auto e = Load(source);
  ASSERT_TRUE(e);
  DrawQuad(*e, -1, -1, 1, 1);
  ExpectColour(Pixel(16, 16), 0xFF7F3F00, 4);
}

// The first Load adds exactly one compile. The second adds no compile and one cache hit. The
// source text appears nowhere else in this file, so no earlier test in the process can have cached
// it.
TEST_F(FxDeviceTest, ASecondLoadOfTheSameTextCompilesNothing) {
  const char* source = R"(
float4 VS(float4 p : POSITION) : POSITION { return p * 0.999; }
float4 PS() : COLOR0 { return 1; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } })";
  CacheStats before = GetCacheStats();
  ASSERT_TRUE(Load(source));
  CacheStats middle = GetCacheStats();
  ASSERT_TRUE(Load(source));
  CacheStats after = GetCacheStats();
  EXPECT_EQ(middle.compiles, before.compiles + 1);
  EXPECT_EQ(after.compiles, middle.compiles);
  EXPECT_EQ(after.hits, middle.hits + 1);
}

// A precompiled file is refused for what it holds; one that is not there is
// only missing (never blamed on its byte code).
TEST_F(FxDeviceTest, PrecompiledFilesAreRefusedMissingOnesAreMissing) {
  // The process id in the name keeps concurrent test runs from sharing the file.
  const std::filesystem::path fxo =
      std::filesystem::temp_directory_path() / ("vodra-fxo-" + std::to_string(getpid()) + ".fxo");
  // Four bytes that are not effect source text; the refusal must mention byte code.
  std::ofstream(fxo, std::ios::binary) << "\x01\x09\xff\xfe";
  std::string error;
  EXPECT_FALSE(Effect::FromFile(device.get(), fxo.string(), &error));
  EXPECT_NE(error.find("byte code"), std::string::npos) << error;
  std::filesystem::remove(fxo);
  // For both extensions, a missing file must give exactly "cannot open the file". A missing .fxo
  // is therefore never reported as bad byte code.
  for (const char* missing : {"/nonexistent/target.fxo", "/nonexistent/target.fx"}) {
    EXPECT_FALSE(Effect::FromFile(device.get(), missing, &error));
    EXPECT_EQ(error, "cannot open the file") << missing;
  }
}

}  // namespace
}  // namespace vodra::fx
