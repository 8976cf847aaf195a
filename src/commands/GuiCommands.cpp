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
    {"GUICreatePanel", "i(ff)(ff)s(ffff)", "",
     "parent, pos, size, picture, rect -> int\n"
     "Creates a panel (a picture that can hold texts and other controls) at `pos` (pixels, from the\n"
     "parent's top left; a negative parent: the screen) of `size` pixels, showing the part `rect` =\n"
     "(left, top, right, bottom), in pixels, of the picture \"Images\\<picture>\". Returns the control's\n"
     "id, -1 when the parent does not exist. Every control is created hidden: SetVisible(id, 1) shows\n"
     "it with the controls it holds at that time, so create a panel's controls first and then show the\n"
     "panel (a control added to a shown panel later stays hidden until it is shown itself, or the panel\n"
     "is shown again). Controls send their events to the Handler of the script\n"
     "object registered as \"GUI\" (engine.Register an object whose _OName is \"GUI\"), with the control's\n"
     "id: \"MouseOver\", \"MouseOut\", \"MouseLDowd\", \"MouseLUp\", \"MouseRDowd\", \"MouseRUp\"; buttons also\n"
     "\"PreActivate\" and \"Activate\"; scrollers \"Changed\" (id, position).",
     CMD {
       const float rect[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       return ResultInt(GetGUIManager()->CreatePanel(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), rect));
     }},
    {"GUICreateScroller", "i(ff)(ff)s(ffff)", "",
     "parent, start, end, picture, rect -> int\n"
     "Creates a scroller: a handle the player drags between `start` and `end` (the centres of its two\n"
     "ends), showing the part `rect` of \"Images\\<picture>\", which also gives its size. It sends\n"
     "\"Changed\" with (id, position 0 to 1). Returns its id, -1 when the parent does not exist (a\n"
     "negative parent finds none). Created hidden (see GUICreatePanel).",
     CMD {
       // The points are the centres of the two ends of the travel; the size
       // comes from the texture rectangle.
       const float rect[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float w = rect[2] - rect[0], h = rect[3] - rect[1];
       return ResultInt(GetGUIManager()->CreateScroller(a.i(0), a.f(1) - w / 2, a.f(2) - h / 2, w, h, a.s(5), rect,
                                                        a.f(3) - w / 2, a.f(4) - h / 2));
     }},
    {"GUICreateButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "",
     "parent, pos, size, picture, normal, hover, pressed -> int\n"
     "Creates a button showing the parts `normal`, `hover` (mouse over it) and `pressed` (left button\n"
     "down) of \"Images\\<picture>\", each (left, top, right, bottom) in pixels. A click sends \"Activate\"\n"
     "with its id to the \"GUI\" script object (see GUICreatePanel). Returns its id, -1 when the parent\n"
     "does not exist. Created hidden (see GUICreatePanel).",
     CMD {
       const float normal[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float hover[4] = {a.f(10), a.f(11), a.f(12), a.f(13)};
       const float pressed[4] = {a.f(14), a.f(15), a.f(16), a.f(17)};
       return ResultInt(
           GetGUIManager()->CreateButton(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), normal, hover, pressed));
     }},
    {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "",
     "parent, pos, size, picture, normal, hover, pressed -> int\n"
     "Creates a push button, which stays pressed until clicked again: as GUICreateButton, but each\n"
     "click sends \"Activate\" with (id, 1 pressed or 0 released). It starts released.",
     CMD {
       const float normal[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float hover[4] = {a.f(10), a.f(11), a.f(12), a.f(13)};
       const float pressed[4] = {a.f(14), a.f(15), a.f(16), a.f(17)};
       return ResultInt(GetGUIManager()->CreatePushButton(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), normal,
                                                          hover, pressed, false));
     }},
    {"GUIPressPushButton", "ii", "",
     "id, pressed\n"
     "Presses (1) or releases (0) the push button without a click and without an event.",
     CMD {
       if (auto* b = dynamic_cast<GUIPushButton*>(GetGUIManager()->Find(a.i(0)))) b->SetPressed(a.i(1) != 0);
       return ResultNone();
     }},
    {"GUIAddText", "i(ff)s|i(fff)i", "8,1,1,1,0",
     "panel, pos, text, size, colour, bold\n"
     "Adds text to the panel at `pos` (pixels within it) in the font of `size` pixels, colour (r, g,\n"
     "b), bold when `bold` is not 0. Line feeds start new lines; each line gets the next line index\n"
     "(from 0) for GUIUpdateText.",
     CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0))))
         p->AddText(a.f(1), a.f(2), a.s(3), a.i(4), a.f(5), a.f(6), a.f(7), static_cast<uint8_t>(a.i(8)));
       return ResultNone();
     }},
    {"GUIUpdateText", "iis|(fff)", "1,1,1",
     "panel, line, text, colour\n"
     "Replaces the text of line `line` of the panel, and its colour unless all three values are\n"
     "negative.",
     CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0))))
         p->UpdateText(a.i(1), a.s(2), a.f(3), a.f(4), a.f(5));
       return ResultNone();
     }},
    {"GUIClearText", "i", "",
     "id\n"
     "Removes every text of the panel.",
     CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0)))) p->ClearText();
       return ResultNone();
     }},
    {"GUIGetTextSize", "sii", "",
     "text, size, bold -> (int, int)\n"
     "The width and height in pixels of `text` in the GUI font of `size` (bold when `bold` is not 0);\n"
     "(0, 0) for a size that has no font.",
     CMD {
       // The first value picks the font (its height), the second the bold table.
       int32_t w = 0, h = 0;
       if (Renderer* renderer = GetRenderer()) renderer->MeasureText(a.i(1), a.i(2) != 0, a.c(0), &w, &h);
       return Py_BuildValue("(ii)", w, h);
     }},
    {"GUISetPos", "iff", "",
     "id, x, y\n"
     "Moves the control to (x, y), pixels from its parent's top left.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetPos(a.f(1), a.f(2));
       return ResultNone();
     }},
    {"GUISetSize", "iff", "",
     "id, width, height\n"
     "Sets the control's size in pixels; -1 keeps that value.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         if (a.f(1) != -1.0f) e->SetWidth(a.f(1));
         if (a.f(2) != -1.0f) e->SetHeight(a.f(2));
       }
       return ResultNone();
     }},
    {"GUISetRect", "iffff", "",
     "id, left, top, right, bottom\n"
     "Sets the part of the picture the control shows, in pixels; `left` -1 keeps the top-left corner,\n"
     "`right` -1 keeps the bottom-right one.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         if (a.f(1) != -1.0f) e->SetRectLeftTop(a.f(1), a.f(2));
         if (a.f(3) != -1.0f) e->SetRectRightBottom(a.f(3), a.f(4));
       }
       return ResultNone();
     }},
    {"GUISetScrollPos", "if", "",
     "id, pos\n"
     "Moves the scroller's handle to `pos`, 0 (start) to 1 (end), and sends \"Changed\" (id, pos); a\n"
     "scroller whose two ends are one point goes back to it. Nothing happens outside 0 to 1.",
     CMD {
       if (auto* s = dynamic_cast<GUIScroller*>(GetGUIManager()->Find(a.i(0)))) s->SetScrollPos(a.f(1));
       return ResultNone();
     }},
    {"GUISetScissor", "i|(ff)(ff)", "-1,-1,0,0",
     "id, corner1, corner2\n"
     "Clips the control's picture to the screen rectangle between the two corners (pixels); without\n"
     "corners (or x below 0) clipping is off.",
     CMD {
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
    {"GUISetBright", "if", "",
     "id, brightness\n"
     "Brightens the control's picture by `brightness` (0: as drawn).",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetBright(static_cast<uint32_t>(TruncateClamped(a.f(1), 0, INT32_MAX)));
       return ResultNone();
     }},
    {"GUISetDynamic", "i|i", "1",
     "id, dynamic\n"
     "A dynamic control (1) is not kept in saved games; loading a game removes it. Use it for controls\n"
     "the scripts create again after a load.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->dynamic = a.i(1) != 0;
       return ResultNone();
     }},
    {"GUIReloadTexture", "i", "",
     "id\n"
     "Reads the control's picture from its file again (after the file changed).",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->ReloadTexture();
       return ResultNone();
     }},
    {"CreateFlyTexts", "si", "",
     "font, count\n"
     "Prepares `count` fly texts (short texts that appear at a point in the level, rise and fade) in\n"
     "the font `font`, written as its face, a space and its size in pixels: \"Arial 24\", \"DejaVu Sans\n"
     "24\" (the face is every word before the size; the word \"bold\" anywhere makes it bold: \"Arial\n"
     "bold 24\", \"DejaVu Sans 24 bold\"). The face is found among the system's fonts (a similar one when\n"
     "it is missing). A name without a size (\"Arial\", a path, \"\") cannot be made: the log says how\n"
     "fonts are named. Call it once after the level is loaded; StartFlyText then shows them.",
     CMD {
       if (World* world = GetWorld()) world->CreateFlyTexts(a.c(0), a.i(1));
       return ResultNone();
     }},
    {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", "",
     "text, pos, seconds, colour, colour2, extra, extra2\n"
     "Shows `text` (at most 20 characters) at the point `pos` of the level for `seconds`: with the\n"
     "standard effect \"flytext\" it rises 40 world units and fades out. `colour` (r, g, b, a) is the\n"
     "text's colour; `colour2`, `extra` and `extra2` are handed to the fly-text effect for effects of\n"
     "the game's own (the standard effect does not use them; the last two values of `extra` are\n"
     "replaced by the progress and the fade). Uses the fly text that is free or furthest along;\n"
     "nothing without CreateFlyTexts.",
     CMD {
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
    {"CreateMap", "s(ff)(ffff)(ffff)", "",
     "picture, unused, world, screen -> int or None\n"
     "Shows a map of the level as a panel: `screen` = (x, y, width, height) in pixels places the\n"
     "picture \"Images\\<picture>\" (its top-left width x height pixels), which shows the world rectangle\n"
     "`world` = (x0, y0, x1, y1). Objects added with AddObjectToMap get a blinking marker. The pair\n"
     "`unused` is not used. Returns 1 when shown, 0 when created hidden, None when the world rectangle\n"
     "has no width or height or no level is loaded.",
     CMD {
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
    {"AddObjectToMap", "s", "",
     "name\n"
     "Adds a marker for the object `name` to the map (CreateMap).",
     CMD {
       MapView* view = TheMapView();
       Frame* frame = FindFrame(a.s(0));
       if (view && frame) view->AddMarker(frame);
       return ResultNone();
     }},
    {"DeleteObjectFromMap", "s", "",
     "name\n"
     "Removes the object's marker from the map.",
     CMD {
       MapView* view = TheMapView();
       Frame* frame = FindFrame(a.s(0));
       if (view && frame) view->RemoveMarker(frame);
       return ResultNone();
     }},
    {"GetWorldPositionFromMap", "", "",
     " -> (float, float) or None\n"
     "The world (x, y) under the mouse on the map, or None when there is no map or the mouse is not\n"
     "over it.",
     CMD {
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
