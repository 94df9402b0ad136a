#include "engine/modules/CKeyboard.h"

#include <cstring>

void CKeyboard::Init() {
    // lastLegato keeps its values across Init.
    std::memset(iaKeyboard, 0, sizeof iaKeyboard);
    std::memset(iaVelocity, 0, sizeof iaVelocity);
    std::memset(iaLastArpKey, 0, sizeof iaLastArpKey);
    std::memset(baSustain, 0, sizeof baSustain);
    std::memset(baLastKeyMONOFLOP, 0, sizeof baLastKeyMONOFLOP);
    std::memset(iaLastKey, 0, sizeof iaLastKey);
    std::memset(iaLastVelocity, 0, sizeof iaLastVelocity);
    std::memset(bNote2Retrigger, 0, sizeof bNote2Retrigger);
    std::memset(retrigNote, 0, sizeof retrigNote);
    std::memset(retrigVelocity, 0, sizeof retrigVelocity);
    std::memset(baSplitKeyEnable, 0, sizeof baSplitKeyEnable);
    std::memset(iaSplitKey, 0, sizeof iaSplitKey);
}
