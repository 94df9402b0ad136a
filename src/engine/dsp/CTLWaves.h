#pragma once

// The oscillator waves and additive tables of one part.
//
// Stand-in: the band-limited waves arrive with the oscillator wave tables.
class CTLWaves {
public:
    virtual ~CTLWaves() = default;
    // Main thread, once per part at engine start.
    void InitWTables() { m_bReady = true; }

    bool m_bReady = false;
};
