/*
 * Checks the renderer's base defaults through NullRenderer, the bounds on its status text and
 * render parameter slots, NullRenderer's answers when called through the Renderer pointer, the
 * reflection matrix of MirrorPlane, and what RecordingRenderer logs. Each test builds its own
 * renderer, so no state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/NullRenderer.h"
#include "support/RecordingRenderer.h"

namespace vodra {
namespace {

TEST(RendererTest, BaseDefaults) {
  NullRenderer r;
  EXPECT_STREQ(r.GetStatusText(), "Test add string");
  EXPECT_EQ(r.screenWidth, 1);
  EXPECT_EQ(r.screenHeight, 1);
  EXPECT_FLOAT_EQ(r.nearClip, 1000.0f);
  EXPECT_FLOAT_EQ(r.mapRange[1], 6000.0f);
  EXPECT_FLOAT_EQ(r.mapRange[2], 13000.0f);
  EXPECT_FLOAT_EQ(r.mapRange[3], 14000.0f);
  EXPECT_FLOAT_EQ(r.fogFourth, 2000.0f);
  EXPECT_FALSE(r.fogEnabled);
  EXPECT_EQ(r.flagA, 1);
  EXPECT_EQ(r.flagB, 0);
  const float values[5] = {0.0f, 50.0f, 300.0f, 256.0f, 256.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(r.values[i], values[i]);
  EXPECT_FLOAT_EQ(r.highlightColours[3][1], 1.0f);
  EXPECT_FLOAT_EQ(r.highlightColours[3][3], 0.3f);
  EXPECT_EQ(r.GetRenderParam(0), nullptr);
  const float highlights[4][4] = {{1, 0, 0, 0.3f}, {0, 1, 0, 0.3f}, {0, 0, 1, 0.3f}, {0, 1, 1, 0.3f}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.highlightColours[i][k], highlights[i][k]) << i << "," << k;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.ambient[i], 0.0f);
    EXPECT_EQ(r.fogColour[i], 0.0f);
  }
  EXPECT_EQ(r.fogStart, 0.0f);
  EXPECT_EQ(r.fogEnd, 0.0f);
  EXPECT_EQ(r.mapRange[0], 0.0f);
  EXPECT_EQ(r.settingsByte, 0);
  EXPECT_TRUE(r.Mirrors().empty());
  for (int i = 0; i < Renderer::kRenderParamCount; ++i) EXPECT_EQ(r.GetRenderParam(i), nullptr) << i;
}

// Text longer than the limit is kept as its first 255 characters rather than refused, and a later
// shorter text replaces it whole.
TEST(RendererTest, StatusTextIsCutAt255) {
  NullRenderer r;
  const std::string longText(400, 'x');
  r.SetStatusText(longText.c_str());
  EXPECT_EQ(strlen(r.GetStatusText()), 255u);
  r.SetStatusText("path: 12 cells");
  EXPECT_STREQ(r.GetStatusText(), "path: 12 cells");
  // A null pointer clears the text to an empty string instead of keeping the previous one.
  r.SetStatusText(nullptr);
  EXPECT_STREQ(r.GetStatusText(), "");
}

TEST(RendererTest, RenderParamsAreBounded) {
  NullRenderer r;
  const float v[4] = {1, 2, 3, 4};
  // Index 4 is the highest one accepted here, and the stored row reads back through
  // GetRenderParam.
  EXPECT_TRUE(r.SetRenderParam(4, v));
  ASSERT_NE(r.GetRenderParam(4), nullptr);
  EXPECT_FLOAT_EQ(r.GetRenderParam(4)[3], 4.0f);
  EXPECT_FALSE(r.SetRenderParam(5, v));
  EXPECT_FALSE(r.SetRenderParam(-1, v));
  EXPECT_EQ(r.GetRenderParam(5), nullptr);
}

// The stand-by renderer is called through the interface and answers every
// query safely.
TEST(RendererTest, NullRendererIsSafeThroughTheInterface) {
  std::unique_ptr<Renderer> r = std::make_unique<NullRenderer>();
  // Init succeeds without a window and still records the requested size in screenWidth and
  // screenHeight.
  EXPECT_TRUE(r->Init(nullptr, false, 800, 600, 16, true));
  EXPECT_EQ(r->screenWidth, 800);
  EXPECT_EQ(r->screenHeight, 600);
  r->SetFog(true);
  EXPECT_TRUE(r->fogEnabled);
  EXPECT_EQ(r->GetMeshEffect(-1), nullptr);
  EXPECT_FALSE(r->IsTextureAlpha(-1));
  EXPECT_FALSE(r->IsTextureA4R4G4B4(-1));
  EXPECT_EQ(r->LoadTexture("Images\\a.dds", true, -1), -1);
  EXPECT_EQ(r->CreateMesh(nullptr), -1);
  // Deleting a negative or very large mesh index must return quietly.
  r->DeleteMesh(-5);
  r->DeleteMesh(1 << 20);
  EXPECT_EQ(r->AddRenderItem(0, Matrix4(), 0, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(r->CheckDevice());
  EXPECT_FALSE(r->IsDeviceLost());
  EXPECT_EQ(r->GetBackBufferSlot(), nullptr);
  const char* adapter = nullptr;
  // memory and adapter start with values the call must overwrite, so the checks below prove both
  // outputs are reset even though GetVideoInfo returns false.
  uint32_t memory = 7;
  bool shaders = true;
  EXPECT_FALSE(r->GetVideoInfo(&adapter, &memory, &shaders));
  EXPECT_STREQ(adapter, "");
  EXPECT_EQ(memory, 0u);
  float w = -1, h = -1;
  // The outputs are zeroed for a texture slot that was never loaded.
  r->GetTextureSize(3, &w, &h);
  EXPECT_EQ(w, 0.0f);
  r->RenderFrame(false);
  r->Present(0);
}

TEST(RendererTest, MirrorPlaneReflectsThroughItsPlane) {
  const float normal[3] = {0, 0, 1};
  const float point[3] = {0, 0, 10};
  MirrorPlane m(normal, point, 0.5f);
  Vec3 p{1, 2, 3}, out;
  Matrix4::TransformPoint(&out, &m.reflection, &p);
  EXPECT_FLOAT_EQ(out.x, 1.0f);
  EXPECT_FLOAT_EQ(out.y, 2.0f);
  // With the plane at z = 10, the point at z = 3 lies 7 below it and reflects to 10 + 7 = 17,
  // while x and y stay the same.
  EXPECT_FLOAT_EQ(out.z, 17.0f);
}

TEST(RendererTest, RecordingRendererRecordsItems) {
  RecordingRenderer r;
  const float extra[4] = {1, 0, 0, 0};
  // The first item gets index 0; extra being non-null is recorded as hasExtra.
  EXPECT_EQ(r.AddRenderItem(3, Matrix4(), 0, nullptr, nullptr, extra), 0);
  // A known item answers 1 and stores one matrix, while unknown index 4 answers -1.
  EXPECT_EQ(r.SetItemMatrix(0, Matrix4(), 1), 1);
  EXPECT_EQ(r.SetItemMatrix(4, Matrix4(), 1), -1);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_TRUE(r.items[0].hasExtra);
  EXPECT_EQ(r.items[0].matrices.size(), 1u);
  EXPECT_EQ(r.Count("AddRenderItem"), 1);
  // Textures are numbered in load order and keep their names.
  EXPECT_EQ(r.LoadTexture("a.dds", true, -1), 0);
  EXPECT_EQ(r.LoadTexture("b.dds", true, -1), 1);
  EXPECT_EQ(r.textures[1], "b.dds");
}

}  // namespace
}  // namespace vodra
