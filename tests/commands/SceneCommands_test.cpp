// The camera, light, display, model and effect functions of the module
// `engine` with their back ends, in a running application (a recording
// renderer and a world of frames built here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "anim/AnimServices.h"
#include "app/Application.h"
#include "app/Entry.h"
#include "commands/CommandDocs.h"
#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "ercwriter/ErcWriter.h"
#include "gui/GUIElement.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "model/ModelServices.h"
#include "objects/ObjectManager.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/Light.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "support/CommandWorld.h"
#include "support/RecordingRenderer.h"
#include "support/ScriptTestSupport.h"
#include "support/TestMeshes.h"

namespace vodra {
namespace {

class SceneCommands : public CommandWorldTest {
 protected:
  Frame* AddFrame(Frame* parent, const char* name, Vec3 p, bool mesh) {
    Frame* frame = new Frame(parent ? parent : scene()->GetRoot());
    frame->SetName(name);
    frame->SetPosition(p.x, p.y, p.z);
    if (mesh) frame->SetModel(MakeFloorMesh());
    return frame;
  }
  void AddLight(const char* name, uint32_t type) {
    LightRec light;
    light.SetName(name);
    light.type = type;
    light.colour1[0] = light.colour1[1] = light.colour1[2] = 0.5f;
    light.direction = Vec3{0, 0, -1};
    scene()->AddLight(light);
  }
  std::string Ufx(const std::string& name) const { return (dir_ / (name + ".ufx")).string(); }

};

TEST_F(SceneCommands, InitConfigModeStrings) {
  struct Case {
    const char* call;
    uint32_t mode;
    bool fullScreen;
  } cases[] = {
      {"engine.InitConfig('d/', 'm/', '1024x768x32', 1)", 3, true},  // case is ignored
      {"engine.InitConfig('d/', 'm/', '800X600X16', 1)", 0, true},
      {"engine.InitConfig('d/', 'm/', '640x480x8', 1)", 0, false},  // unknown: mode kept, windowed
      {"engine.InitConfig('d/', 'm/', '1024X768X16', 2)", 1, false},  // only 1 sets a flag
      {"engine.InitConfig('d/', 'm/')", 2, false},                   // the default "800x600x32"
  };
  for (const Case& c : cases) {
    RunScript(c.call);
    EXPECT_EQ(GetConfig().displayMode, c.mode) << c.call;
    EXPECT_EQ(GetConfig().fullScreen, c.fullScreen) << c.call;
  }
  EXPECT_EQ(GetConfig().dataDir, "d/");
  EXPECT_EQ(GetConfig().modelDir, "m/");
  // The application keeps its first renderer.
  EXPECT_EQ(app_.GetRenderer(), renderer_);
}

TEST_F(SceneCommands, SetFogPassesItsValuesToTheRenderer) {
  const float mapRange[4] = {0.0f, 6000.0f, 13000.0f, 14000.0f};
  RunScript("engine.SetFog(1, 10, 100)");
  EXPECT_TRUE(renderer_->fogEnabled);
  EXPECT_EQ(renderer_->fogStart, 10.0f);
  EXPECT_EQ(renderer_->fogEnd, 100.0f);
  EXPECT_EQ(GetConfig().lastFogEnd, 100.0f);
  EXPECT_EQ((std::vector<float>(renderer_->mapRange, renderer_->mapRange + 4)),
            (std::vector<float>(mapRange, mapRange + 4)));  // five parameters not given: kept

  RunScript("engine.SetFog(1, 20, 200, (1, 0.5, 0), (-1, -1, -1, 7, 7))");  // first three all -1: not passed
  EXPECT_EQ(renderer_->fogColour[1], 0.5f);
  EXPECT_EQ(renderer_->fogFourth, 2000.0f);
  RunScript("engine.SetFog(1, 20, 200, (1, 0, 0), (-1, -1, 5, 0, 9))");
  EXPECT_EQ((std::vector<float>(renderer_->mapRange, renderer_->mapRange + 4)), (std::vector<float>{-1, -1, 5, 0}));
  EXPECT_EQ(renderer_->fogFourth, 9.0f);

  // Off changes nothing but the switch.
  RunScript("engine.SetFog(0)");
  EXPECT_FALSE(renderer_->fogEnabled);
  EXPECT_EQ(renderer_->fogEnd, 200.0f);
  EXPECT_EQ(GetConfig().lastFogEnd, 200.0f);
  // On without distances keeps the current ones.
  RunScript("engine.SetFog(1)");
  EXPECT_TRUE(renderer_->fogEnabled);
  EXPECT_EQ(renderer_->fogStart, 20.0f);
  EXPECT_EQ(renderer_->fogEnd, 200.0f);
  // Without a colour the fog is black (the red one before is not kept); a
  // start alone keeps the end.
  EXPECT_EQ((std::vector<float>(renderer_->fogColour, renderer_->fogColour + 3)), (std::vector<float>{0, 0, 0}));
  RunScript("engine.SetFog(1, 35)");
  EXPECT_EQ(renderer_->fogStart, 35.0f);
  EXPECT_EQ(renderer_->fogEnd, 200.0f);
}

TEST_F(SceneCommands, DisplayStateReachesTheRenderer) {
  RunScript("engine.SetAmbient((0.1, 0.2, 0.3))");
  EXPECT_EQ(renderer_->ambient[2], 0.3f);
  RunScript("engine.SetTargetColor(2, (0.5, 0.25, 1, 0.75))");
  RunScript("engine.SetTargetColor(9, (1, 1, 1, 1))");  // no such colour: nothing
  EXPECT_EQ((std::vector<float>(renderer_->highlightColours[2], renderer_->highlightColours[2] + 4)),
            (std::vector<float>{0.5f, 0.25f, 1, 0.75f}));
  RunScript("engine.SetTargetWindow((10, 20), (300, 400))");
  EXPECT_EQ((std::vector<float>(renderer_->targetWindow, renderer_->targetWindow + 4)),
            (std::vector<float>{10, 20, 300, 400}));
  RunScript("engine.SetShadowDir((0, 3, -4))");
  EXPECT_EQ(scene()->shadowDirection.y, 3.0f);  // not normalised
  EXPECT_EQ(EvalScript("engine.SetViewPort()"), "None");
}

TEST_F(SceneCommands, LightsSetAndReadBack) {
  AddLight("sun", 0);
  AddLight("lamp", 1);
  Frame* lit = AddFrame(nullptr, "x~box~lit", {0, 0, 0}, true);

  EXPECT_EQ(EvalScript("engine.GetLightDirect('sun')"), "(0.0, 0.0, -1.0)");
  EXPECT_EQ(EvalScript("engine.GetLightColor('lamp')"), "(0.5, 0.5, 0.5)");
  // A direction alone keeps the colour; a colour given also sets it.
  RunScript("engine.SetLightDirect('sun', (0, 3, 4))");
  EXPECT_EQ(EvalScript("engine.GetLightDirect('sun')"), "(0.0, 0.6000000238418579, 0.800000011920929)");
  EXPECT_EQ(EvalScript("engine.GetLightColor('sun')"), "(0.5, 0.5, 0.5)");
  RunScript("engine.SetLightDirect('sun', (1, 0, 0), (1, 0.25, 0))");
  EXPECT_EQ(EvalScript("engine.GetLightColor('sun')"), "(1.0, 0.25, 0.0)");
  // A zero direction would normalise to NaN: refused; a colour given with
  // it is still set.
  RunScript("engine.SetLightDirect('sun', (0, 0, 0))");
  EXPECT_EQ(EvalScript("engine.GetLightDirect('sun')"), "(1.0, 0.0, 0.0)");
  RunScript("engine.SetLightDirect('sun', (0, 0, 0), (0.5, 0, 1))");
  EXPECT_EQ(EvalScript("engine.GetLightDirect('sun')"), "(1.0, 0.0, 0.0)");
  EXPECT_EQ(EvalScript("engine.GetLightColor('sun')"), "(0.5, 0.0, 1.0)");
  RunScript("engine.SetLightDirect('sun', (1, 0, 0), (-1, 1, 1))");  // red -1: no colour
  EXPECT_EQ(EvalScript("engine.GetLightColor('sun')"), "(0.5, 0.0, 1.0)");
  RunScript("engine.SetLightDirect('sun', (1, 0, 0), (1, 0.25, 0))");

  RunScript("engine.SetLightColor('lamp', (0, 1, 0))");
  EXPECT_EQ(EvalScript("engine.GetLightColor('lamp')"), "(0.0, 1.0, 0.0)");
  RunScript("engine.SetLightRange('lamp', (100, 400))");
  EXPECT_EQ(EvalScript("engine.GetLightRange('lamp')"), "(100.0, 400.0)");
  // The scene was lit again: the frame's lights carry the new colours.
  bool sawSun = false;
  for (const LightRec& l : lit->lights) sawSun = sawSun || (l.name == "sun" && l.colour1[1] == 0.25f);
  EXPECT_TRUE(sawSun);

  // Unknown lights: None, and setters do nothing.
  for (const char* q : {"GetLightDirect", "GetLightColor", "GetLightRange"})
    EXPECT_EQ(EvalScript(std::string("engine.") + q + "('none')"), "None") << q;
  RunScript("engine.SetLightColor('none', (1, 1, 1))");
  EXPECT_EQ(EvalScript("engine.GetLightsNames()"), "[['lamp'], ['sun']]");

  // SetLightPos moves the light's own frame (the frame of its name) too.
  Frame* lampFrame = AddFrame(nullptr, "lamp", {0, 0, 0}, false);
  RunScript("engine.SetLightPos('LAMP', (10, 20, 30))");
  EXPECT_EQ(scene()->FindLight("lamp")->position.y, 20.0f);
  lampFrame->ComputeWorldMatrix(nullptr, true);
  EXPECT_EQ(lampFrame->GetWorldPosition().z, 30.0f);
}

// Each light setter alone, on a frame that does not move: the frame's copy
// of that light (what its effects are drawn with) is the light as the
// setter left it, for a local light and for the sun. The copy of a global
// light stands 10,000 units from the frame against its direction; a local
// light's fades between its inner and outer radius.
TEST_F(SceneCommands, EachLightSetterRelightsAFrameThatDoesNotMove) {
  AddLight("sun", 0);
  AddLight("lamp", 1);
  Frame* lit = AddFrame(nullptr, "x~box~lit", {0, 0, 0}, true);
  const LightRec sun = *scene()->FindLight("sun");
  LightRec lamp = *scene()->FindLight("lamp");
  lamp.position = Vec3{0, 0, 50};
  lamp.innerRadius = 100.0f;
  lamp.outerRadius = 400.0f;

  struct Copy {
    float colour[4];
    Vec3 direction, position;
    float inner, outer;
  };
  const Copy sunAsItWas{{0.5f, 0.5f, 0.5f, 0}, {0, 0, -1}, {0, 0, 10000}, 0, 0};
  const Copy lampAsItWas{{0.5f, 0.5f, 0.5f, 0}, {0, 0, -1}, {0, 0, 50}, 100, 400};
  struct Case {
    const char* light;
    const char* call;
    Copy copy;
  };
  const Case cases[] = {
      {"sun", "engine.SetLightColor('sun', (0, 1, 0.25))", {{0, 1, 0.25f, 1}, {0, 0, -1}, {0, 0, 10000}, 0, 0}},
      {"lamp", "engine.SetLightColor('lamp', (0, 1, 0.25))", {{0, 1, 0.25f, 1}, {0, 0, -1}, {0, 0, 50}, 100, 400}},
      {"sun", "engine.SetLightDirect('sun', (0, 3, 4))",
       {{0.5f, 0.5f, 0.5f, 0}, {0, 0.6f, 0.8f}, {0, -6000, -8000}, 0, 0}},
      {"lamp", "engine.SetLightDirect('lamp', (0, 3, 4))",
       {{0.5f, 0.5f, 0.5f, 0}, {0, 0.6f, 0.8f}, {0, 0, 50}, 100, 400}},
      {"sun", "engine.SetLightDirect('sun', (1, 0, 0), (1, 0.25, 0))",
       {{1, 0.25f, 0, 1}, {1, 0, 0}, {-10000, 0, 0}, 0, 0}},
      {"lamp", "engine.SetLightDirect('lamp', (1, 0, 0), (1, 0.25, 0))",
       {{1, 0.25f, 0, 1}, {1, 0, 0}, {0, 0, 50}, 100, 400}},
      // The sun is not faded by its range; the lamp, 50 away, is halfway
      // between 10 and 90.
      {"sun", "engine.SetLightRange('sun', (10, 90))", {{0.5f, 0.5f, 0.5f, 0}, {0, 0, -1}, {0, 0, 10000}, 10, 90}},
      {"lamp", "engine.SetLightRange('lamp', (10, 90))",
       {{0.25f, 0.25f, 0.25f, 0}, {0, 0, -1}, {0, 0, 50}, 10, 90}},
      // The sun's copy keeps its place against its direction; the lamp, now
      // 250 away, is halfway between 100 and 400.
      {"sun", "engine.SetLightPos('sun', (0, 0, 300))", sunAsItWas},
      {"lamp", "engine.SetLightPos('lamp', (0, 0, 250))",
       {{0.25f, 0.25f, 0.25f, 0}, {0, 0, -1}, {0, 0, 250}, 100, 400}},
  };
  const auto copyOf = [lit](const char* name) -> const LightRec* {
    for (const LightRec& l : lit->lights)
      if (l.name == name) return &l;
    return nullptr;
  };
  const auto expectCopy = [&copyOf](const char* name, const Copy& want) {
    const LightRec* got = copyOf(name);
    ASSERT_NE(got, nullptr) << "the frame has no copy of " << name;
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got->colour1[c], want.colour[c]) << "colour " << c;
    EXPECT_FLOAT_EQ(got->direction.x, want.direction.x);
    EXPECT_FLOAT_EQ(got->direction.y, want.direction.y);
    EXPECT_FLOAT_EQ(got->direction.z, want.direction.z);
    EXPECT_NEAR(got->position.x, want.position.x, 0.01f);
    EXPECT_NEAR(got->position.y, want.position.y, 0.01f);
    EXPECT_NEAR(got->position.z, want.position.z, 0.01f);
    EXPECT_FLOAT_EQ(got->innerRadius, want.inner);
    EXPECT_FLOAT_EQ(got->outerRadius, want.outer);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Both lights as the level made them, and the frame lit once, as after
    // a load; nothing moves from here on.
    *scene()->FindLight("sun") = sun;
    *scene()->FindLight("lamp") = lamp;
    scene()->GetRoot()->RelightRecursive(true);
    {
      SCOPED_TRACE("before");
      expectCopy(c.light, std::strcmp(c.light, "sun") == 0 ? sunAsItWas : lampAsItWas);
    }
    RunScript(c.call);
    expectCopy(c.light, c.copy);
  }
}

TEST_F(SceneCommands, CameraCommands) {
  // Without a camera the field of view goes nowhere, and nothing fails.
  EXPECT_EQ(EvalScript("engine.SetCameraParams({'FOV': 10})"), "None");
  auto* second = new Camera(0);
  second->SetName("overview");
  scene()->AddCamera(new Camera(0), true);
  scene()->AddCamera(second, false);
  Camera* first = scene()->GetCurrentCamera();
  ASSERT_NE(first, second);

  RunScript("engine.SetActiveCamera('nothing')");
  EXPECT_EQ(scene()->GetCurrentCamera(), first);
  // Names without case; "CAMERA" is the engine's own camera.
  RunScript("engine.SetActiveCamera('OverView')");
  EXPECT_EQ(scene()->GetCurrentCamera(), second);
  RunScript("engine.SetActiveCamera('CAMERA')");
  EXPECT_EQ(scene()->GetCurrentCamera(), first);
  RunScript("engine.SetActiveCamera('overview')");
  EXPECT_EQ(scene()->GetCurrentCamera(), second);

  RunScript("engine.SetCamera((10, 20, 30))");
  EXPECT_EQ(second->GetPosition().z, 30.0f);
  // While flying, SetCamera leaves the camera alone.
  RunScript("engine.CameraInterpolate((500, 0, 30), 100.0)");
  EXPECT_TRUE(second->IsFlying());
  RunScript("engine.SetCamera((1, 1, 1), 0.5, 0.5)");
  EXPECT_EQ(second->GetPosition().x, 10.0f);

  // Camera parameters: integers are numbers too; a short range is ignored;
  // a list for a one-number key gives its first number.
  RunScript("engine.SetCameraParams({'FOV': [48, 1], 'mousezoomstep': (9, 2)})");
  EXPECT_EQ(second->fieldOfView, 48.0f);
  EXPECT_EQ(GetConfig().mouseZoomStep, 9.0f);
  RunScript("engine.SetCameraParams({'FOV': 55, 'rotationspeed': 3, 'range': (1, 2, 3)})");
  EXPECT_EQ(second->fieldOfView, 55.0f);
  EXPECT_EQ(GetConfig().rotationSpeed, 3.0f);
  const float rangeBefore = GetConfig().cameraRange[0];
  EXPECT_NE(rangeBefore, 1.0f);
  RunScript("engine.SetCameraParams({'range': (0, 1, 2, 3, 4, 5), 'unknown': 7})");
  EXPECT_EQ((std::vector<float>(GetConfig().cameraRange, GetConfig().cameraRange + 6)),
            (std::vector<float>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(second->fieldOfView, 55.0f);
  EXPECT_NE(EvalScript("engine.SetCameraParams({'range': tuple(range(21))})").find("ValueError"), std::string::npos);
  // A bad value raises; the keys before it in the fixed order are set.
  EXPECT_NE(EvalScript("engine.SetCameraParams({'range': 'wide', 'scrollspeed': 4, 'FOV': 30})").find("TypeError"),
            std::string::npos);
  EXPECT_EQ(GetConfig().scrollSpeed, 4.0f);
  EXPECT_EQ(second->fieldOfView, 55.0f);
}

// A level camera's flight: timed by the frame (the game's speed does not
// count), over the horizontal distance, looking the way its frame looks;
// with lookDown it stops 2000 towards -y of the point. It stays where the
// flight ends, unless an object drives its frame: then it goes back to it.
TEST_F(SceneCommands, ALevelCameraFliesInRealTimeAndKeepsToAnAnimatedFrame) {
  struct Driver : AttachableObject {
    bool Update(float) override { return true; }
  };
  Frame* mount = AddFrame(nullptr, "c~camera~mount", {0, 0, 500}, false);
  mount->ComputeWorldMatrix(nullptr, true);
  auto* camera = new Camera(1);
  camera->SetName("main_camera");
  camera->SetTarget(mount);
  camera->FollowTarget(mount);
  scene()->AddCamera(new Camera(0), true);
  scene()->AddCamera(camera, false);
  RunScript("engine.SetActiveCamera('main_camera')");
  ASSERT_EQ(scene()->GetCurrentCamera(), camera);
  const Vec3 looking = camera->GetForward();
  app_.frameTime = 1.0f;
  GetConfig().timeScale = 0.0f;

  struct Case {
    const char* what;
    const char* call;
    bool driven;
    int updates;  // to arrive, at one second a frame
    Vec3 end, after;
  };
  const Case cases[] = {
      {"1000 across at 250 a second", "engine.CameraInterpolate((1000, 0, 500), 250.0)", false, 4, {1000, 0, 500},
       {1000, 0, 500}},
      {"only the horizontal distance counts", "engine.CameraInterpolate((1000, 0, -3000), 250.0)", false, 4,
       {1000, 0, -3000}, {1000, 0, -3000}},
      {"straight up: at once", "engine.CameraInterpolate((0, 0, 900), 250.0)", false, 1, {0, 0, 900}, {0, 0, 900}},
      {"looking down stops 2000 towards -y", "engine.CameraInterpolate((0, 3000, 0), 250.0, 1)", false, 4,
       {0, 1000, 0}, {0, 1000, 0}},
      {"a driven frame takes it back", "engine.CameraInterpolate((1000, 0, 500), 250.0)", true, 4, {1000, 0, 500},
       {0, 0, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera->FollowTarget(mount);
    Driver* driver = nullptr;
    if (c.driven) {
      driver = new Driver();
      driver->SetParent(mount, false, true);
    }
    RunScript(c.call);
    int updates = 0;
    while (camera->IsFlying() && updates < 100) {
      camera->Update(0.0f);
      ++updates;
    }
    EXPECT_EQ(updates, c.updates);
    EXPECT_NEAR(camera->GetPosition().x, c.end.x, 0.01f);
    EXPECT_NEAR(camera->GetPosition().y, c.end.y, 0.01f);
    EXPECT_NEAR(camera->GetPosition().z, c.end.z, 0.01f);
    camera->Update(0.0f);
    EXPECT_NEAR(camera->GetPosition().x, c.after.x, 0.01f);
    EXPECT_NEAR(camera->GetPosition().y, c.after.y, 0.01f);
    EXPECT_NEAR(camera->GetPosition().z, c.after.z, 0.01f);
    EXPECT_EQ(camera->GetForward().x, looking.x);
    EXPECT_EQ(camera->GetForward().y, looking.y);
    EXPECT_EQ(camera->GetForward().z, looking.z);
    if (driver) {
      driver->SetParent(nullptr, false, false);
      delete driver;
    }
  }
}

// SetTarget takes the level's first free frame of class "target" (a model
// there is what the highlight passes draw), else makes an empty one.
TEST_F(SceneCommands, TargetMarkersAreTheLevelsFreeTargetFramesFirst) {
  Frame* cylinder = AddFrame(nullptr, "f~target~cyl", {0, 0, 0}, true);
  cylinder->SetActiveRecursive(false, true);
  AddFrame(nullptr, "x~crate~a", {100, 0, 0}, false);
  AddFrame(nullptr, "x~crate~b", {0, 200, 0}, false);
  scene()->GetRoot()->ComputeWorldMatrix(nullptr, true);

  RunScript("engine.SetTarget('x~crate~a')");
  EXPECT_TRUE(cylinder->IsActive());
  EXPECT_EQ(cylinder->GetPosition().x, 100.0f);
  ASSERT_NE(cylinder->GetModel(), nullptr);
  RunScript("engine.SetTarget('x~crate~b', 5)");
  Frame* made = scene()->GetRoot()->FindChild("f~target~2", true);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->ClassIs("target"));
  EXPECT_EQ(made->GetModel(), nullptr);  // nothing to draw
  EXPECT_EQ(made->GetPosition().y, 200.0f);
  RunScript("engine.SetTarget('x~crate~a', 0, 0)");
  EXPECT_FALSE(cylinder->IsActive());
  EXPECT_TRUE(made->IsActive());
  RunScript("engine.SetTarget('nobody')");
  EXPECT_EQ(scene()->GetRoot()->FindChild("f~target~3", true), nullptr);
}

TEST_F(SceneCommands, ModelsFramesAndClones) {
  Frame* source = AddFrame(nullptr, "x~crate~big", {100, 0, 0}, true);
  AddFrame(source, "x~crate~lid", {0, 0, 10}, false);
  AddFrame(nullptr, "Sky", {0, 0, 0}, false);
  Frame* shelf = AddFrame(nullptr, "x~shelf~a", {0, 0, 0}, false);

  EXPECT_EQ(EvalScript("engine.FindFrames('crate')"), "('x~crate~big', 'x~crate~lid')");
  EXPECT_EQ(EvalScript("engine.FindFrames('nothing')"), "()");

  RunScript("engine.CloneModel('x~shelf~a', 'x~crate~big')");
  ASSERT_NE(shelf->GetFirstChild(), nullptr);
  EXPECT_STREQ(shelf->GetFirstChild()->GetFullName(), "x~crate~big");
  EXPECT_EQ(shelf->GetFirstChild()->GetModel(), source->GetModel());
  ASSERT_NE(shelf->GetFirstChild()->GetFirstChild(), nullptr);
  EXPECT_STREQ(shelf->GetFirstChild()->GetFirstChild()->GetFullName(), "x~crate~lid");
  // No such parent: under the root; the sky stays the root's last child.
  RunScript("engine.CloneModel('nowhere', 'x~crate~lid')");
  Frame* last = scene()->GetRoot()->GetFirstChild();
  while (last->GetNextSibling()) last = last->GetNextSibling();
  EXPECT_STREQ(last->GetFullName(), "Sky");
  EXPECT_STREQ(scene()->GetRoot()->GetFirstChild()->GetFullName(), "x~crate~lid");
  // No such source: nothing.
  const std::string before = EvalScript("engine.FindFrames('~')");
  RunScript("engine.CloneModel('x~shelf~a', 'ghost')");
  EXPECT_EQ(EvalScript("engine.FindFrames('~')"), before);

  // A missing model file changes nothing and raises nothing.
  RunScript("engine.LoadModel('missing.erc')");
  RunScript("engine.ReloadModel('ghost', 'missing.erc', 1, 2.0)");
  EXPECT_EQ(EvalScript("engine.FindFrames('~')"), before);

  // The copy keeps the source's names: its parent tells it apart.
  shelf->SetPosition(0, 500, 0);
  scene()->GetRoot()->ComputeWorldMatrix(nullptr, true);
  EXPECT_EQ(EvalScript("engine.GetPos('x~shelf~a', 'x~crate~big')"), "(100.0, 500.0, 0.0)");
}

// LoadModel adds frames and nothing else; ReloadModel takes the object out
// of the level (its children deleted) and adds the file's frames, even when
// it cannot read the file.
TEST_F(SceneCommands, ModelFilesAddFramesAndReloadTakesTheObjectOut) {
  const WorldClasses saved = GetWorldClasses();
  InstallModelServices();
  InstallAnimServices();
  ercw::ErcWriter file;
  ercw::Material plain;
  plain.name = "plain";
  file.Materials({plain});
  file.Meshes({ercw::MakeBox("x~crate~a", 20.0f, 0), ercw::MakeBox("x~animation~fan", 10.0f, 0)});
  ASSERT_TRUE(file.Save((dir_ / "crate.erc").string()));
  const auto count = [](const char* name) { return EvalScript(std::string("len(engine.FindFrames('") + name + "'))"); };

  const int32_t objects = world_->Count();
  RunScript("engine.SetPath('models/')");  // not a folder of LoadModel's
  RunScript("engine.LoadModel('crate.erc')");
  EXPECT_EQ(count("x~crate~a"), "1");
  EXPECT_EQ(count("x~animation~fan"), "1");
  EXPECT_EQ(world_->Count(), objects);  // no animation object
  EXPECT_FALSE(scene()->GetRoot()->FindChild("x~animation~fan", true)->IsActive());

  Frame* old = AddFrame(nullptr, "x~crate~old", {0, 0, 0}, true);
  AddFrame(old, "x~crate~lid", {0, 0, 10}, true);
  RunScript("engine.ReloadModel('x~crate~old', 'crate.erc')");
  EXPECT_EQ(count("x~crate~old"), "0");
  EXPECT_EQ(count("x~crate~lid"), "0");
  EXPECT_EQ(EvalScript("engine.GetPos('x~crate~old')"), "None");
  EXPECT_EQ(count("x~crate~a"), "2");
  // An unknown name still reads the file; an unreadable file still takes
  // the object out.
  RunScript("engine.ReloadModel('ghost', 'crate.erc')");
  EXPECT_EQ(count("x~crate~a"), "3");
  RunScript("engine.ReloadModel('x~crate~a', 'missing.erc')");
  EXPECT_EQ(count("x~crate~a"), "2");
  EXPECT_EQ(world_->Count(), objects);
  // The level's root is no object: its name only reads the file.
  RunScript("engine.ReloadModel('main_frame', 'crate.erc')");
  EXPECT_EQ(count("x~crate~a"), "3");
  EXPECT_EQ(count("x~animation~fan"), "4");
  GetWorldClasses() = saved;
}

TEST_F(SceneCommands, EffectNamesAndParameters) {
  Frame* lamp = AddFrame(nullptr, "x~lamp~1", {0, 0, 0}, true);
  Frame* glass = AddFrame(lamp, "x~lamp~glass", {0, 0, 0}, false);
  auto* mesh = new MeshObject();
  mesh->StartBuild();
  mesh->flags = 0x20;
  mesh->EndBuild(true);  // with a renderer mesh, which effects need
  glass->SetModel(mesh);
  ASSERT_TRUE(mesh->ChooseEffect("glow"));

  // The file name after the last backslash; "" without frame or effect.
  EXPECT_EQ(EvalScript("engine.GetFXName('x~lamp~1', 'x~lamp~glass')"), "'glow.fx'");
  EXPECT_EQ(EvalScript("engine.GetFXName('x~lamp~1', '')"), "''");
  EXPECT_EQ(EvalScript("engine.GetFXName('x~lamp~1', 'ghost')"), "''");
  // Only the root's direct children are frames of the effect commands.
  EXPECT_EQ(EvalScript("engine.GetFXName('x~lamp~glass', '')"), "''");

  // Without a value of its own the frame answers its effect's value.
  renderer_->effectParams["tint"] = {0.25f, 0.5f, 0.75f};
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~1', 'x~lamp~glass', 'tint')"), "(0.25, 0.5, 0.75)");
  RunScript("engine.FXParameters('x~lamp~1', 'x~lamp~glass', 'tint', (1.0, 2.0))");
  const NamedData* block = glass->GetNamedData("tint");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size(), 8u);
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~1', 'x~lamp~glass', 'TINT')"), "(1.0, 2.0)");
  // Only the root's direct children are frames of the effect commands.
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~glass', '', 'tint')"), "None");
  RunScript("engine.FXParameters('x~lamp~1', '', 'power', [3, 4, 5, 6])");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~1', '', 'power')"), "(3.0, 4.0, 5.0, 6.0)");
  EXPECT_EQ(EvalScript("engine.FXParameters('ghost', '', 'power')"), "None");
  // Five values do not fit the block.
  EXPECT_NE(EvalScript("engine.FXParameters('x~lamp~1', '', 'power', (1, 2, 3, 4, 5))").find("ValueError"),
            std::string::npos);
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~1', '', 'power')"), "(3.0, 4.0, 5.0, 6.0)");

  // After LoadLevel the old level's frames are gone with their names.
  RunScript("engine.LoadLevel('empty.erc')");
  EXPECT_EQ(EvalScript("engine.GetFXName('x~lamp~1', 'x~lamp~glass')"), "''");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~1', '', 'power')"), "None");
}

TEST_F(SceneCommands, UfxFilesAppliedByClass) {
  const float glow[2] = {0.5f, 2.0f};
  const float tint[1] = {7.0f};
  // Two lamps and a chair; each lamp has a glass.
  Frame* lamps[2] = {AddFrame(nullptr, "x~lamp~1", {0, 0, 0}, false), AddFrame(nullptr, "x~lamp~2", {0, 0, 0}, false)};
  Frame* glasses[2] = {AddFrame(lamps[0], "glass", {0, 0, 0}, false), AddFrame(lamps[1], "glass", {0, 0, 0}, false)};
  Frame* chair = AddFrame(nullptr, "x~chair~1", {0, 0, 0}, false);
  AddFrame(chair, "glass", {0, 0, 0}, false);

  // A whole frame's settings ("main_frame"): every root child of its class.
  lamps[0]->SetNamedData("glow", glow, sizeof(glow));
  RunScript("engine.SaveFX('x~lamp~1', '', 'lamp')");
  // A child's settings name its top frame: the child below every frame of that class.
  glasses[0]->SetNamedData("tint", tint, sizeof(tint));
  RunScript("engine.SaveFX('x~lamp~1', 'glass', 'lampglass')");
  ASSERT_TRUE(std::filesystem::exists(Ufx("lamp")));
  ASSERT_TRUE(std::filesystem::exists(Ufx("lampglass")));

  RunScript("engine.LoadDefaultFX('lamp')");
  RunScript("engine.LoadDefaultFX('lampglass')");
  RunScript("engine.LoadDefaultFX('missing')");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~2', '', 'glow')"), "(0.5, 2.0)");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~2', 'glass', 'tint')"), "(7.0,)");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~lamp~2', 'glass', 'glow')"), "None");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~chair~1', '', 'glow')"), "None");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~chair~1', 'glass', 'tint')"), "None");

  // LoadFX reads one file into one frame.
  RunScript("engine.LoadFX('x~chair~1', 'glass', 'lamp')");
  EXPECT_EQ(EvalScript("engine.FXParameters('x~chair~1', 'glass', 'glow')"), "(0.5, 2.0)");

  // Broken files change nothing: an over-long key, and every truncation.
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(WriteFileAtomically(Ufx(name), bytes));
  };
  BinaryWriter longKey;
  longKey.WriteString32("x~chair~1");
  longKey.WriteString32("main_frame");
  longKey.WriteU32(1);
  longKey.WriteString32(std::string(128, 'k'));
  longKey.WriteU32(4);
  longKey.WriteBytes(tint, 4);
  write("longkey", longKey.bytes());
  RunScript("engine.LoadDefaultFX('longkey')");
  EXPECT_EQ(chair->NamedDataCount(), 0);

  std::vector<uint8_t> whole;
  ASSERT_TRUE(ReadWholeFile(Ufx("lamp"), &whole));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    write("cut", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    RunScript("engine.LoadDefaultFX('cut')");
    RunScript("engine.LoadFX('x~chair~1', '', 'cut')");
    ASSERT_EQ(chair->NamedDataCount(), 0) << "cut at " << cut;
  }
  // A folder of that name is no file (it used to measure as a huge size).
  std::filesystem::create_directory(Ufx("folder"));
  RunScript("engine.LoadDefaultFX('folder')");
  RunScript("engine.LoadFX('x~chair~1', '', 'folder')");
  EXPECT_EQ(chair->NamedDataCount(), 0);
  // Data beyond 2048 bytes is refused as well.
  BinaryWriter big;
  big.WriteString32("x~chair~1");
  big.WriteString32("main_frame");
  big.WriteU32(1);
  big.WriteString32("huge");
  big.WriteU32(2052);
  big.WriteBytes(std::vector<uint8_t>(2052, 1).data(), 2052);
  write("big", big.bytes());
  RunScript("engine.LoadDefaultFX('big')");
  EXPECT_EQ(chair->NamedDataCount(), 0);
}

