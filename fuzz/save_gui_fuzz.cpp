// A saved game's interface piece (the controls' records), read into the
// GUI manager's controls of the small game, then saved again.
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "core/BinaryReader.h"
#include "gui/GUIManager.h"

VODRA_FUZZ_TARGET(save_gui) {
  using namespace vodra;
  static const bool built = (fuzz::FuzzGame::Get(), true);
  (void)built;
  GUIManager* gui = GetGUIManager();
  BinaryReader in(data, size);
  const bool read = gui->LoadAll(in);
  fuzz::Accept(read);
  gui->IsMouseOverControl();
  BinaryWriter out;
  gui->SaveAll(out);
  return 0;
}
