#pragma once

// Base of every engine module that owns parameters: one raw parameter store,
// one text buffer and one set of virtual operations, so any parameter can be
// addressed by its parameter id and any module ticked, shown, defaulted and stored.

class CUFile;

class CIModule {
public:
    static constexpr int kParamCount = 16384; // indexed by the low 14 bits of a parameter id
    static constexpr int kTextSize = 64;

    CIModule();
    virtual ~CIModule() = default;

    CIModule(const CIModule&) = delete;
    CIModule& operator=(const CIModule&) = delete;

    // Render thread.
    virtual float tick() { return 0.0f; }
    virtual void modtick() {}

    // Main, MIDI and host threads.
    virtual int setValue(int id, float value);
    virtual float getValue(int id);
    virtual const char* getValueText(int id);
    virtual const char* getLabelText(int id);
    virtual void setDefault(int id) { setValue(id, 0.5f); }
    virtual int incrValue(int id);

    // Main thread.
    virtual int load(CUFile* stream);
    virtual int save(CUFile* stream);

    char sValueText[kTextSize] = {};
    float iparam[kParamCount] = {};
};