TEST_F(SceneCommands, PickPriority) {
  // The eye at (0, 0, 500) looking down -z (the pick ray's convention); the
  // floor mesh at z = 0 is 500 away under the centre pixel.
  renderer_->screenWidth = 100;
  renderer_->screenHeight = 100;
  const Vec3 back{0, 0, -500};
  Matrix4::Translation(&renderer_->view, &back);
  AddFrame(nullptr, "x~floor~1", {0, 0, 0}, true);
  GetGUIManager();
  renderer_->RenderFrame(false);  // the view above is the one drawn

  struct Case {
    const char* what;
    bool gui;
    float region;      // 0: none
    float background;  // 0: none
    bool scene;
    const char* want;
  } cases[] = {
      {"nothing", false, 0, 0, false, "None"},
      {"scene", false, 0, 0, true, "'x~floor~1'"},
      {"nearer region", false, 200, 0, true, "'zone'"},
      {"farther region", false, 800, 0, true, "'x~floor~1'"},
      {"nearer background", false, 0, 300, true, "'Background'"},
      {"farther background", false, 0, 700, true, "'x~floor~1'"},
      {"background before region", false, 200, 100, false, "'Background'"},
      {"region before background", false, 100, 200, false, "'zone'"},
      {"GUI over everything", true, 100, 50, true, "'GUI'"},
  };
  for (const Case& c : cases) {
    ResetObjectManager();
    ResetGUIManager();
    if (c.gui) {
      const float rect[4] = {0, 0, 1, 1};
      GetGUIManager()->Find(GetGUIManager()->CreatePanel(-1, 40, 40, 20, 20, "", rect))->SetActiveTree(true, true, true);
      GetInputState().mouseX = GetInputState().mouseY = 50;
    }
    if (c.region > 0) {
      RunScript("engine.AddActive('zone', [(0, 0), (100, 0), (100, 100), (0, 100)], " + std::to_string(c.region) + ")");
      RunScript("engine.AddActive('zone2', [(0, 0), (0, 100), (100, 100), (100, 0)], " + std::to_string(c.region) + ")");
    }
    renderer_->hasBackgroundDepth = c.background > 0;
    renderer_->backgroundDepth = c.background;
    scene()->GetRoot()->GetFirstChild()->SetActive(c.scene);
    std::string got = EvalScript("engine.Pick(50, 50)");
    if (got == "'zone2'") got = "'zone'";  // whichever winding the region test takes
    EXPECT_EQ(got, c.want) << c.what;
  }
  // Over a control (the last case), a game that registered its "GUI" object
  // gets that object back, not the text "GUI".
  RunScript("class Gui:\n    _OName = 'GUI'\ngui = Gui()\nengine.Register(gui)");
  EXPECT_EQ(EvalScript("engine.Pick(50, 50) is gui"), "True");
  RunScript("engine.UnRegister(gui)");

  // The point and depth of a scene hit.
  ResetObjectManager();
  ResetGUIManager();
  renderer_->hasBackgroundDepth = false;
  scene()->GetRoot()->GetFirstChild()->SetActive(true);
  RunScript("p = []\nengine.Pick(50, 50, p)");
  EXPECT_EQ(EvalScript("p"), "[0.0, 0.0, 0.0, 500.0]");
  // Off the screen the background is not asked.
  renderer_->hasBackgroundDepth = true;
  renderer_->backgroundDepth = 10;
  renderer_->ClearCalls();
  EvalScript("engine.Pick(-5, 50)");
  EvalScript("engine.Pick(50, 100)");
  EXPECT_EQ(renderer_->Count("GetBackgroundDepth"), 0);
}

