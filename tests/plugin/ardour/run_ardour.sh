#!/usr/bin/env bash
# Zoma-AU in Ardour, both formats, through Ardour's headless Lua session tool: a session with a
# MIDI track playing the plugin plays key 69 at 440 Hz; the session is saved and loaded again and
# plays the same; for VST3 a change made through the host's controls (FM 7's transpose) survives
# the reload. Skips (77) only when Ardour is not installed.
# Usage: run_ardour.sh <folder holding Zoma-AU.lv2> <path of Zoma-AU.vst3>
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lv2_dir="$(cd "$1" && pwd)"
vst3_bundle="$(cd "$2" && pwd)"
lua="$(command -v ardour7-lua || command -v ardour8-lua || true)"
[ -n "$lua" ] || { echo "SKIP: ardour7-lua is not installed"; exit 77; }
scanner="$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -1)"
[ -n "$scanner" ] || { echo "SKIP: Ardour's VST3 scanner is not installed"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A home of our own: Ardour's configuration, caches and plugin folders stay in it.
export HOME="$work/home" ZOMA_HOME="$work/zoma"
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/scripts" "$HOME/.config/ardour8/scripts"
ln -s "$vst3_bundle" "$HOME/.vst3/Zoma-AU.vst3"
cp "$here/probe.lua" "$HOME/.config/ardour7/scripts/zoma_probe.lua"
cp "$here/probe.lua" "$HOME/.config/ardour8/scripts/zoma_probe.lua"
export LV2_PATH="$lv2_dir"
# Ardour lists VST3 plugins from its scan cache; the scanner writes it.
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/Zoma-AU.vst3" > "$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; fail "Ardour's VST3 scanner refused the bundle"; }

measure() { # <recording>: prints "<Hz> <RMS>"
    [ -f "$1" ] || { echo "0 0"; return; }
    python3 "$here/pitch.py" "$1"
}
check() { # <what> <recording> <expected Hz> <tolerance Hz> <least RMS>
    read -r hz rms < <(measure "$2")
    echo "$1: $hz Hz, RMS $rms"
    python3 -c "import sys; sys.exit(0 if abs($hz - $3) <= $4 and $rms >= $5 else 1)" \
        || fail "$1 plays $hz Hz at RMS $rms, expected $3 Hz"
}

for format in LV2 VST3; do
    session="$work/session-$format"
    for phase in create reload; do
        timeout 120 "$lua" "$here/session.lua" "$format" "$session" "$phase" > "$work/$format-$phase.log" 2>&1
        grep -q "^RESULT $format $phase " "$work/$format-$phase.log" \
            || { cat "$work/$format-$phase.log"; fail "$format $phase: Ardour did not play the plugin"; }
    done
    # The first start's instrument, an electric piano, has decayed to about -45 dBFS in the
    # second that is measured.
    check "$format, new session" "$session/create.txt" 440 2 0.002
    if [ "$format" = VST3 ]; then
        # Two octaves up, as the host set FM 7's transpose; the reloaded session keeps it.
        check "$format, coarse pitch raised through the host" "$session/changed.txt" 1760 8 0.0005
        check "$format, reloaded session" "$session/reload.txt" 1760 8 0.0005
    else
        check "$format, reloaded session" "$session/reload.txt" 440 2 0.002
    fi
done
echo "PASS"
