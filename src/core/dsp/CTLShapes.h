#pragma once

#include "core/dsp/CTLBase.h"

// Shaper transfer curves, the saturation curves of filters and amplifier and the
// distortion curves of the effect chain. Every table is 4096 (slope, intercept) pairs
// over x = -2048..2048, which stands for -1..1. An instance is about 800 KB, so it
// lives inside a heap object or in static storage, never on a thread's stack.
//
// The static members are shared scratch of the table builders: constructors,
// InitWaveShapes and RecalcShape run on the main thread only, never two at once.
class CTLShapes : public CTLBase {
public:
    static constexpr int kPairs = 4096;
    static constexpr int kTableSize = 2 * kPairs;
    static constexpr int kShapes = 16;
    static constexpr int kHarmonics = 256;
    static constexpr int kUserValues = 80; // entries of a user shape (RecalcShape)

    // Main thread. Points the shape pointers at the own tables and fills _cos; the
    // tables stay zero until InitWaveShapes.
    CTLShapes();
    ~CTLShapes() override = default;

    // The pointers below point into this object, so it is never copied or moved.
    CTLShapes(const CTLShapes&) = delete;
    CTLShapes& operator=(const CTLShapes&) = delete;

    // Main thread. Builds every table.
    void InitWaveShapes();

    // Main thread. Builds the user shape from 80 values (0..1) into fTempShape and
    // copies it into fCustomShapes: type 0 harmonic levels, 1 FM partials, 2 direct
    // curve points; any other type rebuilds nothing and recopies fTempShape.
    void RecalcShape(const float* values, int type);

    // Main thread (editor drawing). Row 0 is the custom shape, rows 1..15 the fixed
    // shapes; x is -1..1. Rows above 15 read 0.
    float getShapeValue(unsigned row, float x) const;

    // Any thread (render included). Value of a table at x in -2048..2048: the segment
    // holding x, clamped to the table; NaN reads as 0.
    static float LookupShape(const float* table, float x);

    // Any thread. Level slot (1..79) of a harmonic (1..256); 0 outside.
    static int _Harmonics2Group(int harmonic);

    // Sampling functions f(x, n), x in -2048..2048, n the pair being built.
    static float SineShape(float x, int n);
    static float QuadricShape(float x, int n);
    static float FMShape3(float x, int n);
    static float FMShape4(float x, int n);
    static float FMShape5(float x, int n);
    static float FMShape6(float x, int n);
    static float FMShape7(float x, int n);
    static float FMShape8(float x, int n);
    static float FreeShape3(float x, int n);
    static float BuchlaFold(float x, int n);
    static float SergeFold(float x, int n);
    static float DirectShape(float x, int n);
    static float FMShape(float x, int n);
    static float HarmonicShape(float x, int n);

    // Main thread. Loads fHk with the sixth fixed harmonic set.
    static void SetHarm6();

    const float* iSHBase[kShapes] = {};
    const float* iSHBaseCustom = nullptr;
    float FilterLimiter[kTableSize] = {};
    float OutputLimiter[kTableSize] = {};
    float WDLimiter[kTableSize] = {};
    float DistortionLimiter1[kTableSize] = {};
    float DistortionLimiter2[kTableSize] = {};
    float DistortionLimiter3[kTableSize] = {};
    float DistortionLimiter4[kTableSize] = {};
    float fWaveShapes[kShapes][kTableSize] = {};
    float fTempShape[kTableSize] = {};
    float fCustomShapes[kTableSize] = {};

    static float fHk[kHarmonics];
    static float _cos[kPairs];
    static float fTShape[kPairs];
    static double fQSGain;
    static double fQSPosLimit;
    static double fQSPosLinConst;
    static double fQSPosQuadrConst;
    static double fQSPosAsym;
    static double fQSNegLimit;
    static double fQSNegLinConst;
    static double fQSNegQuadrConst;
    static double fQSNegAsym;

private:
    static void setQuadric(double gain, double limit, double linear, double quadratic, double asymmetry);
    void makeShape(SampleFn f, float* out);
};

// The engine-wide shaper tables read by the filters, the amplifier and the distortion
// effect. Built and initialised on first use; the engine calls this once while it is
// constructed (main thread), so the render thread only ever reads the finished tables.
CTLShapes& globalShapes();