// What Pick answers for the scene below the eye: a hidden object is still
// hit, an inactive one not, a frame below another frame of the root is
// named "<frame>.<top frame>", a user bound box is no surface, and "GUI"
// comes while the mouse is over a shown control, wherever the point is.
TEST_F(SceneCommands, PickNamesWhatTheRayMeets) {
  renderer_->screenWidth = 100;
  renderer_->screenHeight = 100;
  const Vec3 back{0, 0, -500};
  Matrix4::Translation(&renderer_->view, &back);
  Frame* room = AddFrame(nullptr, "x~room~r", {0, 0, 0}, false);
  Frame* floor = AddFrame(room, "x~floor~1", {0, 0, 0}, true);
  // A crate beside the ray whose user box spans the ray above the floor.
  Frame* crate = AddFrame(nullptr, "x~crate~c", {200, 0, 100}, true);
  crate->SetUserBoundBox(-250, -50, -50, -150, 50, 50);
  GetGUIManager();
  renderer_->RenderFrame(false);
  const std::string panel = EvalScript("engine.GUICreatePanel(-1, (0, 0), (20, 20), '', (0, 0, 1, 1))");
  struct Case {
    std::string script;
    const char* want;
  } cases[] = {
      {"", "('x~floor~1.x~room~r', [0.0, 0.0, 0.0, 500.0])"},
      {"engine.SetVisible('x~room~r', 0)", "('x~floor~1.x~room~r', [0.0, 0.0, 0.0, 500.0])"},
      {"engine.SetActive('x~floor~1', 0)", "(None, [])"},
      {"engine.SetActive('x~room~r', 0, '', 0)", "(None, [])"},
      {"engine.SetVisible(" + panel + ", 1)", "('GUI', [0.0, 0.0, 0.0, 0.0])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    for (Frame* f : {room, floor}) {
      f->SetActive(true);
      f->SetHidden(false, false);
    }
    GetGUIManager()->Find(std::stoi(panel))->SetActiveTree(false, true, false);
    GetInputState().mouseX = GetInputState().mouseY = 10;  // over the panel
    RunScript(c.script);
    RunScript("p = []\nname = engine.Pick(50, 50, p)");
    EXPECT_EQ(EvalScript("(name, p)"), c.want);
  }
  GetInputState() = InputState{};
  // A region before the floor; LoadLevel removes it with the level.
  RunScript("engine.AddActive('zone', [(0, 0), (100, 0), (100, 100), (0, 100)], 100)\n"
            "engine.AddActive('zone2', [(0, 0), (0, 100), (100, 100), (100, 0)], 100)");
  EXPECT_NE(EvalScript("engine.Pick(50, 50)"), "None");
  RunScript("engine.LoadLevel('empty.erc')");
  EXPECT_EQ(GetObjectManager()->RegionCount(), 0u);
}

