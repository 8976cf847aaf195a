// Frames of the headless GL device: 10,000 textured quads and 2,000 lines of
// text per frame, then present. Reports frames per second and draw calls
// per frame.
//
// Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d/D3D.h"
#include "render/TextureFont.h"

namespace vodra {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr int kQuads = 10000;
constexpr int kTextLines = 2000;

// Screen-space vertex whose field order must match kFvf: pre-transformed position with rhw,
// diffuse colour, one texture coordinate pair (28 bytes, the stride given to SetStreamSource).
struct Vertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
constexpr uint32_t kFvf = d3d::kFvfXyzRhw | d3d::kFvfDiffuse | d3d::kFvfTex1;

// Built once by GetScene and shared by both benchmarks, so each frame reuses the same device,
// buffers, font and text.
struct Scene {
  std::unique_ptr<d3d::Device> device;
  std::shared_ptr<d3d::Texture> texture;
  std::shared_ptr<d3d::VertexBuffer> vertices;
  std::shared_ptr<d3d::IndexBuffer> indices;
  std::unique_ptr<TextureFont> font;
  std::vector<std::string> lines;

  bool Build() {
    d3d::PresentParams p;
    p.backBufferWidth = kWidth;
    p.backBufferHeight = kHeight;
    device = d3d::Device::Create(p);
    if (!device) return false;
    texture = device->CreateTexture(64, 64, 0, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
    // Each level gets an opaque hashed pattern: the texel index times 2654435761, shifted right by
    // 8, under an alpha of 0xFF.
    for (uint32_t level = 0; level < texture->LevelCount(); ++level) {
      uint32_t* t = reinterpret_cast<uint32_t*>(texture->LevelData(level));
      for (uint32_t i = 0; i < texture->Width(level) * texture->Height(level); ++i) t[i] = 0xFF000000u | (i * 2654435761u >> 8);
      texture->Upload(level);
    }
    vertices = device->CreateVertexBuffer(kQuads * 4 * sizeof(Vertex), d3d::kUsageWriteOnly, kFvf, d3d::Pool::Managed);
    // Sized for six 32-bit indices per quad, matching the uint32_t writes below.
    indices = device->CreateIndexBuffer(kQuads * 6 * 4, d3d::kUsageWriteOnly, true, d3d::Pool::Managed);
    void* v = nullptr;
    void* ix = nullptr;
    if (!vertices || !indices || vertices->Lock(0, 0, &v, 0) != d3d::Result::Ok ||
        indices->Lock(0, 0, &ix, 0) != d3d::Result::Ok) {
      return false;
    }
    Vertex* out = static_cast<Vertex*>(v);
    uint32_t* idx = static_cast<uint32_t*>(ix);
    for (int q = 0; q < kQuads; ++q) {
      // Positions wrap so a 16-pixel quad stays on screen; quad 100 lands at x = 3700 % 1008 =
      // 676, y = 5300 % 752 = 36.
      float x = static_cast<float>((q * 37) % (kWidth - 16)), y = static_cast<float>((q * 53) % (kHeight - 16));
      // Same hash as the texture, so neighbouring quads differ in colour.
      uint32_t c = 0xFF000000u | (static_cast<uint32_t>(q) * 2654435761u >> 8);
      out[q * 4 + 0] = {x, y, 0.5f, 1, c, 0, 0};
      out[q * 4 + 1] = {x + 16, y, 0.5f, 1, c, 1, 0};
      out[q * 4 + 2] = {x, y + 16, 0.5f, 1, c, 0, 1};
      out[q * 4 + 3] = {x + 16, y + 16, 0.5f, 1, c, 1, 1};
      const uint32_t base = static_cast<uint32_t>(q * 4);
      // Two triangles sharing the 1–2 edge; culling is off in SetQuadState, so their winding does
      // not matter.
      const uint32_t quad[6] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
      for (int k = 0; k < 6; ++k) idx[q * 6 + k] = quad[k];
    }
    vertices->Unlock();
    indices->Unlock();
    // Font objects need the device, so this comes after the device is made.
    font = std::make_unique<TextureFont>("Arial", 12, kFontBold);
    if (font->InitDeviceObjects(device.get()) != kFontOk) return false;
    for (int i = 0; i < kTextLines; ++i) {
      char line[64];
      std::snprintf(line, sizeof(line), "Line %d: the quick brown fox", i);
      lines.push_back(line);
    }
    return true;
  }

  void SetQuadState() {
    device->SetRenderState(d3d::RS::Lighting, 0);
    device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    device->SetRenderState(d3d::RS::ZEnable, 0);
    device->SetTexture(0, texture);
    device->SetFVF(kFvf);
    device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    device->SetIndices(indices);
  }

  void DrawText() {
    for (int i = 0; i < kTextLines; ++i) {
      font->DrawText(static_cast<float>((i * 13) % 700), static_cast<float>((i * 7) % 750), 0xFFFFFFFF,
                     lines[static_cast<size_t>(i)].c_str(), 0);
    }
  }
};

Scene& GetScene() {
  static Scene scene;
  // The static initialiser runs Build only on the first call; the message repeats on every later
  // call while the build has failed.
  static bool built = scene.Build();
  if (!built) std::fprintf(stderr, "device_bench: no device\n");
  return scene;
}

// Frames of cleared screen, quads drawn by `drawQuads`, text and present.
template <typename DrawQuads>
void RunFrames(benchmark::State& state, DrawQuads drawQuads) {
  Scene& s = GetScene();
  // Only a missing device skips the run.
  if (!s.device) {
    state.SkipWithError("no device");
    return;
  }
  uint64_t draws = 0, frames = 0;
  for (auto _ : state) {
    // Stats are reset first so drawCalls counts this frame alone, text draws included.
    s.device->ResetStats();
    s.device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFF202020, 1.0f, 0);
    s.device->BeginScene();
    s.SetQuadState();
    // The quad state set just before is what the caller's draws rely on.
    drawQuads(*s.device);
    s.DrawText();
    s.device->EndScene();
    s.device->Present();
    draws += s.device->Stats().drawCalls;
    ++frames;
  }
  // kIsRate divides the frame count by elapsed time; with UseRealTime that is wall-clock frames
  // per second.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // Divides by 1 when no frame ran, so the counter stays finite.
  state.counters["draws_per_frame"] = static_cast<double>(draws) / static_cast<double>(frames ? frames : 1);
}

// One draw call per quad, as a renderer without batching would issue them.
void BM_FrameQuadsEachDrawnAndText(benchmark::State& state) {
  RunFrames(state, [](auto& device) {
    for (int q = 0; q < kQuads; ++q) {
      // Each call names the whole 40,000-vertex range but draws two triangles from index q * 6,
      // giving 10,000 quad draws per frame before the text.
      device.DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, 0, 0, kQuads * 4, static_cast<uint32_t>(q * 6), 2);
    }
  });
}
BENCHMARK(BM_FrameQuadsEachDrawnAndText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quads in one indexed draw.
void BM_FrameQuadsBatchedAndText(benchmark::State& state) {
  RunFrames(state, [](auto& device) {
    // All 20,000 triangles from index 0 in a single call.
    device.DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, 0, 0, kQuads * 4, 0, kQuads * 2);
  });
}
BENCHMARK(BM_FrameQuadsBatchedAndText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vodra
