#pragma once

// Common base of the lookup-table classes. A table is N (slope, intercept) pairs
// of floats, pair k at [2k] (slope) and [2k + 1] (intercept); reading it costs one
// clamp and one multiply-add, so nothing transcendental runs per sample.

class CTLBase {
public:
    // Sampling function: value at table coordinate x; i is the pair being built.
    using SampleFn = float (*)(float x, int i);

    CTLBase() = default;
    virtual ~CTLBase() = default;

    // Main thread. Fills n pairs from f sampled at x0 + k * dx (k = 0..n); the first
    // and the last segment are flat (y_0 and y_n), the others join neighbouring samples.
    static void MakeIPTable(SampleFn f, float* out, int n, float x0, float dx);

    // Main thread. Pair k joins samples k and k + 1. Unless smooth, a rise of 0.1 or
    // more becomes a step holding y_k (falls are always interpolated).
    static void MakeIPTable2(SampleFn f, float* out, int n, float x0, float dx, bool smooth);

    // Any thread (render included). Reads a table of n pairs built over 0..n at a
    // normalised u (0..1 covers the table). The segment index is clamped to 0..n-1 and
    // x to 0..n; for MakeIPTable tables, whose end segments are flat, this equals
    // evaluating at the unclamped x. NaN reads as 0.
    static float Lookup(const float* table, int n, float u) {
        float x = u * static_cast<float>(n);
        if (!(x > 0.0f)) x = 0.0f; // negative and NaN
        const float top = static_cast<float>(n);
        if (x > top) x = top;
        int k = static_cast<int>(x);
        if (k > n - 1) k = n - 1;
        return table[2 * k] * x + table[2 * k + 1];
    }

    // Any thread. The same for a table held as an array, its pair count taken from its size.
    template <int Floats> static float Lookup(const float (&table)[Floats], float u) {
        static_assert(Floats >= 2 && Floats % 2 == 0, "a table holds whole (slope, intercept) pairs");
        return Lookup(table, Floats / 2, u);
    }
};
