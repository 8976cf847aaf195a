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
  // Null without a world; the map commands then change nothing, and GetWorldPositionFromMap
  // returns None.
  World* world = GetWorld();
  if (!world) return nullptr;
  // Scans the world's objects by index and takes the first whose kind is kKindMapView. The kind
  // test is what the static_cast relies on to treat the object as a MapView. Null entries are
  // passed over. When CreateMap has been called twice, the later map is never found here, which is
  // why the map commands act on the first.
  for (int32_t i = 0; i < world->Count(); ++i)
    if (AttachableObject* o = world->ObjectAt(i); o && o->GetKind() == kKindMapView) return static_cast<MapView*>(o);
  // The world holds no map view.
  return nullptr;
}

// A frame of the current scene by its full name (case ignored).
Frame* FindFrame(const std::string& name) {
  // Without a scene there is no frame to find, so AddObjectToMap and DeleteObjectFromMap leave the
  // markers as they are.
  Scene* scene = GetScene();
  // A scene whose root is null is treated like a missing scene.
  Frame* root = scene ? scene->GetRoot() : nullptr;
  return root ? root->FindChild(name.c_str(), true) : nullptr;
}

// Each row holds the name, argument format, defaults for the optional values after '|', doc text
// and CMD body. Parentheses only group a tuple; each value inside takes its own index. In
// "i(ff)(ff)s(ffff)" the parent is a.i(0), pos a.f(1) and a.f(2), size a.f(3) and a.f(4), picture
// a.s(5), rect a.f(6) to a.f(9). Defaults fill the optional values in order: GUIAddText's
// "8,1,1,1,0" means size 8, white, not bold. GUICreateScroller turns centres into top-left
// corners: rect (0, 0, 20, 40) gives w 20 and h 40, so start (100, 50) becomes (90, 30).
constexpr CommandRow kRows[] = {
    {"GUICreatePanel", "i(ff)(ff)s(ffff)", "",
     "parent, pos, size, picture, rect -> int\n"
     "Creates a panel (a picture that can hold texts and other controls) showing the part `rect` =\n"
     "(left, top, right, bottom), in pixels, of the picture \"Images\\<picture>\" (a saved game's name,\n"
     "\"slot.sav\", shows its thumbnail; \"\" or a missing picture: a black rectangle). `pos` and `size`\n"
     "are in the parent's picture pixels: the part `rect` it shows, stretched over its size on the\n"
     "screen, so that (rect left, rect top) is its top-left corner (a negative parent: the screen, in\n"
     "screen pixels); so are GUISetPos, GUISetSize and a scroller's ends, and a panel's texts\n"
     "(GUIAddText) are placed in its own picture pixels. The mouse passes through a control where its\n"
     "picture is a DXT5 one whose alpha is below 255. Returns the control's id, -1 when the parent does\n"
     "not exist. Every control is created hidden: SetVisible(id, 1) shows it with the controls it holds\n"
     "at that time, so create a panel's controls first and then show the panel (a control added to a\n"
     "shown panel later stays hidden until it is shown itself, or the panel is shown again). Controls\n"
     "send their events to the Handler of the script object registered as \"GUI\" (engine.Register an\n"
     "object whose _OName is \"GUI\"), with the control's id: \"MouseOver\", \"MouseOut\", \"MouseLDowd\",\n"
     "\"MouseLUp\", \"MouseRDowd\", \"MouseRUp\"; buttons also \"PreActivate\" and \"Activate\"; scrollers\n"
     "\"Changed\" (id, position) in place of \"MouseLDowd\" and \"MouseLUp\".",
     CMD {
       const float rect[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       return ResultInt(GetGUIManager()->CreatePanel(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), rect));
     }},
    {"GUICreateScroller", "i(ff)(ff)s(ffff)", "",
     "parent, start, end, picture, rect -> int\n"
     "Creates a scroller: a handle the player drags along a track, showing the part `rect` of\n"
     "\"Images\\<picture>\", which also gives its size. `start` is the handle's centre at position 0;\n"
     "the track runs down from it by the distance to `end` in y when the two differ in y (a vertical\n"
     "scroller), else right by their distance in x: `end` belongs below or right of `start`. Each step\n"
     "of a drag along the track sends \"Changed\" with (id, position 0 to 1 of the handle before that\n"
     "step). Returns its id, -1 when the parent does not exist (a negative parent finds none). Created\n"
     "hidden (see GUICreatePanel).",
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
     "down) of \"Images\\<picture>\", each (left, top, right, bottom) in pixels. Pressing the left button\n"
     "on it sends \"MouseLDowd\" and \"PreActivate\", releasing it over the button \"MouseLUp\" and\n"
     "\"Activate\", each with its id, to the \"GUI\" script object (see GUICreatePanel). Returns its id,\n"
     "-1 when the parent does not exist. Created hidden (see GUICreatePanel).",
     CMD {
       const float normal[4] = {a.f(6), a.f(7), a.f(8), a.f(9)};
       const float hover[4] = {a.f(10), a.f(11), a.f(12), a.f(13)};
       const float pressed[4] = {a.f(14), a.f(15), a.f(16), a.f(17)};
       return ResultInt(
           GetGUIManager()->CreateButton(a.i(0), a.f(1), a.f(2), a.f(3), a.f(4), a.s(5), normal, hover, pressed));
     }},
    {"GUICreatePushButton", "i(ff)(ff)s(ffff)(ffff)(ffff)", "",
     "parent, pos, size, picture, normal, hover, pressed -> int\n"
     "Creates a push button, which stays pressed until pressed again: as GUICreateButton, but each\n"
     "press of the left button on it toggles it and sends \"MouseLDowd\", then \"Activate\" with (id, 1\n"
     "pressed or 0 released) at once (no \"PreActivate\"; the release sends only \"MouseLUp\"). It\n"
     "starts released.",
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
     "Adds text to the panel at `pos`, in the panel's picture pixels (see GUICreatePanel), colour (r,\n"
     "g, b) from 0 to 1. `size` picks one of the GUI fonts: 1 to 16 are the face \"Viking Cyr\" (or the\n"
     "nearest the system has) at that size in points, 4/3 of a pixel each; 0 is Arial 12 bold; with\n"
     "`bold` not 0, 1 to 15 are bold and 0 is size 16 not bold. Another size draws nothing. Line feeds\n"
     "start new lines, `size` + 3 picture pixels apart; each line gets the next line index (from 0)\n"
     "for GUIUpdateText.",
     CMD {
       if (auto* p = dynamic_cast<GUIPanel*>(GetGUIManager()->Find(a.i(0))))
         p->AddText(a.f(1), a.f(2), a.s(3), a.i(4), a.f(5), a.f(6), a.f(7), static_cast<uint8_t>(a.i(8)));
       return ResultNone();
     }},
    {"GUIUpdateText", "iis|(fff)", "1,1,1",
     "panel, line, text, colour\n"
     "Replaces the text of line `line` of the panel, and its colour unless all three values are\n"
     "negative: without `colour` the line turns white; (-1, -1, -1) keeps its colour. A line index\n"
     "the panel does not have changes nothing.",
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
     "The width and height in pixels of `text` in the GUI font that `size` and `bold` pick (see\n"
     "GUIAddText); (0, 0) for a size that has no font, or before InitConfig.",
     CMD {
       // The first value picks the font (its height), the second the bold table.
       int32_t w = 0, h = 0;
       if (Renderer* renderer = GetRenderer()) renderer->MeasureText(a.i(1), a.i(2) != 0, a.c(0), &w, &h);
       return Py_BuildValue("(ii)", w, h);
     }},
    {"GUISetPos", "iff", "",
     "id, x, y\n"
     "Moves the control to (x, y), in its parent's picture pixels (see GUICreatePanel).",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetPos(a.f(1), a.f(2));
       return ResultNone();
     }},
    {"GUISetSize", "iff", "",
     "id, width, height\n"
     "Sets the control's size, in its parent's picture pixels (see GUICreatePanel); -1 keeps that\n"
     "value. The picture is stretched over the new size.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         // -1 is a sentinel compared exactly. GUISetSize(id, 50, -1) sets the width to 50 and
         // leaves the height as it is, while -1.5 or -0.9 are passed on as sizes. A width of
         // exactly -1 can therefore never be set.
         if (a.f(1) != -1.0f) e->SetWidth(a.f(1));
         // The height is checked apart from the width, so either one can be kept alone; passing -1
         // for both changes nothing.
         if (a.f(2) != -1.0f) e->SetHeight(a.f(2));
       }
       return ResultNone();
     }},
    {"GUISetRect", "iffff", "",
     "id, left, top, right, bottom\n"
     "Sets the part of the picture the control shows, in pixels; `left` -1 keeps the top-left corner,\n"
     "`right` -1 keeps the bottom-right one. A button shows its own parts again at the next change of\n"
     "the mouse over it.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) {
         // Only `left` is tested. With left -1 the whole top-left pair is kept and `top` is
         // ignored, even when it isn't -1. GUISetRect(id, -1, 5, 64, 64) changes only the
         // bottom-right corner, to (64, 64).
         if (a.f(1) != -1.0f) e->SetRectLeftTop(a.f(1), a.f(2));
         // `right` alone decides for the bottom-right pair in the same way; `bottom` is read only
         // when right is not -1.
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
     "Clips the control's picture, and the controls it holds, to the screen rectangle between the two\n"
     "corners (pixels); its own texts are not clipped. Without corners (or x below 0) clipping is off.",
     CMD {
       if (auto* image = dynamic_cast<GUIImage*>(GetGUIManager()->Find(a.i(0)))) {
         // Only the first corner's x decides. The default "-1,-1,0,0" lands here when no corners
         // are given, and any negative x turns clipping off whatever the other three values are. A
         // control that is not a GUIImage fails the dynamic_cast above and is left alone.
         if (a.f(1) < 0.0f) {
           // The same call serves both an explicit negative x and a call without corners; there is
           // no other path that removes a scissor here.
           image->ClearScissor();
         } else {
           // Scissor pixels are unsigned. Each value is first bounded to 0..INT32_MAX by
           // TruncateClamped, so a negative y or second-corner value ends at 0 instead of wrapping
           // to a huge unsigned number, and the cast always gets a value that fits.
           auto pixel = [](float v) { return static_cast<uint32_t>(TruncateClamped(v, 0, INT32_MAX)); };
           // The corners are passed in the order given, first then second. Nothing here swaps them
           // when the second lies above or to the left of the first.
           image->SetScissor(pixel(a.f(1)), pixel(a.f(2)), pixel(a.f(3)), pixel(a.f(4)));
         }
       }
       return ResultNone();
     }},
    {"GUISetBright", "if", "",
     "id, brightness\n"
     "Adds `brightness` to each colour of the control's picture (colours 0 to 1; the standard effect\n"
     "std_gui.fx). Whole numbers only: the fraction is dropped and a value below 0 counts as 0, so 0\n"
     "draws the picture as it is and 1 or more draws it white.",
     CMD {
       if (GUIElement* e = GetGUIManager()->Find(a.i(0))) e->SetBright(static_cast<uint32_t>(TruncateClamped(a.f(1), 0, INT32_MAX)));
       return ResultNone();
     }},
    {"GUISetDynamic", "i|i", "1",
     "id, dynamic\n"
     "A dynamic control (1) is not kept in saved games; loading a game hides it for good (SetVisible\n"
     "shows it no more). Use it for controls the scripts create again after a load.",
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
     "the font `font`, written as its face, a space and its size in points: \"Arial 24\", \"DejaVu Sans\n"
     "24\" (the face is every word before the size; the word \"bold\" anywhere makes it bold: \"Arial\n"
     "bold 24\", \"DejaVu Sans 24 bold\"). The face is found among the system's fonts (a similar one when\n"
     "it is missing). A name without a size (\"Arial\", a path, \"\") cannot be made: the log says how\n"
     "fonts are named. Call it after each LoadLevel (a level change removes the fly texts);\n"
     "StartFlyText then shows them.",
     CMD {
       if (World* world = GetWorld()) world->CreateFlyTexts(a.c(0), a.i(1));
       return ResultNone();
     }},
    {"StartFlyText", "s(fff)f(ffff)(ffff)(fff)(ff)", "",
     "text, pos, seconds, colour, colour2, extra, extra2\n"
     "Shows `text` (at most 20 characters) at the point `pos` of the level for `seconds`: with the\n"
     "standard effect \"flytext\" it rises 40 world units and fades out. `colour` (r, g, b, a) is the\n"
     "text's colour; `colour2`, `extra` and `extra2` are handed to the fly-text effect for effects of\n"
     "the game's own (the standard effect does not use them; the third value of `extra` is replaced by\n"
     "the progress, 0 to 1, and a fourth is added, the fade 1 - (progress - 1)^2). Uses the fly text\n"
     "that is free or furthest along; nothing without CreateFlyTexts.",
     CMD {
       // The duration, then four colours for the text effect: the two given,
       // the vector (its last two values become the progress and the fade)
       // and the pair.
       FlyTextStart start;
       start.position = Vec3{a.f(1), a.f(2), a.f(3)};
       start.duration = a.f(4);
       for (int k = 0; k < 4; ++k) {
         // Indices follow the flattened format: text 0, pos 1 to 3, seconds 4, then `colour` 5 to
         // 8 into colours[0]. A call with colour (1, 0, 0, 1) makes colours[0] opaque red.
         start.colours[0][k] = a.f(5 + k);
         // `colour2`, indices 9 to 12, fills colours[1] in the same loop. `extra` (13 to 15) and
         // `extra2` (16 and 17) follow below into the first three slots of colours[2] and the
         // first two of colours[3]. The slots not written keep whatever FlyTextStart starts with.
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
     "`world` = (x0, y0, x1, y1): (x0, y0) at the map's top-left corner, (x1, y1) at its bottom-right\n"
     "(world y up the map: y0 above y1). Objects added with AddObjectToMap get a blinking marker. The\n"
     "map stays across level changes, without its markers: call it once (another call adds a second\n"
     "map, and the map commands use the first). The pair `unused` is not used. Returns 1, or None when\n"
     "the world rectangle has no width or height or no level is loaded.",
     CMD {
       World* world = GetWorld();
       if (!world) return ResultNone();
       // The map's size in pixels comes as floats.
       int32_t width = 0;
       int32_t height = 0;
       if (!DoubleToInt(a.f(7), &width) || !DoubleToInt(a.f(8), &height)) return nullptr;
       auto* view = new MapView(a.c(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), width, height, a.f(9), a.f(10));
       if (!view->valid() || world->AddObject(view) < 0) {
         // The view is deleted here when it reports itself invalid or the world's AddObject
         // returns a negative index. After a successful add the pointer stays with the world and
         // is not deleted. Sizes that DoubleToInt rejects make the call return null before any
         // view is made.
         delete view;
         // None for both failures, as for a missing world; a success returns 1 or 0 depending on
         // IsVisible.
         return ResultNone();
       }
       return ResultInt(view->IsVisible() ? 1 : 0);
     }},
    {"AddObjectToMap", "s", "",
     "name\n"
     "Adds a marker for the object `name` to the map (CreateMap): the picture \"Images\\marker.dds\",\n"
     "16 x 16 pixels centred on the object's place, blinking every 0.3 seconds. A level change or a\n"
     "loaded game removes every marker.",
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

// The rows as a span over the static table, in the order written above. The table lives for the
// whole run, so the span never dangles.
std::span<const CommandRow> GuiCommandRows() { return kRows; }

}  // namespace vodra
