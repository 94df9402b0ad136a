/*
 * Defines two lookup tables, one computed during static initialisation and one written out as
 * literals. Static initialisers in other source files must not read the computed one, as it may
 * not be filled yet.
 */
#include "models/glypho/PhysicalModelTables.h"

#include <cmath>

namespace glypho {

namespace {

std::array<float, kSvfShiftSize> MakeSvfShift() {
    std::array<float, kSvfShiftSize> table{};
    // One octave up, at i = 12, atan(0.5) / pi is about 0.148, so the entry is about 0.852.
    for (int i = 0; i < kSvfShiftSize; ++i)
        table[i] = static_cast<float>(1.0 - std::atan(std::exp2(-i / 12.0)) / 3.14159265358979323846);
    return table;
}

} // namespace

const std::array<float, kSvfShiftSize> lut_svf_shift = MakeSvfShift();

// Entries 16 to 19 are all 0, which gives the pure string a flat zone.
const std::array<float, kStiffnessSize> lut_stiffness = {
    -0.0625f,  -0.05859f, -0.05469f, -0.05078f, -0.04688f, -0.04297f, -0.03906f, -0.03516f, -0.03125f,
    -0.02734f, -0.02344f, -0.01953f, -0.01562f, -0.01172f, -0.00781f, -0.00391f, 0.0f,      0.0f,
    0.0f,      0.0f,      0.00101f,  0.00242f,  0.004f,    0.00579f,  0.00781f,  0.01008f,  0.01265f,
    0.01554f,  0.01881f,  0.02249f,  0.02664f,  0.03132f,  0.03659f,  0.04255f,  0.04926f,  0.05683f,
    0.06537f,  0.075f,    0.08585f,  0.0981f,   0.11191f,  0.12748f,  0.14505f,  0.16486f,  0.18719f,
    0.21239f,  0.2408f,   0.27284f,  0.30897f,  0.34972f,  0.39567f,  0.4475f,   0.50595f,  0.57186f,
    0.64619f,  0.73002f,  0.82456f,  0.93118f,  1.00004f,  1.00564f,  1.04801f,  1.18399f,  1.4571f,
    2.0f,      2.0f};

} // namespace glypho
