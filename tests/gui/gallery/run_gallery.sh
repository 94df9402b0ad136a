#!/usr/bin/env bash
# The widget gallery in a real X window (Xvfb): for a phone-sized and a tablet-sized window, every
# widget must be laid out inside the window and its pixels on the X server must be the widget's own
# rendering and more than background; then mouse drags and a click sent through the X server
# (xdotool, XTEST) must change the engine's values, and the knob's pixels with them.
#
#   run_gallery.sh PATH/TO/zoma_gui_gallery
#
# Exit 0 passed, 1 failed, 77 skipped (only when xvfb-run or xdotool is not installed).
set -u

if [[ "${1:-}" != "--inner" ]]; then
    gallery=${1:?usage: run_gallery.sh PATH/TO/zoma_gui_gallery}
    for tool in xvfb-run xdotool; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (Debian packages xvfb, xdotool)"
            exit 77
        fi
    done
    work=$(mktemp -d "${TMPDIR:-/tmp}/zoma-gallery.XXXXXX")
    # ZOMA_GALLERY_SHOTS=DIR keeps the screenshots there for a look.
    trap '[[ -n "${ZOMA_GALLERY_SHOTS:-}" ]] && cp "$work"/shot-*.png "$ZOMA_GALLERY_SHOTS"/; rm -rf "$work"' EXIT
    # MIDI learn and the settings read and write under ZOMA_HOME: never the real home.
    export ZOMA_HOME="$work/home"
    mkdir -p "$ZOMA_HOME"
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --inner "$gallery" "$work"
    exit $?
fi

gallery=$2
work=$3
status=0
pid=
fail() {
    echo "FAIL: $*"
    status=1
}

# The widgets every window must show (the toolkit's widgets, one entry each, some in two forms).
widgets=(ViewKnob ViewKnob.bipolar GUIKnob GUIKnob.bipolar GUISlider ViewButton.image ViewButton.text
         ViewButton.label GUIButton.command GUIButton.parameter KeyboardButton DiceView ViewPButton
         ViewPowerButton GUIValueButton ViewButton.menu GUIRadioButtons LevelMeter InfoView
         ViewEditWindow ViewPresetName GUILine ArpMark LoopMark GUIShadow ViewSlider ViewRButton
         ViewRButton.1 ViewRButton.2 ViewIField ViewPText ViewCPUWindow CustomOsc ObjectDetailView)

out=
# ask COMMAND END_PATTERN: sends a command and waits (10 s at most) for the line that ends its
# answer; the answer's lines are left in $reply.
ask() {
    local before
    before=$(wc -l <"$out")
    echo "$1" >&3
    for _ in $(seq 200); do
        reply=$(tail -n +"$((before + 1))" "$out")
        if grep -qE "$2" <<<"$reply"; then return 0; fi
        if ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 0.05
    done
    fail "no answer to '$1' (gallery output below)"
    cat "$out" "$work/err.txt"
    return 1
}

field() { # field NAME COLUMN from the last layout
    awk -v n="$1" -v c="$2" '$1 == "widget" && $2 == n { print $c }' <<<"$layout"
}
value_of() { # value_of ID: asks the engine
    ask "value $1" "^value $1 " && awk -v id="$1" '$1 == "value" && $2 == id { print $3 }' <<<"$reply"
}
pixels_of() { # pixels_of NAME COLUMN from the last shot
    awk -v n="$1" -v c="$2" '$1 == "pixels" && $2 == n { print $c }' <<<"$shot"
}

start_gallery() {
    out="$work/out-$1.txt"
    rm -f "$work/cmd"
    mkfifo "$work/cmd"
    "$gallery" --size "$1" <"$work/cmd" >"$out" 2>"$work/err.txt" &
    pid=$!
    exec 3>"$work/cmd"
    for _ in $(seq 200); do
        grep -q '^ready$' "$out" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    fail "the gallery did not open a window at $1"
    cat "$out" "$work/err.txt"
    return 1
}

stop_gallery() {
    echo quit >&3
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    exec 3>&-
    if kill -0 "$pid" 2>/dev/null; then
        fail "the gallery did not quit"
        kill "$pid"
    fi
    wait "$pid" || fail "the gallery exited with status $?"
    grep -q '^bye$' "$out" || fail "the gallery did not report its values at exit"
}

