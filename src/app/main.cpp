// Program entry: the command line joined into one string, as the game's
// switches ("-mass") are looked for in it.
#include <string>

#include "app/Entry.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return vodra::WinMain(commandLine.c_str(), vodra::win::SW_SHOWNORMAL);
}
