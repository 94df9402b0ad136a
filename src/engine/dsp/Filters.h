#pragma once

// The small per-voice filter classes.
//
// Stand-ins: the names, the set-up calls the voice engine makes and fixed-size state,
// so that the voice engine holds them by value; the filter algorithms arrive with the
// filter primitives.

class CBiQuad {
public:
    virtual ~CBiQuad() = default;
    void SetFilter(int type, float dBgain, float freq, float srate, float bandwidth) {
        m_type = type;
        m_gain = dBgain;
        m_freq = freq;
        m_srate = srate;
        m_bandwidth = bandwidth;
    }
    void init() { x1 = x2 = y1 = y2 = 0.0f; }

    int m_type = 0;
    float m_gain = 0.0f, m_freq = 0.0f, m_srate = 0.0f, m_bandwidth = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

class FO_HPF {
public:
    virtual ~FO_HPF() = default;
    float z1 = 0.0f, z2 = 0.0f;
};

class CIIRFilter {
public:
    virtual ~CIIRFilter() = default;
    void init(int index) {
        m_index = index;
        for (int i = 0; i < 7; ++i) xv[i] = yv[i] = 0.0;
    }

    int m_index = 0;
    double xv[7] = {}, yv[7] = {};
};

// Held by value and re-initialised for a new rate, never re-allocated while audio runs.
class LadderVariationFilter {
public:
    explicit LadderVariationFilter(float sampleRate = 44100.0f) { setSampleRate(sampleRate); }
    virtual ~LadderVariationFilter() = default;
    void setSampleRate(float sampleRate) {
        m_sampleRate = sampleRate;
        reset();
    }
    void reset() {
        for (float& s : m_state) s = 0.0f;
    }

    float m_sampleRate = 44100.0f;
    float m_state[4] = {};
};

class CTerrainFilter {
public:
    virtual ~CTerrainFilter() = default;
    void reset() {
        for (float& s : m_state) s = 0.0f;
    }

    float m_state[16] = {};
};
