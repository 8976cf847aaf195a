#include "gui/GUIManager.h"

#include <vector>

#include "app/Globals.h"
#include "core/BinaryReader.h"
#include "core/InputState.h"
#include "core/Logger.h"
#include "render/Renderer.h"

namespace vodra {

namespace {

std::unique_ptr<GUIManager> g_gui;

// A record's id and active byte come before the class's data.
constexpr uint32_t kRecordHead = 4;

}  // namespace

GUIManager::GUIManager() {
  float width = 1024.0f, height = 768.0f;
  if (Renderer* renderer = GetRenderer()) {
    if (renderer->screenWidth > 0) width = static_cast<float>(renderer->screenWidth);
    if (renderer->screenHeight > 0) height = static_cast<float>(renderer->screenHeight);
  }
  ResetGUIIds();
  root_ = std::make_unique<GUIImage>(nullptr, 0.0f, 0.0f, width, height, "", 0.0f, 0.0f, width, height);
  lastMouseX_ = GetInputState().mouseX;
  lastMouseY_ = GetInputState().mouseY;
}

GUIManager::~GUIManager() = default;

GUIElement* GUIManager::Find(int32_t id) const {
  return id < 0 ? nullptr : root_->FindById(static_cast<uint32_t>(id));
}

GUIElement* GUIManager::Parent(int32_t id, bool negativeIsRoot) const {
  if (id < 0) return negativeIsRoot ? root_.get() : nullptr;
  return Find(id);
}

GUIElement* GUIManager::FindCapture(GUIElement* e) {
  if (e->IsInteractive() && e->IsActive() && (e->state & GUIElement::kMouseOver)) return e;
  for (GUIElement* c = e->FirstChild(); c; c = c->NextSibling())
    if (GUIElement* found = FindCapture(c)) return found;
  return nullptr;
}

void GUIManager::ProcessInput() {
  InputState& input = GetInputState();
  // Each press and release that came since the last frame is judged where it
  // happened, in order; then the controls take the mouse where it is now.
  for (uint8_t i = 0; i < input.buttonChangeCount; ++i) {
    const MouseButtonChange& change = input.buttonChanges[i];
    bool& seen = change.right ? right_ : left_;
    if (seen == (change.down != 0)) continue;  // older changes were dropped
    seen = change.down != 0;
    Pass(change.x, change.y);
  }
  input.buttonChangeCount = 0;
  left_ = input.leftButton != 0;
  right_ = input.rightButton != 0;
  Pass(input.mouseX, input.mouseY);
  ClearGUIPointer();
}

void GUIManager::Pass(int32_t x, int32_t y) {
  SetGUIPointer(x, y);
  SetGUIMouseMoved(x != lastMouseX_ || y != lastMouseY_);
  lastMouseX_ = x;
  lastMouseY_ = y;
  // A press counts for the controls under the pointer where it began: one
  // that began elsewhere presses, activates and captures nothing it crosses
  // or is released over.
  const bool leftBegan = left_ && !passLeft_, rightBegan = right_ && !passRight_;
  passLeft_ = left_;
  passRight_ = right_;
  SetGUIButtons(left_, right_, leftBegan, rightBegan);
  GUIElement* const captured = captured_;
  (captured ? captured : root_.get())->ProcessInput();
  if (!left_) captured_ = nullptr;
  if (captured && !captured_) {
    // The release that ends a capture reaches the rest of the tree as well.
    SetGUIMouseMoved(false);
    root_->ProcessInput();
  }
  if (leftBegan && !captured_) captured_ = FindCapture(root_.get());
}

bool GUIManager::IsMouseOverControl() { return root_->HitTestTree(); }

void GUIManager::Render() { root_->GUIElement::Render(); }

int32_t GUIManager::CreatePanel(int32_t parent, float x, float y, float w, float h, const std::string& file,
                                const float rect[4]) {
  GUIElement* p = Parent(parent, true);
  if (!p) return -1;
  return static_cast<int32_t>((new GUIPanel(p, x, y, w, h, file, rect[0], rect[1], rect[2], rect[3]))->Id());
}

int32_t GUIManager::CreateScroller(int32_t parent, float x, float y, float w, float h, const std::string& file,
                                   const float rect[4], float endX, float endY) {
  GUIElement* p = Parent(parent, false);
  if (!p) return -1;
  return static_cast<int32_t>(
      (new GUIScroller(p, x, y, w, h, file, rect[0], rect[1], rect[2], rect[3], endX, endY))->Id());
}

int32_t GUIManager::CreateButton(int32_t parent, float x, float y, float w, float h, const std::string& file,
                                 const float normal[4], const float hover[4], const float pressed[4]) {
  GUIElement* p = Parent(parent, true);
  if (!p) return -1;
  return static_cast<int32_t>((new GUIButton(p, x, y, w, h, file, normal, hover, pressed))->Id());
}

int32_t GUIManager::CreatePushButton(int32_t parent, float x, float y, float w, float h, const std::string& file,
                                     const float normal[4], const float hover[4], const float pressed[4], bool down) {
  GUIElement* p = Parent(parent, true);
  if (!p) return -1;
  auto* button = new GUIPushButton(p, x, y, w, h, file, normal, hover, pressed);
  button->SetPressed(down);
  return static_cast<int32_t>(button->Id());
}

bool GUIManager::SaveAll(BinaryWriter& out) {
  std::vector<GUIElement*> all;
  root_->CollectTree(&all);
  std::vector<GUIElement*> saved;
  for (GUIElement* e : all)
    if (!e->dynamic) saved.push_back(e);
  out.WriteU32(static_cast<uint32_t>(saved.size()));
  for (GUIElement* e : saved) {
    BinaryWriter record;
    e->Save(record, 0);
    out.WriteU32(static_cast<uint32_t>(record.size() - 4));
    out.WriteBytes(record.bytes().data(), record.size());
  }
  return true;
}

bool GUIManager::LoadAll(BinaryReader& in) {
  // The piece's frame (the count and every record's size) is checked on a
  // copy of the reader first, so that a damaged piece changes no control.
  BinaryReader check = in;
  uint32_t count = 0;
  if (!check.ReadU32(&count) || !check.Fits(count, 8 + kRecordHead - 4)) {
    VODRA_LOG_ERROR("GUI: the saved piece is damaged");
    in.Fail();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = 0, id = 0;
    if (!check.ReadU32(&size) || !check.ReadU32(&id) || size < 1 || !check.Skip(size)) {
      VODRA_LOG_ERROR("GUI: saved control %u of %u is damaged", i, count);
      in.Fail();
      return false;
    }
  }
  root_->SetActiveTree(false, true, true);
  captured_ = nullptr;
  in.ReadU32(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = in.U32();
    const uint32_t id = in.U32();
    // Every record continues the file at its own end, whatever it holds.
    BinaryReader record = in.SubReader(size);
    GUIElement* e = root_->FindById(id);
    if (!e) continue;
    const uint8_t active = record.U8();
    if (!e->Load(record)) {
      VODRA_LOG_WARNING("GUI: saved control %u does not fit the control of that id; skipped", id);
      continue;
    }
    e->SetActiveTree(active != 0, true, true);
  }
  std::vector<GUIElement*> all;
  root_->CollectTree(&all);
  for (GUIElement* e : all) {
    if (!e->dynamic) continue;
    e->deleted = true;
    e->SetActiveTree(false, false, true);
  }
  return true;
}

GUIManager* GetGUIManager() {
  if (!g_gui) g_gui = std::make_unique<GUIManager>();
  return g_gui.get();
}

void ResetGUIManager() { g_gui.reset(); }

}  // namespace vodra
