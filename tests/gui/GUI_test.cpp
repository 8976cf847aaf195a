// Interface controls: coordinates, hit tests, mouse events with capture,
// scrollers, push buttons, text lines and the saved piece.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "support/RecordingScriptSink.h"
#include "support/TestImages.h"

namespace vodra {
namespace {

const float kWhole[4] = {0, 0, 100, 100};

class GUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    ResetGUIManager();
    GetInputState() = InputState{};
    Move(1, 1);
    gui = GetGUIManager();
  }
  void TearDown() override {
    ResetGUIManager();
    GetInputState() = InputState{};
  }

  // One frame with the mouse at (x, y) and the buttons as given. The
  // previous position is left alone, as while the mouse look is off.
  void Frame(int x, int y, bool left = false, bool right = false) {
    InputState& in = GetInputState();
    in.mouseX = x;
    in.mouseY = y;
    in.leftButton = left ? 1 : 0;
    in.rightButton = right ? 1 : 0;
    gui->ProcessInput();
  }
  static void Move(int x, int y) {
    InputState& in = GetInputState();
    in.mouseX = in.prevX = x;
    in.mouseY = in.prevY = y;
  }

  // The events sent to "GUI" so far, as "Name:id" (and a second value).
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const RecordedEvent& e : sink.events) {
      EXPECT_EQ(e.target, "GUI");
      std::string text = e.event;
      for (const ScriptArg& arg : e.args) {
        if (auto* i = std::get_if<int32_t>(&arg)) text += ":" + std::to_string(*i);
        if (auto* d = std::get_if<double>(&arg)) text += ":" + std::to_string(static_cast<int>(*d * 100)) + "%";
      }
      out.push_back(text);
    }
    sink.Clear();
    return out;
  }

  int32_t Show(int32_t id) {
    gui->Find(id)->SetActiveTree(true, true, true);
    return id;
  }

  RecordingScriptSink sink;
  GUIManager* gui = nullptr;
};

TEST_F(GUITest, ChildrenAreScaledFromTheirParentsRect) {
  const float rect[4] = {0, 0, 800, 600};
  const int32_t parent = gui->CreatePanel(-1, 0, 0, 1024, 768, "", rect);
  const int32_t child = gui->CreatePanel(parent, 400, 300, 100, 50, "", kWhole);
  GUIElement* c = gui->Find(child);
  EXPECT_FLOAT_EQ(c->AbsoluteX(), 512.0f);
  EXPECT_FLOAT_EQ(c->AbsoluteY(), 384.0f);
  EXPECT_FLOAT_EQ(c->w, 128.0f);
  EXPECT_FLOAT_EQ(c->h, 64.0f);
  // Nested: the child's rect (0..100) spreads over its 128 x 64 pixels.
  const int32_t grandchild = gui->CreatePanel(child, 50, 50, 10, 10, "", kWhole);
  EXPECT_FLOAT_EQ(gui->Find(grandchild)->AbsoluteX(), 512.0f + 64.0f);
  EXPECT_FLOAT_EQ(gui->Find(grandchild)->AbsoluteY(), 384.0f + 32.0f);
  // Ids count up from 1; a missing parent gives -1; scrollers need a real parent.
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(gui->CreatePanel(999, 0, 0, 1, 1, "", kWhole), -1);
  EXPECT_EQ(gui->CreateScroller(-1, 0, 0, 1, 1, "", kWhole, 0, 10), -1);
  // SetPos on the root keeps its values as pixels.
  gui->Root()->SetPos(5, 6);
  EXPECT_EQ(gui->Root()->x, 5.0f);
}

TEST_F(GUITest, EdgesAreOutside) {
  const int32_t id = Show(gui->CreatePanel(-1, 100, 100, 50, 50, "", kWhole));
  GUIElement* e = gui->Find(id);
  struct Case {
    int x, y;
    bool hit;
  };
  for (const Case& c : {Case{100, 120, false}, Case{120, 100, false}, Case{101, 101, true}, Case{149, 149, true},
                        Case{150, 120, false}, Case{120, 150, false}}) {
    Move(c.x, c.y);
    EXPECT_EQ(e->HitTest(), c.hit) << c.x << "," << c.y;
  }
}

