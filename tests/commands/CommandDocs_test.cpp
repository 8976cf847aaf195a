#include "commands/CommandDocs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// The events section lists exactly the event names that the engine's code
// sends (the calls that send an event with a fixed name: CallHandler, an
// object's Send, the mouse messages and the sounds' finish event), so that
// an event added, renamed or dropped shows here until the list follows.
TEST(CommandDocs, TheEventsSectionListsEveryEventTheEngineSends) {
  std::set<std::string> listed;
  for (const EventDoc& e : ScriptEvents()) {
    EXPECT_TRUE(e.name && *e.name && e.args && *e.args && e.receiver && *e.receiver && e.when && *e.when)
        << (e.name ? e.name : "(null)");
    if (e.name[0] != '<') listed.insert(e.name);
  }
  // The literals of a line that sends an event: words of letters in quotes,
  // less the target of CallHandler ("GUI").
  const auto literals = [](std::string line) {
    std::vector<std::string> found;
    if (const size_t call = line.find("CallHandler(\""); call != std::string::npos)
      line.erase(call, line.find('"', call + 13) + 1 - call);
    for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
      const size_t close = line.find('"', open + 1);
      if (close == std::string::npos) break;
      const std::string word = line.substr(open + 1, close - open - 1);
      const bool isName = word.size() > 1 && std::isupper(static_cast<unsigned char>(word[0])) &&
                          std::all_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
      if (isName) found.push_back(word);
      open = close;
    }
    return found;
  };
  std::map<std::string, std::string> sent;  // event -> where
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VODRA_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp" || entry.path().filename() == "EventDocs.cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const bool sends = line.find("CallHandler(") != std::string::npos || line.find("Send(") != std::string::npos ||
                         line.find("SendMouseEvent(") != std::string::npos ||
                         line.find("kFinishSound[]") != std::string::npos;
      if (!sends || line.find_first_not_of(' ') == line.find("//")) continue;
      for (const std::string& event : literals(line))
        sent.emplace(event, entry.path().filename().string() + ":" + std::to_string(number));
    }
  }
  for (const auto& [event, where] : sent) EXPECT_TRUE(listed.count(event)) << event << " (" << where << ") is not listed";
  for (const std::string& event : listed) EXPECT_TRUE(sent.count(event)) << event << " is listed but never sent";
  EXPECT_GE(sent.size(), 25u);  // the scan found the sending code
}

// The key codes come from the window layer's own table, each key once, with
// the code a key message carries for it on a US layout.
TEST(CommandDocs, TheKeyCodesAreTheCodesOfTheKeyMessages) {
  std::map<std::string, uint32_t> codes;
  for (const KeyCodeDoc& key : KeyCodes()) {
    EXPECT_FALSE(key.name.empty()) << key.code;
    EXPECT_TRUE(codes.emplace(key.name, key.code).second) << key.name << " twice";
  }
  const std::map<std::string, uint32_t> expected = {
      {"A", 65},  {"Z", 90},      {"0", 48},     {"9", 57},     {"Escape", 27},     {"Return", 13},
      {"Space", 32}, {"F1", 112}, {"F12", 123}, {"Left", 37}, {"Down", 40},       {"Left Shift", 16},
      {"Right Ctrl", 17}, {"Keypad 5", 101}, {"Delete", 46}, {";", 186},
  };
  for (const auto& [name, code] : expected) EXPECT_EQ(codes.count(name) ? codes[name] : 0u, code) << name;
  // The system's keys send no key event and are not listed.
  EXPECT_EQ(codes.count("F10"), 0u);
  EXPECT_EQ(codes.count("Left Alt"), 0u);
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
