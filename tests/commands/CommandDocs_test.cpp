#include "commands/CommandDocs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandArgs.h"
#include "scripthost/ScriptManager.h"
#include "support/ScriptTestSupport.h"

namespace vodra {
namespace {

TEST(CommandDocs, TheCheckedInReferenceIsCurrent) {
  const std::string path = std::string(VODRA_SOURCE_DIR) + "/docs/script-api.md";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  // On a difference: build the tool and run `build-test/scriptapi docs/script-api.md`.
  EXPECT_TRUE(text.str() == ScriptApiReference())
      << "docs/script-api.md is stale: run `scriptapi docs/script-api.md` from the build folder's tool";
}

TEST(CommandDocs, EveryFunctionIsDocumentedWithAllItsArguments) {
  const std::vector<std::string> errors = CommandDocErrors();
  EXPECT_TRUE(errors.empty()) << errors.size() << " rows, first: " << errors.front();
}

TEST(CommandDocs, EachFunctionsDocIsItsRowsDocumentation) {
  GetScriptManager().ResetState();
  RunScript("import engine");
  for (const CommandRow& row : kCommands) {
    // The expected text crosses into Python as hex, untouched by quoting.
    std::string hex;
    for (unsigned char c : CommandDocString(row)) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    const std::string doc = std::string("engine.") + row.name + ".__doc__";
    EXPECT_EQ(EvalScript(doc + " == bytes.fromhex('" + hex + "').decode('cp1251')"), "True")
        << row.name << ": " << EvalScript(doc);
  }
  GetScriptManager().ResetState();
}

TEST(CommandDocs, SignaturesShowTypesDefaultsAndResults) {
  const char* doc = "name, goal, event, speed, check, stop -> int\nWalks.";
  const CommandRow moveTo("MoveTo", "s(fff)sf|if", "1,0", doc, nullptr);
  EXPECT_EQ(CommandSignature(moveTo),
            "MoveTo(name: str, goal: (float, float, float), event: str, speed: float, check: int = 1, "
            "stop: float = 0.0) -> int");
  EXPECT_EQ(CommandDocString(moveTo).substr(CommandSignature(moveTo).size()), "\n\nWalks.");
  const CommandRow setPos("SetPos", "s(fff)|OO", ",", "name, pos, face: (x, y, z) or int, unused\nMoves.", nullptr);
  EXPECT_EQ(CommandSignature(setPos),
            "SetPos(name: str, pos: (float, float, float), face: (x, y, z) or int = None, unused: object = None) "
            "-> None");
  const CommandRow nested("Box", "|s((fff)(fff))", "a,1,2,3,4,5,6", "name, box -> None\nx", nullptr);
  EXPECT_EQ(CommandSignature(nested),
            "Box(name: str = \"a\", box: ((float, float, float), (float, float, float)) = "
            "(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)) -> None");
}

}  // namespace
}  // namespace vodra
