/*
 * Holds the editor's selection menus as one flat constant array, with a second small table for
 * titles and heights, and answers lookups by scanning them up to the entry with menu id 0.
 * Sections are not stored: the scans count the break rows of a menu, and the section count, the
 * row count and getRow have to count alike, because MenuTableController addresses cells by the
 * pair of section and row. The value lookups also follow a menu into the submenu rows placed
 * behind its links. getFirst and getNext are the two that keep state, a cursor inside MenuObjects.
 * Row pointers handed out point into the constant array, so callers neither free nor change them.
 */
#include "gui/toolkit/MenuTables.h"

#include <cstring>

namespace {

// Every selection menu of the editor, in display order; rows of a submenu (id 1000 and up) stand
// right after the link that opens them. The row ending the table has menu id 0.
constexpr sMenuItem kMenuItems[] = {
    {101, 1, 1, 0, 64, 0, {}, "Impulse", "Impulse"},
    {101, 2, 1, 0, 0, 0, {}, "Sawtooth", "Sawtooth"},
    {101, 3, 1, 0, 1, 0, {}, "Parabolic", "Parabolic"},
    {101, 4, 1, 0, 2, 0, {}, "Square", "Square"},
    {101, 5, 1, 0, 3, 0, {}, "Triangle", "Triangle"},
    {101, 6, 1, 0, 4, 0, {}, "Sine", "Sine"},
    {101, 7, 0, 4000, 0, 0, {}, "Formant", "Formant"},
    {4000, 1, 1, 0, 5, 0, {}, "Formant 1", "Formant 1"},
    {4000, 2, 1, 0, 6, 0, {}, "Formant 2", "Formant 2"},
    {4000, 3, 1, 0, 7, 0, {}, "Formant 3", "Formant 3"},
    {4000, 4, 1, 0, 8, 0, {}, "Formant 4", "Formant 4"},
    {4000, 5, 1, 0, 9, 0, {}, "Formant 5", "Formant 5"},
    {4000, 6, 1, 0, 10, 0, {}, "Formant 6", "Formant 6"},
    {4000, 7, 1, 0, 11, 0, {}, "Formant 7", "Formant 7"},
    {4000, 8, 1, 0, 12, 0, {}, "Formant 8", "Formant 8"},
    {4000, 9, 1, 0, 13, 0, {}, "Formant 9", "Formant 9"},
    {4000, 10, 1, 0, 14, 0, {}, "Formant 10", "Formant 10"},
    {4000, 11, 1, 0, 15, 0, {}, "Formant 11", "Formant 11"},
    {4000, 12, 1, 0, 16, 0, {}, "Formant 12", "Formant 12"},
    {101, 8, 0, 4001, 0, 0, {}, "Vocal", "Vocal"},
    {4001, 1, 1, 0, 17, 0, {}, "VocSource", "VocSource"},
    {4001, 2, 1, 0, 18, 0, {}, "VocFilter", "VocFilter"},
    {4001, 3, 1, 0, 19, 0, {}, "Vocal A", "Vocal A"},
    {4001, 4, 1, 0, 20, 0, {}, "Vocal E", "Vocal E"},
    {4001, 5, 1, 0, 21, 0, {}, "Vocal I", "Vocal I"},
    {4001, 6, 1, 0, 22, 0, {}, "Vocal O", "Vocal O"},
    {4001, 7, 1, 0, 23, 0, {}, "Vocal U", "Vocal U"},
    {101, 9, 0, 4002, 0, 0, {}, "Partial", "Partial"},
    {4002, 1, 1, 0, 24, 0, {}, "Add 3", "Add 3"},
    {4002, 2, 1, 0, 25, 0, {}, "Add 5", "Add 5"},
    {4002, 3, 1, 0, 26, 0, {}, "Octave", "Octave"},
    {4002, 4, 1, 0, 27, 0, {}, "Quint", "Quint"},
    {4002, 5, 1, 0, 28, 0, {}, "Prime 1", "Prime 1"},
    {4002, 6, 1, 0, 29, 0, {}, "Prime 2", "Prime 2"},
    {4002, 7, 1, 0, 30, 0, {}, "not Prime", "not Prime"},
    {101, 10, 0, 4003, 0, 0, {}, "ResoPulse", "ResoPulse"},
    {4003, 1, 1, 0, 31, 0, {}, "ResoPulse 1", "ResoPulse 1"},
    {4003, 2, 1, 0, 32, 0, {}, "ResoPulse 2", "ResoPulse 2"},
    {4003, 3, 1, 0, 33, 0, {}, "ResoPulse 3", "ResoPulse 3"},
    {4003, 4, 1, 0, 34, 0, {}, "ResoPulse 4", "ResoPulse 4"},
    {4003, 5, 1, 0, 35, 0, {}, "ResoPulse 5", "ResoPulse 5"},
    {4003, 6, 1, 0, 36, 0, {}, "ResoPulse 6", "ResoPulse 6"},
    {4003, 7, 1, 0, 37, 0, {}, "ResoPulse 7", "ResoPulse 7"},
    {4003, 8, 1, 0, 38, 0, {}, "ResoPulse 8", "ResoPulse 8"},
    {4003, 9, 1, 0, 39, 0, {}, "ResoPulse 9", "ResoPulse 9"},
    {4003, 10, 1, 0, 40, 0, {}, "ResoPulse10", "ResoPulse10"},
    {4003, 11, 1, 0, 41, 0, {}, "ResoPulse11", "ResoPulse11"},
    {4003, 12, 1, 0, 42, 0, {}, "ResoPulse12", "ResoPulse12"},
    {101, 11, 0, 4004, 0, 0, {}, "Slope", "Slope"},
    {4004, 1, 1, 0, 43, 0, {}, "Slope 1", "Slope 1"},
    {4004, 2, 1, 0, 44, 0, {}, "Slope 2", "Slope 2"},
    {4004, 3, 1, 0, 45, 0, {}, "Slope 3", "Slope 3"},
    {4004, 4, 1, 0, 46, 0, {}, "Slope 4", "Slope 4"},
    {4004, 5, 1, 0, 47, 0, {}, "Slope 5", "Slope 5"},
    {4004, 6, 1, 0, 48, 0, {}, "Slope 6", "Slope 6"},
    {4004, 7, 1, 0, 49, 0, {}, "Slope 7", "Slope 7"},
    {4004, 8, 1, 0, 50, 0, {}, "Slope 8", "Slope 8"},
    {4004, 9, 1, 0, 51, 0, {}, "Slope 9", "Slope 9"},
    {4004, 10, 1, 0, 52, 0, {}, "Slope 10", "Slope 10"},
    {4004, 11, 1, 0, 53, 0, {}, "Slope 11", "Slope 11"},
    {4004, 12, 1, 0, 54, 0, {}, "Slope 12", "Slope 12"},
    {101, 12, 0, 4005, 0, 0, {}, "NegSlope", "NegSlope"},
    {4005, 1, 1, 0, 55, 0, {}, "NegSlope 1", "NegSlope 1"},
    {4005, 2, 1, 0, 56, 0, {}, "NegSlope 2", "NegSlope 2"},
    {4005, 3, 1, 0, 57, 0, {}, "NegSlope 3", "NegSlope 3"},
    {4005, 4, 1, 0, 58, 0, {}, "NegSlope 4", "NegSlope 4"},
    {4005, 5, 1, 0, 59, 0, {}, "NegSlope 5", "NegSlope 5"},
    {4005, 6, 1, 0, 60, 0, {}, "NegSlope 6", "NegSlope 6"},
    {4005, 7, 1, 0, 61, 0, {}, "NegSlope 7", "NegSlope 7"},
    {4005, 8, 1, 0, 62, 0, {}, "NegSlope 8", "NegSlope 8"},
    {4005, 9, 1, 0, 63, 0, {}, "NegSlope 9", "NegSlope 9"},
    {101, 0, 3, 0, 0, 0, {}, "", ""},
    {101, 13, 1, 0, 1001, 0, {}, "Copy", "Copy"},
    {101, 14, 1, 0, 1002, 0, {}, "Paste", "Paste"},
    {101, 15, 1, 0, 1003, 0, {}, "Paste mirrored", "Paste mirrored"},
    {101, 0, 3, 0, 0, 0, {}, "", ""},
    {101, 16, 1, 0, 1004, 0, {}, "Randomize", "Randomize"},
    {322, 1, 1, 0, 1, 0, {}, "1/voice", "1/voice"},
    {322, 2, 1, 0, 2, 0, {}, "2/voice", "2/voice"},
    {322, 3, 1, 0, 3, 0, {}, "3/voice", "3/voice"},
    {322, 4, 1, 0, 4, 0, {}, "4/voice", "4/voice"},
    {322, 5, 1, 0, 8, 0, {}, "8/voice", "8/voice"},
    {108, 1, 1, 0, 0, 0, {}, "AD", "AD"},
    {108, 2, 1, 0, 1, 0, {}, "ADR", "ADR"},
    {108, 3, 1, 0, 2, 0, {}, "ADSR", "ADSR"},
    {108, 4, 1, 0, 3, 0, {}, "AD1D2R", "AD1D2R"},
    {108, 5, 1, 0, 4, 0, {}, "16th", "16th"},
    {108, 6, 1, 0, 5, 0, {}, "Loop", "Loop"},
    {108, 7, 0, 1200, 0, 0, {}, "Rhythmic...", "Rhythmic..."},
    {1200, 1, 1, 0, 51, 0, {}, "R1", "R1"},
    {1200, 2, 1, 0, 52, 0, {}, "R2", "R2"},
    {1200, 3, 1, 0, 53, 0, {}, "R3", "R3"},
    {1200, 4, 1, 0, 54, 0, {}, "R4", "R4"},
    {1200, 5, 1, 0, 55, 0, {}, "R5", "R5"},
    {1200, 6, 1, 0, 56, 0, {}, "R6", "R6"},
    {1200, 7, 1, 0, 57, 0, {}, "R7", "R7"},
    {1200, 8, 1, 0, 58, 0, {}, "R8", "R8"},
    {1200, 9, 1, 0, 59, 0, {}, "R9", "R9"},
    {1200, 10, 1, 0, 60, 0, {}, "R10", "R10"},
    {108, 0, 3, 0, 0, 0, {}, "", ""},
    {108, 8, 1, 0, 1001, 0, {}, "Copy", "Copy"},
    {108, 9, 1, 0, 1002, 0, {}, "Paste", "Paste"},
    {109, 1, 1, 0, 1, 0, {}, "monophonic", "monophonic"},
    {109, 2, 1, 0, 2, 0, {}, "polyphonic", "polyphonic"},
    {113, 1, 1, 0, 0, 0, {}, "1/32", "1/32"},
    {113, 2, 1, 0, 1, 0, {}, "1/16", "1/16"},
    {113, 3, 1, 0, 2, 0, {}, "1/8", "1/8"},
    {113, 4, 1, 0, 3, 0, {}, "1/4", "1/4"},
    {113, 5, 1, 0, 4, 0, {}, "1/2", "1/2"},
    {113, 6, 1, 0, 5, 0, {}, "1/1", "1/1"},
    {113, 0, 3, 0, 0, 0, {}, "", ""},
    {113, 7, 1, 0, 10, 0, {}, "1/32 T", "1/32 T"},
    {113, 8, 1, 0, 11, 0, {}, "1/16 T", "1/16 T"},
    {113, 9, 1, 0, 12, 0, {}, "1/8 T", "1/8 T"},
    {113, 10, 1, 0, 13, 0, {}, "1/4 T", "1/4 T"},
    {113, 11, 1, 0, 14, 0, {}, "1/2 T", "1/2 T"},
    {113, 12, 1, 0, 15, 0, {}, "1/1 T", "1/1 T"},
    {113, 0, 3, 0, 0, 0, {}, "", ""},
    {113, 13, 1, 0, 20, 0, {}, "1/32 D", "1/32 D"},
    {113, 14, 1, 0, 21, 0, {}, "1/16 D", "1/16 D"},
    {113, 15, 1, 0, 22, 0, {}, "1/8 D", "1/8 D"},
    {113, 16, 1, 0, 23, 0, {}, "1/4 D", "1/4 D"},
    {113, 17, 1, 0, 24, 0, {}, "1/2 D", "1/2 D"},
    {113, 18, 1, 0, 25, 0, {}, "1/1 D", "1/1 D"},
    {111, 1, 1, 0, 0, 0, {}, "Up", "Up"},
    {111, 2, 1, 0, 1, 0, {}, "Down", "Down"},
    {111, 3, 1, 0, 2, 0, {}, "Exclusive", "Exclusive"},
    {111, 4, 1, 0, 3, 0, {}, "Inclusive", "Inclusive"},
    {111, 5, 1, 0, 4, 0, {}, "Random", "Random"},
    {111, 6, 1, 0, 5, 0, {}, "Skip", "Skip"},
    {112, 1, 1, 0, 0, 0, {}, "Standard", "Standard"},
    {112, 2, 1, 0, 1, 0, {}, "Key latch", "Key latch"},
    {112, 3, 1, 0, 2, 0, {}, "Key sync", "Key sync"},
    {115, 1, 1, 0, 0, 0, {}, "", "randomize"},
    {115, 2, 1, 0, 1, 0, {}, "", "rotate left"},
    {115, 3, 1, 0, 2, 0, {}, "", "rotate right"},
    {115, 0, 3, 0, 0, 0, {}, "", ""},
    {115, 4, 1, 0, 3, 0, {}, "", "randomize all"},
    {115, 5, 1, 0, 4, 0, {}, "", "rotate left all"},
    {115, 6, 1, 0, 5, 0, {}, "", "rotate right all"},
    {115, 0, 3, 0, 0, 0, {}, "", ""},
    {115, 7, 1, 0, 6, 0, {}, "", "reset"},
    {115, 8, 1, 0, 7, 0, {}, "", "reset all elements"},
    {115, 9, 1, 0, 8, 0, {}, "", "reset all arp tracks"},
    {155, 1, 1, 0, 0, 0, {}, "6 Osc", "6 Oscillator"},
    {155, 2, 1, 0, 1, 0, {}, "6 Osc 1:2", "6 Oscillator 1:2"},
    {155, 3, 1, 0, 2, 0, {}, "6 Osc 1:2:3", "6 Oscillator 1:2:3"},
    {155, 4, 1, 0, 3, 0, {}, "6 Osc 1:2:3:4:5:6", "6 Oscillator 1:2:3:4:5:6"},
    {155, 5, 1, 0, 4, 0, {}, "4 Osc 1:2", "4 Oscillator 1:2"},
    {155, 6, 1, 0, 5, 0, {}, "3 Osc", "3 Oscillator"},
    {155, 7, 1, 0, 6, 0, {}, "2 Osc", "2 Oscillator"},
    {155, 8, 1, 0, 7, 0, {}, "2 Osc 1:2", "2 Oscillator 1:2"},
    {155, 9, 1, 0, 8, 0, {}, "1 Osc", "1 Oscillator"},
    {150, 1, 1, 0, 0, 0, {}, "Hard distortion", "Hard"},
    {150, 2, 1, 0, 1, 0, {}, "Soft distortion", "Soft"},
    {150, 3, 1, 0, 2, 0, {}, "Tape distortion", "Tape"},
    {150, 4, 1, 0, 3, 0, {}, "Tube distortion", "Tube"},
    {151, 1, 1, 0, 0, 0, {}, "Custom", "Custom"},
    {151, 0, 3, 0, 0, 0, {}, "", ""},
    {151, 2, 1, 0, 1, 0, {}, "Shape 1", "Shape 1"},
    {151, 3, 1, 0, 2, 0, {}, "Shape 2", "Shape 2"},
    {151, 4, 1, 0, 3, 0, {}, "Shape 3", "Shape 3"},
    {151, 5, 1, 0, 4, 0, {}, "Shape 4", "Shape 4"},
    {151, 6, 1, 0, 5, 0, {}, "Shape 5", "Shape 5"},
    {151, 7, 1, 0, 6, 0, {}, "Shape 6", "Shape 6"},
    {151, 8, 1, 0, 7, 0, {}, "FM 1", "FM 1"},
    {151, 9, 1, 0, 8, 0, {}, "FM 2", "FM 2"},
    {151, 10, 1, 0, 9, 0, {}, "FM 3", "FM 3"},
    {151, 11, 1, 0, 10, 0, {}, "FM 4", "FM 4"},
    {151, 12, 1, 0, 11, 0, {}, "FM 5", "FM 5"},
    {151, 13, 1, 0, 12, 0, {}, "FM 6", "FM 6"},
    {151, 14, 1, 0, 13, 0, {}, "Buchla 259", "Buchla 259"},
    {151, 15, 1, 0, 14, 0, {}, "Serge Fold", "Serge Fold"},
    {151, 16, 1, 0, 15, 0, {}, "Free 3", "Free 3"},
    {152, 1, 1, 0, 0, 0, {}, "", "no Modulation"},
    {152, 2, 1, 0, 99, 0, {}, "Key gate", "Key gate"},
    {152, 3, 1, 0, 100, 0, {}, "Key trigger", "Key trigger"},
    {152, 4, 1, 0, 1, 0, {}, "Keytrack", "Keytrack"},
    {152, 5, 1, 0, 3, 0, {}, "Velocity", "Velocity"},
    {152, 6, 1, 0, 4, 0, {}, "Aftertouch", "Aftertouch"},
    {152, 7, 1, 0, 13, 0, {}, "ModWheel", "ModWheel"},
    {152, 8, 0, 1300, 0, 0, {}, "ADSR", "ADSR"},
    {1300, 1, 1, 0, 5, 0, {}, "ADSR 1", "ADSR 1"},
    {1300, 2, 1, 0, 6, 0, {}, "ADSR 2", "ADSR 2"},
    {1300, 3, 1, 0, 7, 0, {}, "ADSR 3", "ADSR 3"},
    {1300, 4, 1, 0, 8, 0, {}, "ADSR 4", "ADSR 4"},
    {1300, 5, 1, 0, 21, 0, {}, "ADSR 1*Vel", "ADSR 1*Velocity"},
    {1300, 6, 1, 0, 22, 0, {}, "ADSR 2*Vel", "ADSR 2*Velocity"},
    {1300, 7, 1, 0, 23, 0, {}, "ADSR 3*Vel", "ADSR 3*Velocity"},
    {1300, 8, 1, 0, 24, 0, {}, "ADSR 4*Vel", "ADSR 4*Velocity"},
    {1300, 9, 1, 0, 39, 0, {}, "ADSR 1*MW", "ADSR 1*ModWheel"},
    {1300, 10, 1, 0, 40, 0, {}, "ADSR 2*MW", "ADSR 2*ModWheel"},
    {1300, 11, 1, 0, 41, 0, {}, "ADSR 3*MW", "ADSR 3*ModWheel"},
    {1300, 12, 1, 0, 42, 0, {}, "ADSR 4*MW", "ADSR 4*ModWheel"},
    {152, 9, 0, 1302, 0, 0, {}, "MultiEnvelope", "MultiEnvelope"},
    {1302, 1, 1, 0, 27, 0, {}, "MEG 1", "MEG 1"},
    {1302, 2, 1, 0, 28, 0, {}, "MEG 2", "MEG 2"},
    {1302, 3, 1, 0, 29, 0, {}, "MEG 3", "MEG 3"},
    {1302, 4, 1, 0, 30, 0, {}, "MEG 4", "MEG 4"},
    {1302, 5, 1, 0, 31, 0, {}, "MEG 1*V", "MEG 1*Velocity"},
    {1302, 6, 1, 0, 32, 0, {}, "MEG 2*V", "MEG 2*Velocity"},
    {1302, 7, 1, 0, 33, 0, {}, "MEG 3*V", "MEG 3*Velocity"},
    {1302, 8, 1, 0, 34, 0, {}, "MEG 4*V", "MEG 4*Velocity"},
    {1302, 9, 1, 0, 43, 0, {}, "MEG 1*MW", "MEG 1*ModWheel"},
    {1302, 10, 1, 0, 44, 0, {}, "MEG 2*MW", "MEG 2*ModWheel"},
    {1302, 11, 1, 0, 45, 0, {}, "MEG 3*MW", "MEG 3*ModWheel"},
    {1302, 12, 1, 0, 46, 0, {}, "MEG 4*MW", "MEG 4*ModWheel"},
    {152, 10, 0, 1304, 0, 0, {}, "LFO", "LFO"},
    {1304, 1, 1, 0, 9, 0, {}, "LFO 1", "LFO 1"},
    {1304, 2, 1, 0, 10, 0, {}, "LFO 2", "LFO 2"},
    {1304, 3, 1, 0, 11, 0, {}, "LFO 3", "LFO 3"},
    {1304, 4, 1, 0, 12, 0, {}, "LFO 4", "LFO 4"},
    {1304, 5, 1, 0, 25, 0, {}, "LFO 1*Velocity", "LFO 1*Velocity"},
    {1304, 6, 1, 0, 26, 0, {}, "LFO 2*Velocity", "LFO 2*Velocity"},
    {1304, 7, 1, 0, 16, 0, {}, "LFO 1*EG 2", "LFO 1*EG 2"},
    {1304, 8, 1, 0, 17, 0, {}, "LFO 2*ModWheel", "LFO 2*ModWheel"},
    {1304, 9, 1, 0, 18, 0, {}, "LFO 3*Aftertouch", "LFO 3*Aftertouch"},
    {1304, 10, 1, 0, 15, 0, {}, "LFO 4*Timbre", "LFO 4*Timbre CC74"},
    {152, 11, 1, 0, 35, 0, {}, "Key alternate", "Key alternate"},
    {152, 12, 1, 0, 36, 0, {}, "Key random", "Key random"},
    {152, 13, 1, 0, 37, 0, {}, "Timbre", "MPE Timbre"},
    {152, 14, 1, 0, 38, 0, {}, "Off Velo", "Note Off Velocity"},
    {152, 15, 1, 0, 14, 0, {}, "Pitchbend", "Pitchbend"},
    {152, 16, 1, 0, 2, 0, {}, "Pitch", "Pitch"},
    {157, 1, 1, 0, 0, 0, {}, "", "no Modulation"},
    {157, 2, 1, 0, 99, 0, {}, "Key gate", "Key gate"},
    {157, 3, 1, 0, 100, 0, {}, "Key trigger", "Key trigger"},
    {157, 4, 1, 0, 1, 0, {}, "Keytrack", "Keytrack"},
    {157, 5, 1, 0, 3, 0, {}, "Velocity", "Velocity"},
    {157, 6, 1, 0, 4, 0, {}, "Aftertouch", "Aftertouch"},
    {157, 7, 1, 0, 13, 0, {}, "ModWheel", "ModWheel"},
    {157, 8, 0, 1300, 0, 0, {}, "ADSR", "ADSR"},
    {157, 9, 0, 1302, 0, 0, {}, "MultiEnvelope", "MultiEnvelope"},
    {157, 10, 0, 1304, 0, 0, {}, "LFO", "LFO"},
    {157, 11, 1, 0, 35, 0, {}, "Key alternate", "Key alternate"},
    {157, 12, 1, 0, 36, 0, {}, "Key random", "Key random"},
    {157, 13, 1, 0, 37, 0, {}, "Timbre", "MPE Timbre"},
    {157, 14, 1, 0, 38, 0, {}, "Off Velo", "Note Off Velocity"},
    {157, 15, 1, 0, 14, 0, {}, "Pitchbend", "Pitchbend"},
    {157, 16, 1, 0, 2, 0, {}, "Pitch", "Pitch"},
    {220, 1, 1, 0, 0, 0, {}, "", "(open)"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 2, 1, 0, 1, 0, {}, "OSC 1", "Oscillator 1"},
    {220, 3, 1, 0, 2, 0, {}, "OSC 2", "Oscillator 2"},
    {220, 4, 1, 0, 3, 0, {}, "OSC 3", "Oscillator 3"},
    {220, 5, 1, 0, 24, 0, {}, "WT 1", "WAVES Osc 1"},
    {220, 6, 1, 0, 25, 0, {}, "WT 2", "WAVES Osc 2"},
    {220, 7, 1, 0, 26, 0, {}, "GLYPHO", "GLYPHO"},
    {220, 8, 1, 0, 27, 0, {}, "GLYPHO AUX", "GLYPHO AUX"},
    {220, 9, 1, 0, 51, 0, {}, "TOLLA ODD", "TOLLA ODD"},
    {220, 10, 1, 0, 52, 0, {}, "TOLLA EVEN", "TOLLA EVEN"},
    {220, 11, 1, 0, 28, 0, {}, "FM 7", "FM 7"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 12, 1, 0, 11, 0, {}, "SUBHARM", "Subharmonic Osc"},
    {220, 13, 1, 0, 16, 0, {}, "SPEC OSC", "Spectrum Osc"},
    {220, 14, 1, 0, 20, 0, {}, "SPEC L", "Spectrum Osc L"},
    {220, 15, 1, 0, 21, 0, {}, "SPEC R", "Spectrum Osc R"},
    {220, 16, 1, 0, 4, 0, {}, "WHITE", "White Noise"},
    {220, 17, 1, 0, 5, 0, {}, "PINK", "Pink Noise"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 18, 1, 0, 7, 0, {}, "MIX", "Mixer"},
    {220, 19, 1, 0, 17, 0, {}, "MIX D", "Mixer (dark)"},
    {220, 20, 1, 0, 19, 0, {}, "MIX L", "Mixer (light)"},
    {220, 21, 1, 0, 14, 0, {}, "MIX 1-3", "Submix 1-3"},
    {220, 22, 1, 0, 15, 0, {}, "MIX 4-5", "Submix 4-5"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 23, 1, 0, 9, 0, {}, "FILTER 1", "Filter 1"},
    {220, 24, 1, 0, 13, 0, {}, "FILTER 2", "Filter 2"},
    {220, 25, 1, 0, 50, 0, {}, "FLTR 1+2", "Filter 1+2"},
    {220, 26, 1, 0, 12, 0, {}, "FORMANT", "Formant Filter"},
    {220, 27, 1, 0, 18, 0, {}, "VOCAL", "Vocal Filter"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 28, 1, 0, 10, 0, {}, "KARPLUS", "Karplus"},
    {220, 29, 1, 0, 6, 0, {}, "RINGMOD", "Ring Modulator"},
    {220, 30, 1, 0, 8, 0, {}, "SHAPER", "Wave Shaper"},
    {220, 0, 3, 0, 0, 0, {}, "", ""},
    {220, 31, 0, 1233, 0, 0, {}, "Modulators", "Modulators"},
    {1233, 1, 1, 0, 30, 0, {}, "MEG1", "MEG1"},
    {1233, 2, 1, 0, 31, 0, {}, "MEG2", "MEG2"},
    {1233, 3, 1, 0, 32, 0, {}, "MEG3", "MEG3"},
    {1233, 4, 1, 0, 33, 0, {}, "MEG4", "MEG4"},
    {1233, 0, 3, 0, 0, 0, {}, "", ""},
    {1233, 5, 1, 0, 34, 0, {}, "ADSR1", "ADSR1"},
    {1233, 6, 1, 0, 35, 0, {}, "ADSR2", "ADSR2"},
    {1233, 7, 1, 0, 36, 0, {}, "ADSR3", "ADSR3"},
    {1233, 8, 1, 0, 37, 0, {}, "ADSR4", "ADSR4"},
    {1233, 0, 3, 0, 0, 0, {}, "", ""},
    {1233, 9, 1, 0, 38, 0, {}, "LFO1", "LFO1"},
    {1233, 10, 1, 0, 39, 0, {}, "LFO2", "LFO2"},
    {1233, 11, 1, 0, 40, 0, {}, "LFO3", "LFO3"},
    {1233, 12, 1, 0, 41, 0, {}, "LFO4", "LFO4"},
    {1233, 0, 3, 0, 0, 0, {}, "", ""},
    {156, 1, 1, 0, 0, 0, {}, "Vocal A", "Vocal A"},
    {156, 2, 1, 0, 1, 0, {}, "Vocal E", "Vocal E"},
    {156, 3, 1, 0, 2, 0, {}, "Vocal I", "Vocal I"},
    {156, 4, 1, 0, 3, 0, {}, "Vocal O", "Vocal O"},
    {156, 5, 1, 0, 4, 0, {}, "Vocal U", "Vocal U"},
    {156, 6, 1, 0, 5, 0, {}, "Notches", "Notches"},
    {156, 7, 1, 0, 6, 0, {}, "Peaks", "Peaks"},
    {156, 8, 1, 0, 7, 0, {}, "Octave", "Octave"},
    {156, 9, 1, 0, 8, 0, {}, "Comb I", "Comb I"},
    {156, 10, 1, 0, 9, 0, {}, "Comb II", "Comb II"},
    {156, 11, 1, 0, 10, 0, {}, "OctNotch", "OctNotch"},
    {156, 12, 1, 0, 11, 0, {}, "Vocal U", "Vocal U"},
    {156, 13, 1, 0, 12, 0, {}, "Vocal U", "Vocal U"},
    {156, 14, 1, 0, 13, 0, {}, "Vocal U", "Vocal U"},
    {156, 15, 1, 0, 14, 0, {}, "Vocal U", "Vocal U"},
    {156, 16, 1, 0, 15, 0, {}, "Vocal U", "Vocal U"},
    {153, 1, 1, 0, 0, 0, {}, "Sine", "Sine"},
    {153, 2, 1, 0, 1, 0, {}, "Triangle", "Tri"},
    {153, 3, 1, 0, 2, 0, {}, "Square", "Square"},
    {153, 4, 1, 0, 3, 0, {}, "RampUp", "RmpUp"},
    {153, 5, 1, 0, 4, 0, {}, "RampDown", "RmpDn"},
    {153, 6, 1, 0, 5, 0, {}, "S&H", "S&H"},
    {153, 7, 1, 0, 6, 0, {}, "Random", "Rand"},
    {154, 1, 1, 0, 0, 0, {}, "Sync'd", "Sync'd (one LFO for all voices)"},
    {154, 2, 1, 0, 1, 0, {}, "Tempo sync'd", "Tempo"},
    {154, 3, 1, 0, 2, 0, {}, "Random", "Random phase"},
    {154, 4, 1, 0, 3, 0, {}, "Key", "Key sync'd"},
    {200, 1, 1, 0, 0, 0, {}, "Sawtooth", "Sawtooth"},
    {200, 2, 1, 0, 1, 0, {}, "Parabolic", "Parabolic"},
    {200, 3, 1, 0, 2, 0, {}, "Square", "Square"},
    {200, 4, 1, 0, 3, 0, {}, "Triangle", "Triangle"},
    {200, 5, 1, 0, 4, 0, {}, "Sine", "Sine"},
    {200, 6, 0, 2000, 0, 0, {}, "Formant", "Formant"},
    {2000, 1, 1, 0, 5, 0, {}, "Formant 1", "Formant 1"},
    {2000, 2, 1, 0, 6, 0, {}, "Formant 2", "Formant 2"},
    {2000, 3, 1, 0, 7, 0, {}, "Formant 3", "Formant 3"},
    {2000, 4, 1, 0, 8, 0, {}, "Formant 4", "Formant 4"},
    {2000, 5, 1, 0, 9, 0, {}, "Formant 5", "Formant 5"},
    {2000, 6, 1, 0, 10, 0, {}, "Formant 6", "Formant 6"},
    {2000, 7, 1, 0, 11, 0, {}, "Formant 7", "Formant 7"},
    {2000, 8, 1, 0, 12, 0, {}, "Formant 8", "Formant 8"},
    {2000, 9, 1, 0, 13, 0, {}, "Formant 9", "Formant 9"},
    {2000, 10, 1, 0, 14, 0, {}, "Formant 10", "Formant 10"},
    {2000, 11, 1, 0, 15, 0, {}, "Formant 11", "Formant 11"},
    {2000, 12, 1, 0, 16, 0, {}, "Formant 12", "Formant 12"},
    {200, 7, 0, 2001, 0, 0, {}, "Vocal", "Vocal"},
    {2001, 1, 1, 0, 17, 0, {}, "VocSource", "VocSource"},
    {2001, 2, 1, 0, 18, 0, {}, "VocFilter", "VocFilter"},
    {2001, 3, 1, 0, 19, 0, {}, "Vocal A", "Vocal A"},
    {2001, 4, 1, 0, 20, 0, {}, "Vocal E", "Vocal E"},
    {2001, 5, 1, 0, 21, 0, {}, "Vocal I", "Vocal I"},
    {2001, 6, 1, 0, 22, 0, {}, "Vocal O", "Vocal O"},
    {2001, 7, 1, 0, 23, 0, {}, "Vocal U", "Vocal U"},
    {200, 8, 0, 2002, 0, 0, {}, "Partial", "Partial"},
    {2002, 1, 1, 0, 24, 0, {}, "Add 3", "Add 3"},
    {2002, 2, 1, 0, 25, 0, {}, "Add 5", "Add 5"},
    {2002, 3, 1, 0, 26, 0, {}, "Octave", "Octave"},
    {2002, 4, 1, 0, 27, 0, {}, "Quint", "Quint"},
    {2002, 5, 1, 0, 28, 0, {}, "Prime 1", "Prime 1"},
    {2002, 6, 1, 0, 29, 0, {}, "Prime 2", "Prime 2"},
    {2002, 7, 1, 0, 30, 0, {}, "not Prime", "not Prime"},
    {200, 9, 0, 2003, 0, 0, {}, "ResoPulse", "ResoPulse"},
    {2003, 1, 1, 0, 31, 0, {}, "ResoPulse 1", "ResoPulse 1"},
    {2003, 2, 1, 0, 32, 0, {}, "ResoPulse 2", "ResoPulse 2"},
    {2003, 3, 1, 0, 33, 0, {}, "ResoPulse 3", "ResoPulse 3"},
    {2003, 4, 1, 0, 34, 0, {}, "ResoPulse 4", "ResoPulse 4"},
    {2003, 5, 1, 0, 35, 0, {}, "ResoPulse 5", "ResoPulse 5"},
    {2003, 6, 1, 0, 36, 0, {}, "ResoPulse 6", "ResoPulse 6"},
    {2003, 7, 1, 0, 37, 0, {}, "ResoPulse 7", "ResoPulse 7"},
    {2003, 8, 1, 0, 38, 0, {}, "ResoPulse 8", "ResoPulse 8"},
    {2003, 9, 1, 0, 39, 0, {}, "ResoPulse 9", "ResoPulse 9"},
    {2003, 10, 1, 0, 40, 0, {}, "ResoPulse10", "ResoPulse10"},
    {2003, 11, 1, 0, 41, 0, {}, "ResoPulse11", "ResoPulse11"},
    {2003, 12, 1, 0, 42, 0, {}, "ResoPulse12", "ResoPulse12"},
    {200, 10, 0, 2004, 0, 0, {}, "Slope", "Slope"},
    {2004, 1, 1, 0, 43, 0, {}, "Slope 1", "Slope 1"},
    {2004, 2, 1, 0, 44, 0, {}, "Slope 2", "Slope 2"},
    {2004, 3, 1, 0, 45, 0, {}, "Slope 3", "Slope 3"},
    {2004, 4, 1, 0, 46, 0, {}, "Slope 4", "Slope 4"},
    {2004, 5, 1, 0, 47, 0, {}, "Slope 5", "Slope 5"},
    {2004, 6, 1, 0, 48, 0, {}, "Slope 6", "Slope 6"},
    {2004, 7, 1, 0, 49, 0, {}, "Slope 7", "Slope 7"},
    {2004, 8, 1, 0, 50, 0, {}, "Slope 8", "Slope 8"},
    {2004, 9, 1, 0, 51, 0, {}, "Slope 9", "Slope 9"},
    {2004, 10, 1, 0, 52, 0, {}, "Slope 10", "Slope 10"},
    {2004, 11, 1, 0, 53, 0, {}, "Slope 11", "Slope 11"},
    {2004, 12, 1, 0, 54, 0, {}, "Slope 12", "Slope 12"},
    {200, 11, 0, 2005, 0, 0, {}, "NegSlope", "NegSlope"},
    {2005, 1, 1, 0, 55, 0, {}, "NegSlope 1", "NegSlope 1"},
    {2005, 2, 1, 0, 56, 0, {}, "NegSlope 2", "NegSlope 2"},
    {2005, 3, 1, 0, 57, 0, {}, "NegSlope 3", "NegSlope 3"},
    {2005, 4, 1, 0, 58, 0, {}, "NegSlope 4", "NegSlope 4"},
    {2005, 5, 1, 0, 59, 0, {}, "NegSlope 5", "NegSlope 5"},
    {2005, 6, 1, 0, 60, 0, {}, "NegSlope 6", "NegSlope 6"},
    {2005, 7, 1, 0, 61, 0, {}, "NegSlope 7", "NegSlope 7"},
    {2005, 8, 1, 0, 62, 0, {}, "NegSlope 8", "NegSlope 8"},
    {2005, 9, 1, 0, 63, 0, {}, "NegSlope 9", "NegSlope 9"},
    {200, 12, 1, 0, 64, 0, {}, "Custom wave", "Custom wave"},
    {210, 1, 1, 0, 0, 0, {}, "24dB LP", "24dB Low Pass"},
    {210, 2, 1, 0, 6, 0, {}, "24dB LP cc", "24dB Low Pass ladder"},
    {210, 3, 1, 0, 7, 0, {}, "18dB LP", "18dB Low Pass ladder"},
    {210, 4, 1, 0, 4, 0, {}, "12dB LP", "12dB Low Pass"},
    {210, 5, 1, 0, 9, 0, {}, "6dB LP", "6dB Low Pass"},
    {210, 0, 3, 0, 0, 0, {}, "", ""},
    {210, 6, 1, 0, 1, 0, {}, "24dB HP", "24dB High Pass"},
    {210, 7, 1, 0, 5, 0, {}, "12dB HP", "12dB High Pass"},
    {210, 8, 1, 0, 8, 0, {}, "6dB HP", "6dB High Pass"},
    {210, 0, 3, 0, 0, 0, {}, "", ""},
    {210, 9, 1, 0, 2, 0, {}, "12dB Band", "12dB Band Pass"},
    {210, 10, 1, 0, 3, 0, {}, "12dB Notch", "12dB Notch"},
    {211, 1, 1, 0, 0, 0, {}, "Peak filter", "Peak filter"},
    {211, 2, 1, 0, 1, 0, {}, "Notch filter", "Notch filter"},
    {278, 1, 1, 0, 51, 0, {}, "Copy spectrum", "Copy spectrum"},
    {278, 2, 1, 0, 52, 0, {}, "Paste spectrum", "Paste spectrum"},
    {278, 0, 3, 0, 0, 0, {}, "", ""},
    {278, 3, 1, 0, 53, 0, {}, "Make peaks", "Make peaks"},
    {278, 4, 1, 0, 54, 0, {}, "Make notches", "Make notches"},
    {278, 0, 3, 0, 0, 0, {}, "", ""},
    {278, 5, 1, 0, 55, 0, {}, "Randomize", "Randomize"},
    {278, 6, 1, 0, 56, 0, {}, "Randomize all", "Randomize all"},
    {278, 0, 3, 0, 0, 0, {}, "", ""},
    {278, 7, 1, 0, 1, 0, {}, "String body", "String body"},
    {278, 8, 1, 0, 2, 0, {}, "Combo", "Combo"},
    {278, 9, 1, 0, 3, 0, {}, "Resonant", "Resonant"},
    {278, 10, 1, 0, 4, 0, {}, "Multiband", "Multiband"},
    {278, 11, 1, 0, 5, 0, {}, "HighLow", "HighLow"},
    {278, 12, 1, 0, 6, 0, {}, "Metallica", "Metallica"},
    {278, 13, 1, 0, 7, 0, {}, "Dark side", "Dark side"},
    {278, 14, 1, 0, 8, 0, {}, "Unreal", "Unreal"},
    {278, 15, 1, 0, 9, 0, {}, "Fancy", "Fancy"},
    {278, 16, 1, 0, 10, 0, {}, "Peak&Valley", "Peak&Valley"},
    {278, 17, 1, 0, 11, 0, {}, "Vocal A", "Vocal A"},
    {278, 18, 1, 0, 12, 0, {}, "Vocal E", "Vocal E"},
    {278, 19, 1, 0, 13, 0, {}, "Vocal I", "Vocal I"},
    {278, 20, 1, 0, 14, 0, {}, "Vocal O", "Vocal O"},
    {278, 21, 1, 0, 15, 0, {}, "Vocal U", "Vocal U"},
    {279, 1, 1, 0, 0, 0, {}, "Additive", "Additive generator"},
    {279, 2, 1, 0, 1, 0, {}, "Walsh", "Walsh generator"},
    {279, 3, 1, 0, 2, 0, {}, "Wavelet", "Wavelet generator"},
    {279, 4, 1, 0, 3, 0, {}, "Operator", "Operator generator"},
    {158, 1, 1, 0, 0, 0, {}, "NO FX", "NO FX"},
    {158, 2, 1, 0, 1, 0, {}, "FORMANT I", "FORMANT I"},
    {158, 3, 1, 0, 4, 0, {}, "FORMANT II", "FORMANT II"},
    {158, 4, 1, 0, 2, 0, {}, "CHORUS", "CHORUS"},
    {158, 5, 1, 0, 5, 0, {}, "ENSEMBLE", "ENSEMBLE"},
    {158, 6, 1, 0, 3, 0, {}, "REVERB I", "REVERB I"},
    {158, 7, 1, 0, 6, 0, {}, "REVERB II", "REVERB II"},
    {0, 0, 0, 0, 0, 0, {}, "", ""},
};

// Heading and popover height of one menu. They belong to the menu as a whole, so they stand apart
// from its rows. MenuTableController pairs the height with a width of its own, 320 for the general
// popover.
struct MenuTitle {
    int32_t menuID;
    const char* title;
    float height;
};

// Searched by id and the first match wins, so the order of the entries is free as long as an id
// appears once. New entries go before the closing one with id 0, because the scans stop there. An
// entry is optional: submenus 1300, 1302 and 1304 have one, while 4000 to 4005 do without and get
// an empty title and the default height.
constexpr MenuTitle kMenuTitles[] = {
    {200, "Waveform", 600},
    {210, "Filter typ", 500},
    {211, "Formant filter typ", 240},
    {108, "Envelope", 500},
    {109, "Voice mode", 240},
    {322, "Unison mode", 280},
    {111, "Arp run mode", 280},
    {156, "Vocal Filter", 280},
    {112, "Arp trigger", 200},
    {113, "Clock unit", 300},
    {115, "Arp operations", 480},
    {150, "Overdrive", 240},
    {279, "Generator algorithm", 260},
    {101, "Spectrum", 600},
    {151, "Shape", 150},
    {152, "Modulation", 700},
    {1300, "Envelopes", 700},
    {1302, "MultiEnvelopes", 700},
    {1304, "LFO", 700},
    {153, "Waveform", 370},
    {154, "Synchronisation", 240},
    {220, "Module input", 500},
    {1233, "Modulators", 500},
    {158, "FX Type", 360},
    {0, "", 0},
};

// Height of a menu that has no entry in kMenuTitles, such as 278 or the submenus 2000 to 2005.
constexpr float kDefaultHeight = 500.0f;

} // namespace

