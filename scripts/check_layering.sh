#!/usr/bin/env bash
# Checks the direction of use between the folders of src/:
#   core/      includes nothing of the engine;
#   platform/  includes only core/ and platform/ (and its libraries);
#   outside platform/, no file includes SDL, GL, EGL, FreeType or FFmpeg;
#   outside app/, the top layer is reached only through app/Globals.h (the
#   application's global getters); the command layer, which carries out the
#   scripts' requests on the application itself (levels, saved games,
#   sounds), may also include app/Application.h.
# Prints each offending line and exits 1 when any is found.
set -uo pipefail
src="$(cd "$(dirname "$0")/../src" && pwd)"
cd "$src"
bad=0
report() {
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    echo "layering: $line"
    bad=1
  done
}
includes() { grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$@" 2>/dev/null; }

report < <(includes core | grep -E '#[[:space:]]*include[[:space:]]*"' | grep -vE '"core/')
report < <(includes platform | grep -E '#[[:space:]]*include[[:space:]]*"' | grep -vE '"(core|platform)/')
others=$(ls -d */ | tr -d / | grep -vx platform)
report < <(includes $others | grep -E '<(SDL2?/|SDL\.h|GL/|GLES|EGL/|ft2build|freetype|fontconfig/|libav|libsw)')
others=$(ls -d */ | tr -d / | grep -vx app)
report < <(includes $others | grep -E '"app/' | grep -vE '"app/Globals\.h"' |
           grep -vE '^script/commands/[^:]*:[0-9]+:#include "app/Application\.h"')
if [ "$bad" -ne 0 ]; then
  echo "layering: see the rules at the top of scripts/check_layering.sh"
  exit 1
fi
echo "layering: every include runs downward"
