// Text drawing through the texture font on the headless device.
//
// A 1024 x 768 back buffer; each frame clears, draws 2,000 lines of 40
// characters (Latin and Cyrillic) with the renderer's default font and reads
// one pixel back, which waits for the driver to finish the frame. Reports
// frames per second and draw calls per frame; a second benchmark times
// building one font's atlas (rasterising and painting on the CPU).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/D3D.h"
#include "render/TextureFont.h"

namespace {

using namespace vodra;

void BM_TextLinesPerFrame(benchmark::State& state) {
  d3d::PresentParams params;
  params.backBufferWidth = 1024;
  params.backBufferHeight = 768;
  std::string error;
  auto device = d3d::Device::Create(params, &error);
  if (!device) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  TextureFont font("Arial", 12, kFontBold);
  if (font.InitDeviceObjects(device.get()) != kFontOk) {
    state.SkipWithError("no font");
    return;
  }
  const int lines = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i)
    texts.push_back("Line " + std::to_string(i) + ": \xCF\xF0\xE8\xE2\xE5\xF2, the quick brown fox jumps");
  std::vector<uint32_t> pixel;
  uint32_t drawCalls = 0;
  for (auto _ : state) {
    device->ResetStats();
    device->BeginScene();
    device->Clear(d3d::kClearTarget, 0xFF000000, 1.0f, 0);
    for (int i = 0; i < lines; ++i) {
      font.DrawText(static_cast<float>((i * 37) % 700), static_cast<float>((i * 13) % 750), 0xFFFFFFFF,
                    texts[i % texts.size()].c_str(), 0);
    }
    device->EndScene();
    device->ReadPixels(d3d::Rect{0, 0, 1, 1}, &pixel);
    drawCalls = device->Stats().drawCalls;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draw_calls_per_frame"] = drawCalls;
}
BENCHMARK(BM_TextLinesPerFrame)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FontAtlas(benchmark::State& state) {
  for (auto _ : state) {
    TextureFont font("Viking Cyr", 16, kFontBold);
    benchmark::DoNotOptimize(font.BuildAtlas(16384));
  }
}
BENCHMARK(BM_FontAtlas)->Unit(benchmark::kMillisecond);

}  // namespace
