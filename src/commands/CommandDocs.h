// The documentation of the module `engine`, built from the command rows:
// each function's __doc__ and the reference docs/script-api.md (written by
// the tool `scriptapi`), so that both always say the same.
#pragma once

#include <string>
#include <vector>

#include "commands/CommandArgs.h"

namespace vodra {

// The call as a script writes it, with types, defaults and result:
// `MoveTo(name: str, goal: (float, float, float), ..., check: int = 1) -> int`.
std::string CommandSignature(const CommandRow& row);

// The function's __doc__: the signature, a blank line, the row's text.
std::string CommandDocString(const CommandRow& row);

// Rows without documentation, or whose argument names do not match their
// format (empty when every row is documented).
std::vector<std::string> CommandDocErrors();

// The whole reference in Markdown, grouped as the rows are, with an index.
std::string ScriptApiReference();

}  // namespace vodra
