"""Pitch and level of a recording written by session.lua: the sample rate on the first line, then
one sample per line. Prints "<Hz> <RMS>". The period is the first autocorrelation peak that
reaches 0.9 of the highest one (so that no octave below is taken), refined by a parabola."""
import math
import sys

with open(sys.argv[1]) as f:
    values = [float(line) for line in f]
rate, xs = int(values[0]), values[1:]
xs = xs[len(xs) // 4:]  # past the note's attack
mean = sum(xs) / len(xs)
xs = [x - mean for x in xs]
rms = math.sqrt(sum(x * x for x in xs) / len(xs))
n = min(len(xs) // 2, 8192)
lo, hi = rate // 2500, rate // 60
acf = [sum(xs[i] * xs[i + lag] for i in range(n)) for lag in range(hi + 2)]
best = max(acf[lo:hi])
hz = 0.0
if best > 0:
    for lag in range(lo + 1, hi):
        if acf[lag] >= 0.9 * best and acf[lag] >= acf[lag - 1] and acf[lag] >= acf[lag + 1]:
            a, b, c = acf[lag - 1], acf[lag], acf[lag + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
            hz = rate / (lag + shift)
            break
print("%.2f %.5f" % (hz, rms))
