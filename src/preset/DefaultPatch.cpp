// The default patch: what a new instrument starts from, set module by module on the edited part
// through the voice engine's own parameters, so the raw table and the cooked record agree.

#include <span>

#include "engine/CEngineZOMA.h"

namespace {

// A parameter id and its value as setValue takes it (selections as their item number).
struct ParamDefault {
    int id;
    float value;
};

// A modulation-matrix slot's source and amount; its destination is fixed.
struct SlotDefault {
    int slot;
    int source;
    float amount;
};

constexpr int kMatrixAmount = 2500; // + slot
constexpr int kMatrixSource = 2700; // + slot

void apply(CEngineZOMA& e, std::span<const ParamDefault> params, std::span<const SlotDefault> slots = {}) {
    for (const ParamDefault& p : params) e.setValue(p.id, p.value);
    for (const SlotDefault& s : slots) {
        e.setValue(kMatrixSource + s.slot, static_cast<float>(s.source));
        e.setValue(kMatrixAmount + s.slot, s.amount);
    }
}

} // namespace

// Main thread. The FM engine's default voice and its default cartridge are not set here yet: the
// FM engine does not offer its reset, cartridge load and program selection so far. When it does,
// they run between the envelopes and setAllImmediate: its initPreset, then loading the cartridge
// its cartridgeName names, then program 0.
void CEngineZOMA::applyDefaultPatch() {
    initMatrixDestinations();
    initCommon();
    initOSC1();
    initOSC2();
    initOSC3();
    initWT1();
    initWT2();
    initMULTIOSC();
    // Ring modulator inputs: oscillators 1 and 2.
    setValue(240, 1.0f);
    setValue(241, 2.0f);
    initMIX();
    initSHAPER();
    initWG();
    initFILTER1();
    initFILTER2();
    initFORMANT();
    initAMP();
    initTERRAIN();
    initGLYPHO();
    initTOLLA();
    initMISTRA();
    initLFO1();
    initLFO2();
    initLFO3();
    initLFO4();
    initADSR1();
    initADSR2();
    initADSR3();
    initADSR4();
    initMEG1Shape();
    initMEG2();
    initMEG3();
    initMEG4();
    setAllImmediate();
}