TEST_F(GUITest, AClickOnAButtonAndARelease) {
  const int32_t id = Show(gui->CreateButton(-1, 100, 100, 50, 50, "", kWhole, kWhole, kWhole));
  const std::string n = std::to_string(id);
  Frame(120, 120);
  Frame(120, 120, true);
  Frame(121, 120, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"MouseOver:" + n, "MouseLDowd:" + n, "PreActivate:" + n,
                                                "MouseLUp:" + n, "Activate:" + n}));
  // Pressed inside, released outside: out, and no activation.
  Frame(120, 120, true);
  Frame(300, 300, true);
  Frame(300, 300, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"MouseLDowd:" + n, "PreActivate:" + n, "MouseOut:" + n}));
  // The right button: down, and up while still over it.
  Frame(120, 120);
  Frame(120, 120, false, true);
  Frame(120, 120, false, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"MouseOver:" + n, "MouseRDowd:" + n, "MouseRUp:" + n}));
}

// The capture ends with the release: the next press goes to whichever
// control is under the mouse then.
TEST_F(GUITest, ControlsClickedOneAfterTheOtherEachGetTheirClick) {
  const int32_t a = Show(gui->CreateButton(-1, 100, 100, 50, 50, "", kWhole, kWhole, kWhole));
  const int32_t b = Show(gui->CreateButton(-1, 300, 100, 50, 50, "", kWhole, kWhole, kWhole));
  const std::string na = std::to_string(a), nb = std::to_string(b);
  Frame(120, 120);
  Frame(120, 120, true);
  Frame(120, 120, false);
  EXPECT_EQ(gui->Captured(), nullptr);
  Frame(320, 120);
  Frame(320, 120, true);
  Frame(320, 120, false);
  Frame(120, 120);
  Frame(120, 120, true);
  Frame(120, 120, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"MouseOver:" + na, "MouseLDowd:" + na, "PreActivate:" + na,
                                                "MouseLUp:" + na, "Activate:" + na, "MouseOver:" + nb,
                                                "MouseOut:" + na, "MouseLDowd:" + nb, "PreActivate:" + nb,
                                                "MouseLUp:" + nb, "Activate:" + nb, "MouseOut:" + nb,
                                                "MouseOver:" + na, "MouseLDowd:" + na, "PreActivate:" + na,
                                                "MouseLUp:" + na, "Activate:" + na}));
}

TEST_F(GUITest, APushButtonToggles) {
  const int32_t id = Show(gui->CreatePushButton(-1, 0, 0, 50, 50, "", kWhole, kWhole, kWhole, false));
  const std::string n = std::to_string(id);
  for (int i = 0; i < 2; ++i) {
    Frame(10, 10, true);
    Frame(10, 10, false);
  }
  EXPECT_EQ(Events(), (std::vector<std::string>{"MouseOver:" + n, "MouseLDowd:" + n, "Activate:" + n + ":1",
                                                "MouseLUp:" + n, "MouseLDowd:" + n, "Activate:" + n + ":0",
                                                "MouseLUp:" + n}));
  auto* b = dynamic_cast<GUIPushButton*>(gui->Find(id));
  b->SetPressed(true);
  EXPECT_TRUE(b->pressed);
}

TEST_F(GUITest, AScrollerDragsAlongItsTrackOnlyAndKeepsTheCapture) {
  const int32_t track = Show(gui->CreatePanel(-1, 0, 0, 1024, 768, "", std::array<float, 4>{0, 0, 1024, 768}.data()));
  // 16 x 32, its top-left from (92, 84) down to (92, 284): a vertical track of 200.
  const int32_t id = Show(gui->CreateScroller(track, 92, 84, 16, 32, "", kWhole, 92, 284));
  auto* s = dynamic_cast<GUIScroller*>(gui->Find(id));
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->trackY, 200.0f);
  Frame(100, 100);
  Frame(100, 100, true);  // press: dragging
  Frame(100, 110, true);  // first move only records
  Frame(300, 160, true);  // far to the side: the capture keeps the drag going
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 134.0f);
  Frame(300, 160, true);  // held still: no move, nothing sent
  Frame(300, 160, true);
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 134.0f);
  Frame(300, 1000, true);  // beyond the track: nothing moves, nothing sent
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 134.0f);
  Frame(300, 1000, false);
  // The scroller's own events (its parent panel has its own).
  const std::string n = std::to_string(id);
  std::vector<std::string> events;
  for (const std::string& e : Events())
    if (e.find(":" + n) != std::string::npos) events.push_back(e);
  EXPECT_EQ(events, (std::vector<std::string>{"MouseOver:" + n, "Changed:" + n + ":0%", "MouseOut:" + n}));
  EXPECT_TRUE(s->SetScrollPos(1.0f));
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 284.0f);
  EXPECT_FALSE(s->SetScrollPos(1.5f));
}

