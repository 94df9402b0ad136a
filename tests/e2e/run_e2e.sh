#!/usr/bin/env bash
# End-to-end test of the application: starts a JACK server with the dummy backend, runs ZomaPro
# under xvfb-run, plays notes into its "Zoma Pro" MIDI port over JACK and measures its output
# (zoma_e2e), then quits it with SIGTERM and checks that it saved "last.state". Every process the
# test started is stopped again, whatever happens.
#
# The whole test runs inside a private network namespace with only loopback up when one can be
# made, so the application's Link session never reaches a real network; elsewhere Link stays off.
#
# Usage: run_e2e.sh path/to/ZomaPro path/to/zoma_e2e. Exit 0 pass, 1 fail, 77 skipped.
set -u

app="$1"
checker="$2"

skip() {
    # In CI the packages are installed by the set-up script: a missing one is a failure there.
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL (CI): $*"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

for tool in jackd jack_lsp xvfb-run xauth; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/packages-gui.txt lists it)"
done

if [[ "${ZOMA_E2E_INNER:-0}" != 1 ]]; then
    if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
        exec unshare -n bash -c 'ip link set lo up && ZOMA_E2E_INNER=1 exec bash "$0" "$@"' "$0" "$@"
    fi
    echo "note: no private network namespace here; the application runs with Link off"
    export ZOMA_LINK=0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zoma-e2e-XXXXXX")"
export ZOMA_HOME="$work/home"
export TMPDIR="$work"
export JACK_DEFAULT_SERVER="zoma-e2e-$$"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p "$ZOMA_HOME"

jack_pid=""
runner_pid=""

# A JACK client can block for good on a server that is half up or gone: every query is bounded,
# so a stuck one is retried like a failed one instead of holding the test until its time-out.
lsp() {
    timeout 5 jack_lsp "$@"
}

app_pid() {
    # xvfb-run runs the application as its child.
    [[ -n "$runner_pid" ]] && pgrep -P "$runner_pid" -x ZomaPro | head -n 1
}

stop_pid() {
    local pid="$1" signal="${2:-TERM}"
    [[ -z "$pid" ]] && return
    kill -"$signal" "$pid" 2>/dev/null || return
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || return
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
}

cleanup() {
    local pid
    pid="$(app_pid)"
    stop_pid "$pid"
    stop_pid "$runner_pid"
    stop_pid "$jack_pid"
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    for log in jackd app e2e; do
        if [[ -s "$work/$log.log" ]]; then
            echo "---- $log.log"
            tail -n 40 "$work/$log.log"
        fi
    done
    exit 1
}

# 0. Without a display, and without an audio server, the application says so and exits.
out="$(env -u DISPLAY "$app" 2>&1)"
status=$?
[[ $status == 3 && "$out" == *"no display"* ]] || fail "without a display ZomaPro gave status $status: $out"
echo "ok: without a display ZomaPro exits with: $out"
JACK_DEFAULT_SERVER="zoma-e2e-none-$$" xvfb-run -a "$app" >"$work/noaudio.log" 2>&1 &
runner_pid=$!
for _ in $(seq 1 300); do
    kill -0 "$runner_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$runner_pid" 2>/dev/null; then
    # A sound card answered through ALSA: nothing to check here.
    stop_pid "$(app_pid)"
    wait "$runner_pid" 2>/dev/null
    runner_pid=""
    echo "note: ZomaPro found an audio output without JACK (a sound card); the no-audio exit is not checked here"
else
    wait "$runner_pid"
    status=$?
    runner_pid=""
    grep -q "no audio output" "$work/noaudio.log" && [[ $status == 2 ]] ||
        fail "without an audio server ZomaPro gave status $status: $(cat "$work/noaudio.log")"
    echo "ok: without an audio server ZomaPro exits with: $(grep "no audio output" "$work/noaudio.log" | head -n 1)"
fi

# 1. The JACK server (retried: a start-up race must not fail the test).
for attempt in 1 2 3; do
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 >"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 1 50); do
        lsp >/dev/null 2>&1 && break
        sleep 0.1
    done
    lsp >/dev/null 2>&1 && break
    stop_pid "$jack_pid"
    jack_pid=""
    echo "note: JACK server start $attempt failed; retrying"
done
[[ -n "$jack_pid" ]] || fail "the JACK dummy server does not start"

# 2. The application under a virtual X server (retried until its ports appear). It follows MIDI
# clock, which a Link session would override, so Link stays off here (its own test covers it).
started=0
for attempt in 1 2 3; do
    ZOMA_LINK=0 ZOMA_MIDI_CLOCK_SYNC=1 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$app" >"$work/app.log" 2>&1 &
    runner_pid=$!
    for _ in $(seq 1 200); do
        if lsp 2>/dev/null | grep -qx "Zoma Pro:Zoma Pro" && lsp 2>/dev/null | grep -qx "ZomaPro:out_1"; then
            started=1
            break
        fi
        kill -0 "$runner_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ $started == 1 ]] && break
    stop_pid "$(app_pid)"
    stop_pid "$runner_pid"
    runner_pid=""
    echo "note: application start $attempt did not bring up its JACK ports; retrying"
done
[[ $started == 1 ]] || fail "ZomaPro did not come up with its JACK ports"
pid="$(app_pid)"
[[ -n "$pid" ]] || fail "cannot find the ZomaPro process"

# 3. Play and measure; then a MIDI clock (the application follows it: ZOMA_MIDI_CLOCK_SYNC=1 above).
timeout 120 "$checker" --wait 20 --key 69 --clock 120 >"$work/e2e.log" 2>&1
status=$?
cat "$work/e2e.log"
[[ $status == 0 ]] || fail "the output check failed (status $status)"

