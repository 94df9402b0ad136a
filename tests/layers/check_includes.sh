#!/usr/bin/env bash
# Includes point down only: platform < core < models, effects < engine < preset < gui < app, plugin.
# Lists every include of a project header that points up or sideways, and fails if there is one.
# Usage: check_includes.sh path/to/src
set -u
src="$1"
cd "$src" || exit 2

# The folders each layer must not include.
declare -A forbidden=(
    [core]="engine effects models preset gui app plugin tools"
    [effects]="engine models preset gui app plugin tools"
    [models]="engine effects preset gui app plugin tools"
    [engine]="preset gui app plugin tools"
    [preset]="gui app plugin tools"
    [gui]="app plugin tools"
)

bad=0
for layer in "${!forbidden[@]}"; do
    [[ -d "$layer" ]] || continue
    for up in ${forbidden[$layer]}; do
        hits="$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$up/" "$layer" --include='*.h' --include='*.cpp' || true)"
        if [[ -n "$hits" ]]; then
            echo "$layer must not include $up/:"
            echo "$hits"
            bad=1
        fi
    done
done
# The Linux layer's plain services (the files directly in platform/) stand below everything.
hits="$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(core|engine|effects|models|preset|gui|app|plugin)/' platform/*.h platform/*.cpp 2>/dev/null || true)"
if [[ -n "$hits" ]]; then
    echo "platform/ must not include the layers above it:"
    echo "$hits"
    bad=1
fi
[[ $bad == 0 ]] && echo "includes point down only"
exit $bad
