// What the Direct3D renderer keeps per loaded effect file, and the two
// records its effect drawing reads: a queued item and a mesh subset.
//
// Ownership: the renderer owns every EffectRecord (its effect table); mesh
// records and the standard-effect slots point at them. Records live until
// the scene is released (ReleaseScene) or the renderer goes; a record is
// never freed while a mesh refers to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fx/Fx.h"

namespace vodra {

class Frame;
struct MirrorPlane;

// The parameters the engine fills, in the order their handles are looked up.
enum EffectParam : int32_t {
  kFxTime, kFxCameraPos, kFxLightDir, kFxLightPos, kFxLightColor,
  kFxTex0, kFxTex1, kFxTex2, kFxTex3,
  kFxMtlColor, kFxMtlBright,
  kFxProject, kFxView, kFxShadowProject, kFxShadowScale,
  kFxWorldView, kFxViewProject, kFxWorldViewProject, kFxWorld, kFxSWorldViewProject,
  kFxTexShift, kFxAmbient, kFxLights, kFxLights1,
  kFxFogRange, kFxMapRange, kFxMapFogDepth,
  kFxUserParam0, kFxUserParam1, kFxUserParam2, kFxUserParam3,
  kFxAddParam,
  kFxRenderParam0, kFxRenderParam1, kFxRenderParam2, kFxRenderParam3, kFxRenderParam4,
  kFxParamCount,  // 37
};
// The names of the parameters above, in the same order.
extern const char* const kEffectParamNames[kFxParamCount];

struct EffectRecord {
  std::string file;                    // the path as given to LoadEffect
  std::unique_ptr<fx::Effect> effect;  // with its first valid technique set
  fx::Handle handles[kFxParamCount] = {};
  bool cullNone = false;               // the effect has "cull_none"
  bool cullClockwise = false;          // the effect has "cull_cw"
  int32_t passCursor = 0;              // used by the scene pass
  int32_t passCount = 0;
  int32_t drawPriority = 0;            // "draw_priority", else 0
  // The textures the effect names for itself ("texname<i>" for "tex<i>"),
  // kept so that they can be bound again after a device reset: the
  // picture's data path (empty: none), and the cube texture of an "env_"
  // name.
  struct NamedTexture {
    std::string path;
    std::shared_ptr<d3d::Texture> cube;
  };
  static constexpr int32_t kNamedTextures = 8;
  NamedTexture named[kNamedTextures];
};

// One queued draw of a mesh of a frame (filled by AddRenderItem).
struct RenderItem {
  uint32_t key = 0;            // the model's flag word
  float priority = 0.0f;
  int32_t mesh = -1;
  bool hasAlpha = false;
  float distance = 0.0f;
  int32_t lightMap = -1;       // scene texture record, -1 none
  Frame* frame = nullptr;
  int32_t group = -1;          // replaces every subset's material when >= 0
  MirrorPlane* mirror = nullptr;
  float extra[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// One run of faces of one material in a mesh record (kept in the mesh
// record's subset lists; the subset drawing reads it).
struct SubsetRecord {
  uint8_t flag = 0;            // non-zero: the faces form a triangle strip
  int32_t material = 0;        // scene render-state index (SetSubsetValue writes it)
  int32_t group = 0;           // face group; bone batch of a skinned mesh
  int32_t faceCount = 0;
  int32_t firstFace = 0;
  int32_t minIndex = 0xFFFF;   // lowest vertex index its faces use
  int32_t maxIndex = 0;        // highest
};

}  // namespace vodra
