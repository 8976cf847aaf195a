// Effects on the headless GL device: a scene of 2,000 meshes of 500 faces
// drawn with the standard effect "std_light" (one effect, per-mesh matrices,
// lights and material, a commit and an indexed draw per mesh), beside the
// same meshes drawn by the device's built-in pipeline; and the first compile
// of "std_light" beside a load that finds it in the compile cache.
//
// Run with SDL_VIDEODRIVER=offscreen where there is no display.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Maths.h"
#include "platform/d3d/D3D.h"
#include "platform/fx/Fx.h"

namespace vodra {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr int kMeshes = 2000;
constexpr int kColumns = 25, kRows = 10;  // quads of one mesh: 500 faces
constexpr int kVertsPerMesh = (kColumns + 1) * (kRows + 1);
constexpr int kFacesPerMesh = kColumns * kRows * 2;

struct Vertex {
  float x, y, z, nx, ny, nz, u, v;  // the 32-byte lit layout
};

std::string StdLightPath() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/../data/demo/Fx/std_light.fx";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Perspective(Matrix4* out, float fovY, float aspect, float zn, float zf) {
  // Right-handed, depth 0..1, row vectors.
  const float h = 1.0f / std::tan(fovY * 0.5f), w = h / aspect;
  float m[16] = {w, 0, 0, 0, 0, h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0};
  std::memcpy(out->m, m, sizeof(m));
}

struct MeshScene {
  std::unique_ptr<d3d::Device> device;
  std::unique_ptr<fx::Effect> effect;
  std::shared_ptr<d3d::Texture> texture;
  std::shared_ptr<d3d::VertexBuffer> vertices;
  std::shared_ptr<d3d::IndexBuffer> indices;
  std::vector<Matrix4> worlds;
  Matrix4 view, projection;
  fx::Handle wvp = nullptr, wv = nullptr, lights = nullptr, ambient = nullptr, material = nullptr, tex0 = nullptr;

  bool Build() {
    d3d::PresentParams p;
    p.backBufferWidth = kWidth;
    p.backBufferHeight = kHeight;
    device = d3d::Device::Create(p);
    if (!device) return false;
    std::string error;
    effect = fx::Effect::FromFile(device.get(), StdLightPath(), &error);
    if (!effect || !effect->SetTechnique(effect->FindNextValidTechnique(nullptr, &error))) {
      std::fprintf(stderr, "effect_bench: %s\n", error.c_str());
      return false;
    }
    wvp = effect->GetParameterByName("WorldViewProject");
    wv = effect->GetParameterByName("WorldView");
    lights = effect->GetParameterByName("Lights");
    ambient = effect->GetParameterByName("Ambient");
    material = effect->GetParameterByName("mtlColor");
    tex0 = effect->GetParameterByName("tex0");
    texture = device->CreateTexture(64, 64, 0, 0, d3d::Format::A8R8G8B8, d3d::Pool::Managed);
    for (uint32_t level = 0; level < texture->LevelCount(); ++level) {
      uint32_t* t = reinterpret_cast<uint32_t*>(texture->LevelData(level));
      for (uint32_t i = 0; i < texture->Width(level) * texture->Height(level); ++i) t[i] = 0xFF808080u | (i * 40503u & 0x3F3F3F);
      texture->Upload(level);
    }
    effect->SetTexture(tex0, texture);
    // Every mesh a gently curved patch of 100 x 40 units, in one shared
    // vertex list as a level's meshes are.
    vertices = device->CreateVertexBuffer(kMeshes * kVertsPerMesh * sizeof(Vertex), d3d::kUsageWriteOnly, 0x112,
                                          d3d::Pool::Managed);
    indices = device->CreateIndexBuffer(kFacesPerMesh * 3 * 2, d3d::kUsageWriteOnly, false, d3d::Pool::Managed);
    void* vp = nullptr;
    void* ip = nullptr;
    if (!vertices || !indices || vertices->Lock(0, 0, &vp, 0) != d3d::Result::Ok ||
        indices->Lock(0, 0, &ip, 0) != d3d::Result::Ok) {
      return false;
    }
    Vertex* v = static_cast<Vertex*>(vp);
    for (int m = 0; m < kMeshes; ++m) {
      for (int r = 0; r <= kRows; ++r) {
        for (int c = 0; c <= kColumns; ++c) {
          float x = c * 4.0f - 50.0f, y = r * 4.0f - 20.0f, z = 0.002f * (x * x + y * y);
          *v++ = {x, y, z, 0, 0, 1, c / float(kColumns), r / float(kRows)};
        }
      }
    }
    uint16_t* idx = static_cast<uint16_t*>(ip);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        uint16_t a = static_cast<uint16_t>(r * (kColumns + 1) + c), b = static_cast<uint16_t>(a + 1),
                 d = static_cast<uint16_t>(a + kColumns + 1), e = static_cast<uint16_t>(d + 1);
        const uint16_t quad[6] = {a, b, d, d, b, e};
        for (uint16_t q : quad) *idx++ = q;
      }
    }
    vertices->Unlock();
    indices->Unlock();
    // Meshes spread over a field ahead of the camera.
    uint32_t seed = 12345;
    auto rnd = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<float>((seed >> 9) & 0x7FFF) / 32767.0f;
    };
    worlds.resize(kMeshes);
    for (Matrix4& w : worlds) {
      Vec3 t{rnd() * 4000.0f - 2000.0f, rnd() * 3000.0f - 1500.0f, -rnd() * 4000.0f - 500.0f};
      Matrix4::RotationZ(&w, rnd() * 6.28f);
      w.m[12] = t.x, w.m[13] = t.y, w.m[14] = t.z;
    }
    Perspective(&projection, 1.0f, float(kWidth) / float(kHeight), 10.0f, 100000.0f);
    float lightValues[24] = {0, 0, 5000, 0.8f, 0.8f, 0.7f, 2000, 0, 0, 0.2f, 0.2f, 0.3f};
    float ambientValue[3] = {0.2f, 0.2f, 0.2f};
    float materialValue[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    effect->SetValue(lights, lightValues, sizeof(lightValues));
    effect->SetValue(ambient, ambientValue, sizeof(ambientValue));
    effect->SetValue(material, materialValue, sizeof(materialValue));
    return true;
  }
};

