/*
 * Turns a world rectangle into a map picture panel and keeps one marker panel per added frame,
 * moved and blinked on each Update. Three parallel vectors (frames_, markers_, shown_) share
 * indices. AddMarker appends to all three and returns the index, while RemoveMarker and
 * ForgetFrame only null a slot, so an index stays valid until Clear or Load empties them.
 * WorldToMarker and MapToWorld map through the same scale and origin, with map y running opposite
 * to world y. Nothing is shown or marked unless the constructor found a rectangle with width and
 * height and the GUI manager returned a panel.
 */
#include "render/MapView.h"

#include <cmath>
#include <cstdint>

#include "app/Globals.h"
#include "core/Logger.h"
#include "core/Maths.h"
#include "gui/GUIManager.h"
#include "scene/Frame.h"
#include "scene/World.h"

namespace vodra {

namespace {

const float kWholeMarker[4] = {0, 0, 16, 16};

}  // namespace

MapView::MapView(const char* picture, float panelA, float panelB, float x0, float y0, float x1, float y1,
                 int32_t screenX, int32_t screenY, float mapWidth, float mapHeight) {
  kind_ = kKindMapView;
  SetName("MAP");
  (void)panelA;
  (void)panelB;
  const float dx = x1 - x0, dy = y1 - y0;
  // A world rectangle without width or height has no scale.
  if (!(std::fabs(dx) > 0.0f) || !(std::fabs(dy) > 0.0f)) {
    VODRA_LOG_ERROR("Map view: the world rectangle has no width or height");
    return;
  }
  // Sizes are truncated to whole pixels before the scale is taken: with x0 = 0, x1 = 200 and
  // mapWidth 100.7, w is 100 and scaleX_ is 0.5. fabs keeps the scale positive when x1 < x0.
  const float w = std::trunc(mapWidth), h = std::trunc(mapHeight);
  scaleX_ = std::fabs(w / dx);
  scaleY_ = std::fabs(h / dy);
  x0_ = x0, y0_ = y0, width_ = dx, height_ = dy;
  screenX_ = screenX, screenY_ = screenY;
  const float rect[4] = {0, 0, w, h};
  GUIManager* gui = GetGUIManager();
  // The panel's source rectangle covers the whole w x h picture, and a null picture is passed as
  // an empty name.
  panel_ = dynamic_cast<GUIPanel*>(gui->Find(gui->CreatePanel(-1, static_cast<float>(screenX),
                                                              static_cast<float>(screenY), w, h,
                                                              picture ? picture : "", rect)));
  if (panel_) panel_->SetActiveTree(true, false, true);
  valid_ = panel_ != nullptr;
}

namespace {
// A map offset in whole pixels; an object far outside the map (or at a
// position that is not a number) lands far off the screen, never past what
// an int holds.
int32_t MarkerPlace(float offset, int32_t screen, int32_t half) {
  constexpr int32_t kFar = 1000000;
  const double place = static_cast<double>(TruncateClamped(offset, -kFar, kFar)) + screen - half;
  return TruncateClamped(place, INT32_MIN, INT32_MAX);
}
}  // namespace

// Example: with scaleX_ 0.5, x0_ 0 and screenX_ 20, world x 100 gives offset 50, then 50 + 20 - 8
// = 62. That is the top-left of a 16-pixel marker centred on the point.
void MapView::WorldToMarker(float x, float y, int32_t* panelX, int32_t* panelY) const {
  *panelX = MarkerPlace((x - x0_) * scaleX_, screenX_, kMarkerSize / 2);
  *panelY = MarkerPlace((y0_ - y) * scaleY_, screenY_, kMarkerSize / 2);
}

void MapView::MapToWorld(float mapX, float mapY, float* worldX, float* worldY) const {
  *worldX = (mapX + kMarkerSize / 2 - static_cast<float>(screenX_)) / scaleX_ + x0_;
  *worldY = y0_ - (mapY + kMarkerSize / 2 - static_cast<float>(screenY_)) / scaleY_;
}

int32_t MapView::AddMarker(Frame* frame) {
  if (!valid_ || !frame) return -1;
  GUIManager* gui = GetGUIManager();
  // A new marker starts centred on the GUI root and is moved to its frame by the next
  // PlaceMarkers. The same frame may be added again and then gets one more marker.
  auto* marker = dynamic_cast<GUIPanel*>(gui->Find(gui->CreatePanel(
      -1, static_cast<float>(gui->Root()->w / 2 - kMarkerSize / 2), static_cast<float>(gui->Root()->h / 2 - kMarkerSize / 2),
      kMarkerSize, kMarkerSize, "marker.dds", kWholeMarker)));
  if (!marker) return -1;
  marker->dynamic = true;
  marker->SetActiveTree(true, false, true);
  frames_.push_back(frame);
  markers_.push_back(marker);
  shown_.push_back(true);
  return static_cast<int32_t>(markers_.size() - 1);
}

int32_t MapView::RemoveMarker(Frame* frame) {
  for (size_t i = 0; i < frames_.size(); ++i) {
    // Only the first live slot for the frame is cleared, so a frame added twice needs two calls;
    // ForgetFrame clears all of them.
    if (frames_[i] != frame || !markers_[i]) continue;
    markers_[i]->SetActiveTree(false, false, true);
    frames_[i] = nullptr;
    markers_[i] = nullptr;
    shown_[i] = false;
    return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<std::pair<Frame*, bool>> MapView::MarkedFrames() const {
  std::vector<std::pair<Frame*, bool>> out;
  for (size_t i = 0; i < frames_.size(); ++i)
    if (frames_[i] && markers_[i]) out.emplace_back(frames_[i], shown_[i]);
  return out;
}

void MapView::PutBackMarker(Frame* frame, bool shown) {
  const int32_t i = AddMarker(frame);
  if (i < 0) return;
  // The shown bit replaces the true that AddMarker set, and the panel is switched on only if the
  // map itself is visible.
  shown_[static_cast<size_t>(i)] = shown;
  markers_[static_cast<size_t>(i)]->SetActiveTree(shown && IsVisible(), false, false);
  PlaceMarkers();
}

void MapView::ForgetFrame(const Frame* frame) {
  AttachableObject::ForgetFrame(frame);
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (frames_[i] != frame) continue;
    if (markers_[i]) markers_[i]->SetActiveTree(false, false, true);
    frames_[i] = nullptr;
    markers_[i] = nullptr;
    shown_[i] = false;
  }
}

void MapView::PlaceMarkers() {
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (!frames_[i] || !markers_[i]) continue;
    const Vec3 p = frames_[i]->GetWorldPosition();
    int32_t px = 0, py = 0;
    WorldToMarker(p.x, p.y, &px, &py);
    markers_[i]->SetPos(static_cast<float>(px), static_cast<float>(py));
  }
}

// Blinking, hiding and showing only switch the panels on and off: their
// pictures were looked up when the panels were made and stay with them, so
// a missing picture is reported once, not at every blink or frame.
bool MapView::Update(float) {
  if (!valid_) return true;
  PlaceMarkers();
  // The blink clock runs on the application frame time, not the seconds argument. It resets to
  // zero instead of subtracting the period, so time past 0.3 s is dropped.
  blink_ += ApplicationFrameTime();
  if (blink_ >= kBlinkPeriod) {
    blink_ = 0.0f;
    for (size_t i = 0; i < markers_.size(); ++i) {
      if (!markers_[i]) continue;
      // Every live marker flips together, even while the map is hidden, so Show later turns on
      // those whose bit is set at that moment.
      shown_[i] = !shown_[i];
      markers_[i]->SetActiveTree(shown_[i] && IsVisible(), false, false);
    }
  }
  return true;
}

void MapView::Show() {
  if (!panel_) return;
  panel_->SetActiveTree(true, false, false);
  for (size_t i = 0; i < markers_.size(); ++i)
    if (markers_[i] && shown_[i]) markers_[i]->SetActiveTree(true, false, false);
}

void MapView::Hide() {
  if (panel_) panel_->SetActiveTree(false, false, false);
  // The shown bits are left alone so Show brings back the same markers.
  for (GUIPanel* m : markers_)
    if (m) m->SetActiveTree(false, false, false);
}

void MapView::Draw() {
  if (!panel_ || !panel_->IsActive()) return;
  panel_->Render();
  for (GUIPanel* m : markers_)
    if (m && m->IsActive()) m->Render();
}

bool MapView::IsVisible() const { return panel_ && panel_->IsActive(); }

bool MapView::SaveLink(BinaryWriter& out) { return AttachableObject::SaveLink(out); }

bool MapView::SkipSaved(BinaryReader& in) {
  bool active = false;
  uint32_t frame = 0;
  // The link record is read into throwaway locals only to move the stream past it.
  return ReadLink(in, &active, &frame);
}

bool MapView::Load(BinaryReader& in) {
  if (!AttachableObject::Load(in)) return false;
  // The base part is kept, and every marker is switched off and dropped.
  Clear();
  return true;
}

void MapView::Clear() {
  for (GUIPanel* m : markers_)
    if (m) m->SetActiveTree(false, false, true);
  frames_.clear();
  markers_.clear();
  shown_.clear();
}

void InstallMapViewServices() {
  GetWorldClasses().loadMapView = [](AttachableObject* view, BinaryReader& in) {
    return view ? view->Load(in) : MapView::SkipSaved(in);
  };
}

}  // namespace vodra
