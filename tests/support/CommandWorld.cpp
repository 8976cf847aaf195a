/*
 * Prepares and clears the shared state of each script-command test. SetUp resets the global
 * singletons first, then creates a per-suite temporary data folder. Next it gives the test
 * application a recording renderer, registers the application and attaches a new GameWorld. The
 * scene is initialised only after all of that, and `engine` is imported last. TearDown resets the
 * same singletons, detaches the application and deletes the folder.
 */
#include "support/CommandWorld.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "core/Config.h"
#include "core/InputState.h"
#include "gui/GUIManager.h"
#include "objects/ObjectManager.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "support/ScriptTestSupport.h"

namespace vodra {

// The application's renderer_ takes ownership of the new renderer. The raw pointer returned stays
// valid only as long as the application keeps that renderer.
RecordingRenderer* CommandWorldTest::App::UseRecordingRenderer() {
  auto renderer = std::make_unique<RecordingRenderer>();
  RecordingRenderer* raw = renderer.get();
  renderer_ = std::move(renderer);
  return raw;
}

void CommandWorldTest::SetUp() {
  GetScriptManager().ResetState();
  ResetConfig();
  ResetObjectManager();
  ResetGUIManager();
  GetInputState() = InputState{};
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // The name joins the suite name (or "commands" when no test is running) with the process id.
  // Tests of one suite therefore share the name, and each gets an empty folder only because
  // TearDown removes it.
  dir_ = std::filesystem::temp_directory_path() /
         ("vodra-" + std::string(test ? test->test_suite_name() : "commands") + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir_);
  GetConfig().dataDir = dir_.string() + "/";
  app_.mouseLook = false;
  renderer_ = app_.UseRecordingRenderer();
  SetApplication(&app_);
  world_ = new GameWorld();
  app_.SetWorld(world_);
  scene()->Init();
  RunScript("import engine");
}

void CommandWorldTest::TearDown() {
  ResetObjectManager();
  SetApplication(nullptr);
  ResetGUIManager();
  GetScriptManager().ResetState();
  ResetConfig();
  GetInputState() = InputState{};
  std::filesystem::remove_all(dir_);
}

Scene* CommandWorldTest::scene() const { return world_->GetScene(); }
PathGrid* CommandWorldTest::grid() const { return world_->GetPathGrid(); }

}  // namespace vodra
