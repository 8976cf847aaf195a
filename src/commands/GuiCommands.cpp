// The module `engine`'s functions for GUI, fly texts and map view.
// One row per function, in the module's order (see CommandArgs.h).
#include <Python.h>

#include <string>

#include "app/Globals.h"
#include "commands/CommandHelpers.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "render/MapView.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scene/World.h"

namespace vodra {

namespace {

// The world's map view ("MAP"), or null.
MapView* TheMapView() {
  World* world = GetWorld();
  if (!world) return nullptr;
  for (int32_t i = 0; i < world->Count(); ++i)
    if (AttachableObject* o = world->ObjectAt(i); o && o->GetKind() == kKindMapView) return static_cast<MapView*>(o);
  return nullptr;
}

// A frame of the current scene by its full name (case ignored).
Frame* FindFrame(const std::string& name) {
  Scene* scene = GetScene();
  Frame* root = scene ? scene->GetRoot() : nullptr;
  return root ? root->FindChild(name.c_str(), true) : nullptr;
}

constexpr CommandRow kRows[] = {
    {"GUICreatePanel", "i(ff)(ff)s(ffff)", "", CMD {
       const float rect[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       return ResultInt(GetGUIManager()->CreatePanel(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), rect));
     }},
    {"GUICreateScroller", "i(ff)(ff)s(ffff)", "", CMD {
       // The points are the centres of the two ends of the travel; the size
       // comes from the texture rectangle.
       const float rect[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float w = rect[2] - rect[0], h = rect[3] - rect[1];
       return ResultInt(GetGUIManager()->CreateScroller(a.i(0), a.f(1) - w / 2, a.f(2) - h / 2, w, h, a.s(5), rect,
                                                        a.f(3) - w / 2, a.f(4) - h / 2));
     }},
    {"GUICreateButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD {
       const float normal[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float hover[4] = {a.f(10), a.f(11), a.f(12), a.f(13)};
       const float pressed[4] = {a.f(14), a.f(15), a.f(16), a.f(17)};
       return ResultInt(
           GetGUIManager()->CreateButton(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), normal, hover, pressed));
     }},
    {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "", CMD {
       const float normal[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float hover[4] = {a.f(10), a.f(11), a.f(12), a.f(13)};
       const float pressed[4] = {a.f(14), a.f(15), a.f(16), a.f(17)};
       return ResultInt(GetGUIManager()->CreatePushButton(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), normal,
                                                          hover, pressed, false));
     }},
    {"GUIPressPushButton", "ii", "", CMD {
       if (auto* b = dynamic_cast<GUIPushButton*>(GetGUIManager()->Find(a.i(0)))) b->SetPressed(a.i(1) != 0);
       return ResultNone();
     }},
    {"GUIAddText", "i(ff)s|i(fff)i", "8,1,1,1,0", CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0))))
         p->AddText(a.f(1), a.f(2), a.s(3), a.i(4), a.f(5), a.f(6), a.f(7), static_cast<uint8_t>(a.i(8)));
       return ResultNone();
     }},
    {"GUIUpdateText", "iis|(fff)", "1,1,1", CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0))))
         p->UpdateText(a.i(1), a.s(2), a.f(3), a.f(4), a.f(5));
       return ResultNone();
     }},
    {"GUIClearText", "i", "", CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0)))) p->ClearText();
       return ResultNone();
     }},
    {"GUIGetTextSize", "sii", "", CMD {
       // The first value picks the font (its height), the second the bold table.
       int32_t w = 0, h = 0;
       if (Renderer* renderer = GetRenderer()) renderer->MeasureText(a.i(1), a.i(2) != 0, a.c(0), &w, &h);
       return Py_BuildValue("(ii)", w, h);
     }},
    {"GUISetPos", "iff", "", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetPos(a.f(1), a.f(2));
       return ResultNone();
     }},
    {"GUISetSize", "iff", "", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         if (a.f(1) != -1.0f) e->SetWidth(a.f(1));
         if (a.f(2) != -1.0f) e->SetHeight(a.f(2));
       }
       return ResultNone();
     }},
    {"GUISetRect", "iffff", "", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         if (a.f(1) != -1.0f) e->SetRectLeftTop(a.f(1), a.f(2));
         if (a.f(3) != -1.0f) e->SetRectRightBottom(a.f(3), a.f(4));
       }
       return ResultNone();
     }},
    {"GUISetScrollPos", "if", "", CMD {
       if (auto* s = dynamic_cast<GUIScroller*>(GetGUIManager()->Find(a.i(0)))) s->SetScrollPos(a.f(1));
       return ResultNone();
     }},
    {"GUISetScissor", "i|(ff)(ff)", "-1,-1,0,0", CMD {
       if (auto* image = dynamic_cast<GUIImage*>(GetGUIManager()->Find(a.i(0)))) {
         if (a.f(1) < 0.0f) {
           image->ClearScissor();
         } else {
           auto pixel = [](float v) { return static_cast<uint32_t>(TruncateClamped(v, 0, INT32_MAX)); };
           image->SetScissor(pixel(a.f(1)), pixel(a.f(2)), pixel(a.f(3)), pixel(a.f(4)));
         }
       }
       return ResultNone();
     }},
    {"GUISetBright", "if", "", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetBright(static_cast<uint32_t>(TruncateClamped(a.f(1), 0, INT32_MAX)));
       return ResultNone();
     }},
    {"GUISetDynamic", "i|i", "1", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->dynamic = a.i(1) != 0;
       return ResultNone();
     }},
    {"GUIReloadTexture", "i", "", CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->ReloadTexture();
       return ResultNone();
     }},
    {"CreateFlyTexts", "si", "", CMD {
       if (World* world = GetWorld()) world->CreateFlyTexts(a.c(0), a.i(1));
       return ResultNone();
     }},
    {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", "", CMD {
       // The duration, then four colours for the text effect: the two given,
       // the vector (its last two values become the progress and the fade)
       // and the pair.
       FlyTextStart start;
       start.position = Vec3{a.f(1), a.f(2), a.f(3)};
       start.duration = a.f(4);
       for (int k = 0; k < 4; ++k) {
         start.colours[0][k] = a.f(5 + k);
         start.colours[1][k] = a.f(9 + k);
       }
       start.colours[2][0] = a.f(13), start.colours[2][1] = a.f(14), start.colours[2][2] = a.f(15);
       start.colours[3][0] = a.f(16), start.colours[3][1] = a.f(17);
       if (World* world = GetWorld()) world->StartFlyText(a.c(0), start);
       return ResultNone();
     }},
    {"CreateMap", "s(ff)(ffff)(ffff)", "", CMD {
       World* world = GetWorld();
       if (!world) return ResultNone();
       // The map's size in pixels comes as floats.
       int32_t width = 0;
       int32_t height = 0;
       if (!DoubleToInt(a.f(7), &width) || !DoubleToInt(a.f(8), &height)) return nullptr;
       auto* view = new MapView(a.c(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), width, height, a.f(9), a.f(10));
       if (!view->valid() || world->AddObject(view) < 0) {
         delete view;
         return ResultNone();
       }
       return ResultInt(view->IsVisible() ? 1 : 0);
     }},
    {"AddObjectToMap", "s", "", CMD {
       MapView* view = TheMapView();
       Frame* frame = FindFrame(a.s(0));
       if (view && frame) view->AddMarker(frame);
       return ResultNone();
     }},
    {"DeleteObjectFromMap", "s", "", CMD {
       MapView* view = TheMapView();
       Frame* frame = FindFrame(a.s(0));
       if (view && frame) view->RemoveMarker(frame);
       return ResultNone();
     }},
    {"GetWorldPositionFromMap", "", "", CMD {
       MapView* view = TheMapView();
       if (!view || !view->Panel() || !view->IsVisible()) return ResultNone();
       GUIPanel* panel = view->Panel();
       const InputState& input = GetInputState();
       const float mx = static_cast<float>(input.mouseX), my = static_cast<float>(input.mouseY);
       const float ax = panel->AbsoluteX(), ay = panel->AbsoluteY();
       if (!(mx > ax && mx < ax + panel->w && my > ay && my < ay + panel->h)) return ResultNone();
       // The point under the mouse, as the centre of a marker there.
       float x = 0, y = 0;
       view->MapToWorld(mx - MapView::kMarkerSize / 2, my - MapView::kMarkerSize / 2, &x, &y);
       return Py_BuildValue("(ff)", x, y);
     }},
};

}  // namespace

std::span<const CommandRow> GuiCommandRows() { return kRows; }

}  // namespace vodra
