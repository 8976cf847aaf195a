/*
 * Level-command back ends reaching the application, settings, physics and scene through global
 * getters, answering false when one they need is missing.
 */
#include "commands/LevelCommands.h"

#include "app/Application.h"
#include "core/Config.h"
#include "physics/PhysicsWorld.h"
#include "scene/World.h"

namespace vodra {

bool ApiLoadLevel(const char* name, float value) {
  Application* app = GetApplication();
  if (!app || !name) return false;
  app->levelValue = value;
  // Stored before loading, so the name stays set even if the load fails.
  GetConfig().defaultLevel = name;
  if (PhysicsWorld* physics = GetPhysicsWorld()) physics->Reset();
  app->ReleaseAllSounds();
  return app->LoadLevel(name);
}

bool ApiFlushLoadLevel(bool buildCollision) {
  World* world = GetWorld();
  return world && world->FlushLoadLevel(buildCollision);
}

}  // namespace vodra
