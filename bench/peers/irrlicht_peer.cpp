// The Irrlicht 1.8 peer of game_frame_bench's all-in-view scene: the same
// 1,000 spheres (200 faces, radius 20, the reference places), four point
// lights, linear fog from 500 to 5000, one 64 x 64 texture, 1024 x 768,
// the camera 3,000 units back with a 72-degree vertical field of view,
// drawn by Irrlicht's OpenGL fixed-function driver with vsync off.
// Prints the frames per second: the median of kBlocks blocks of
// kBlockFrames frames each, after kWarmUpFrames frames.
// Like the engine, which lowers its main thread to the idle priority once
// its window exists and only then makes its GL context, the peer lowers its
// thread before it makes its device, so that llvmpipe's raster threads
// (made with the context) run at that priority too: under load both get
// the same share of the machine.
// Built apart from the engine by bench/peers/run_irrlicht_peer.sh.
#include <GL/gl.h>
#include <irrlicht/irrlicht.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace irr;

int main() {
  constexpr int kSpheres = 1000, kSegments = 10, kWarmUpFrames = 60, kBlockFrames = 60, kBlocks = 5;
  SIrrlichtCreationParameters params;
  params.DriverType = video::EDT_OPENGL;
  params.WindowSize = core::dimension2d<u32>(1024, 768);
  params.Bits = 32;
  params.Vsync = false;
  params.LoggingLevel = ELL_WARNING;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  IrrlichtDevice* device = createDeviceEx(params);
  if (!device) return 1;
  video::IVideoDriver* driver = device->getVideoDriver();
  scene::ISceneManager* smgr = device->getSceneManager();

  // The reference texture: an 8-pixel checker of two colours.
  video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(64, 64));
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) {
      image->setPixel(x, y, ((x / 8 + y / 8) & 1) ? video::SColor(255, 90, 110, 150) : video::SColor(255, 200, 180, 160));
    }
  }
  video::ITexture* texture = driver->addTexture("tex64", image);
  image->drop();

  // The reference sphere: a UV sphere of `kSegments` around and as many rings.
  scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
  const int n = kSegments + 1;
  for (int i = 0; i < n; ++i) {
    const float theta = 3.14159265f * i / kSegments;
    for (int j = 0; j < n; ++j) {
      const float phi = 6.2831853f * j / kSegments;
      const core::vector3df d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
      buffer->Vertices.push_back(video::S3DVertex(d * 20.0f, d, video::SColor(255, 255, 255, 255),
                                                  core::vector2df(float(j) / kSegments, float(i) / kSegments)));
    }
  }
  for (int i = 0; i < kSegments; ++i) {
    for (int j = 0; j < kSegments; ++j) {
      const u16 a = u16(i * n + j), b = u16(a + n), c = u16(a + 1), d = u16(b + 1);
      const u16 tri[6] = {a, b, c, c, b, d};
      for (u16 k : tri) buffer->Indices.push_back(k);
    }
  }
  buffer->Material.setTexture(0, texture);
  buffer->Material.Lighting = true;
  buffer->Material.FogEnable = true;
  buffer->Material.BackfaceCulling = true;
  buffer->recalculateBoundingBox();
  buffer->setHardwareMappingHint(scene::EHM_STATIC);
  scene::SMesh* mesh = new scene::SMesh();
  mesh->addMeshBuffer(buffer);
  mesh->recalculateBoundingBox();
  buffer->drop();

  // The reference places: the engine's seeded generator (15-bit LCG, seed 12345).
  uint32_t seed = 12345;
  auto unit = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7FFFu) * (1.0f / 32767);
  };
  for (int i = 0; i < kSpheres; ++i) {
    const float x = unit() * 4000.0f - 2000.0f, z = unit() * 4000.0f - 2000.0f, y = unit() * 4000.0f;
    smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(x, y, z));
  }
  mesh->drop();

  // Four point lights of colour 0.4 at x = -1500, -500, 500, 1500, not
  // attenuated (the engine's effect lights by direction only), range 3000.
  const float xs[4] = {-1500.0f, -500.0f, 500.0f, 1500.0f};
  for (float x : xs) {
    scene::ILightSceneNode* light = smgr->addLightSceneNode(nullptr, core::vector3df(x, 0, 0), video::SColorf(0.4f, 0.4f, 0.4f), 3000.0f);
    light->getLightData().Attenuation.set(1.0f, 0.0f, 0.0f);
  }
  driver->setFog(video::SColor(255, 153, 153, 153), video::EFT_FOG_LINEAR, 500.0f, 5000.0f, 0.01f, false, false);

  scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(0, -3000, 0), core::vector3df(0, 0, 0));
  camera->setUpVector(core::vector3df(0, 0, 1));
  camera->setFOV(72.0f * 3.14159265f / 180.0f);
  camera->setAspectRatio(1024.0f / 768.0f);
  camera->setNearValue(10.0f);
  camera->setFarValue(100000.0f);

  const video::SColor clear(255, 0xA5, 0xB2, 0xBF);
  auto frame = [&] {
    device->run();
    driver->beginScene(true, true, clear);
    smgr->drawAll();
    driver->endScene();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  std::vector<double> fps;
  for (int b = 0; b < kBlocks; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBlockFrames; ++i) frame();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fps.push_back(kBlockFrames / s);
  }
  std::sort(fps.begin(), fps.end());
  std::printf("irrlicht_renderer %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  std::printf("irrlicht_fps %.2f\nirrlicht_frame_ms %.3f\nirrlicht_drawn %d\n", fps[kBlocks / 2], 1000.0 / fps[kBlocks / 2],
              driver->getPrimitiveCountDrawn() / 200);
  device->drop();
  return 0;
}
