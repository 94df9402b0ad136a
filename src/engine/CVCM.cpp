/*
 * Fills the model table at construction from a constant one, six rows of signed values within
 * -45..45 followed by four rows within 0..1, and keeps the two values a voice is started with.
 */
#include "engine/CVCM.h"

#include <cstring>

namespace {
// Per-slot offsets of sixteen imagined voice cards.
constexpr float kModel[CVCM::kRows][CVCM::kSlots] = {
    {0.5f, 17.5f, 6.1f, -12.7f, -6.1f, 12.3f, 15.8f, 6.7f, -5.6f, -12, -17.3f, -2.7f, 16.3f, 9.1f, -3.1f,
     -12.6f},
    {2.1f, 14.5f, 4.3f, -14.2f, -4.9f, 14.1f, 17.8f, 5.7f, -4, -10.1f, -15.3f, 2.1f, 14.7f, 7.5f, 0.4f, -14},
    {-1.5f, 16, 7.8f, -11.1f, -7.3f, 10.3f, 13.9f, 3.9f, -8, -13.9f, -18.9f, -0.3f, 17.9f, 11.2f, -1.7f,
     -11.6f},
    {4.1f, 12.5f, 8.3f, -10.2f, -7.9f, 10.1f, 16.8f, 4.7f, -7, -11.1f, -16.3f, 1, 16, 10, 2.4f, -13},
    {-15, 16, -25, -40, -10, 15, 30, 45, 27, 0, -15, 20, -25, -45, -30, 10},
    {-40, -10, 30, 20, -25, -15, 20, -25, -45, -30, -15, 16, -25, -40, -10, 15},
    {0.3f, 0.2f, 0.7f, 0.4f, 0.5f, 0.2f, 0.1f, 0.9f, 0.3f, 0, 0.4f, 0.6f, 1, 0.8f, 0.5f, 0.6f},
    {0.4f, 0.1f, 0.4f, 0.7f, 0.3f, 0.7f, 0.9f, 0.5f, 0.6f, 1, 0.7f, 0.3f, 0.4f, 0.1f, 0, 0.4f},
    {0.1f, 0.6f, 1, 0.3f, 0.7f, 0.4f, 0.6f, 1, 0.8f, 0.3f, 0.7f, 0.2f, 0.5f, 0.6f, 0.2f, 0.7f},
    {0.5f, 0.8f, 0.3f, 0.1f, 0.6f, 0.3f, 0.4f, 0.7f, 0, 0.2f, 0.6f, 0.1f, 0.5f, 0.3f, 0.6f, 0.3f},
};
} // namespace

CVCM::CVCM() {
    // A raw byte copy sized by the destination: model must match kModel in element type,
    // row-by-slot order and size, since a larger one would read past the table's end.
    std::memcpy(model, kModel, sizeof model);
}

// The unnamed first argument has no effect; the other two are stored as given, without a range
// check, and the table stays as the constructor left it.
void CVCM::initVoice(int, int relNote, float v) {
    rel_note = relNote;
    vintage = v;
}