void CEngineZOMA::initCommon() {
    static constexpr ParamDefault params[] = {{344, 2}, {2311, 0.01f}, {260, 0},     {148, 0.5f}, {149, 0.5f},
                                              {267, 0}, {145, 0},      {146, 0.25f}, {340, 1},    {341, 0}};
    static constexpr SlotDefault slots[] = {{0, 17, 0.5f}, {1, 7, 0.5f}, {51, 1, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initOSC1() {
    static constexpr ParamDefault params[] = {{155, 0}, {153, 0.5f}, {154, 0.5f}, {261, 0},
                                              {262, 0}, {151, 1},    {152, 0},    {356, 0},
                                              {357, 0}, {156, 0},    {1, 0.5f}};
    static constexpr SlotDefault slots[] = {{2, 9, 0.5f}, {3, 7, 0.5f}, {4, 10, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initOSC2() {
    static constexpr ParamDefault params[] = {{163, 0},  {161, 0.5f}, {162, 0.5f}, {263, 0},
                                              {264, 0},  {159, 1},    {160, 0},    {164, 0},
                                              {3, 0.5f}, {238, 1},    {4, 0}};
    static constexpr SlotDefault slots[] = {
        {5, 10, 0.5f}, {6, 7, 0.5f}, {7, 10, 0.5f}, {8, 28, 0.5f}, {9, 11, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initOSC3() {
    static constexpr ParamDefault params[] = {{172, 0},  {170, 0.5f}, {171, 0.5f}, {265, 0},
                                              {266, 0},  {168, 1},    {169, 0},    {173, 0},
                                              {5, 0.5f}, {239, 2},    {6, 0}};
    static constexpr SlotDefault slots[] = {{10, 11, 0.5f}, {11, 7, 0.5f}, {12, 29, 0.5f}, {13, 12, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initWT1() {
    static constexpr ParamDefault params[] = {{2426, 0.5f}, {2427, 0.5f}, {2431, 0}, {2432, 0},
                                              {2424, 1},    {2425, 0},    {2428, 0}, {2420, 0.5f},
                                              {2430, 1},    {2421, 0},    {2422, 0}};
    static constexpr SlotDefault slots[] = {{92, 10, 0.5f}, {93, 7, 0.5f}, {94, 10, 0.5f},
                                            {95, 28, 0.5f}, {96, 6, 0.5f}, {97, 11, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initWT2() {
    static constexpr ParamDefault params[] = {{2446, 0.5f}, {2447, 0.5f}, {2451, 0}, {2452, 0},
                                              {2444, 1},    {2445, 0},    {2448, 0}, {2440, 0.5f},
                                              {2450, 1},    {2441, 0},    {2442, 0}};
    static constexpr SlotDefault slots[] = {{98, 10, 0.5f},  {99, 7, 0.5f},  {100, 10, 0.5f},
                                            {101, 28, 0.5f}, {102, 6, 0.5f}, {103, 11, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initMIX() {
    static constexpr ParamDefault params[] = {{242, 1}, {7, 1},   {243, 2}, {8, 1},    {244, 3},
                                              {9, 1},   {245, 4}, {10, 0},  {246, 11}, {11, 0}};
    static constexpr SlotDefault slots[] = {
        {18, 9, 0.5f}, {19, 10, 0.5f}, {20, 11, 0.5f}, {21, 12, 0.5f}, {22, 12, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initSHAPER() {
    static constexpr ParamDefault params[] = {{182, 0}, {248, 1}, {15, 1}};
    static constexpr SlotDefault slots[] = {{80, 22, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initWG() {
    static constexpr ParamDefault params[] = {{177, 1},  {180, 0.5f}, {181, 0.5f}, {253, 4},
                                              {12, 1},   {254, 10},   {14, 0.9f},  {2301, 0},
                                              {2300, 0}, {59, 0.01f}, {13, 0.5f}};
    static constexpr SlotDefault slots[] = {{14, 9, 0.5f}, {15, 0, 0.5f}, {16, 1, 0.5f}, {17, 1, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initFILTER1() {
    static constexpr ParamDefault params[] = {{229, 6}, {17, 0},    {16, 0.5f}, {230, 0.5f},
                                              {250, 7}, {18, 0.2f}, {19, 0}};
    static constexpr SlotDefault slots[] = {{23, 22, 0.5f}, {24, 17, 0.5f}, {25, 4, 0.5f},
                                            {26, 4, 0.5f},  {27, 13, 0.5f}, {28, 13, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initFILTER2() {
    static constexpr ParamDefault params[] = {{233, 5}, {33, 0},    {32, 0.05f}, {234, 0.5f},
                                              {257, 9}, {34, 0.2f}, {35, 0}};
    static constexpr SlotDefault slots[] = {{29, 22, 0.5f}, {30, 17, 0.5f}, {31, 4, 0.5f},
                                            {32, 4, 0.5f},  {33, 13, 0.5f}, {34, 13, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initFORMANT() {
    static constexpr ParamDefault params[] = {{327, 0},   {31, 1},    {22, 0.2f}, {25, 0.4f},
                                              {28, 0.6f}, {256, 4},   {24, 0.7f}, {23, 0.5f},
                                              {27, 0.7f}, {26, 0.5f}, {30, 0.7f}, {29, 0.5f}};
    static constexpr SlotDefault slots[] = {{35, 13, 0.5f}, {36, 36, 0.5f}, {37, 9, 0.5f}, {38, 4, 0.5f},
                                            {39, 36, 0.5f}, {40, 29, 0.5f}, {41, 4, 0.5f}, {42, 36, 0.5f},
                                            {43, 30, 0.5f}, {44, 4, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initAMP() {
    static constexpr ParamDefault params[] = {{255, 9},   {339, 0},   {60, 0},  {62, 0},
                                              {21, 0.5f}, {20, 0.5f}, {384, 0}, {385, 0}};
    static constexpr SlotDefault slots[] = {{45, 5, 1.0f},  {46, 3, 0.5f}, {47, 12, 0.5f},
                                            {48, 13, 0.5f}, {49, 3, 0.5f}, {50, 36, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initTERRAIN() {
    static constexpr ParamDefault params[] = {{361, 0.5f}, {363, 0}, {362, 0.5f}};
    static constexpr SlotDefault slots[] = {{86, 1, 0.5f},  {87, 3, 0.5f},  {88, 13, 0.5f},
                                            {89, 22, 0.5f}, {90, 17, 0.5f}, {91, 27, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initGLYPHO() {
    static constexpr ParamDefault params[] = {
        {2400, 0.5f}, {2401, 0},    {2402, 0},    {2403, 0},    {2404, 0}, {2405, 0.5f},
        {2406, 0.5f}, {2407, 0.5f}, {2408, 0.5f}, {2409, 0.5f}, {2410, 0}, {2411, 0},
        {2412, 0},    {2413, 0},    {2414, 0},    {2415, 0},    {2416, 0}, {2417, 2}};
    apply(*this, params);
}

void CEngineZOMA::initTOLLA() {
    static constexpr ParamDefault params[] = {
        {2456, 1},    {2457, 0},    {2458, 0},    {2459, 0.5f}, {2460, 0.5f}, {2461, 0.5f},
        {2462, 0.5f}, {2463, 0.5f}, {2464, 0.5f}, {2465, 0.5f}, {2466, 0.5f}, {2467, 0.5f},
        {2468, 0.5f}, {2469, 0},    {2470, 0},    {2471, 0},    {2472, 0},    {2473, 0},
        {2474, 100},  {2476, 1},    {2475, 0},    {2477, 0}};
    apply(*this, params);
}

void CEngineZOMA::initMISTRA() {
    static constexpr ParamDefault params[] = {
        {4300, 0},     {4301, 0},    {4302, 0},    {4314, 0},    {4303, 0}, {4304, 1}, {4305, 0.5f},
        {4306, 0.25f}, {4307, 0.5f}, {4308, 0.5f}, {4309, 0.5f}, {4310, 0}, {4311, 0}, {4312, 0},
        {4313, 0.5f},  {4315, 0},    {4316, 0},    {4317, 0},    {4318, 0}, {4319, 1}, {4320, 0},
        {4321, 0},     {4322, 0},    {4323, 0},    {4324, 0}};
    apply(*this, params);
}

void CEngineZOMA::initLFO1() {
    static constexpr ParamDefault params[] = {{213, 0}, {215, 0.58f}, {216, 3}, {214, 1}};
    static constexpr SlotDefault slots[] = {{72, 36, 0.5f}, {76, 4, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initLFO2() {
    static constexpr ParamDefault params[] = {{217, 0}, {219, 0.58f}, {220, 3}, {218, 1}};
    static constexpr SlotDefault slots[] = {{73, 36, 0.5f}, {77, 4, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initLFO3() {
    static constexpr ParamDefault params[] = {{221, 5}, {223, 0.6f}, {224, 3}, {222, 1}};
    static constexpr SlotDefault slots[] = {{74, 36, 0.5f}, {78, 4, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initLFO4() {
    static constexpr ParamDefault params[] = {{225, 0}, {227, 0.5f}, {228, 3}, {226, 1}};
    static constexpr SlotDefault slots[] = {{75, 36, 0.5f}, {79, 4, 0.5f}};
    apply(*this, params, slots);
}

// Only the first ADSR sustains (0.8); the other three fall to 0.
void CEngineZOMA::initADSR1() {
    static constexpr ParamDefault params[] = {{191, 0},    {185, 0},    {190, 0},    {318, 0},
                                              {186, 0.1f}, {187, 0.5f}, {188, 0.8f}, {189, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {52, 1, 0.5f}, {53, 3, 0.5f}, {54, 36, 0.5f}, {55, 3, 0.5f}, {56, 38, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initADSR2() {
    static constexpr ParamDefault params[] = {{198, 0},    {192, 0},    {197, 0}, {319, 0},
                                              {193, 0.1f}, {194, 0.5f}, {195, 0}, {196, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {57, 1, 0.5f}, {58, 3, 0.5f}, {59, 36, 0.5f}, {60, 3, 0.5f}, {61, 38, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initADSR3() {
    static constexpr ParamDefault params[] = {{205, 0},    {199, 0},    {204, 0}, {320, 0},
                                              {200, 0.1f}, {201, 0.5f}, {202, 0}, {203, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {62, 1, 0.5f}, {63, 3, 0.5f}, {64, 36, 0.5f}, {65, 3, 0.5f}, {66, 38, 0.5f}};
    apply(*this, params, slots);
}

void CEngineZOMA::initADSR4() {
    static constexpr ParamDefault params[] = {{212, 0},    {206, 0},    {211, 0}, {321, 0},
                                              {207, 0.1f}, {208, 0.5f}, {209, 0}, {210, 0.5f}};
    static constexpr SlotDefault slots[] = {
        {67, 1, 0.5f}, {68, 3, 0.5f}, {69, 36, 0.5f}, {70, 3, 0.5f}, {71, 38, 0.5f}};
    apply(*this, params, slots);
}