// A scroller whose two ends are one point has no position to report while
// dragged; set to any position it goes back to its origin and says so.
TEST_F(GUITest, AScrollerWithoutATrackStaysAtItsOrigin) {
  const int32_t parent = Show(gui->CreatePanel(-1, 0, 0, 1024, 768, "", std::array<float, 4>{0, 0, 1024, 768}.data()));
  const int32_t id = Show(gui->CreateScroller(parent, 100, 100, 20, 20, "", kWhole, 100, 100));
  auto* s = dynamic_cast<GUIScroller*>(gui->Find(id));
  ASSERT_NE(s, nullptr);
  Frame(110, 110);
  Frame(110, 110, true);
  for (int y : {115, 130, 150}) Frame(110, y, true);
  Frame(110, 150, false);
  for (const std::string& e : Events()) EXPECT_EQ(e.find("Changed"), std::string::npos) << e;
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 100.0f);
  s->SetPos(300, 250);  // moved by the script
  EXPECT_TRUE(s->SetScrollPos(0.5f));
  EXPECT_FLOAT_EQ(s->AbsoluteX(), 100.0f);
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 250.0f);  // a track along x keeps y
  EXPECT_EQ(Events(), (std::vector<std::string>{"Changed:" + std::to_string(id) + ":50%"}));
  EXPECT_FALSE(s->SetScrollPos(-0.1f));
  EXPECT_TRUE(Events().empty());
}

// A horizontal track inside a scaled and offset parent: the track is in
// screen pixels, dragging follows the mouse along x only, reports the place
// before the move, stops at the ends, and SetScrollPos measures from the
// origin.
TEST_F(GUITest, AHorizontalScrollerDragsAndIsSetAlongX) {
  // The parent shows rect 0..512 x 0..384 over 1024 x 768 pixels at (40, 30): scales 2.
  const int32_t parent = Show(gui->CreatePanel(-1, 40, 30, 1024, 768, "", std::array<float, 4>{0, 0, 512, 384}.data()));
  const int32_t id = Show(gui->CreateScroller(parent, 10, 20, 8, 8, "", kWhole, 110, 20));
  const std::string n = std::to_string(id);
  auto* s = dynamic_cast<GUIScroller*>(gui->Find(id));
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->trackX, 200.0f);
  EXPECT_FLOAT_EQ(s->trackY, 0.0f);
  EXPECT_FLOAT_EQ(s->originX, 60.0f);
  EXPECT_FLOAT_EQ(s->originY, 70.0f);
  Frame(65, 75);
  Frame(65, 75, true);
  Frame(70, 75, true);    // the first move only records
  Frame(120, 300, true);  // +50 along x; y is not followed
  Frame(170, 300, true);  // +50 more
  EXPECT_FLOAT_EQ(s->AbsoluteX(), 160.0f);
  EXPECT_FLOAT_EQ(s->AbsoluteY(), 70.0f);
  Frame(400, 300, true);  // past the end: nothing moves, nothing sent
  EXPECT_FLOAT_EQ(s->AbsoluteX(), 160.0f);
  Frame(400, 300, false);
  std::vector<std::string> changed;
  for (const std::string& e : Events())
    if (e.rfind("Changed", 0) == 0) changed.push_back(e);
  EXPECT_EQ(changed, (std::vector<std::string>{"Changed:" + n + ":0%", "Changed:" + n + ":25%"}));
  struct Case {
    float p;
    bool ok;
    float x;
  };
  for (const Case& c : {Case{1.0f, true, 260.0f}, Case{0.25f, true, 110.0f}, Case{0.0f, true, 60.0f},
                        Case{1.01f, false, 60.0f}}) {
    EXPECT_EQ(s->SetScrollPos(c.p), c.ok) << c.p;
    EXPECT_FLOAT_EQ(s->AbsoluteX(), c.x) << c.p;
    EXPECT_FLOAT_EQ(s->AbsoluteY(), 70.0f) << c.p;
  }
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"Changed:" + n + ":100%", "Changed:" + n + ":25%", "Changed:" + n + ":0%"}));
}

