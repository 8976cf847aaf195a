// The module's documentation from the command rows (see CommandArgs.h for
// the form of a row's text).
#include "commands/CommandDocs.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vodra {

namespace {

// Maps a format letter to the Python type name shown in signatures; "O" and any other letter give
// "object".
const char* TypeOf(char letter) {
  switch (letter) {
    case 's': return "str";
    case 'i': return "int";
    case 'f': return "float";
    default: return "object";
  }
}

// One positional argument of a format: its type and how many values it has.
struct Item {
  // The Python spelling of the item, such as "int" or, for a group, "(float, float, float)".
  std::string type;
  // One letter per value, nested ones included, so that the signature can take one default token
  // per letter.
  std::vector<char> letters;
};

// The item starting at `p` (a letter or a group); advances `p` past it.
// (Strings here and in ScriptApiReference are built by appending: GCC 12
// at -O3 warns, falsely, of overlapping copies (-Wrestrict) on assigning a
// literal to them or on "literal" + string.)
Item ReadItem(const char*& p) {
  Item item;
  // A plain letter takes exactly one character.
  if (*p != '(') {
    item.type = std::string(TypeOf(*p));
    item.letters.push_back(*p++);
    return item;
  }
  item.type.push_back('(');
  // Reads the group's inner items recursively until ')' or the end of the format. For "(fff)" the
  // type becomes "(float, float, float)" and the letters f, f, f.
  for (++p; *p && *p != ')';) {
    const Item inner = ReadItem(p);
    // A size above 1 means an inner type already follows the '(', so a separator is needed first.
    if (item.type.size() > 1) item.type += ", ";
    item.type += inner.type;
    item.letters.insert(item.letters.end(), inner.letters.begin(), inner.letters.end());
  }
  // Steps over ')' only when it is there, so an unclosed group stops at the terminator instead of
  // reading past it.
  if (*p == ')') ++p;
  item.type += ")";
  return item;
}

// The items of a format and the index of the first optional one.
void SplitFormat(const char* format, std::vector<Item>* items, size_t* required) {
  *required = SIZE_MAX;
  for (const char* p = format; *p;) {
    // A '|' is not an item. Everything read before it is required, so `required` counts the items
    // and not the values.
    if (*p == '|') {
      *required = items->size();
      ++p;
      continue;
    }
    items->push_back(ReadItem(p));
  }
  // A format without '|' has only required items.
  if (*required == SIZE_MAX) *required = items->size();
}

// Always returns at least one part. An empty text gives one empty string, and "1,,0" gives "1", ""
// and "0", so an empty token keeps its position.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Returns an empty string when the text is all whitespace.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A default value as Python writes it.
std::string Literal(char letter, const std::string& token) {
  // A text default is quoted as it stands. A float token without '.' or 'e' gets ".0" ("1" becomes
  // "1.0", "0.5" and "1e3" stay). An "O" is always None, whatever its token says.
  switch (letter) {
    case 's': return "\"" + token + "\"";
    case 'f': return token.find_first_of(".e") == std::string::npos ? token + ".0" : token;
    case 'O': return "None";
    default: return token;
  }
}

// The row's first line (argument names and result) and the rest.
struct Parsed {
  std::vector<std::string> names;
  std::string result;
  std::string text;
};

// A row without `doc` parses as empty: no names, no result and no text. CommandDocErrors reports
// it, and the signature falls back to "argN" names and "None".
Parsed Parse(const CommandRow& row) {
  Parsed out;
  const std::string doc = row.doc ? row.doc : "";
  // Without a newline the whole doc is the head line and the text stays empty.
  const size_t newline = doc.find('\n');
  std::string head = doc.substr(0, newline);
  out.text = newline == std::string::npos ? "" : Trim(doc.substr(newline + 1));
  // For the head "name, goal -> int" the result is "int" and the head keeps "name, goal ".
  const size_t arrow = head.find("->");
  if (arrow != std::string::npos) {
    out.result = Trim(head.substr(arrow + 2));
    head = head.substr(0, arrow);
  }
  // A blank head gives no names at all, instead of a single empty name.
  if (!Trim(head).empty()) {
    // Names are separated by the commas outside parentheses (a type may be a tuple).
    int depth = 0;
    std::string name;
    for (char c : head) {
      if (c == ',' && depth == 0) {
        out.names.push_back(Trim(name));
        name.clear();
        continue;
      }
      // Depth counts parentheses, so "point: (float, float)" stays one name despite its comma.
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      name += c;
    }
    out.names.push_back(Trim(name));
  }
  return out;
}

}  // namespace

