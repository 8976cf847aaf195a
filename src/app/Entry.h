// Program entry, the main window and the message loop.
//
// main() hands its command line to WinMain, which makes sure that one
// instance runs, registers the window class, starts the window layer, creates
// the window, the application object and the script host (InitInstance), and
// then alternates between window messages and frames until a frame returns
// false or the window goes away. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "platform/win/Win.h"

namespace vodra {

// The single-instance lock's name.
inline constexpr const char* kInstanceLockName = "vodra6processexists";
// The window title and the class name.
inline constexpr const char* kWindowTitle = "Vodra";
inline constexpr const char* kWindowClass = "VODRA";
// The command-line switch that turns the advertising client on.
inline constexpr const char* kMassiveSwitch = "-mass";

// Runs the program. Returns the exit code: 0 for a second instance and for
// every normal end (a frame that ends the program, the quit message's code
// otherwise); 1 when the window layer or the window cannot start.
int WinMain(const char* commandLine, int showCommand);

// Registers the main window class. Returns its atom, 0 on failure.
uint16_t MyRegisterClass();

// Hands the subsystems what they need of the game for the world (level
// files and the default box, physics objects, fly texts, the map view,
// animations and walking characters) and points EnumByClass at the running
// scene. Called once before InitInstance.
void InstallGameServices();

// Creates the window, the application object and the script host, loads the
// start-up module "init" and shows the window. False when the window cannot
// be created.
bool InitInstance(int showCommand);

// The message loop on the main window's messages: a frame of the
// application whenever nothing is waiting, until a frame returns false (the
// window is destroyed, exit code 0) or the quit message arrives (its code).
int RunMessageLoop();

// The main window's procedure.
win::LRESULT WndProc(win::Window* window, uint32_t message, win::WPARAM wParam, win::LPARAM lParam);

// The main window (null before InitInstance and after it is destroyed).
win::Window* GetMainWindow();
// Tests: adopt `window` (of the class MyRegisterClass registers) as the main window.
void SetMainWindow(win::Window* window);
// Whether "-mass" was on the command line.
bool IsMassiveOn();

}  // namespace vodra
