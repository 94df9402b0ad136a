/*
 * Finds the row that covers a parameter id, holds raw values to that row's range and turns values
 * into text. printValue picks a format from the unit and the magnitude, and each text it writes
 * goes through formatText, which switches the calling thread's locale around the formatting. The
 * one thing kept between calls is the cached locale object.
 */
#include "core/params/ParamRow.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace zoma::params {

// Needs a table sorted by id. With a row of id 2500 and count 104, id 2510 finds the row after it,
// steps back and matches.
const ParamRow* findRow(ParamTable table, int id) noexcept {
    // The last row whose first id is not above id.
    auto it = std::upper_bound(table.begin(), table.end(), id,
                               [](int value, const ParamRow& row) { return value < row.id; });
    // True for an empty table or an id below the first row; stepping back would leave the array.
    if (it == table.begin()) return nullptr;
    --it;
    // The preceding row may end before id, so a gap between rows gives null.
    return it->contains(id) ? &*it : nullptr;
}

float boundedValue(const ParamRow& row, float raw) noexcept {
    // Infinities also become the default, not the nearest limit; std::clamp would pass a NaN
    // through.
    if (!std::isfinite(raw)) return row.def;
    float v = std::clamp(raw, row.lo, row.hi);
    if (row.isSelection()) v = std::floor(v);
    return v;
}

int formatText(char* out, std::size_t size, const char* format, ...) noexcept {
    if (out == nullptr || size == 0) return 0;
    // The "C" locale for this thread only, while the text is formatted: texts never show a comma
    // because the process runs in a comma-decimal locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // If the locale could not be created, nothing is switched and the null skips the restore
    // below.
    const locale_t previous = cLocale != static_cast<locale_t>(nullptr) ? uselocale(cLocale) : nullptr;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
    if (n < 0) out[0] = '\0';
    // As with snprintf, n is the untruncated length, so n >= size means the text was cut.
    return n;
}

void printValue(float x, ValueUnit unit, char* out, std::size_t size) noexcept {
    const double v = x;
    const double a = std::fabs(v);
    switch (unit) {
    case ValueUnit::Plain:
    case ValueUnit::Percent: {
        const bool pct = unit == ValueUnit::Percent;
        // Decimals drop as the magnitude grows, which keeps the width steady: 12.5 gives 12.50 and
        // 250 gives 250.0.
        if (a >= 10000.0)
            formatText(out, size, pct ? "%5.0f %%" : "%5.0f", v);
        else if (a >= 1000.0)
            formatText(out, size, pct ? "%4.0f %%" : "%4.0f", v);
        else if (a >= 100.0)
            formatText(out, size, pct ? "%5.1f %%" : "%5.1f", v);
        else if (a >= 10.0)
            formatText(out, size, pct ? "%5.2f %%" : "%5.2f", v);
        else if (a >= 0.1)
            formatText(out, size, pct ? "%5.3f %%" : "%5.3f", v);
        else
            formatText(out, size, pct ? "%6.4f %%" : "%6.4f", v);
        break;
    }
    case ValueUnit::Hertz:
        // From 20000 Hz up the text stays at 20.00 kHz, whatever the value.
        if (a >= 20000.0)
            formatText(out, size, "%5.2f kHz", 20.0);
        else if (a >= 1000.0)
            formatText(out, size, "%5.2f kHz", v / 1000.0);
        else if (a >= 100.0)
            formatText(out, size, "%5.1f Hz", v);
        else if (a >= 10.0)
            formatText(out, size, "%5.2f Hz", v);
        else
            formatText(out, size, "%5.3f Hz", v);
        break;
    case ValueUnit::Decibel:
        formatText(out, size, "%+5.1f dB", v);
        break;
    case ValueUnit::Seconds:
        // Below 0.1 s the unit changes to milliseconds: 0.05 gives 50.0 ms.
        if (a >= 100.0)
            formatText(out, size, "%3.0f s", v);
        else if (a >= 10.0)
            formatText(out, size, "%4.1f s", v);
        else if (a >= 1.0)
            formatText(out, size, "%4.2f s", v);
        else if (a >= 0.1)
            formatText(out, size, "%4.3f s", v);
        else
            formatText(out, size, "%4.1f ms", v * 1000.0);
        break;
    }
}

} // namespace zoma::params