// Builds the signature item by item. A name comes from the doc's head, or "argN" (1-based) when
// the head has too few. A name that carries its own ':' type keeps it instead of the format's.
std::string CommandSignature(const CommandRow& row) {
  std::vector<Item> items;
  size_t required = 0;
  SplitFormat(row.format, &items, &required);
  const Parsed parsed = Parse(row);
  std::vector<std::string> defaults = Split(row.defaults ? row.defaults : "", ',');
  std::string s = std::string(row.name) + "(";
  // Counts default tokens across the optional items only, so a group uses one token per letter.
  // Example: format "s(fff)|i", defaults "1" and head "name, goal, check -> int" give "name: str,
  // goal: (float, float, float), check: int = 1".
  size_t value = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) s += ", ";
    std::string name = k < parsed.names.size() ? parsed.names[k] : "arg" + std::to_string(k + 1);
    if (name.find(':') == std::string::npos) name += ": " + items[k].type;
    s += name;
    if (k >= required) {
      std::string literal;
      for (size_t v = 0; v < items[k].letters.size(); ++v, ++value) {
        if (v > 0) literal += ", ";
        // A missing token yields an empty literal, such as "" for a text or ".0" for a float.
        literal += Literal(items[k].letters[v], value < defaults.size() ? Trim(defaults[value]) : "");
      }
      // A group's defaults are wrapped in parentheses, so that they read as one tuple.
      s += " = " + (items[k].type[0] == '(' ? "(" + literal + ")" : literal);
    }
  }
  s += ")";
  // A head without "->" documents the function as returning None.
  s += " -> " + (parsed.result.empty() ? std::string("None") : parsed.result);
  return s;
}

// A row with no text still gets its signature, followed by a blank line.
std::string CommandDocString(const CommandRow& row) {
  const Parsed parsed = Parse(row);
  return CommandSignature(row) + "\n\n" + parsed.text;
}

// Checks every row of kCommands and reports at most one error per row. The name count is compared
// only for documented rows, and against items, not values, so a group needs just one name.
std::vector<std::string> CommandDocErrors() {
  std::vector<std::string> errors;
  for (const CommandRow& row : kCommands) {
    const Parsed parsed = Parse(row);
    std::vector<Item> items;
    size_t required = 0;
    SplitFormat(row.format, &items, &required);
    if (row.doc == nullptr || parsed.text.empty()) {
      errors.push_back(std::string(row.name) + ": no documentation");
    } else if (parsed.names.size() != items.size()) {
      errors.push_back(std::string(row.name) + ": " + std::to_string(parsed.names.size()) + " argument names for " +
                       std::to_string(items.size()) + " arguments of \"" + row.format + "\"");
    }
  }
  return errors;
}

namespace {

// GitHub's anchor of a heading: lower case, spaces to '-', other punctuation dropped.
std::string Anchor(const std::string& heading) {
  // Example: "Camera, lights and display" becomes "camera-lights-and-display". The comma is
  // dropped and each space becomes '-'.
  std::string a;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      a += '-';
    }
  }
  return a;
}

std::string EventsSection() {
  std::string md;
  md += "\n## Events\n\n";
  md += "The engine calls the scripts with events: `Handler(event, args)` of init.py, or the method "
        "`Handler(self, event, args)` of a script object registered with `Register` under the name the event is "
        "sent to (its `_OName`; names are compared exactly, so register an object under the full name of its "
        "frame, such as \"x~actioner~bob\"). `event` is a `str`, `args` a list of the values below. An event for "
        "a name that no object is registered under is dropped without a word. The handler runs at once, inside "
        "the frame (or the command) that sent it, and may call any function of `engine`; an exception in it ends "
        "the game. Names in angle brackets are those the scripts give themselves: the event of `MoveTo`, a "
        "timer's name, and so on.\n\n";
  md += "| event | args | sent to | when |\n|---|---|---|---|\n";
  for (const EventDoc& e : ScriptEvents()) {
    // A name in angle brackets is a placeholder kind, printed bare. Real event names are quoted as
    // the script compares them.
    const bool quoted = e.name[0] != '<';
    md.append("| ").append(quoted ? "\"" : "").append(e.name).append(quoted ? "\"" : "");
    md.append(" | `").append(e.args).append("` | ").append(e.receiver).append(" | ").append(e.when).append(" |\n");
  }
  return md;
}

