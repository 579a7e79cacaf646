#!/usr/bin/env bash
# The program's includes run one way: shell over queries over output over
# database over platform, with src/text.h below them all. The programs on
# top, kavbuild (tools/), kavd (server/), kavlog (kavlog/) and kavupdate
# (update/), stand beside one another: each may use src/ and geo/ below it,
# never another of them, except kavupdate, which builds with kavbuild's
# code; geo/ may use src/ only; none of them kav's shell or output layer.
# A file that includes a header of a layer
# above its own, or of a folder beside it, fails the check.
# Usage: check_layers.sh REPO_DIR
set -euo pipefail
repo=${1:?usage: check_layers.sh REPO_DIR}
src=$repo/src
layers=(platform database output queries shell)
status=0
for ((i = 0; i < ${#layers[@]}; ++i)); do
  layer=${layers[i]}
  for ((j = i + 1; j < ${#layers[@]}; ++j)); do
    above=${layers[j]}
    if found=$(grep -Hn "^#include \"$above/" "$src/$layer"/*.cc "$src/$layer"/*.h 2>/dev/null); then
      echo "check_layers: $layer includes $above, a layer above it:"
      echo "$found"
      status=1
    fi
  done
done
if found=$(grep -Hn '^#include "[a-z_]*/' "$src"/text*.h "$src"/text*.cc 2>/dev/null); then
  echo "check_layers: src/text.* stands below every layer but includes one:"
  echo "$found"
  status=1
fi

# The folders on top include their own headers and geo's by bare name
# ("builder.h", "zip_points.h") and src's by their layer ("database/files.h"),
# and a bare name is looked for in the includer's own folder first. So a
# bare name that is not the folder's own but is a header of a folder it may
# not use is an include across.
top=(tools server kavlog update)
may_use() {   # may_use FOLDER OTHER: whether FOLDER may include OTHER's headers
  [ "$1" = "$2" ] && return 0
  # kavupdate fetches the archives and builds with kavbuild's own code.
  [ "$1" = update ] && [ "$2" = tools ] && return 0
  [ "$2" = geo ] && [ "$1" != geo ] && [ "$1" != src ] && return 0
  return 1
}
for folder in "${top[@]}" geo src; do
  for file in "$repo/$folder"/*.cc "$repo/$folder"/*.h "$repo/$folder"/*/*.cc "$repo/$folder"/*/*.h; do
    [ -e "$file" ] || continue
    while IFS=: read -r line name; do
      [ -e "$repo/$folder/$name" ] || [ -e "$(dirname "$file")/$name" ] && continue
      for other in "${top[@]}" geo; do
        [ "$other" = "$folder" ] && continue
        case $name in
          */*) [ "${name%%/*}" = "$other" ] || continue ;;
          *) [ -e "$repo/$other/$name" ] || continue ;;
        esac
        may_use "$folder" "$other" && continue
        echo "check_layers: $folder/ includes $other/, beside or above it:"
        echo "${file#"$repo"/}:$line:#include \"$name\""
        status=1
      done
    done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
  done
done

# kav's own front end (its shell and its output layer: the pager, the
# layouts, the settings) is kav's alone; the other programs ask the core
# below it.
for folder in "${top[@]}" geo; do
  if found=$(grep -Hn '^#include "\(shell\|output\)/' "$repo/$folder"/*.cc "$repo/$folder"/*.h 2>/dev/null); then
    echo "check_layers: $folder/ includes kav's own front end:"
    echo "$found"
    status=1
  fi
done

if [ "$status" = 0 ]; then
  echo "check_layers: includes run one way"
fi
exit "$status"
