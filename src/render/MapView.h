// The map view: a picture of the level shown as an interface panel, with a
// small blinking marker for each object the scripts add. A world object
// (kind 8, named "MAP") created by the CreateMap command; it keeps no
// markers across a saved game.
//
// Main thread only; the map's panels belong to the GUI manager.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/SceneObject.h"

namespace vodra {

class GUIPanel;

class MapView : public AttachableObject {
 public:
  static constexpr float kBlinkPeriod = 0.3f;  // seconds on, seconds off
  static constexpr int32_t kMarkerSize = 16;

  // The world rectangle (x0, y0)..(x1, y1) shown on a map of mapWidth x
  // mapHeight pixels at (screenX, screenY). A rectangle without width or
  // height is refused: valid() is then false and nothing is shown.
  MapView(const char* picture, float panelA, float panelB, float x0, float y0, float x1, float y1, int32_t screenX,
          int32_t screenY, float mapWidth, float mapHeight);

  bool valid() const { return valid_; }
  bool Update(float seconds) override;
  bool SaveLink(BinaryWriter& out) override;
  // The base part; the markers are dropped.
  bool Load(BinaryReader& in) override;
  // Reads a saved map view's record and drops it (a game without a map).
  static bool SkipSaved(BinaryReader& in);
  void Clear() override;

  // Marker panels are dynamic interface controls: a saved game holds none,
  // and a load switches every one of them off for good.
  int32_t AddMarker(Frame* frame);
  int32_t RemoveMarker(Frame* frame);
  // The frames that have a marker, each with its shown bit, in marker order;
  // PutBackMarker gives a frame its marker again with that bit (a refused
  // load puts the markers back this way).
  std::vector<std::pair<Frame*, bool>> MarkedFrames() const;
  void PutBackMarker(Frame* frame, bool shown);
  // A point of the map (pixels) as a world x, y.
  void MapToWorld(float mapX, float mapY, float* worldX, float* worldY) const;
  // The marker panel's top-left for a world point.
  void WorldToMarker(float x, float y, int32_t* panelX, int32_t* panelY) const;
  void Show();
  void Hide();
  // Draws the map's panel and its shown markers (the frame draws the map
  // before the rest of the interface).
  void Draw();
  bool IsVisible() const;
  GUIPanel* Panel() const { return panel_; }
  const std::vector<GUIPanel*>& Markers() const { return markers_; }
  bool MarkerShown(size_t i) const { return i < shown_.size() && shown_[i]; }
  void ForgetFrame(const Frame* frame) override;

 private:
  void PlaceMarkers();

  bool valid_ = false;
  GUIPanel* panel_ = nullptr;
  std::vector<Frame*> frames_;
  std::vector<GUIPanel*> markers_;
  std::vector<bool> shown_;
  float blink_ = 0.0f;
  int32_t screenX_ = 0, screenY_ = 0;
  float scaleX_ = 1, scaleY_ = 1;
  float x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
};

// Fills the world's hook for saved map views.
void InstallMapViewServices();

}  // namespace vodra