// Gives the first row of the whole array, not of one menu. A caller walks on from it until menuID
// is 0, or uses menuTableSize for the bound. The array has static storage, so the pointer stays
// valid for the whole run.
const sMenuItem* menuTable() {
    return kMenuItems;
}

// Number of rows before the closing one, so the index equal to the result is the closing row
// itself. Links and section breaks are counted too, as they are rows of the array like the others.
int menuTableSize() {
    // The count is taken afresh at each call by walking the array. The walk relies on the closing
    // row with id 0; without it the index would run past the end.
    int n = 0;
    while (kMenuItems[n].menuID != 0) ++n;
    return n;
}

// Returns an empty string, not null, for a menu without an entry. MenuTableController::getTitle
// builds a std::string straight from the result, which null would not allow. Menu 1302 gives
// "MultiEnvelopes", menu 278 gives "".
const char* MenuObjects::getTitleForMenu(int menu) const {
    // The end test comes before the comparison, so the closing entry is never taken for a match,
    // not even when menu 0 is asked for.
    for (const MenuTitle* t = kMenuTitles; t->menuID != 0; ++t)
        if (t->menuID == menu) return t->title;
    return "";
}

// Same search as getTitleForMenu. Menu 112 gives 200; menu 155 has no entry and gives 500. The
// height is a fixed figure from the table and does not follow the number of rows, so adding rows
// to a menu leaves its popover as tall as before.
float MenuObjects::getHeightForMenu(int menu) const {
    // Menu 0 ends the loop without a match as well and so gets the default height, not the 0
    // written in the closing entry.
    for (const MenuTitle* t = kMenuTitles; t->menuID != 0; ++t)
        if (t->menuID == menu) return t->height;
    return kDefaultHeight;
}