# Checks the window's pixels on the X server against every widget's own rendering.
check_screen() { # check_screen SIZE TAG
    local w=${1%x*} h=${1#*x}
    ask "meter 0.5 0.25" "^meter$" || return
    ask "layout" "^layout end$" || return
    layout=$reply
    ask "shot $work/shot-$2.png" "^(shot end|error)" || return
    shot=$reply
    grep '^error' <<<"$shot" && fail "screenshot at $1"
    [[ -s "$work/shot-$2.png" ]] || fail "no screenshot file at $1"
    for name in "${widgets[@]}"; do
        local x y ww hh diff ink
        x=$(field "$name" 3) y=$(field "$name" 4) ww=$(field "$name" 5) hh=$(field "$name" 6)
        if [[ -z "$x" ]]; then
            fail "$name is missing from the gallery at $1"
            continue
        fi
        if ((ww <= 0 || hh <= 0 || x < 0 || y < 0 || x + ww > w || y + hh > h)); then
            fail "$name at $x,$y size ${ww}x$hh is not inside the ${1} window"
        fi
        diff=$(pixels_of "$name" 3) ink=$(pixels_of "$name" 4)
        # The server shows what the widget draws (a mean channel difference of at most 2 of 255
        # leaves room for rounding), and the widget draws something: at least 1 % of its area
        # stands out from the background.
        if ! awk -v d="$diff" -v k="$ink" 'BEGIN { exit !(d != "" && d <= 2.0 && k >= 0.01) }'; then
            fail "$name at $1: screen differs from its rendering by $diff, drawn share $ink"
        fi
    done
}

# drag NAME DY: a slow vertical mouse drag from the widget's centre through the X server.
drag() {
    local x y w h cx cy
    x=$(field "$1" 3) y=$(field "$1" 4) w=$(field "$1" 5) h=$(field "$1" 6)
    cx=$((x + w / 2)) cy=$((y + h / 2))
    xdotool mousemove "$cx" "$cy" mousedown 1
    sleep 0.1
    local steps=30 i
    for ((i = 1; i <= steps; ++i)); do
        xdotool mousemove "$cx" "$((cy + $2 * i / steps))"
        sleep 0.02
    done
    sleep 0.1
    xdotool mouseup 1
    sleep 0.2
}

click() {
    local x y w h
    x=$(field "$1" 3) y=$(field "$1" 4) w=$(field "$1" 5) h=$(field "$1" 6)
    xdotool mousemove "$((x + w / 2))" "$((y + h / 2))" click 1
    sleep 0.2
}

# --- a phone-sized window: pixels, then the drags
if start_gallery 844x390; then
    check_screen 844x390 phone
    knob_hash=$(pixels_of ViewKnob 5)
    slider_hash=$(pixels_of GUISlider 5)
    knob=$(field ViewKnob 7) slider=$(field GUISlider 7) button=$(field GUIButton.parameter 7)
    k0=$(value_of "$knob") s0=$(value_of "$slider") b0=$(value_of "$button")

    drag ViewKnob -60 # upward: the value grows
    k1=$(value_of "$knob")
    awk -v a="$k0" -v b="$k1" 'BEGIN { exit !(b > a + 0.005 && b <= 1.0) }' ||
        fail "an upward drag on the knob did not raise parameter $knob ($k0 -> $k1)"
    ask "shot $work/shot-phone-2.png" "^(shot end|error)" && shot=$reply
    [[ "$(pixels_of ViewKnob 5)" != "$knob_hash" ]] || fail "the knob's pixels did not change with its value"
    [[ "$(pixels_of GUISlider 5)" == "$slider_hash" ]] || fail "the fader's pixels changed without a touch"
    [[ "$(value_of "$slider")" == "$s0" ]] || fail "the knob's drag changed the fader's parameter"

    drag GUISlider 60 # downward: the value falls
    s1=$(value_of "$slider")
    awk -v a="$s0" -v b="$s1" 'BEGIN { exit !(b < a - 0.005 && b >= 0.0) }' ||
        fail "a downward drag on the fader did not lower parameter $slider ($s0 -> $s1)"

    click GUIButton.parameter
    b1=$(value_of "$button")
    [[ "$b1" != "$b0" ]] || fail "a click on the parameter button did not switch parameter $button ($b0)"

    # The menu button opens its parameter's menu as a popover.
    ask popover "^popover " && [[ "$reply" == *"popover 0"* ]] || fail "a popover is open before the menu button is used"
    click ViewButton.menu
    ask popover "^popover " && [[ "$reply" == *"popover 1"* ]] || fail "a click on the menu button opened no popover"
    ask "shot $work/shot-phone-menu.png" "^(shot end|error)"

    stop_gallery
    # The values reported at exit are the engine's after the gestures.
    grep -q "^value $knob $k1\$" "$out" || fail "the exit report does not hold the knob's value $k1"
fi

# --- a tablet-sized window: the same widgets in the other idiom
if start_gallery 1024x768; then
    check_screen 1024x768 tablet
    stop_gallery
fi

if ((status == 0)); then echo "PASS: widget gallery under X"; fi
exit "$status"