// Before a frame has been drawn the renderer's matrices describe no view:
// a ray from them would start at the origin and hit the ground lying there.
// Until the first frame only what needs no ray answers (regions, the GUI).
TEST_F(SceneCommands, PickBeforeTheFirstFrameHitsNothingBehindTheScreen) {
  renderer_->screenWidth = 100;
  renderer_->screenHeight = 100;
  renderer_->hasBackgroundDepth = true;
  renderer_->backgroundDepth = 300;
  AddFrame(nullptr, "terrain", {0, 0, 0}, true);  // under the origin
  ASSERT_FALSE(renderer_->HasCameraView());
  EXPECT_EQ(EvalScript("engine.Pick(50, 50)"), "None");
  RunScript("engine.AddActive('zone', [(0, 0), (100, 0), (100, 100), (0, 100)], 800)");
  RunScript("engine.AddActive('zone2', [(0, 0), (0, 100), (100, 100), (100, 0)], 800)");
  RunScript("p = []\nname = engine.Pick(50, 50, p)");
  EXPECT_EQ(EvalScript("name in ('zone', 'zone2')"), "True");
  EXPECT_EQ(EvalScript("p"), "[50.0, 50.0, 800.0, 800.0]");

  // Once a frame is drawn (from (0, 0, 500) looking down) the ray runs.
  const Vec3 back{0, 0, -500};
  Matrix4::Translation(&renderer_->view, &back);
  renderer_->hasBackgroundDepth = false;
  renderer_->RenderFrame(false);
  RunScript("p = []\nname = engine.Pick(50, 50, p)");
  EXPECT_EQ(EvalScript("(name, p)"), "('terrain', [0.0, 0.0, 0.0, 500.0])");
}