// Sections are the stretches between break rows, so their number is the breaks of the menu plus
// one. Menu 113 has two breaks and 3 sections; menu 220 has six and 7 sections.
// MenuPopover::rebuild loops over this number and asks getNumRowsForMenu for each section.
int MenuObjects::getNumSectionsForMenu(int menu) const {
    // Starts at 1 because no break stands before the first section. A menu id that is not in the
    // table therefore also reports one section, and that section has 0 rows.
    int sections = 1;
    // Breaks of a submenu carry the submenu's own id and do not count for the parent: those of
    // 1233 are left out of the sections of 220. A break on the last row of a menu opens a section
    // without rows, so 1233, with three breaks, has 4 sections and 0 rows in section 3.
    for (const sMenuItem* r = kMenuItems; r->menuID != 0; ++r)
        if (r->menuID == menu && r->kind == zoma::gui::kMenuBreak) ++sections;
    return sections;
}

// Counts the rows of one section, numbered from 0. Link rows count like value rows because both
// are shown as cells. For menu 101 the sections hold 12, 3 and 1 rows: the waves with their six
// links, the three copy and paste commands, and Randomize.
int MenuObjects::getNumRowsForMenu(int menu, int section) const {
    // `current` is the section the scan has reached, `count` the rows found so far in the wanted
    // one.
    int current = 0, count = 0;
    for (const sMenuItem* r = kMenuItems; r->menuID != 0; ++r) {
        // Passing over other ids is what holds a parent's section together. The 12 rows of submenu
        // 4000 stand between the Formant and Vocal links of 101, yet both links fall in section 0.
        if (r->menuID != menu) continue;
        // A break moves on to the next section and is not a row itself. The row numbers written in
        // the table play no part here; position alone decides.
        if (r->kind == zoma::gui::kMenuBreak)
            ++current;
        else if (current == section)
            ++count;
    }
    // A section number below 0 or past the last one matches nothing and gives 0. The scan runs to
    // the end of the array even after the section is complete, because it does not look for the
    // end of a menu.
    return count;
}

