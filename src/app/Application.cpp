// The application object and the frame loop.
//
// Sections: world, scene and camera calls; construction; renderer; frame;
// mouse look and terrain brush; saved games; sound forwarders; globals.
#include "app/Application.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <unistd.h>

#include "core/BinaryReader.h"
#include "core/Config.h"
#include "core/FrameSteps.h"
#include "core/HiResTimer.h"
#include "core/InputState.h"
#include "core/Logger.h"
#include "core/Paths.h"
#include "gui/GUIManager.h"
#include "model/MeshObject.h"
#include "objects/ObjectManager.h"
#include "physics/PhysicsWorld.h"
#include "platform/win/Win.h"
#include "render/MapView.h"
#include "render/D3DRenderer.h"
#include "render/NullRenderer.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/Frame.h"
#include "scene/PickRay.h"
#include "scene/Scene.h"
#include "scene/World.h"
#include "scripthost/ScriptManager.h"
#include "sound/SoundManager.h"
#include "video/VideoPlayer.h"

namespace vodra {

bool Application::soundsPausedForDevice = false;
bool Application::videoEndPending = false;

namespace {

Application* g_app = nullptr;

// ---------------------------------------------------------------------------
// World, scene and camera calls made by the frame, the terrain brush and
// saved games.

void DestroyWorld(World* world) { delete world; }
Scene* SceneOf(World* world) { return world ? world->GetScene() : nullptr; }
// The physics step, then every object of the world's table.
void UpdateWorld(World* world, float gameTime) {
  if (world) world->Update(gameTime);
}
// The path grid clears the areas queued during the frame.
void ClearQueuedPathAreas(World* world) {
  if (world) world->GetPathGrid()->ClearQueuedAreas();
}
// The camera's terrain-edit flag.
void SetCameraTerrainEdit(Scene* scene, bool on) {
  Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (camera) camera->terrainEdit = on;
}
// Raises or lowers one terrain mesh around `centre`; the world's path grid
// takes the new heights.
void ApplyBrushToMesh(MeshObject* mesh, Frame* frame, const Vec3& centre, float radius, float strength, bool raise) {
  World* world = GetWorld();
  frame->ComputeWorldMatrix(nullptr, false);
  mesh->ApplyTerrainBrush(frame->world, centre, radius, strength, raise, world ? world->GetPathGrid() : nullptr);
}
// The engine's part of a saved game, built in memory before the file is
// touched: 1 game time, 2 time scale, 3 the scene, 4 the world's objects,
// 5 the interface controls.
constexpr int kEnginePieces = 5;
bool BuildEnginePieces(World* world, float gameTime, BinaryWriter pieces[kEnginePieces]) {
  pieces[0].WriteF32(gameTime);
  pieces[1].WriteF32(GetConfig().timeScale);
  if (!world->GetScene()->Save(pieces[2]) || !world->Save(pieces[3])) return false;
  GUIManager* gui = GetGUIManager();
  return !gui || gui->SaveAll(pieces[4]);
}
// Reads pieces 3 to 5 into the running game. The physics world starts
// empty, so that every body is rebuilt from the loaded objects. On false the
// frames and objects may already be replaced: the caller puts the game back.
// What the file does not hold but refers to frames (the level's animations,
// the cameras' targets, the mirrors' frames) binds to the frames at the
// places noted when the load began (World::NoteFramePlaces), also after a
// read that fails halfway, which the caller then replaces again.
bool ReadWorldPieces(World* world, BinaryReader& in) {
  if (PhysicsWorld* physics = GetPhysicsWorld()) physics->Reset();
  const bool read = world->GetScene()->LoadFrames(in) && world->Load(in);
  world->FindFramesAgain();
  if (!read) return false;
  GUIManager* gui = GetGUIManager();
  return (!gui || gui->LoadAll(in)) && in.ok();
}
// What a saved game does not hold (Application::UnsavedState): noted right
// after the game's pieces were built, so that frame places are those of the
// pieces kept in memory, and put back after those pieces were read again.
MapView* FirstMapView(World* world) {
  for (int32_t i = 0; i < world->Count(); ++i) {
    AttachableObject* o = world->ObjectAt(i);
    if (o && o->GetKind() == kKindMapView) return dynamic_cast<MapView*>(o);
  }
  return nullptr;
}
Application::UnsavedState KeepUnsavedState(World* world) {
  Application::UnsavedState kept;
  if (MapView* map = FirstMapView(world)) {
    for (const auto& [frame, shown] : map->MarkedFrames()) kept.markers.emplace_back(frame->identifier, shown);
  }
  return kept;
}
void PutBackUnsavedState(World* world, const Application::UnsavedState& kept) {
  Scene* scene = world->GetScene();
  if (MapView* map = FirstMapView(world)) {
    for (const auto& [id, shown] : kept.markers) {
      if (Frame* frame = scene->FrameById(id)) map->PutBackMarker(frame, shown);
    }
  }
}
// Game time and time scale: finite numbers, the scale not negative.
bool ReadTimes(BinaryReader& in, float* gameTime, float* timeScale) {
  return in.ReadF32(gameTime) && in.ReadF32(timeScale) && std::isfinite(*gameTime) && std::isfinite(*timeScale) &&
         *timeScale >= 0.0f;
}
// Puts a whole engine part held in memory into the running game.
bool RestoreGame(World* world, const std::vector<uint8_t>& bytes, float* gameTime) {
  BinaryReader in(bytes);
  float time = 0.0f, scale = 1.0f;
  if (!ReadTimes(in, &time, &scale) || !ReadWorldPieces(world, in)) return false;
  *gameTime = time;
  GetConfig().timeScale = scale;
  return true;
}

// The Direct3D renderer (display mode 2). After a device reset the current
// scene makes its textures again.
std::unique_ptr<Renderer> CreateDirect3DRenderer() {
  D3DRenderer::SetSceneTextureReloader([](Renderer*) {
    if (Scene* scene = GetScene()) scene->ReloadTextures();
  });
  return std::make_unique<D3DRenderer>();
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Application::Application() {
  sound_ = CreateSoundManager();
  if (sound_) sound_->StartThread();
}

Application::~Application() {
  // A video still playing draws into the renderer's back buffer: it ends first.
  if (VideoPlayer* video = GetVideoPlayer()) video->Stop();
  // The sound manager goes first: its sounds are stopped and destroyed now,
  // and its device winds down while the renderer and the world go.
  std::unique_ptr<SoundManager> sound = std::move(sound_);
  if (sound) sound->BeginShutdown();
  renderer_.reset();
  DestroyWorld(world_);
  world_ = nullptr;
  sound.reset();
}

void Application::SetWorld(World* world) {
  if (world_ != world) DestroyWorld(world_);
  world_ = world;
  beforeLoad_.clear();  // belongs to the world it was taken from
}

Scene* Application::GetScene() const { return world_ ? SceneOf(world_) : nullptr; }

// ---------------------------------------------------------------------------
// Renderer

bool Application::CreateRenderer(int mode) {
  rendererRequested_ = true;
  // The scene, the GUI and the fonts hold texture and mesh ids of the
  // renderer that made them; a second renderer would leave them naming
  // nothing, so the first one stays for the whole run.
  if (renderer_ && (mode == 1 || mode == 2)) {
    VODRA_LOG_ERROR("CreateRenderer: a renderer exists already; the second one is not created");
    return false;
  }
  GetGlobalTimer();
  win::Rect rect;
  if (win::GetClientRect(window, &rect)) {
    const int cx = rect.right / 2, cy = rect.bottom / 2;
    win::SetCursorPos(window, cx, cy);
    GetInputState().mouseX = cx;
    GetInputState().mouseY = cy;
  }
  if (mouseLook) {
    win::SetCapture(window);
    win::ShowCursor(false);
  }

  std::unique_ptr<Renderer> renderer;
  if (mode == 2) {
    renderer = CreateDirect3DRenderer();
    if (!renderer) {
      VODRA_LOG_ERROR("CreateRenderer: the Direct3D renderer is not available");
      return false;
    }
  } else if (mode == 1) {
    renderer = std::make_unique<NullRenderer>();
  } else {
    return false;
  }
  renderer_ = std::move(renderer);

  const Config& config = GetConfig();
  static constexpr struct {
    int32_t width, height, bits;
  } kModes[] = {{800, 600, 16}, {1024, 768, 16}, {800, 600, 32}, {1024, 768, 32}};
  bool initialise = true;
  int32_t width = 800, height = 600, bits = 16;
  if (config.fullScreen) {
    if (config.displayMode < 4) {
      width = kModes[config.displayMode].width;
      height = kModes[config.displayMode].height;
      bits = kModes[config.displayMode].bits;
    } else {
      initialise = false;
    }
  }
  if (initialise &&
      !renderer_->Init(window, config.fullScreen, width, height, bits, config.cursorOption)) {
    VODRA_LOG_ERROR("CreateRenderer: the renderer could not start (%dx%dx%d)", width, height, bits);
  }
  renderer_->fogColour[0] = config.fogColor[0];
  renderer_->fogColour[1] = config.fogColor[1];
  renderer_->fogColour[2] = config.fogColor[2];
  renderer_->fogStart = config.fogStart;
  renderer_->fogEnd = config.fogEnd;
  renderer_->SetFog(config.fog);
  renderer_->settingsByte = config.pixelShaderOption ? 1 : 0;

  GetPhysicsWorld();
  GetGUIManager();
  return true;
}

// ---------------------------------------------------------------------------
// Frame

bool Application::AdvanceTime() {
  // The timer restarts by the whole milliseconds measured, not at "now":
  // frames shorter than a millisecond would otherwise all measure 0 and the
  // game time would never move.
  HiResTimer& timer = GetGlobalTimer();
  const int64_t elapsedMs = timer.ElapsedMs();
  frameTime = static_cast<float>(elapsedMs) * 0.001f;
  timer.Consume(elapsedMs);
  if (gameTime <= 0.0f) {
    gameTime = frameTime;
    return false;
  }
  gameTime += GetConfig().timeScale * frameTime;
  return frameTime <= 0.5f;
}

void Application::CountFrame() {
  frameCounter += 1;
  fpsAccumulator += frameTime;
  if (fpsAccumulator > 1.0f) {
    fps = static_cast<int32_t>(static_cast<float>(frameCounter) / fpsAccumulator);
    frameCounter = 0;
    fpsAccumulator = 0.0f;
  }
  if (showFps) std::snprintf(fpsText, sizeof fpsText, "fps: %d", fps);
}

int32_t Application::PollVideo() {
  VideoPlayer* video = GetVideoPlayer();
  const int32_t state = video ? video->CheckFinished() : 1;
  if (state == 2) {
    videoEndPending = true;
    if (renderer_) renderer_->IsDeviceLost();
  }
  return state;
}

bool Application::Frame() {
  // 1. Nothing to run without a world.
  if (!world_) return false;

  // 2. Quit.
  if (GetInputState().actions & kActionQuit) {
    if (VideoPlayer* video = GetVideoPlayer()) video->Stop();
    return false;
  }

  // 3. Lost device or minimised window: everything waits.
  if (renderer_ && renderer_->CheckDevice()) {
    if (!soundsPausedForDevice) {
      PauseAllSounds();
      soundsPausedForDevice = true;
    }
    win::Sleep(1);
    return true;
  }

  // 4. Back again.
  if (soundsPausedForDevice) {
    ResumeAllSounds();
    if (videoEndPending) GetScriptManager().CallHandler("", "AviFinished", "");
    soundsPausedForDevice = false;
    videoEndPending = false;
  }

  // 5. Timing.
  if (!AdvanceTime()) return true;

  // 6. Video.
  const int32_t videoState = PollVideo();
  if (videoState == 0) {
    win::Sleep(1);
    return true;
  }
  if (videoState == 2) return true;

  // 7. Scripts.
  FrameStepTimer step(FrameStep::Scripts);
  GetScriptManager().Update(gameTime);
  step.Switch(FrameStep::World);

  // 8. Frames per second.
  CountFrame();

  // 9. Mouse look.
  if (mouseLook) UpdateMouseLook();

  // 10. The current camera (none after a failed level load).
  Scene* scene = GetScene();
  if (Camera* camera = scene ? scene->GetCurrentCamera() : nullptr) camera->Update(gameTime);

  // 11. The world: physics, then every object.
  UpdateWorld(world_, gameTime);

  // 12. The object manager's pools.
  if (ObjectManager* objects = GetObjectManager()) objects->UpdateAll();

  // 13. Interface controls.
  step.Switch(FrameStep::Input);
  GUIManager* gui = GetGUIManager();
  if (gui) gui->ProcessInput();

  // 14. Terrain brush. Its ray comes from the renderer's view, which exists
  // only once a frame has been drawn.
  if ((raise || lower) && renderer_ && renderer_->HasCameraView() && scene && !(gui && gui->IsMouseOverControl())) {
    const InputState& input = GetInputState();
    Vec3 origin, direction, centre;
    std::vector<vodra::Frame*> terrain;
    if (BuildPickRay(input.mouseX, input.mouseY, renderer_->screenWidth, renderer_->screenHeight,
                     renderer_->GetMatrixA(), renderer_->GetMatrixB(), &origin, &direction) &&
        FindTerrainUnderRay(scene->GetRoot(), origin, direction, &centre, &terrain)) {
      for (vodra::Frame* frame : terrain) {
        if (MeshObject* mesh = frame->GetModel()->AsMesh()) {
          ApplyBrushToMesh(mesh, frame, centre, brushRadius, brushStrength, raise);
        }
      }
    }
  }

  // 15. A command of this frame started a video: no drawing.
  if (PollVideo() != 1) return true;

  // 16. Drawing (the renderer times its own steps).
  step.Switch(FrameStep::Scene);
  if (renderer_) {
    if (GetConfig().shadowMap) {
      renderer_->SetRenderMode(1);
      renderer_->RenderToTexture();
    }
    renderer_->SetRenderMode(0);
    step.Stop();
    renderer_->RenderFrame(false);
    step.Switch(FrameStep::Present);
    renderer_->Present(0);
  }
  if (FrameStepTimes* times = GetFrameStepTimes()) ++times->frames;

  // 17. Path-grid areas queued during the frame.
  step.Switch(FrameStep::Sound);
  ClearQueuedPathAreas(world_);

  // 18. Sound.
  if (sound_) sound_->Update();
  return true;
}

// ---------------------------------------------------------------------------
// Mouse look and terrain brush

void Application::UpdateMouseLook() {
  if (!renderer_) return;
  InputState& input = GetInputState();
  const int32_t w = renderer_->screenWidth, h = renderer_->screenHeight;
  const int32_t x = input.mouseX, y = input.mouseY;
  if (x >= 3 && x < w - 2 && y >= 3 && y < h - 2) {
    input.deltaX = x - input.prevX;
    input.deltaY = input.prevY - y;  // upward is positive
    input.prevX = x;
    input.prevY = y;
    return;
  }
  const int32_t cx = w / 2, cy = h / 2;
  win::SetCursorPos(window, cx, cy);
  input.mouseX = input.prevX = cx;
  input.mouseY = input.prevY = cy;
  input.deltaX = input.deltaY = 0;
}

void Application::StartRaiseTerrain(float radius, float strength) {
  SetCameraTerrainEdit(GetScene(), true);
  brushRadius = radius;
  brushStrength = strength;
  // The brush started last is the one that acts.
  raise = true;
  lower = false;
}

void Application::StartLowerTerrain(float radius, float strength) {
  SetCameraTerrainEdit(GetScene(), true);
  brushRadius = radius;
  brushStrength = strength;
  raise = false;
  lower = true;
}

void Application::StopEditTerrain() {
  SetCameraTerrainEdit(GetScene(), false);
  if (world_) world_->editing = false;
  brushRadius = 0.0f;
  brushStrength = 0.0f;
  raise = false;
  lower = false;
}

void Application::StartFillPathGrid(int32_t value) {
  gridFillValue = value;
  SetCameraTerrainEdit(GetScene(), true);
  if (world_) world_->editing = true;
}

void Application::StartAvi(const char* fileName) {
  VideoPlayer* video = GetVideoPlayer();
  if (!video || !renderer_ || renderer_->IsDeviceLost()) return;
  video->CreatePresenter(renderer_->GetBackBufferSlot(), renderer_->GetDeviceWindowSlot());
  video->OpenFile(fileName);
  // The film's sound plays on the sound manager's OpenAL context: its start
  // (on a thread of its own) has to be over first.
  if (sound_) sound_->Sync();
  video->Run();
}

void Application::SaveGeometry() {
  if (world_) world_->SaveGeometry();
}

int32_t Application::UpdateTextureFromMemory(const char* name, const void* data, int32_t size) {
  Scene* scene = GetScene();
  return scene ? scene->UpdateTextureFromMemory(name, data, size) : -1;
}

// ---------------------------------------------------------------------------
// Saved games

std::string Application::SaveGamePath(const std::string& name) {
  std::string path = GetConfig().dataDir + name;
  const size_t dot = path.rfind('.');
  // A dot followed by a separator belongs to a directory, not an extension.
  if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos) {
    path += ".sav";
  }
  return path;
}

std::function<Application::SaveStep(int)> Application::saveStepHook;

FILE* Application::SaveGame(std::string* name) {
  if (!name) return nullptr;
  *name = SaveGamePath(*name);
  if (!world_) {
    VODRA_LOG_ERROR("SaveGame: no level is loaded; %s is not saved", name->c_str());
    return nullptr;
  }
  BinaryWriter pieces[kEnginePieces];
  if (!BuildEnginePieces(world_, gameTime, pieces)) {
    VODRA_LOG_ERROR("SaveGame: the game cannot be saved into %s", name->c_str());
    return nullptr;
  }
  // Written beside the target and renamed over it by FinishSaveGame, so
  // that the previous save stays whole until this one is.
  const std::string temp = ResolvePath(*name) + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    VODRA_LOG_ERROR("SaveGame: cannot create %s", temp.c_str());
    return nullptr;
  }
  for (int k = 0; k < kEnginePieces; ++k) {
    const SaveStep step = saveStepHook ? saveStepHook(k + 1) : SaveStep::Write;
    if (step == SaveStep::Stop) {
      std::fclose(file);
      return nullptr;
    }
    const std::vector<uint8_t>& bytes = pieces[k].bytes();
    if (step == SaveStep::Fail || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      VODRA_LOG_ERROR("SaveGame: cannot write %s; the previous save is kept", temp.c_str());
      std::fclose(file);
      std::remove(temp.c_str());
      return nullptr;
    }
  }
  return file;
}

bool Application::FinishSaveGame(FILE* file, const std::string& name) {
  if (!file) return false;
  const std::string target = ResolvePath(name);
  const std::string temp = target + ".tmp";
  // On the disk before the rename, so that the rename never puts a partly
  // written file in place.
  const bool written = std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
    VODRA_LOG_ERROR("SaveGame: cannot complete %s; the previous save is kept", target.c_str());
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

FILE* Application::LoadGame(std::string* name) {
  if (!name) return nullptr;
  *name = SaveGamePath(*name);
  const std::string path = ResolvePath(*name);
  if (!world_) {
    VODRA_LOG_ERROR("LoadGame: no level is loaded; %s is not loaded", path.c_str());
    return nullptr;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    VODRA_LOG_ERROR("LoadGame: cannot open %s", path.c_str());
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  BinaryReader in(bytes);
  float loadedTime = 0.0f, timeScale = 1.0f;
  if (std::ferror(file) || !ReadTimes(in, &loadedTime, &timeScale)) {
    VODRA_LOG_ERROR("LoadGame: %s is too short or not a saved game; nothing changed", path.c_str());
    std::fclose(file);
    return nullptr;
  }
  // The game as it is now, put back when the file proves damaged or made for
  // another level: a load either happens whole or not at all.
  BinaryWriter before[kEnginePieces];
  if (!BuildEnginePieces(world_, gameTime, before)) {
    VODRA_LOG_ERROR("LoadGame: the running game cannot be kept; %s is not loaded", path.c_str());
    std::fclose(file);
    return nullptr;
  }
  std::vector<uint8_t> kept;
  for (const BinaryWriter& piece : before) kept.insert(kept.end(), piece.bytes().begin(), piece.bytes().end());
  UnsavedState unsaved = KeepUnsavedState(world_);
  world_->NoteFramePlaces();
  if (!ReadWorldPieces(world_, in)) {
    VODRA_LOG_ERROR("LoadGame: %s is damaged or does not fit this level; the game is as it was before", path.c_str());
    if (RestoreGame(world_, kept, &gameTime)) {
      PutBackUnsavedState(world_, unsaved);
    } else {
      VODRA_LOG_ERROR("LoadGame: the game before the load cannot be put back");
    }
    std::fclose(file);
    return nullptr;
  }
  gameTime = loadedTime;
  GetConfig().timeScale = timeScale;
  beforeLoad_ = std::move(kept);
  unsavedBeforeLoad_ = std::move(unsaved);
  std::fseek(file, static_cast<long>(in.pos()), SEEK_SET);
  return file;
}

bool Application::UndoLoadGame() {
  if (!world_ || beforeLoad_.empty()) return false;
  const bool ok = RestoreGame(world_, beforeLoad_, &gameTime);
  if (ok) PutBackUnsavedState(world_, unsavedBeforeLoad_);
  if (!ok) VODRA_LOG_ERROR("LoadGame: the game before the load cannot be put back");
  beforeLoad_.clear();
  unsavedBeforeLoad_ = UnsavedState();
  return ok;
}

// ---------------------------------------------------------------------------
// Sound forwarders

int32_t Application::LoadSound(const char* name) { return sound_ ? sound_->LoadSound(name, 4, 500000) : -1; }

void Application::PlaySound(int32_t id, SceneObject* owner, float volume, float fadeTime, const char* target,
                            const char* event, bool loop) {
  if (sound_) sound_->PlaySound(id, owner, volume, fadeTime, target, event, loop);
}

int32_t Application::GetSoundLength(int32_t id) {
  if (!sound_) return -1;
  const float length = sound_->GetSoundLength(id);
  if (!(length > -2147483648.0f && length < 2147483648.0f)) return 0;  // NaN or out of range
  return static_cast<int32_t>(length);
}

void Application::StopSound(int32_t id) {
  if (sound_) sound_->StopSound(id);
}
void Application::StopAllSounds() {
  if (sound_) sound_->StopAllSounds();
}
void Application::PauseAllSounds() {
  if (sound_) sound_->PauseAll();
}
void Application::ResumeAllSounds() {
  if (sound_) sound_->ResumeAll();
}
int32_t Application::AddSoundMarker(int32_t id, float time, const char* target, const char* event) {
  return sound_ ? sound_->AddMarker(id, time, target, event) : -1;
}
void Application::RemoveSoundMarker(int32_t id, int32_t marker) {
  if (sound_) sound_->RemoveMarker(id, marker);
}
void Application::FadeSound(int32_t id, float time) {
  if (sound_) sound_->Fade(id, time);
}
void Application::SetSoundVolume(int32_t id, float v) {
  if (sound_) sound_->SetSoundVolume(id, v);
}
void Application::SetSoundRolloff(int32_t id, float v) {
  if (sound_) sound_->SetSoundRolloff(id, v);
}
void Application::SetSoundRefDistance(int32_t id, float v) {
  if (sound_) sound_->SetSoundRefDistance(id, v);
}
void Application::SetMusicVolume(float v) {
  if (sound_) sound_->SetMusicVolume(v);
}
void Application::SetMusicRolloff(float v) {
  if (sound_) sound_->SetMusicRolloff(v);
}
void Application::SetMusicRefDistance(float v) {
  if (sound_) sound_->SetMusicRefDistance(v);
}
void Application::SetFXVolume(float v) {
  if (sound_) sound_->SetFXVolume(v);
}
void Application::SetFXRolloff(float v) {
  if (sound_) sound_->SetFXRolloff(v);
}
void Application::SetFXRefDistance(float v) {
  if (sound_) sound_->SetFXRefDistance(v);
}
void Application::SetMasterVolume(float v) {
  if (sound_) sound_->SetMasterVolume(v);
}
void Application::SetLipsyncParams(int32_t id, int32_t base, int32_t value, int32_t action) {
  if (sound_) sound_->SetLipsyncParams(id, base, value, action);
}
void Application::ReleaseAllSounds() {
  if (sound_) sound_->ReleaseAll();
}
void Application::ReleaseSoundsForObject(SceneObject* object) {
  if (sound_) sound_->ReleaseForObject(object);
}

// ---------------------------------------------------------------------------
// Game application

bool GameApplication::LoadLevel(const char* name) {
  const Config& cfg = GetConfig();
  if (!rendererRequested_) {
    VODRA_LOG_ERROR(
        "LoadLevel: engine.InitConfig has not been called: the engine has no data folder and no renderer, so "
        "nothing is drawn and no texture loads. Call engine.InitConfig(data, models, mode, fullScreen, antialias, "
        "cursor) in Init before LoadLevel (\"\" for data: the game's folder).");
  }
  if (!world_) {
    GameWorld* world = new GameWorld();
    SetWorld(world);
    world->GetScene()->Init();
    if (GetWorldClasses().player) {
      if (AttachableObject* player = GetWorldClasses().player()) {
        player->SetName("Player");
        if (world->AddObject(player) < 0) delete player;
      }
    }
  }
  if (renderer_) renderer_->ShowPicture(cfg.loadingPicture.c_str());
  const std::string level = name ? std::string(name) : cfg.defaultLevel;
  const bool loaded = world_->LoadLevel(level.c_str());
  // The level change emptied the scene's texture table: the interface's
  // pictures (the map view's too) take their textures again, or they would
  // draw whatever the new level put at their old indexes.
  if (GUIImage* root = GetGUIManager()->Root()) root->RefreshTree();
  Scene* scene = world_->GetScene();
  scene->PrintTextureList();
  if (vodra::Frame* root = scene->GetRoot()) root->UpdateWorldMatrix(nullptr, false);
  if (sound_) sound_->Sync();
  return loaded;
}

// ---------------------------------------------------------------------------
// Globals

Application* GetApplication() { return g_app; }
void SetApplication(Application* app) { g_app = app; }
World* GetWorld() { return g_app ? g_app->GetWorld() : nullptr; }
Scene* GetScene() { return g_app ? g_app->GetScene() : nullptr; }
Renderer* GetRenderer() { return g_app ? g_app->GetRenderer() : nullptr; }
float ApplicationGameTime() { return g_app ? g_app->gameTime : 0.0f; }
float ApplicationFrameTime() { return g_app ? g_app->frameTime : 0.0f; }
win::Window* ApplicationWindow() { return g_app ? g_app->window : nullptr; }
void ReleaseApplicationSoundsFor(SceneObject* object) {
  if (g_app) g_app->ReleaseSoundsForObject(object);
}
const char* ApplicationStatusText() { return g_app ? g_app->fpsText : ""; }
bool ApplicationInfoShown() { return g_app && g_app->info; }
void AppendApplicationStatus(const char* text) {
  if (!g_app || !text) return;
  const size_t used = std::strlen(g_app->fpsText);
  const size_t room = sizeof g_app->fpsText - 1 - used;
  std::strncat(g_app->fpsText, text, room);
}

}  // namespace vodra
