// The documentation of the module `engine`, built from the command rows:
// each function's __doc__ and the reference docs/script-api.md (written by
// the tool `scriptapi`), so that both always say the same.
#pragma once

#include <cstdint>
#include <span>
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

// One event that the engine sends to the scripts: `Handler(event, args)` of
// init.py, or the method Handler of a registered script object. `name` is
// the event's name, or in angle brackets the kind of a name that the
// scripts give themselves ("<MoveTo's event>"); `args` the list `args` as
// the handler gets it; `receiver` who gets it; `when` when it comes.
struct EventDoc {
  const char* name;
  const char* args;
  const char* receiver;
  const char* when;
};
std::span<const EventDoc> ScriptEvents();

// A key as the reference lists it: its name and the code that "KeyPress"
// and "KeyUp" carry for it (each name once, in the window layer's order).
struct KeyCodeDoc {
  std::string name;
  uint32_t code;
};
std::vector<KeyCodeDoc> KeyCodes();

// The whole reference in Markdown, grouped as the rows are, with an index,
// then the events and the key codes.
std::string ScriptApiReference();

}  // namespace vodra