// A press counts for the control under the pointer where it began: a
// button held down elsewhere and then brought over a button or a push
// button presses, activates and toggles nothing, whatever it crosses and
// wherever it is released. Presses that begin on a control work as ever.
TEST_F(GUITest, APressCountsOnlyForTheControlWhereItBegan) {
  const int32_t b = Show(gui->CreateButton(-1, 100, 100, 50, 50, "", kWhole, kWhole, kWhole));
  const int32_t p = Show(gui->CreatePushButton(-1, 300, 100, 50, 50, "", kWhole, kWhole, kWhole, false));
  auto* push = dynamic_cast<GUIPushButton*>(gui->Find(p));
  ASSERT_NE(push, nullptr);
  const std::string nb = std::to_string(b), np = std::to_string(p);
  struct Spot {
    int x, y;
  };
  const Spot off{10, 10}, onB{120, 120}, onP{320, 120};
  struct Case {
    const char* what;
    bool right;
    std::vector<Spot> path;  // pressed at the first spot, held over the rest, released at the last
    std::vector<std::string> events;  // all but MouseOver and MouseOut
  };
  const std::vector<std::string> clickB = {"MouseLDowd:" + nb, "PreActivate:" + nb, "MouseLUp:" + nb,
                                           "Activate:" + nb};
  const Case cases[] = {
      {"pressed on the button, released on it", false, {onB, onB}, clickB},
      {"pressed on the button, released beside it", false, {onB, off}, {"MouseLDowd:" + nb, "PreActivate:" + nb}},
      {"pressed beside, released on the button", false, {off, onB}, {}},
      {"pressed beside, released beside", false, {off, off}, {}},
      {"pressed beside, across the push button, released beside", false, {off, onP, off}, {}},
      {"pressed beside, across the push button, released on the button", false, {off, onP, onB}, {}},
      {"pressed beside, released on the push button", false, {off, onP}, {}},
      {"pressed on the button, across the push button, released on it", false, {onB, onP, onB}, clickB},
      {"pressed on the push button, released beside", false, {onP, off}, {"MouseLDowd:" + np, "Activate:" + np + ":1"}},
      {"pressed on the push button, across the button, released on it", false, {onP, onB, onB},
       {"MouseLDowd:" + np, "Activate:" + np + ":1"}},
      {"pressed on the push button, released on it", false, {onP, onP},
       {"MouseLDowd:" + np, "Activate:" + np + ":1", "MouseLUp:" + np}},
      {"right: pressed beside, released on the button", true, {off, onB}, {}},
      {"right: pressed on the button, released on it", true, {onB, onB}, {"MouseRDowd:" + nb, "MouseRUp:" + nb}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    push->SetPressed(false);
    const Spot first = c.path.front(), last = c.path.back();
    Frame(first.x, first.y);
    Frame(first.x, first.y, !c.right, c.right);
    for (const Spot& at : c.path) Frame(at.x, at.y, !c.right, c.right);
    // Held: only a left press that began on a control captures it.
    const bool onControl = first.x != off.x;
    EXPECT_EQ(gui->Captured() != nullptr, onControl && !c.right);
    Frame(last.x, last.y);
    Frame(off.x, off.y);
    std::vector<std::string> events;
    for (const std::string& e : Events())
      if (e.rfind("MouseOver", 0) != 0 && e.rfind("MouseOut", 0) != 0) events.push_back(e);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(gui->Captured(), nullptr);
  }
}

// Presses and releases that happen between two frames are judged where they
// happened, whatever the mouse did afterwards: the window procedure keeps
// each with the position of its message, and one frame hands them on in
// order before taking the mouse where it is now.
TEST_F(GUITest, ButtonChangesAreJudgedWhereTheyHappened) {
  const int32_t id = Show(gui->CreateButton(-1, 100, 100, 50, 50, "", kWhole, kWhole, kWhole));
  const std::string n = std::to_string(id);
  struct Change {
    bool right, down;
    int x, y;
  };
  struct Case {
    const char* what;
    int from;  // the mouse at the frame before, on (120) or off (300) the button
    std::vector<Change> changes;
    int to;
    std::vector<std::string> events;
  };
  const std::vector<std::string> click = {"MouseLDowd:" + n, "PreActivate:" + n, "MouseLUp:" + n, "Activate:" + n};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"a click, then the mouse leaves", 120, {{false, true, 120, 120}, {false, false, 121, 121}}, 300,
       with(click, {"MouseOut:" + n})},
      {"the mouse came, clicked and left", 300, {{false, true, 120, 120}, {false, false, 120, 120}}, 300,
       with(with({"MouseOver:" + n}, click), {"MouseOut:" + n})},
      {"pressed on it, released beside it", 120, {{false, true, 120, 120}, {false, false, 300, 300}}, 120,
       {"MouseLDowd:" + n, "PreActivate:" + n, "MouseOut:" + n, "MouseOver:" + n}},
      {"pressed beside it, released on it", 300, {{false, true, 300, 300}, {false, false, 120, 120}}, 300,
       {"MouseOver:" + n, "MouseOut:" + n}},
      {"two clicks", 120,
       {{false, true, 120, 120}, {false, false, 120, 120}, {false, true, 121, 121}, {false, false, 121, 121}}, 120,
       with(click, click)},
      {"a right click, then the mouse leaves", 120, {{true, true, 120, 120}, {true, false, 120, 120}}, 300,
       {"MouseRDowd:" + n, "MouseRUp:" + n, "MouseOut:" + n}},
  };
  for (const Case& c : cases) {
    Frame(c.from, c.from);
    Events();
    InputState& in = GetInputState();
    for (const Change& change : c.changes) SetMouseButton(in, change.right, change.down, change.x, change.y);
    in.mouseX = in.mouseY = c.to;
    gui->ProcessInput();
    EXPECT_EQ(Events(), c.events) << c.what;
    EXPECT_EQ(in.buttonChangeCount, 0) << c.what;
    EXPECT_EQ(gui->Captured(), nullptr) << c.what;
  }
  // More changes than are kept: the oldest are dropped, the controls end
  // with the buttons as they are, and a later click works.
  InputState& in = GetInputState();
  in.mouseX = in.mouseY = 120;
  for (int i = 0; i < 3 * InputState::kMaxButtonChanges + 1; ++i) SetMouseButton(in, false, i % 2 == 0, 120, 120);
  gui->ProcessInput();
  EXPECT_NE(gui->Captured(), nullptr);  // the last change pressed it
  SetMouseButton(in, false, false, 120, 120);
  gui->ProcessInput();
  EXPECT_EQ(gui->Captured(), nullptr);
  Events();
  SetMouseButton(in, false, true, 120, 120);
  SetMouseButton(in, false, false, 120, 120);
  gui->ProcessInput();
  EXPECT_EQ(Events(), click);
}

