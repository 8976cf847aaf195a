// The reference scene of the frame benchmarks (frame_bench builds it in
// memory, game_frame_bench writes it as a level): its data folder's effects
// and textures, the spheres' shape and places, and the floor's frame, which
// draws them with the device's built-in pipeline. The benchmarks that use it
// define VODRA_DEMO_FX_DIR, the demo game's standard effects.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/Maths.h"
#include "core/Random.h"
#include "ercwriter/TextureWriter.h"
#include "render/D3DRenderer.h"

namespace vodra::bench {

inline constexpr int kSpheres = 1000;

// Writes into `dir` the standard effects (Fx/) and the textures (Images/):
// the spheres' 64 x 64 "tex64.dds" and the shadow-map effects' lookup
// texture "tab.dds". False when any cannot be written.
inline bool WriteReferenceData(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "Images");
  std::error_code ec;
  fs::copy(VODRA_DEMO_FX_DIR, dir / "Fx", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  const uint8_t a[4] = {200, 180, 160, 255}, b[4] = {90, 110, 150, 255};
  for (const char* name : {"tab.dds", "tex64.dds"}) {
    if (!ercw::WriteBytesFile((dir / "Images" / name).string(), ercw::EncodeDds(64, 64, ercw::Checker(64, 64, 8, a, b)))) {
      return false;
    }
  }
  return true;
}

// A UV sphere of radius 1, `segments` around and `segments` rings
// (2 x segments² faces): each vertex's direction (its normal too) and
// texture coordinates, the faces counter-clockwise seen from outside.
struct SphereShape {
  std::vector<Vec3> directions;
  std::vector<std::pair<float, float>> texCoords;
  std::vector<std::array<uint32_t, 3>> faces;
};

inline SphereShape MakeSphereShape(int segments) {
  SphereShape shape;
  const int n = segments + 1;
  for (int i = 0; i < n; ++i) {
    const float theta = 3.14159265f * static_cast<float>(i) / static_cast<float>(segments);
    for (int j = 0; j < n; ++j) {
      const float phi = 6.2831853f * static_cast<float>(j) / static_cast<float>(segments);
      shape.directions.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
      shape.texCoords.emplace_back(static_cast<float>(j) / static_cast<float>(segments),
                                   static_cast<float>(i) / static_cast<float>(segments));
    }
  }
  for (int i = 0; i < segments; ++i) {
    for (int j = 0; j < segments; ++j) {
      const uint32_t a = static_cast<uint32_t>(i * n + j), b = a + static_cast<uint32_t>(n), c = a + 1, d = b + 1;
      shape.faces.push_back({a, b, c});
      shape.faces.push_back({c, b, d});
    }
  }
  return shape;
}

// The spheres' centres from the engine's seeded generator: x and z in
// [-2000, 2000), y (the depth ahead of the camera) in [0, 4000).
inline std::vector<Vec3> SpherePlaces() {
  Random random(12345);
  std::vector<Vec3> places;
  for (int i = 0; i < kSpheres; ++i) {
    const float x = random.Unit() * 4000.0f - 2000.0f;
    const float z = random.Unit() * 4000.0f - 2000.0f;
    const float y = random.Unit() * 4000.0f;
    places.push_back({x, y, z});
  }
  return places;
}

// The floor's frame: each (renderer mesh, world matrix) drawn once by the
// device's built-in pipeline with the renderer's view and projection, no
// effect, no queue; waited for by a one-pixel read-back into `pixel`. The
// renderer's stream bindings are forgotten afterwards.
inline void DrawFloorFrame(D3DRenderer* renderer, const std::vector<std::pair<int32_t, Matrix4>>& draws,
                           std::vector<uint32_t>* pixel) {
  d3d::Device* device = renderer->GetDevice();
  const Matrix4 view = renderer->GetMatrixB(), projection = renderer->GetMatrixA();
  device->Clear(d3d::kClearTarget | d3d::kClearZBuffer, 0xFFA5B2BF, 1.0f, 0);
  device->BeginScene();
  device->SetTransform(d3d::TransformKind::View, view.m);
  device->SetTransform(d3d::TransformKind::Projection, projection.m);
  device->SetTexture(0, nullptr);
  for (const auto& [mesh, world] : draws) {
    const MeshRecord* r = renderer->GetMeshRecord(mesh);
    if (!r || !renderer->BindMeshStreams(mesh)) continue;
    device->SetTransform(d3d::TransformKind::World, world.m);
    device->DrawIndexedPrimitive(d3d::PrimitiveType::TriangleList, r->firstVertex, 0,
                                 static_cast<uint32_t>(r->vertexCount), 0, static_cast<uint32_t>(r->faceCount));
  }
  device->EndScene();
  device->ReadPixels(d3d::Rect{0, 0, 1, 1}, pixel);
  renderer->ClearMeshBindings();
}

}  // namespace vodra::bench
