#!/usr/bin/env bash
# The program's includes run one way: shell over queries over output over
# database over platform, with src/text.h below them all. A file that
# includes a header of a layer above its own fails the check.
# Usage: check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}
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
if [ "$status" = 0 ]; then
  echo "check_layers: includes run one way"
fi
exit "$status"
