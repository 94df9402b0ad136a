#pragma once

// Driving one GLYPHO engine on its own, the way a voice does: the engine's buffers come from a
// work memory of the voice's size, a switch to it runs LoadUserData and Reset over whatever the
// previous engine left there, and it renders 32-sample blocks of out and aux.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/Rates.h"
#include "models/dspkit/BufferAllocator.h"
#include "models/glypho/Engine.h"
#include "models/glypho/SlotEngines.h"

namespace glyphotest {

template <typename EngineT> class EngineRig {
public:
    explicit EngineRig(float rate = 44100.0f, std::size_t work_bytes = glypho::kEngineWorkBytes,
                       const uint8_t* user_data = nullptr)
        : previous_rate_(SAMPLERATE), work_bytes_(work_bytes) {
        zoma::setSampleRate(rate);
        memory_ = std::make_unique<std::byte[]>(glypho::kEngineWorkBytes);
        engine_ = std::make_unique<EngineT>();
        dspkit::BufferAllocator allocator(memory_.get(), work_bytes_);
        engine_->Init(&allocator);
        // Another engine played in the shared memory before this one was selected.
        const float junk = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 0; i + sizeof(float) <= glypho::kEngineWorkBytes; i += sizeof(float))
            std::memcpy(memory_.get() + i, &junk, sizeof(float));
        engine_->LoadUserData(user_data);
        engine_->Reset();
        parameters.note = 60.0f;
        parameters.accent = 0.8f;
    }
    ~EngineRig() { zoma::setSampleRate(previous_rate_); }

    // Renders blocks of 32, appending both channels.
    void render(int blocks, std::vector<float>* out = nullptr, std::vector<float>* aux = nullptr) {
        float o[glypho::kMaxBlockSize], a[glypho::kMaxBlockSize];
        for (int b = 0; b < blocks; ++b) {
            bool enveloped = false;
            engine_->Render(parameters, o, a, glypho::kMaxBlockSize, &enveloped);
            last_enveloped = enveloped;
            // A strike lasts one block; the trigger stays high after it.
            if (parameters.trigger & glypho::TRIGGER_RISING_EDGE) parameters.trigger = glypho::TRIGGER_HIGH;
            if (out) out->insert(out->end(), o, o + glypho::kMaxBlockSize);
            if (aux) aux->insert(aux->end(), a, a + glypho::kMaxBlockSize);
        }
    }
    std::vector<float> out(int blocks) {
        std::vector<float> o;
        render(blocks, &o);
        return o;
    }
    std::vector<float> aux(int blocks) {
        std::vector<float> a;
        render(blocks, nullptr, &a);
        return a;
    }
    // The next block carries a rising edge of a patched trigger.
    void strike() { parameters.trigger = glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH; }
    void patchTrigger() { parameters.trigger = 0; }

    EngineT& engine() { return *engine_; }
    glypho::EngineParameters parameters;
    bool last_enveloped = false;

private:
    float previous_rate_;
    std::size_t work_bytes_;
    std::unique_ptr<std::byte[]> memory_;
    std::unique_ptr<EngineT> engine_;
};

inline bool allFinite(const std::vector<float>& x) {
    for (float s : x)
        if (!std::isfinite(s)) return false;
    return true;
}

// Semitones between two frequencies.
inline double semitones(double hz, double reference) {
    return 12.0 * std::log2(hz / reference);
}

} // namespace glyphotest
