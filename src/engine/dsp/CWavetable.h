#pragma once

// A loaded wavetable read by one wavetable oscillator of one part.
//
// Stand-in: empty until wavetable loading is built.
class CWavetable {
public:
    virtual ~CWavetable() = default;
    bool isLoaded() const { return false; }
};
