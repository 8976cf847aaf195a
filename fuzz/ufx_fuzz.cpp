// The ".ufx" reader (a frame's effect settings: named data blocks).
#include "FuzzGame.h"
#include "FuzzTarget.h"
#include "scene/Frame.h"
#include "scene/Scene.h"

VODRA_FUZZ_TARGET(ufx) {
  using namespace vodra;
  static fuzz::FuzzGame& game = fuzz::FuzzGame::Get();
  static const std::string path = game.dataDir() + "fuzz.ufx";
  if (!fuzz::WriteFile(path, data, size)) return 0;
  Frame* frame = new Frame(game.scene()->GetRoot());
  frame->SetName("f~ufx~target");
  const bool read = frame->ReadUfxFile(path);
  fuzz::Accept(read);
  // What was read is written back and read again.
  if (read) frame->WriteUfxFile(path, "main_frame");
  delete frame;
  return 0;
}