MeshScene& GetMeshScene() {
  static MeshScene scene;
  static bool built = scene.Build();
  if (!built) std::fprintf(stderr, "effect_bench: no device or effect\n");
  return scene;
}

template <typename DrawMeshes>
void RunFrames(benchmark::State& state, DrawMeshes drawMeshes) {
  MeshScene& s = GetMeshScene();
  if (!s.effect) {
    state.SkipWithError("no device or effect");
    return;
  }
  uint64_t draws = 0, frames = 0;
  for (auto _ : state) {
    s.device->ResetStats();
    s.device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFFA5B2BF, 1.0f, 0);
    s.device->BeginScene();
    s.device->SetRenderState(d3d::RS::ZEnable, 1);
    s.device->SetRenderState(d3d::RS::CullMode, d3d::kCullNone);
    s.device->SetFVF(0x112);
    s.device->SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
    s.device->SetIndices(s.indices);
    drawMeshes(s);
    s.device->EndScene();
    s.device->Present();
    draws += s.device->Stats().drawCalls;
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["draws_per_frame"] = static_cast<double>(draws) / static_cast<double>(frames ? frames : 1);
}

// The scene through "std_light": per mesh its matrices, a commit, a draw.
void BM_MeshesWithStdLight(benchmark::State& state) {
  RunFrames(state, [](MeshScene& s) {
    uint32_t passes = 0;
    s.effect->Begin(&passes);
    s.effect->BeginPass(0);
    for (int m = 0; m < kMeshes; ++m) {
      Matrix4 wv, wvp;
      Matrix4::Multiply(&wv, &s.worlds[m], &s.view);
      Matrix4::Multiply(&wvp, &wv, &s.projection);
      s.effect->SetMatrix(s.wv, wv.m);
      s.effect->SetMatrix(s.wvp, wvp.m);
      s.effect->CommitChanges();
      s.device->DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, m * kVertsPerMesh, 0, kVertsPerMesh, 0,
                                     kFacesPerMesh);
    }
    s.effect->EndPass();
    s.effect->End();
  });
}
BENCHMARK(BM_MeshesWithStdLight)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same meshes through the device's built-in pipeline
// (textured, unlit), a world transform and a draw per mesh.
void BM_MeshesBuiltInPipeline(benchmark::State& state) {
  RunFrames(state, [](MeshScene& s) {
    s.device->SetRenderState(d3d::RS::Lighting, 0);
    s.device->SetTexture(0, s.texture);
    s.device->SetTransform(d3d::TransformKind::View, s.view.m);
    s.device->SetTransform(d3d::TransformKind::Projection, s.projection.m);
    for (int m = 0; m < kMeshes; ++m) {
      s.device->SetTransform(d3d::TransformKind::World, s.worlds[m].m);
      s.device->DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, m * kVertsPerMesh, 0, kVertsPerMesh, 0,
                                     kFacesPerMesh);
    }
    s.device->SetTexture(0, nullptr);
  });
}
BENCHMARK(BM_MeshesBuiltInPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first compile of "std_light" (parse, glslang, SPIRV-Cross, GL link),
// the compile cache emptied before each one.
void BM_StdLightFirstCompile(benchmark::State& state) {
  MeshScene& s = GetMeshScene();
  const std::string text = ReadText(StdLightPath());
  int salt = 0;
  for (auto _ : state) {
    fx::ClearCache();
    // A comment of its own each time, so that the GL program is linked anew too.
    std::string source = text + "\n// " + std::to_string(++salt) + "\n";
    auto e = fx::Effect::FromMemory(s.device.get(), source, "std_light.fx", nullptr);
    benchmark::DoNotOptimize(e && e->SetTechnique(e->FindNextValidTechnique(nullptr)));
  }
}
BENCHMARK(BM_StdLightFirstCompile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: loading the same text again, which finds the compiled technique
// and its program in the caches.
void BM_StdLightCachedLoad(benchmark::State& state) {
  MeshScene& s = GetMeshScene();
  const std::string text = ReadText(StdLightPath());
  for (auto _ : state) {
    auto e = fx::Effect::FromMemory(s.device.get(), text, "std_light.fx", nullptr);
    benchmark::DoNotOptimize(e && e->SetTechnique(e->FindNextValidTechnique(nullptr)));
  }
}
BENCHMARK(BM_StdLightCachedLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vodra
