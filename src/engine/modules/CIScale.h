#pragma once

#include "engine/CIModule.h"

// The scale quantizer of played keys.
//
// Stand-in: quantizing, its parameters and its stored item arrive with the scale quantizer.
class CIScale : public CIModule {
public:
    // Any note-entry thread: the key to play for a pressed key.
    int quantize(int key) const { return key; }
};
