/*
 * Handles the player object's script messages and keeps the frames it works with: the captured
 * frame and a pool of target markers sized from that frame's box on the path grid. A message
 * naming CaptureObject finds the frame and then builds the markers. ForgetFrame drops pointers to
 * frames that go away. Across a load, NoteFramePlaces records scene places and FindFramesAgain
 * binds the frames found at them.
 */
#include "anim/Player.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/AnimContext.h"
#include "core/Logger.h"
#include "nav/PathGrid.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

namespace vodra {

namespace {
bool Holds(const char* text, const char* a, const char* b) {
  return std::strstr(text, a) != nullptr || std::strstr(text, b) != nullptr;
}
}  // namespace

Player::Player() {
  kind_ = kKindPlayer;
  SetName("Player");
}

Player::~Player() = default;

void Player::ReceiveMessage(const char* message, const char* argument) {
  const char* text = message ? message : "";
  if (Holds(text, "CaptureObject", "captureobject")) CaptureObject(argument);
  // All three flags are set from every message. A message that lacks "nosmooth" turns smoothing
  // back on: "CaptureObject" alone leaves smoothing and map true and waterDrop false.
  smoothing = !Holds(text, "nosmooth", "NoSmooth");
  map = !Holds(text, "nomap", "NoMap");
  waterDrop = Holds(text, "waterdrop", "WaterDrop");
}

bool Player::CaptureObject(const char* name) {
  Scene* scene = anim::ActiveScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!root || !name) return false;
  // "Sky" is left out of the search.
  Frame* sky = nullptr;
  for (Frame* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->FullNameIs("Sky")) {
      sky = c;
      break;
    }
  }
  // Sky is taken out for the recursive search so that no frame inside it can match, and it is put
  // back on both the failing and the succeeding path.
  if (sky) root->RemoveChild(sky);
  Frame* found = root->FindChild(name, true);
  if (!found || found == root || !found->GetModel()) {
    if (sky) root->AddChild(sky, false);
    return false;
  }
  captured_ = found;
  capturedMatrix_ = found->local;
  if (sky) root->AddChild(sky, false);
  BuildTargets();
  return true;
}

void Player::BuildTargets() {
  PathGrid* grid = anim::Grid();
  Scene* scene = anim::ActiveScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  if (!captured_ || !grid || !grid->HasCells() || !root) return;
  // The world matrices of the whole tree are recomputed before the bounds are read.
  root->ComputeWorldMatrix(nullptr, true);
  Vec3 min, max;
  if (captured_->HasUserBox()) {
    captured_->GetUserBoundBox(&min, &max);
  } else {
    captured_->GetBounds(&min, &max);
  }
  const int64_t x0 = grid->WorldToCellX(min.x), y0 = grid->WorldToCellY(min.y);
  const int64_t x1 = grid->WorldToCellX(max.x), y1 = grid->WorldToCellY(max.y);
  // The cell box is padded by 10 cells on each side and doubled. For x0=0, x1=4, y0=0, y1=2 this
  // gives 2 * 22 * 24 = 1056 markers, and any count above kMaxTargets is cut to it.
  int64_t needed = 2 * std::llabs(((y1 + 10) - (y0 - 10)) * ((x1 + 10) - (x0 - 10)));
  if (needed > kMaxTargets) {
    VODRA_LOG_WARNING("Player: %lld target markers asked for; %d made", static_cast<long long>(needed), kMaxTargets);
    needed = kMaxTargets;
  }
  std::vector<Frame*> all;
  root->CollectByType("target", &all);
  targets_.clear();
  for (Frame* f : all) {
    if (static_cast<int64_t>(targets_.size()) >= needed) break;
    // Active target frames are skipped; each inactive one taken is switched on.
    if (f->IsActive()) continue;
    f->SetActive(true);
    targets_.push_back(f);
  }
  // Without any target frame there is no model to copy.
  if (all.empty()) return;
  Frame* model = all.front();
  const int32_t base = static_cast<int32_t>(all.size());
  // Copies are numbered from the count of existing target frames upward. When the model frame has
  // no model, a copy has none either.
  for (int32_t i = 0; static_cast<int64_t>(targets_.size()) < needed; ++i) {
    Frame* f = new Frame(root);
    char name[64];
    std::snprintf(name, sizeof name, "f~target~%d", base + i);
    f->SetName(name);
    if (model->GetModel()) f->SetModel(model->GetModel());
    f->SetActive(true);
    targets_.push_back(f);
  }
}

void Player::ForgetFrame(const Frame* frame) {
  AttachableObject::ForgetFrame(frame);
  if (captured_ == frame) captured_ = nullptr;
  // The index moves on only when nothing was erased, so every copy of the pointer goes.
  for (size_t i = 0; i < targets_.size();) {
    if (targets_[i] == frame) {
      targets_.erase(targets_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Player::NoteFramePlaces(const Scene& scene) {
  capturedPlace_ = scene.PlaceOf(captured_);
  targetPlaces_.clear();
  for (Frame* f : targets_) targetPlaces_.push_back(scene.PlaceOf(f));
}

void Player::FindFramesAgain(const Scene& scene) {
  if (!captured_) captured_ = scene.FindPlace(capturedPlace_);
  // The markers are looked up again only when the list is empty; a list still holding some frames
  // is kept as it is.
  if (!targets_.empty()) return;
  for (const FramePlace& place : targetPlaces_)
    if (Frame* f = scene.FindPlace(place)) targets_.push_back(f);
}

}  // namespace vodra
