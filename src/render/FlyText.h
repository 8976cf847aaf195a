// Fly texts: short texts placed in the 3-D scene (damage numbers, hints)
// that appear at a point, rise and fade. The world keeps a pool of them
// (World::CreateFlyTexts: frames "flytext0".., hidden until started) and
// World::StartFlyText starts the finished or furthest-along one.
//
// FlyTextMesh: 20 character quads textured from the fly texts' font atlas
// (the world's glyph table); FlyText (kind 5): the text, its timing and its
// four colours, handed each frame to its frame's colour parameters (the
// rows of the frame's extra matrix) for the "flytext" effect.
//
// Objects belong to the world's table; meshes to the frames. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "model/MeshObject.h"
#include "scene/SceneObject.h"

namespace vodra {

struct FlyTextStart;

class FlyTextMesh : public MeshObject {
 public:
  static constexpr int32_t kMaxCharacters = 20;

  // Builds the 20 quads with `sortKey` (the fly texts' render state).
  explicit FlyTextMesh(int32_t sortKey);
  // Lays the text out from the world's glyph table (characters past 20 are
  // not shown) and updates the renderer's vertices. The characters laid out.
  int32_t SetText(const std::string& text);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class FlyText : public AttachableObject {
 public:
  static constexpr size_t kMaxText = 255;

  FlyText();
  bool Load(BinaryReader& in) override;
  bool SaveLink(BinaryWriter& out) override;
  bool Update(float seconds) override;

  // Copies the text (cut to 255 characters), lays it out, shows the frame
  // at the position and keeps the colours; `now` is the start time.
  void Start(const char* text, const FlyTextStart& start, float now);
  // The share of its duration elapsed; 2.0 before the first start.
  float Progress() const { return progress_; }
  const std::string& Text() const { return text_; }
  const float* Colour(int i) const { return colours_[i]; }

 private:
  void ApplyColours(float t);

  std::string text_;
  float start_ = 0.0f;
  float duration_ = 1.0f;
  float progress_ = 2.0f;
  float colours_[4][4] = {};
};

// Fills the world's hooks for fly texts.
void InstallFlyTextServices();

}  // namespace vodra