// Helper boxes are a display aid: with them shown, a pick and a ground
// query pass through them as if they were not there; a frame whose own
// model is a box is still hit.
TEST_F(SceneCommands, HelperBoxesTakeNoPicks) {
  renderer_->screenWidth = 100;
  renderer_->screenHeight = 100;
  const Vec3 back{0, 0, -500};
  Matrix4::Translation(&renderer_->view, &back);
  Frame* floor = AddFrame(nullptr, "x~floor~1", {0, 0, 0}, true);
  Frame* spot = AddFrame(nullptr, "x~marker~spot", {0, 0, 100}, false);  // between the eye and the floor
  AddFrame(floor, "x~marker~child", {0, 0, 50}, false);
  scene()->SetDefaultBox(MakeBoxMesh({-30, -30, -30}, {30, 30, 30}));
  GetGUIManager();
  renderer_->RenderFrame(false);
  auto groundHits = [&] {
    std::vector<FrameTerrainHit> hits;
    scene()->GetRoot()->UpdateWorldMatrix(nullptr, true);
    scene()->GetRoot()->CollectTerrainHits({0, 0, 1000}, {0, 0, -1000}, &hits, nullptr);
    return hits.size();
  };
  const size_t floorHits = groundHits();
  ASSERT_GT(floorHits, 0u);
  for (int helpers : {1, 0, 1}) {
    RunScript("engine.HelpersVisualize(" + std::to_string(helpers) + ")");
    EXPECT_EQ(spot->GetModel() == scene()->GetDefaultBox(), helpers == 1);
    RunScript("p = []\nname = engine.Pick(50, 50, p)");
    EXPECT_EQ(EvalScript("(name, p)"), "('x~floor~1', [0.0, 0.0, 0.0, 500.0])") << helpers;
    EXPECT_EQ(groundHits(), floorHits) << helpers;
  }
  Frame* crate = AddFrame(nullptr, "x~crate~c", {0, 0, 200}, false);
  crate->SetModel(MakeBoxMesh({-30, -30, -30}, {30, 30, 30}));
  RunScript("p = []\nname = engine.Pick(50, 50, p)");
  EXPECT_EQ(EvalScript("(name, p)"), "('x~crate~c', [0.0, 0.0, 230.0, 270.0])");
}