# The application heard the notes on its virtual port.
heard=0
for _ in $(seq 1 30); do
    grep -q "MIDI input: receiving from JACK virtual port Zoma Pro" "$work/app.log" && heard=1 && break
    sleep 0.1
done
[[ $heard == 1 ]] || fail "ZomaPro did not report MIDI from its \"Zoma Pro\" port"
echo "ok: ZomaPro received the notes on its \"Zoma Pro\" MIDI port"

# The tempo the application took from the clock: it logs its tempo once a second when it moved.
tempo_ok=0
for _ in $(seq 1 30); do
    last="$(grep -o "tempo [0-9.]* BPM" "$work/app.log" | tail -n 1 | awk '{print $2}')"
    if [[ -n "$last" ]] && awk -v t="$last" 'BEGIN { exit !(t >= 119.9 && t <= 120.1) }'; then
        tempo_ok=1
        break
    fi
    sleep 0.1
done
grep -o "tempo [0-9.]* BPM" "$work/app.log" | awk '$2 >= 89.9 && $2 <= 90.1 { found = 1 } END { exit !found }' || fail "ZomaPro did not follow the 90 BPM MIDI clock: $(grep -o "tempo [0-9.]* BPM" "$work/app.log" | tr '\n' ' ')"
[[ $tempo_ok == 1 ]] || fail "MIDI clock at 120 BPM set the tempo to ${last:-nothing}: $(grep -o "tempo [0-9.]* BPM" "$work/app.log" | tr '\n' ' ')"
echo "ok: a MIDI clock at 120 BPM over JACK set the tempo to $last BPM"

# 4. Quit like a desktop session would, and check the saved state.
kill -TERM "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "ZomaPro did not quit within 10 s of SIGTERM"
wait "$runner_pid"
app_status=$?
runner_pid=""
[[ $app_status == 0 ]] || fail "ZomaPro ended with status $app_status"
state="$ZOMA_HOME/Zoma/Documents/last.state"
[[ -f "$state" ]] || fail "no last.state after quitting"
[[ "$(head -c 4 "$state")" == "STAT" ]] || fail "last.state does not start with its STAT header"
echo "ok: ZomaPro quit on SIGTERM and saved last.state ($(stat -c %s "$state") bytes)"

# 5. A sound survives a restart. The application is given a sound of its own (the saved state with
# layer A's master coarse tune at +7 semitones: item 2 of the first synthesis chunk, at byte 864;
# the first start's instrument plays FM 7, which keeps its own tuning, so the amplifier is also
# switched from FM 7 to filter 1, which hears the oscillators: item 166, at byte 1520, from 28 to
# 9), starts with it, plays it, quits on SIGTERM, and plays it again at the next start. The
# checker's offline reference reads the same state file, so each run also compares against it.
[[ "$(dd if="$state" bs=1 skip=816 count=4 2>/dev/null)" == "ZOMA" && "$(dd if="$state" bs=1 skip=824 count=4 2>/dev/null)" == "SYNT" ]] ||
    fail "last.state does not hold the instrument record at byte 816"
[[ "$(od -An -tu4 -j1520 -N4 "$state" | tr -d ' ')" == "28" ]] ||
    fail "last.state's amplifier input (byte 1520) is not FM 7: the first start's instrument changed"
printf '\xab\xaa\x12\x3f' | dd of="$state" bs=1 seek=864 conv=notrunc 2>/dev/null # 0.5 + 7/96
printf '\x09\x00\x00\x00' | dd of="$state" bs=1 seek=1520 conv=notrunc 2>/dev/null  # filter 1
fifth_pitch() {
    grep -o "offline render of key 69: [0-9.]* Hz" "$1" | awk '{print $6}'
}
for run in given restarted; do
    started=0
    for attempt in 1 2 3; do
        ZOMA_LINK=0 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$app" >"$work/app.log" 2>&1 &
        runner_pid=$!
        for _ in $(seq 1 200); do
            if lsp 2>/dev/null | grep -qx "Zoma Pro:Zoma Pro" && lsp 2>/dev/null | grep -qx "ZomaPro:out_1"; then
                started=1
                break
            fi
            kill -0 "$runner_pid" 2>/dev/null || break
            sleep 0.1
        done
        [[ $started == 1 ]] && break
        stop_pid "$(app_pid)"
        stop_pid "$runner_pid"
        runner_pid=""
    done
    [[ $started == 1 ]] || fail "ZomaPro did not come up again ($run sound)"
    pid="$(app_pid)"
    timeout 120 "$checker" --wait 20 --key 69 >"$work/e2e.log" 2>&1
    status=$?
    cat "$work/e2e.log"
    [[ $status == 0 ]] || fail "the $run sound does not play as its state file says (status $status)"
    hz="$(fifth_pitch "$work/e2e.log")"
    awk -v f="$hz" 'BEGIN { exit !(f > 655 && f < 663) }' || fail "the $run sound is at ${hz:-no} Hz, not a fifth above A4"
    echo "ok: the $run sound plays key 69 at $hz Hz (a fifth above A4)"
    kill -TERM "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "ZomaPro did not quit within 10 s of SIGTERM ($run sound)"
    wait "$runner_pid"
    app_status=$?
    runner_pid=""
    [[ $app_status == 0 ]] || fail "ZomaPro ended with status $app_status ($run sound)"
done
echo "ok: a sound given to ZomaPro is the sound it plays after SIGTERM and a new start"
echo "end-to-end: passed"
