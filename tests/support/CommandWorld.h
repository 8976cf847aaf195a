// The ground of the script-command tests: a game application with a
// recording renderer and an empty world whose data directory is a fresh
// temporary folder, the script host, settings, object manager, GUI manager
// and input state reset, and `engine` imported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Application.h"
#include "support/RecordingRenderer.h"

namespace vodra {

class PathGrid;
class Scene;
class World;

class CommandWorldTest : public testing::Test {
 protected:
  class App : public GameApplication {
   public:
    RecordingRenderer* UseRecordingRenderer();
  };

  void SetUp() override;
  void TearDown() override;

  Scene* scene() const;
  PathGrid* grid() const;

  std::filesystem::path dir_;
  App app_;
  RecordingRenderer* renderer_ = nullptr;
  World* world_ = nullptr;
};

}  // namespace vodra
