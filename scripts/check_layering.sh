#!/usr/bin/env bash
# Checks the direction of use between the folders of src/. The layers, from
# the bottom up; a folder includes only its own layer and the layers below:
#
#   1. core/        the engine's own basics: includes nothing of the engine
#   2. platform/    the only code that includes SDL, GL, EGL, FreeType or
#                   FFmpeg
#   3. scripthost/  the embedded interpreter, event dispatch, timers: it knows
#                   no module of the engine's own (the program registers
#                   `engine` with it)
#   4. the subsystems: ads/ anim/ gui/ model/ nav/ physics/ render/ scene/
#                   sound/ video/ (they use one another freely)
#   5. objects/     the object manager, acting on the subsystems by name
#   6. commands/ and app/, on top: the command rows of the module `engine`
#                   and the application, which use each other
#
# One door is left open: the subsystems and objects/ reach the application
# only through app/Globals.h (its global getters, which answer null without
# an application); of the rest of app/, commands/ includes app/Application.h.
# A folder of src/ that is in no layer is an error too.
# Prints each offending line and exits 1 when any is found.
set -uo pipefail
src="$(cd "$(dirname "$0")/../src" && pwd)"
cd "$src"

layer_of() {
  case "$1" in
    core) echo 1 ;;
    platform) echo 2 ;;
    scripthost) echo 3 ;;
    ads | anim | gui | model | nav | physics | render | scene | sound | video) echo 4 ;;
    objects) echo 5 ;;
    commands | app) echo 6 ;;
    *) echo 0 ;;
  esac
}
layer_names=(none core platform scripthost "the subsystems" objects "commands and app")

bad=0
fail() {
  echo "layering: $1"
  bad=1
}
includes() { grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$@" 2>/dev/null; }

folders=$(ls -d */ | tr -d /)
for folder in $folders; do
  [ "$(layer_of "$folder")" -ne 0 ] || fail "src/$folder/ is in no layer (add it to scripts/check_layering.sh)"
done

# Engine includes ("folder/file"): each must run to the same layer or below.
while IFS= read -r line; do
  [ -n "$line" ] || continue
  file="${line%%:*}"
  from="${file%%/*}"
  [[ "${line#*:*:}" =~ \"([^\"]*/[^\"]*)\" ]] || continue  # a file beside this one
  target="${BASH_REMATCH[1]}"
  to="${target%%/*}"
  [ -d "$to" ] || continue  # not a folder of src/
  from_layer=$(layer_of "$from")
  to_layer=$(layer_of "$to")
  [ "$from_layer" -ne 0 ] && [ "$to_layer" -ne 0 ] || continue  # reported above
  if [ "$to" = app ] && [ "$from" != app ] && [ "$from_layer" -ge 4 ]; then
    [ "$target" = app/Globals.h ] && continue
    [ "$from" = commands ] && [ "$target" = app/Application.h ] && continue
    fail "$line (the layers below app/ reach it through app/Globals.h; commands/ also through app/Application.h)"
  elif [ "$to_layer" -gt "$from_layer" ]; then
    fail "$line (runs up from ${layer_names[$from_layer]} to ${layer_names[$to_layer]})"
  fi
done < <(includes $folders | grep -E ':[[:space:]]*#[[:space:]]*include[[:space:]]*"')

# The platform's libraries: nowhere outside platform/.
others=$(tr ' ' '\n' <<<"$folders" | grep -vx platform)
while IFS= read -r line; do
  [ -n "$line" ] && fail "$line (only platform/ includes the platform's libraries)"
done < <(includes $others | grep -E '<(SDL2?/|SDL\.h|GL/|GLES|EGL/|ft2build|freetype|fontconfig/|libav|libsw)')

if [ "$bad" -ne 0 ]; then
  echo "layering: see the layers at the top of scripts/check_layering.sh"
  exit 1
fi
echo "layering: every include runs downward (core, platform, scripthost, the subsystems, objects, commands and app)"
