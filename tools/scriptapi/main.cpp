// scriptapi: writes the reference of the module `engine` (docs/script-api.md)
// from the documentation of the command rows.
//   scriptapi <output.md>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "commands/CommandDocs.h"

namespace {

constexpr const char* kUsage =
    "usage: scriptapi <output.md>\n"
    "  Writes the reference of the scripts' module `engine` (docs/script-api.md)\n"
    "  from the documentation of the command rows in src/commands/*Commands.cpp.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Any other argument count, or an argument starting with '-', prints the usage to stderr and
  // exits with 2.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Documentation errors are only reported: the reference is still written and the exit code is
  // unaffected.
  for (const std::string& error : vodra::CommandDocErrors()) std::fprintf(stderr, "scriptapi: %s\n", error.c_str());
  const std::string reference = vodra::ScriptApiReference();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << reference;
  out.close();
  // close flushes the stream, so checking it afterwards catches failures to open, write or flush
  // the file.
  if (!out) {
    std::fprintf(stderr, "scriptapi: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("scriptapi: wrote %s\n", argv[1]);
  return 0;
}
