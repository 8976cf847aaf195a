// Program entry, the main window's procedure and the message loop.
#include "app/Entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ads/AdClient.h"
#include "anim/AnimServices.h"
#include "app/Application.h"
#include "commands/EngineModule.h"
#include "commands/EnumByClass.h"
#include "core/Config.h"
#include "core/InputState.h"
#include "core/Logger.h"
#include "model/ModelServices.h"
#include "physics/PhysicsWorld.h"
#include "render/FlyText.h"
#include "render/MapView.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Scene.h"
#include "scripthost/ScriptManager.h"

namespace vodra {

namespace {

win::Window* g_mainWindow = nullptr;
bool g_massive = false;

// The eight actions that are held as bits while their keys are down.
struct BitAction {
  const char* name;
  uint32_t bit;
};
constexpr BitAction kBitActions[] = {
    {"Look_Left", kActionLookLeft}, {"Look_Right", kActionLookRight}, {"Move_Forward", kActionMoveForward},
    {"Move_Back", kActionMoveBack}, {"Shoot", kActionShoot},          {"Quit", kActionQuit},
    {"Look_Up", kActionLookUp},     {"Look_Down", kActionLookDown},
};

uint32_t BitOfAction(const std::string& action) {
  for (const BitAction& a : kBitActions) {
    if (EqualsNoCase(action, a.name)) return a.bit;
  }
  return 0;
}

void SendMouseEvent(const char* event) {
  const InputState& input = GetInputState();
  GetScriptManager().CallHandler("", event, "ii", input.mouseX, input.mouseY);
}

void OnKeyDown(int32_t code) {
  // Every key reaches the scripts first, bound or not.
  GetScriptManager().CallHandler("", "KeyPress", "i", code);
  const std::string* bound = GetConfig().ActionForKey(code);
  if (!bound) return;
  const std::string action = *bound;  // the handler may rebind keys later on
  Config& config = GetConfig();
  Application* app = GetApplication();

  if (EqualsNoCase(action, "Zoom_In") || EqualsNoCase(action, "Zoom_Out")) return;
  if (const uint32_t bit = BitOfAction(action)) {
    GetInputState().actions |= bit;
  } else if (EqualsNoCase(action, "Helpers_Visualize_Set") || EqualsNoCase(action, "Helpers_Visualize_Reset")) {
    if (Scene* scene = GetScene()) scene->ShowHelpers(EqualsNoCase(action, "Helpers_Visualize_Set"));
  } else if (EqualsNoCase(action, "Render_Grid_Toggle")) {
    config.showPathGrid = !config.showPathGrid;
  } else if (EqualsNoCase(action, "Render_Box_Toggle")) {
    config.showBoundingBoxes = !config.showBoundingBoxes;
  } else if (EqualsNoCase(action, "Console_Toggle")) {
    if (win::IsConsoleShown()) {
      win::FreeConsole();
    } else {
      win::AllocConsole();
      win::PlaceConsoleWindow(0, 600);
    }
  } else if (EqualsNoCase(action, "Save_Game")) {
    // The engine's part only; the scripts' part is written by their Save.
    if (app) {
      std::string name = "000";
      if (FILE* file = app->SaveGame(&name)) app->FinishSaveGame(file, name);
    }
  } else if (EqualsNoCase(action, "Load_Game")) {
    if (app) {
      std::string name = "000";
      // The scripts' timers are not in this part: they stay, on the loaded
      // game's clock.
      if (FILE* file = app->LoadGame(&name)) {
        std::fclose(file);
        GetScriptManager().MoveScriptTime(app->gameTime);
      }
    }
  } else if (EqualsNoCase(action, "Toggle_Info")) {
    if (app) app->info = !app->info;
  }
}

void OnKeyUp(int32_t code) {
  GetScriptManager().CallHandler("", "KeyUp", "i", code);
  const std::string* bound = GetConfig().ActionForKey(code);
  if (!bound) return;
  if (const uint32_t bit = BitOfAction(*bound)) GetInputState().actions &= ~bit;
}

}  // namespace

win::Window* GetMainWindow() { return g_mainWindow; }
void SetMainWindow(win::Window* window) { g_mainWindow = window; }
bool IsMassiveOn() { return g_massive; }

win::LRESULT WndProc(win::Window* window, uint32_t message, win::WPARAM wParam, win::LPARAM lParam) {
  GetConfig();  // the settings exist from the first message on
  InputState& input = GetInputState();
  switch (message) {
    case win::WM_DESTROY:
      if (window == g_mainWindow) g_mainWindow = nullptr;
      win::PostQuitMessage(0);
      return 0;
    case win::WM_ACTIVATE:
      if (Renderer* renderer = GetRenderer()) renderer->MinimizeWindow(wParam != 0);
      return 0;
    case win::WM_PAINT: {
      win::PaintStruct ps;
      win::BeginPaint(window, &ps);
      win::EndPaint(window, &ps);
      return 0;
    }
    case win::WM_KEYDOWN:
      OnKeyDown(static_cast<int32_t>(wParam));
      return 0;
    case win::WM_KEYUP:
      OnKeyUp(static_cast<int32_t>(wParam));
      return 0;
    case win::WM_SYSKEYDOWN:
    case win::WM_SYSKEYUP:
    case win::WM_HOTKEY:
      return 0;  // Alt combinations and F10 do nothing
    case win::WM_MOUSEMOVE:
      // Signed: a captured mouse left of or above the window is negative.
      input.mouseX = win::XFromLParam(lParam);
      input.mouseY = win::YFromLParam(lParam);
      SendMouseEvent("MouseMove");
      return 0;
    case win::WM_LBUTTONDOWN:
      SetMouseButton(input, false, true, win::XFromLParam(lParam), win::YFromLParam(lParam));
      SendMouseEvent("MouseLDown");
      return 0;
    case win::WM_LBUTTONUP:
      SetMouseButton(input, false, false, win::XFromLParam(lParam), win::YFromLParam(lParam));
      SendMouseEvent("MouseLUp");
      return 0;
    case win::WM_RBUTTONDOWN:
      SetMouseButton(input, true, true, win::XFromLParam(lParam), win::YFromLParam(lParam));
      SendMouseEvent("MouseRDown");
      return 0;
    case win::WM_RBUTTONUP:
      SetMouseButton(input, true, false, win::XFromLParam(lParam), win::YFromLParam(lParam));
      SendMouseEvent("MouseRUp");
      return 0;
    case win::WM_MOUSEWHEEL:
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

uint16_t MyRegisterClass() {
  win::WindowClass wc;
  wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
  wc.wndProc = WndProc;
  wc.icon = 107;
  wc.background = 6;  // the window colour plus one
  wc.className = kWindowClass;
  return win::RegisterClass(wc);
}

bool InitInstance(int showCommand) {
  win::Window* window = win::CreateWindow(kWindowClass, kWindowTitle, win::WS_POPUP, 0, 0, 1024, 768);
  if (!window) return false;
  g_mainWindow = window;
  win::SetThreadPriorityIdle();
  // The command set's target-window messenger (SendEMessage) takes the
  // window from GetMainWindow().

  auto* app = new GameApplication();
  SetApplication(app);
  app->window = window;
  app->mouseLook = false;

  // The video player is created on first use (GetVideoPlayer).

  // Starts the interpreter and runs init.Init(); the scripts create the
  // settings, the renderer and the level from there.
  GetScriptManager().LoadModule("init");

  // A script may have ended everything already (its window destroyed).
  if (!win::IsWindow(window)) return true;
  win::ShowWindow(window, showCommand);
  win::UpdateWindow(window);
  win::Rect rect;
  win::GetClientRect(window, &rect);
  const int cx = rect.right / 2, cy = rect.bottom / 2;
  win::SetCursorPos(window, cx, cy);
  GetInputState().mouseX = cx;
  GetInputState().mouseY = cy;
  return true;
}

int RunMessageLoop() {
  int exitCode = 0;
  win::Window* window = g_mainWindow;
  win::Msg msg;
  for (;;) {
    if (!win::PeekMessage(&msg, window, false)) {
      Application* app = GetApplication();
      if (!app || !app->Frame()) {
        // A frame that ends the program is a normal end. One without a
        // level that nobody asked to end is most likely a game whose Init
        // forgot its level: say so, or it just vanishes.
        if (app && !app->GetWorld() && !(GetInputState().actions & kActionQuit)) {
          VODRA_LOG_ERROR(
              "The game ends: no level is loaded at its first frame. init.py's Init() must load one before it "
              "returns: engine.InitConfig(...), then engine.LoadLevel(\"<level>.erc\") and engine.FlushLoadLevel(1).");
        }
        win::DestroyWindow(window);
        exitCode = 0;
        break;
      }
      if (g_massive) {
        if (AdClient* ads = GetAdClient()) ads->Tick();
      }
      continue;
    }
    const int got = win::GetMessage(&msg, window);
    if (got == 0) {
      exitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (got != 1) {
      exitCode = 1;  // the window vanished without the quit message
      break;
    }
    win::TranslateMessage(&msg);
    win::DispatchMessage(&msg);
  }
  return exitCode;
}

void InstallGameServices() {
  // The model code's services for the world (level files, default box).
  InstallModelServices();
  InstallPhysicsServices();
  InstallFlyTextServices();
  InstallMapViewServices();
  // EnumByClass finds its objects in the running scene.
  SetEnumByClassScene(GameEnumByClassScene());
  // The animation code's objects for the world (animations, walking characters, the player).
  InstallAnimServices();
}

int WinMain(const char* commandLine, int showCommand) {
  // A second instance leaves before anything else exists (not even the log),
  // saying why: one game runs at a time on this machine, whatever its folder.
  std::string lockPath, holder;
  if (win::AcquireInstanceLock(kInstanceLockName, &lockPath, &holder) == win::InstanceLock::AlreadyRunning) {
    std::fprintf(stderr,
                 "Vodra is running already (%s): one game runs at a time, so this one does not start. "
                 "End the other game first (the lock is %s).\n",
                 holder.empty() ? "another process" : holder.c_str(), lockPath.c_str());
    return 1;
  }
  SetErrorEcho(true);
  win::SetLogHook([](const char* text, bool shown) { GetLogger().Write(text, LogLevel::Error, !shown); });
  // The scripts' module `engine`, built into the interpreter before anything
  // can start it (InitInstance does).
  RegisterEngineModule();

  if (!MyRegisterClass()) {
    win::MessageBox(nullptr, "Cannot register the window class", "Error", win::MB_OK | win::MB_ICONERROR);
    return 1;
  }
  if (!win::Initialize()) {
    win::MessageBox(nullptr, "Cannot start the window system", "Error", win::MB_OK | win::MB_ICONERROR);
    return 1;
  }
  if (commandLine && std::strstr(commandLine, kMassiveSwitch)) {
    g_massive = true;
    if (AdClient* ads = GetAdClient()) ads->Init("Sample Game");
  }
  InstallGameServices();
  if (!InitInstance(showCommand)) {
    win::MessageBox(nullptr, "Cannot create the main window", "Error", win::MB_OK | win::MB_ICONERROR);
    return 1;
  }

  const int exitCode = RunMessageLoop();

  delete GetApplication();
  SetApplication(nullptr);
  // The interpreter is never finalised.
  return exitCode;
}

}  // namespace vodra
