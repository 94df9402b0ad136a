/*
 * Turns a sampled function into straight-line segments that a reader evaluates with one
 * multiply-add. Both builders walk the n + 1 sample points once, carrying the previous sample
 * along, and store each line relative to coordinate 0 rather than to its segment start.
 */
#include "core/dsp/CTLBase.h"

void CTLBase::MakeIPTable(SampleFn f, float* out, int n, float x0, float dx) {
    if (n <= 0) return;
    // Lines are solved in double so the stored intercept, which can be far from the
    // sample values at large x, loses as little as possible when rounded to float.
    double yPrev = f(x0, 0);
    const double y0 = yPrev;
    for (int k = 1; k <= n; ++k) {
        const double xPrev = static_cast<double>(x0) + static_cast<double>(k - 1) * dx;
        const double y = f(static_cast<float>(static_cast<double>(x0) + static_cast<double>(k) * dx), k);
        double slope = 0.0;
        double intercept = 0.0;
        if (k == 1) {
            intercept = y0;
        } else if (k == n) {
            intercept = y;
        } else {
            // With x0 = 0, dx = 1 and samples 5 at x = 3 and 7 at x = 4, the slope is 2 and the
            // intercept 5 - 2 * 3 = -1, so x = 3.5 reads 6.
            slope = (y - yPrev) / dx;
            intercept = yPrev - slope * xPrev;
        }
        out[2 * (k - 1)] = static_cast<float>(slope);
        out[2 * (k - 1) + 1] = static_cast<float>(intercept);
        yPrev = y;
    }
}

void CTLBase::MakeIPTable2(SampleFn f, float* out, int n, float x0, float dx, bool smooth) {
    if (n <= 0) return;
    double yPrev = f(x0, 0);
    for (int k = 0; k < n; ++k) {
        const double xk = static_cast<double>(x0) + static_cast<double>(k) * dx;
        const double y =
            f(static_cast<float>(static_cast<double>(x0) + static_cast<double>(k + 1) * dx), k + 1);
        double slope = 0.0;
        // The default pair is a step: slope 0 holding the left sample until the next segment.
        double intercept = yPrev;
        if (smooth || y - yPrev < 0.1) {
            slope = (y - yPrev) / dx;
            intercept = yPrev - slope * xk;
        }
        out[2 * k] = static_cast<float>(slope);
        out[2 * k + 1] = static_cast<float>(intercept);
        yPrev = y;
    }
}