// Picture sizes come from the picture, whatever its kind, or from a saved
// game's thumbnail; names are found as the engine finds every file (either
// separator, any case). A file that holds no readable picture, a saved game
// without its trailer or one whose trailer points outside the file sizes the
// picture as the control.
TEST_F(GUITest, PictureSizesAndTheirFallback) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vodra_gui_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Images" / "menu");
  GetConfig().dataDir = dir.string() + "/";
  auto u32 = [](std::vector<uint8_t>* v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  const std::vector<uint8_t> dds = MakeSolidPicture("dds", 0xFF0000FFu, 80, 48);
  std::vector<uint8_t> notDds(dds);
  notDds[0] = 'X';
  std::vector<uint8_t> cutPng = MakeSolidPicture("png", 0xFF0000FFu, 24, 40);
  cutPng.resize(20);  // the signature and part of the header
  const std::vector<uint8_t> game(100, 0x55);
  auto sav = [&](const std::vector<uint8_t>& picture, uint32_t size, uint32_t marker) {
    std::vector<uint8_t> v(game);
    v.insert(v.end(), picture.begin(), picture.end());
    u32(&v, size);
    u32(&v, marker);
    return v;
  };
  struct Case {
    const char* name;   // on disk, below the data directory
    const char* given;  // as the script names it; null: the name below "Images/"
    std::vector<uint8_t> bytes;
    float width, height;
  };
  const uint32_t n = static_cast<uint32_t>(dds.size());
  const Case cases[] = {
      {"Images/pic.dds", nullptr, dds, 80, 48},
      {"Images/pic.png", nullptr, MakeSolidPicture("png", 0xFF00FF00u, 24, 40), 24, 40},
      {"Images/pic.jpg", nullptr, MakeSolidPicture("jpg", 0xFF00FF00u, 33, 17), 33, 17},
      {"Images/pic.bmp", nullptr, MakeSolidPicture("bmp", 0xFF00FF00u, 19, 7), 19, 7},
      {"Images/pic.tga", nullptr, MakeSolidPicture("tga", 0xFF00FF00u, 12, 34), 12, 34},
      {"Images/menu/atlas.png", "Menu\\ATLAS.Png", MakeSolidPicture("png", 0xFF00FF00u, 64, 16), 64, 16},
      {"Images/menu/frame.tga", "menu/Frame.TGA", MakeSolidPicture("tga", 0xFF00FF00u, 8, 40), 8, 40},
      {"Images/junk.tga", nullptr, notDds, 30, 20},
      {"Images/odd.dds", nullptr, std::vector<uint8_t>(dds.begin(), dds.begin() + 14), 30, 20},  // cut in the sizes
      {"Images/cut.png", nullptr, cutPng, 30, 20},
      {"thumb.sav", nullptr, sav(dds, n, 0xFE00FE00u), 80, 48},
      {"plain.sav", nullptr, game, 30, 20},                                  // no trailer
      {"long.sav", nullptr, sav(dds, 100000, 0xFE00FE00u), 30, 20},          // larger than the file
      {"short.sav", nullptr, sav(dds, 8, 0xFE00FE00u), 30, 20},              // smaller than a header
      {"marker.sav", nullptr, sav(dds, n, 0x12345678u), 30, 20},             // another trailer
      {"other.sav", nullptr, sav(notDds, n, 0xFE00FE00u), 30, 20},           // a thumbnail that is no picture
      {"tiny.sav", nullptr, {1, 2, 3}, 30, 20},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    std::string file = c.name;
    if (c.given) file = c.given;
    else if (file.rfind("Images/", 0) == 0) file = file.substr(7);
    else file = (dir / c.name).string();
    const int32_t id = gui->CreatePanel(-1, 0, 0, 30, 20, file, kWhole);
    EXPECT_EQ(gui->Find(id)->imageWidth, c.width) << c.name;
    EXPECT_EQ(gui->Find(id)->imageHeight, c.height) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(GUITest, TextLinesSplitAndUpdate) {
  auto* panel = dynamic_cast<GUIPanel*>(gui->Find(gui->CreatePanel(-1, 0, 0, 200, 100, "", kWhole)));
  panel->AddText(10, 10, "one\n\rtwo\nthree", 12, 1, 1, 1, 0);
  ASSERT_EQ(panel->lines.size(), 3u);
  EXPECT_EQ(panel->lines[1].text, "two");
  // Rect 0..100 over 200 x 100 pixels: x doubles; line i at y + i x (12 + 3).
  EXPECT_FLOAT_EQ(panel->lines[2].x, 20.0f);
  EXPECT_FLOAT_EQ(panel->lines[2].y, 40.0f);
  EXPECT_TRUE(panel->UpdateText(0, "uno", -1, 5, -1));
  EXPECT_EQ(panel->lines[0].colour[1], 5.0f);
  EXPECT_TRUE(panel->UpdateText(0, "eins", -1, -1, -1));
  EXPECT_EQ(panel->lines[0].colour[1], 5.0f);
  EXPECT_EQ(panel->lines[0].text, "eins");
  EXPECT_FALSE(panel->UpdateText(3, "x", 1, 1, 1));
  // The largest size a script can pass still spaces the lines (the sanitizer
  // checks the arithmetic).
  panel->AddText(0, 0, "a\nb", INT32_MAX, 1, 1, 1, 0);
  ASSERT_EQ(panel->lines.size(), 5u);
  EXPECT_GT(panel->lines[4].y, 1e9f);
}

TEST_F(GUITest, TheSavedPieceRoundTripsAndSkipsWhatDoesNotFit) {
  const int32_t panel = Show(gui->CreatePanel(-1, 10, 20, 30, 40, "", kWhole));
  dynamic_cast<GUIPanel*>(gui->Find(panel))->AddText(0, 0, "a\nbc", 8, 1, 0.5f, 0, 1);
  const int32_t push = Show(gui->CreatePushButton(-1, 0, 0, 5, 5, "", kWhole, kWhole, kWhole, true));
  const int32_t scroller = gui->CreateScroller(panel, 0, 0, 5, 5, "", kWhole, 0, 50);
  const int32_t dynamic = Show(gui->CreatePanel(-1, 0, 0, 5, 5, "", kWhole));
  gui->Find(dynamic)->dynamic = true;

  BinaryWriter out;
  ASSERT_TRUE(gui->SaveAll(out));
  BinaryReader head(out.bytes());
  EXPECT_EQ(head.U32(), 3u);  // the dynamic control is left out
  // The push button's record: size, id, active, pressed, the 52-byte element part.
  const std::vector<uint8_t>& bytes = out.bytes();
  size_t at = 4;
  bool foundPush = false;
  for (int r = 0; r < 3; ++r) {
    BinaryReader rec(bytes.data() + at, bytes.size() - at);
    const uint32_t size = rec.U32(), id = rec.U32();
    if (static_cast<int32_t>(id) == push) {
      foundPush = true;
      EXPECT_EQ(size, 1u + 1u + 52u);
      EXPECT_EQ(rec.U8(), 1);  // active
      EXPECT_EQ(rec.U8(), 1);  // pressed
    }
    at += 8 + size;
  }
  EXPECT_TRUE(foundPush);
  EXPECT_EQ(at, bytes.size());

  // Change everything, then load: states come back, the dynamic control is gone.
  auto* p = dynamic_cast<GUIPanel*>(gui->Find(panel));
  p->ClearText();
  p->x = 999;
  dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed = false;
  BinaryReader in(out.bytes());
  ASSERT_TRUE(gui->LoadAll(in));
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(p->lines.size(), 2u);
  EXPECT_EQ(p->lines[1].text, "bc");
  EXPECT_EQ(p->x, 10.0f);
  EXPECT_TRUE(p->IsActive());
  EXPECT_TRUE(dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed);
  EXPECT_FALSE(gui->Find(scroller)->IsActive());
  EXPECT_TRUE(gui->Find(dynamic)->deleted);
  EXPECT_FALSE(gui->Find(dynamic)->IsActive());
  gui->Find(dynamic)->SetActiveTree(true, true, true);  // shown by the scripts: it stays hidden
  EXPECT_FALSE(gui->Find(dynamic)->IsActive());

  // A record whose size does not fit the control of its id is skipped, and
  // the records after it still load.
  BinaryWriter odd;
  odd.WriteU32(2);
  odd.WriteU32(1 + 1 + 52);  // a push button's record ...
  odd.WriteU32(static_cast<uint32_t>(panel));  // ... for the panel's id
  odd.WriteU8(1);
  odd.WriteU8(1);
  for (int i = 0; i < 13; ++i) odd.WriteF32(77.0f);
  BinaryWriter good;
  dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed = false;
  gui->Find(push)->Save(good, 0);
  odd.WriteU32(static_cast<uint32_t>(good.size() - 4));
  odd.WriteBytes(good.bytes().data(), good.size());
  dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed = true;
  BinaryReader oddIn(odd.bytes());
  ASSERT_TRUE(gui->LoadAll(oddIn));
  EXPECT_EQ(p->x, 10.0f);  // untouched
  EXPECT_FALSE(dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed);  // the next record loaded

  // Damaged pieces fail cleanly at every cut.
  for (size_t cut = 0; cut + 1 < out.size(); ++cut) {
    BinaryReader part(out.bytes().data(), cut);
    gui->LoadAll(part);
  }
}

// The whole piece of a small tree, byte for byte: a panel with two lines,
// its scroller, a push button and a dynamic panel (left out). Loading the
// golden piece over a changed tree saves the same bytes again.
TEST_F(GUITest, TheSavedPieceOfASmallTreeByteForByte) {
  const int32_t panel = Show(gui->CreatePanel(-1, 10, 20, 30, 40, "", kWhole));
  const int32_t scroller = gui->CreateScroller(panel, 0, 0, 5, 5, "", kWhole, 0, 50);
  const int32_t push = Show(gui->CreatePushButton(-1, 0, 0, 5, 5, "", kWhole, kWhole, kWhole, true));
  gui->Find(Show(gui->CreatePanel(-1, 0, 0, 5, 5, "", kWhole)))->dynamic = true;
  dynamic_cast<GUIPanel*>(gui->Find(panel))->AddText(0, 0, "a\nbc", 8, 1, 0.5f, 0, 1);

  auto element = [](BinaryWriter& w, std::array<float, 6> box, std::array<float, 2> scale) {
    for (float v : box) w.WriteF32(v);
    w.WriteU32(0);  // state
    for (float v : kWhole) w.WriteF32(v);
    w.WriteF32(scale[0]);
    w.WriteF32(scale[1]);
  };
  BinaryWriter golden;
  golden.WriteU32(3);
  // The root's children, newest first, each followed by its own children.
  golden.WriteU32(1 + 1 + 52);
  golden.WriteU32(static_cast<uint32_t>(push));
  golden.WriteU8(1);  // active
  golden.WriteU8(1);  // pressed
  element(golden, {0, 0, 5, 5, 5, 5}, {1, 1});
  golden.WriteU32(1 + 4 + (4 + 1 + 1 + 24) + (4 + 2 + 1 + 24) + 52);
  golden.WriteU32(static_cast<uint32_t>(panel));
  golden.WriteU8(1);
  golden.WriteU32(2);
  for (const char* text : {"a", "bc"}) {
    golden.WriteString32(text);
    golden.WriteU8(1);  // style
    for (float v : {1.0f, 0.5f, 0.0f, 8.0f, 0.0f}) golden.WriteF32(v);  // colour, size, x
    golden.WriteF32(text[1] ? 11.0f * 40.0f / 100.0f : 0.0f);  // y: the second line 8 + 3 lower, in pixels
  }
  element(golden, {10, 20, 30, 40, 30, 40}, {1, 1});
  golden.WriteU32(1 + 1 + 4 + 4 + 4 + 4 + 52);
  golden.WriteU32(static_cast<uint32_t>(scroller));
  golden.WriteU8(0);  // inactive
  golden.WriteU8(0);  // not dragging
  golden.WriteU32(0);  // last mouse x, y
  golden.WriteU32(0);
  golden.WriteF32(0);  // x, y
  golden.WriteF32(0);
  const float sx = 30.0f / 100.0f, sy = 40.0f / 100.0f;
  element(golden, {0, 0, 5 * sx, 5 * sy, 5 * sx, 5 * sy}, {sx, sy});

  BinaryWriter out;
  ASSERT_TRUE(gui->SaveAll(out));
  EXPECT_EQ(out.bytes(), golden.bytes());

  auto* p = dynamic_cast<GUIPanel*>(gui->Find(panel));
  p->ClearText();
  p->SetPos(50, 50);
  dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed = false;
  gui->Find(scroller)->SetActiveTree(true, false, true);
  BinaryReader in(golden.bytes());
  ASSERT_TRUE(gui->LoadAll(in));
  BinaryWriter again;
  gui->SaveAll(again);
  EXPECT_EQ(again.bytes(), golden.bytes());
}

// A panel's line count and text lengths are bounded by its record: a record
// that claims more is skipped whole and the next record still loads.
TEST_F(GUITest, PanelRecordsAreBoundedByTheirSize) {
  auto* panel = dynamic_cast<GUIPanel*>(gui->Find(gui->CreatePanel(-1, 0, 0, 30, 40, "", kWhole)));
  panel->AddText(0, 0, "kept", 8, 1, 1, 1, 0);
  const int32_t push = gui->CreatePushButton(-1, 0, 0, 5, 5, "", kWhole, kWhole, kWhole, false);
  BinaryWriter pushRecord;
  gui->Find(push)->Save(pushRecord, 0);
  struct Case {
    const char* what;
    uint32_t count, length;
  };
  for (const Case& c : {Case{"huge count", 0xFFFFFFFFu, 1}, Case{"many lines", 1000, 1},
                        Case{"huge text", 1, 0xFFFFFFF0u}, Case{"text past the record", 1, 60}}) {
    BinaryWriter record;
    record.WriteU32(static_cast<uint32_t>(panel->Id()));
    record.WriteU8(1);
    record.WriteU32(c.count);
    record.WriteU32(c.length);
    record.WriteBytes(reinterpret_cast<const uint8_t*>("abcd"), 4);
    for (int i = 0; i < 13; ++i) record.WriteF32(1.0f);  // an element part's worth
    BinaryWriter piece;
    piece.WriteU32(2);
    piece.WriteU32(static_cast<uint32_t>(record.size() - 4));
    piece.WriteBytes(record.bytes().data(), record.size());
    piece.WriteU32(static_cast<uint32_t>(pushRecord.size() - 4));
    piece.WriteBytes(pushRecord.bytes().data(), pushRecord.size());
    dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed = true;
    BinaryReader in(piece.bytes());
    ASSERT_TRUE(gui->LoadAll(in)) << c.what;
    EXPECT_TRUE(in.AtEnd()) << c.what;
    ASSERT_EQ(panel->lines.size(), 1u) << c.what;
    EXPECT_EQ(panel->lines[0].text, "kept") << c.what;
    EXPECT_FALSE(dynamic_cast<GUIPushButton*>(gui->Find(push))->pressed) << c.what;
  }
}

}  // namespace
}  // namespace vodra