TEST_F(SceneCommands, SetupControlsThenAKeyPerformsTheAction) {
  RunScript("engine.SetupControls({'Toggle_Info': 'i', 'Render_Grid_Toggle': 'g', 5: 'h'})");
  ASSERT_FALSE(app_.info);
  WndProc(nullptr, win::WM_KEYDOWN, 'I', 0);
  EXPECT_TRUE(app_.info);
  WndProc(nullptr, win::WM_KEYDOWN, 'G', 0);
  EXPECT_TRUE(GetConfig().showPathGrid);

  // Rebinding moves the control; an unknown key name changes nothing.
  RunScript("engine.SetControlKey('Toggle_Info', 'f2')");
  WndProc(nullptr, win::WM_KEYDOWN, 'I', 0);
  EXPECT_TRUE(app_.info);
  WndProc(nullptr, win::WM_KEYDOWN, 0x71, 0);  // F2
  EXPECT_FALSE(app_.info);
  RunScript("engine.SetControlKey('Toggle_Info', 'no such key')");
  WndProc(nullptr, win::WM_KEYDOWN, 0x71, 0);
  EXPECT_TRUE(app_.info);
}

// SetControlKey takes the settings' key names, in any case, not the names
// of the Key codes table; the names of the left and right Shift, Control and
// Alt keys, Alt and F10 bind codes that no key press carries.
TEST_F(SceneCommands, ControlKeysAreNamedAsTheSettingsNameThem) {
  struct Case {
    const char* key;
    int32_t code;  // 0: binds nothing
  } cases[] = {
      {"up_arrow", 0x26}, {"UP_ARROW", 0x26}, {"Up", 0},       {"page_up", 0x21}, {"PageUp", 0},
      {"enter", 0x0D},    {"Return", 0},      {"num_0", 0x60}, {"Keypad 0", 0},   {"f12", 0x7B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GetConfig().keyBindings.clear();
    RunScript(std::string("engine.SetControlKey('Toggle_Info', '") + c.key + "')");
    if (c.code == 0) {
      EXPECT_TRUE(GetConfig().keyBindings.empty());
    } else {
      ASSERT_NE(GetConfig().ActionForKey(c.code), nullptr);
      EXPECT_EQ(*GetConfig().ActionForKey(c.code), "Toggle_Info");
    }
  }
  // A key has one action: the key's earlier action loses it.
  RunScript("engine.SetControlKey('Toggle_Info', 'i')\nengine.SetControlKey('Render_Grid_Toggle', 'I')");
  EXPECT_EQ(*GetConfig().ActionForKey('I'), "Render_Grid_Toggle");
  EXPECT_EQ(GetConfig().keyBindings.size(), 1u);
  std::set<uint32_t> sent;
  for (const KeyCodeDoc& key : KeyCodes()) sent.insert(key.code);
  for (const char* key : {"left_shift", "right_shift", "left_control", "right_control", "alt", "menu", "left_alt",
                          "right_alt", "f10"}) {
    SCOPED_TRACE(key);
    const uint32_t code = KeyNameToCode(key);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(sent.count(code), 0u);
  }
}

}  // namespace
}  // namespace vodra
