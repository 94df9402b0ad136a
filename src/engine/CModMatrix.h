#pragma once

// The modulation matrix's table logic (the voice engine holds one, `mmx`).
//
// Stand-in: the sources, destinations and amount laws arrive with the modulation matrix.
class CModMatrix {
public:
    virtual ~CModMatrix() = default;
};