// Finds the cell at a zero-based row and section. Note the order of the arguments: row first, then
// section, then menu. getRow(2, 1, 113) passes the first break, skips "1/32 T" and "1/16 T" as
// rows 0 and 1 and returns "1/8 T", whose value is 12. The rules for breaks and foreign rows have
// to match getNumRowsForMenu, or a row it counts could not be fetched.
const sMenuItem* MenuObjects::getRow(int row, int section, int menu) const {
    int current = 0, count = 0;
    for (const sMenuItem* r = kMenuItems; r->menuID != 0; ++r) {
        if (r->menuID != menu) continue;
        // A break is never returned as a cell. The gap between sections that the list shows comes
        // from MenuPopover::rebuild, not from this row.
        if (r->kind == zoma::gui::kMenuBreak) {
            ++current;
            continue;
        }
        // The order of the two tests matters: count rises just for rows of the wanted section,
        // since && skips its right side otherwise. The old count is compared before the increment,
        // so the first row of the section answers to row 0.
        if (current == section && count++ == row) return r;
    }
    // Reached for a row past the end of its section, a negative row or section, or an unknown
    // menu. MenuTableController checks for null before it reads the text, the submenu or the kind.
    return nullptr;
}

// Finds the row that stands for a stored value, whether it sits in the menu itself or in one of
// the submenus listed right behind its links. In menu 101, value 4 gives "Sine" and value 20 gives
// "Vocal E" from submenu 4001. The first match in table order wins, so a value should appear once
// among a menu and the submenus behind its links.
const sMenuItem* MenuObjects::getRow4Value(int value, int menu) const {
    // True while the scan is within the menu's block, its own rows and the submenu rows that
    // follow them.
    bool inside = false;
    for (const sMenuItem* r = kMenuItems; r->menuID != 0; ++r) {
        // A row of the menu opens the block, rows with ids from 1000 up keep it open, and a row of
        // another menu below 1000 closes it. For menu 108 the 1200 rows are searched too, and the
        // first row of 109 ends the search area. Submenu rows met before the menu's own first row
        // do not count, since the flag is still false. New top-level menus therefore need ids
        // below 1000.
        inside = r->menuID == menu || (inside && r->menuID >= 1000);
        // The kind has to be tested because links and breaks also carry value 0. Menu 278 has no
        // value row with 0, and without the test its first break would be returned for 0.
        if (inside && r->kind == zoma::gui::kMenuValue && r->value == value) return r;
    }
    // No row has the value: menu 322, for example, offers 1, 2, 3, 4 and 8, so asking for 5 ends
    // here.
    return nullptr;
}

