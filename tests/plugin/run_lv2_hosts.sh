#!/usr/bin/env bash
# The LV2 plugin in real hosts: lilv's lv2ls and lv2info find it with its ports and its 410
# parameters, and jalv plays it under a JACK dummy server: a note sent to its MIDI port is recorded
# and measured (pitch and level). Skips (77) only when a host program is not installed.
# Usage: run_lv2_hosts.sh <path of Zoma-AU.lv2>
set -u
bundles="$(cd "$(dirname "$1")" && pwd)"
for tool in lv2ls lv2info jalv jackd jack_wait jack_lsp jack_connect jack_midiseq jack_rec python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
uri="https://zoma.invalid/plugins/zoma-au"
work="$(mktemp -d)"
pids=()
# Clients first, then the server: a JACK client told to stop while its server is already gone can
# hang in its goodbye. Whatever has not ended after five seconds is killed, so the test never waits
# for ever on a process it started.
cleanup() {
    local i pid alive
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for _ in $(seq 50); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" = 0 ] && break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
export LV2_PATH="$bundles" ZOMA_HOME="$work/home"

lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
lv2info "$uri" > "$work/info.txt" 2>&1 || fail "lv2info failed"
grep -q "Symbol:      audio_out_1" "$work/info.txt" || fail "no left output port"
grep -q "Symbol:      audio_out_2" "$work/info.txt" || fail "no right output port"
grep -q "Symbol:      in" "$work/info.txt" || fail "no event input port"
ttl="$bundles/Zoma-AU.lv2/dsp.ttl"
grep -q "midi:MidiEvent" "$ttl" || fail "the event input takes no MIDI"
[ "$(grep -c 'a lv2:Parameter' "$ttl")" = 410 ] || fail "the TTL does not publish 410 parameters"
grep -A2 '^plug:p111$' "$ttl" | grep -q 'rdfs:label "FM7 Trasnpose"' || fail "address 111 is not FM7 Trasnpose"
grep -A2 '^plug:p0$' "$ttl" | grep -q 'rdfs:label "Portamento"' || fail "address 0 is not Portamento"

# jalv under a JACK server of its own (dummy backend, no sound card).
export JACK_DEFAULT_SERVER="zoma-lv2-$$"
jackd --no-realtime -d dummy -r 44100 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 > /dev/null || fail "the JACK server did not start"
# jalv quits when its input ends; the feeding sleep writes nothing to the test's own output, so it
# cannot keep the test open once jalv is gone.
jalv -x -n zoma-au-test "$uri" < <(sleep 60 2>/dev/null) > "$work/jalv.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q "^zoma-au-test:audio_out_1" && break
    sleep 0.1
done
jack_lsp 2>/dev/null | grep -q "^zoma-au-test:audio_out_1" || { cat "$work/jalv.log"; fail "jalv did not load the plugin"; }
midi_in="$(jack_lsp 2>/dev/null | grep '^zoma-au-test:' | grep -v audio_out | grep -v ':out$' | head -1)"
[ -n "$midi_in" ] || fail "jalv shows no MIDI input port"
# Key 69 held for half of every second.
jack_midiseq seq 44100 0 69 22050 > /dev/null 2>&1 &
pids+=($!)
sleep 0.5
jack_connect seq:out "$midi_in" || fail "cannot connect the sequencer"
jack_rec -f "$work/out.wav" -d 3 -b 24 zoma-au-test:audio_out_1 > /dev/null 2>&1 || fail "jack_rec failed"
python3 - "$work/out.wav" <<'PY' || exit 1
import sys, wave, struct, math
w = wave.open(sys.argv[1]); n = w.getnframes(); ch = w.getnchannels(); width = w.getsampwidth()
raw = w.readframes(n)
xs = []
for i in range(n):
    b = raw[(i*ch)*width:(i*ch)*width+width]
    v = int.from_bytes(b, 'little', signed=True) / float(1 << (8*width-1))
    xs.append(v)
rate = w.getframerate()
# The loudest half second holds the note.
best, start = 0.0, 0
step = rate // 10
for s in range(0, len(xs) - rate // 2, step):
    seg = xs[s:s + rate // 2]
    r = math.sqrt(sum(v*v for v in seg) / len(seg))
    if r > best: best, start = r, s
seg = xs[start + rate // 10:start + rate // 2 - rate // 10]
m = sum(seg) / len(seg); seg = [v - m for v in seg]
cross = [i - 1 + seg[i-1] / (seg[i-1] - seg[i]) for i in range(1, len(seg)) if seg[i-1] < 0 <= seg[i]]
hz = rate * (len(cross) - 1) / (cross[-1] - cross[0]) if len(cross) > 2 else 0.0
print("jalv: level %.1f dBFS, pitch %.2f Hz" % (20 * math.log10(max(best, 1e-9)), hz))
if best < 0.01: print("FAIL: silent"); sys.exit(1)
if abs(hz - 440.0) > 440.0 * 0.01: print("FAIL: pitch"); sys.exit(1)
PY
echo "PASS"