std::string KeyCodesSection() {
  std::string md;
  md += "\n## Key codes\n\n";
  md += "\"KeyPress\" and \"KeyUp\" carry the key's Windows virtual-key code. Letters and digits follow the "
        "keyboard's layout (a key that types \"a\" gives 65, the code of \"A\", with or without Shift); either "
        "Shift gives 16 and either Control 17. Alt combinations, the Alt keys themselves and F10 are the system's "
        "keys: they send no event. The codes of the other keys, named as on a US keyboard:\n\n";
  // Each table row holds four key/code pairs, matching the eight-column header below.
  constexpr size_t kColumns = 4;
  md += "| key | code | key | code | key | code | key | code |\n|---|---|---|---|---|---|---|---|\n";
  const std::vector<KeyCodeDoc> keys = KeyCodes();
  for (size_t k = 0; k < keys.size(); k += kColumns) {
    md += "|";
    for (size_t c = k; c < k + kColumns; ++c) {
      // The last row is padded with empty cells. With ten keys there are three rows, and the third
      // holds two keys and two empty pairs.
      if (c >= keys.size()) {
        md += "  |  |";
        continue;
      }
      const std::string& name = keys[c].name;
      // '|' would split a Markdown cell and '\' and '`' would escape or open code, so each is
      // written with a backslash in front.
      const bool escaped = name == "|" || name == "\\" || name == "`";
      md.append(" ").append(escaped ? "\\" : "").append(name).append(" | ").append(std::to_string(keys[c].code)).append(" |");
    }
    md += "\n";
  }
  return md;
}

}  // namespace

// Builds the document in a fixed order: title, note, rules for arguments, conventions, index, one
// section per group, then events and key codes.
std::string ScriptApiReference() {
  std::string md;
  md += "# The module `engine`\n\n";
  md += "<!-- Written by tools/scriptapi from the rows of src/commands/*Commands.cpp: edit a row's\n"
        "     documentation there, then run `build-test/scriptapi docs/script-api.md`. -->\n\n";
  md += "The scripts' way to act on the engine: `import engine`, then call its functions. "
        "Every function takes positional arguments only (a keyword raises `TypeError`). Wrong arguments raise "
        "an exception in the script, which ends the game unless a `try` catches it: too few or too many "
        "(`TypeError`; a function without arguments ignores any it is given), a text where a number belongs or "
        "a number where a text belongs (`TypeError`), a tuple of the wrong length (`TypeError`; a list or any "
        "other sequence of the right length does as well), an `int` beyond 32 bits (`OverflowError`) or NaN "
        "(`ValueError`), a character code page 1251 lacks (`UnicodeEncodeError`). An `int` argument takes any "
        "number, truncated toward zero (2.9 is 2, -1.9 is -1; `True` is 1), a `float` argument any number. "
        "A failure of the engine itself (an object or file that is not there) raises nothing: "
        "the function returns its failure value (`None`, `0`, `-1`, `\"\"`) and goes on. A file that is missing or "
        "cannot be read is named in `game.log` (and on stderr); an object name that nothing has is not logged, "
        "so check the result where it matters.\n\n";
  md += "Conventions: a point or vector is a tuple `(x, y, z)` of floats with Z up, in world units; "
        "a colour is `(r, g, b)` or `(r, g, b, a)` from 0 to 1; texts are code page 1251; "
        "file names are relative to the game's folder (or the data folder of `InitConfig`) and "
        "may be written with `\\`; objects are named by their frame names, "
        "without regard to case. `help(engine.MoveTo)` shows the same entry as below.\n\n";
  md += "## Index\n\n";
  // The index links each group title and each row name through Anchor. Each link matches only as
  // long as Anchor produces the same id as the heading written below.
  for (const CommandGroup& group : CommandGroups()) {
    md += "- [" + std::string(group.title) + "](#" + Anchor(group.title) + "): ";
    for (size_t k = 0; k < group.rows.size(); ++k) {
      const std::string name = group.rows[k].name;
      md += (k ? ", " : "") + std::string("[") + name + "](#" + Anchor(name) + ")";
    }
    md += "\n";
  }
  // These two anchors are written out by hand. They must match the headings that EventsSection and
  // KeyCodesSection produce.
  md += "- [Events](#events): what `Handler` and registered objects receive\n";
  md += "- [Key codes](#key-codes): the codes of \"KeyPress\" and \"KeyUp\"\n";
  for (const CommandGroup& group : CommandGroups()) {
    md += "\n## " + std::string(group.title) + "\n";
    for (const CommandRow& row : group.rows) {
      md.append("\n### ").append(row.name).append("\n\n");
      md.append("`").append(CommandSignature(row)).append("`\n\n");
      // A row whose doc has no text after its head line is shown as "(not documented)" rather than
      // left blank.
      const std::string text = Parse(row).text;
      md += (text.empty() ? std::string("(not documented)") : text) + "\n";
    }
  }
  md += EventsSection();
  md += KeyCodesSection();
  return md;
}

}  // namespace vodra