// Tells through which link of the menu a value is reached. In menu 108, value 51 belongs to "R1"
// in submenu 1200, so the result is the "Rhythmic..." link. Null has two meanings: the value
// stands directly in the menu, as 2 ("ADSR") does, or it was not found. getRow4Value tells the two
// apart.
const sMenuItem* MenuObjects::getPopupRow4Value(int value, int menu) const {
    bool inside = false;
    // The last link passed within the block; null until there is one.
    const sMenuItem* link = nullptr;
    for (const sMenuItem* r = kMenuItems; r->menuID != 0; ++r) {
        // The same block rule as in getRow4Value. The two have to stay alike, or a value found by
        // one could be missed by the other.
        inside = r->menuID == menu || (inside && r->menuID >= 1000);
        // Rows outside the block are left before the link is noted, so a link of another menu
        // cannot end up in the answer.
        if (!inside) continue;
        // Submenu rows follow their own link, so the latest link is the one that opens the rows
        // now being read. On the way to value 24 in menu 101 it moves from Formant to Vocal to
        // Partial, and "Add 3" is then found with Partial noted.
        if (r->kind == zoma::gui::kMenuLink) link = r;
        // The link stays noted after its submenu has ended, so the id of the found row decides.
        // "Copy" (1001) in menu 108 comes after the 1200 rows but has id 108, and the result is
        // null. The null test covers a search that starts in a submenu: for menu 1200 no link is
        // passed before "R1".
        if (r->kind == zoma::gui::kMenuValue && r->value == value)
            return r->menuID >= 1000 && link != nullptr ? link : nullptr;
    }
    return nullptr;
}

// Starts a walk over the rows of a menu: it puts the cursor on the menu's first row and returns
// that row, and getNext goes on from there. There is one cursor per MenuObjects, so a second
// getFirst on the same object replaces the walk in progress.
const sMenuItem* MenuObjects::getFirst(int menu) {
    for (int i = 0; kMenuItems[i].menuID != 0; ++i)
        if (kMenuItems[i].menuID == menu) {
            // The cursor is set just when the menu is found. After a miss it still stands where an
            // earlier walk left it, so the result has to be checked for null before getNext is
            // called.
            m_MenuID = menu;
            // The position is kept as an index into the whole array, not as a row number within
            // the menu.
            m_iGetIndex = i;
            return &kMenuItems[i];
        }
    return nullptr;
}

// Steps to the following array row as long as it has the same menu id. Breaks are returned too, so
// a caller that wants just the choices has to look at the kind. Submenu rows end the walk: in menu
// 101 it gives the rows from "Impulse" to the Formant link, and then null, because a row of 4000
// comes next.
const sMenuItem* MenuObjects::getNext() {
    // A negative index means there is no row to go on from.
    if (m_iGetIndex < 0) return nullptr;
    // Reading one row ahead stays within the array: getFirst and this method leave the cursor on a
    // row with a nonzero id, and the closing row stands after the last of those.
    const sMenuItem& next = kMenuItems[m_iGetIndex + 1];
    // A row of another menu ends the walk.
    if (next.menuID == 0 || next.menuID != kMenuItems[m_iGetIndex].menuID) return nullptr;
    // Moved just when there is a next row. At the end the cursor stays on the last row given out,
    // so further calls return null again.
    ++m_iGetIndex;
    return &next;
}
