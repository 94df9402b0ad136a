#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/CEngine.h"
#include "core/Rates.h"

// Every test gets its own heap engine at 44100 Hz and leaves the process-wide rate as it found it.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        zoma::setSampleRate(44100.0f);
        engine = std::make_unique<CEngine>();
    }
    void TearDown() override {
        engine.reset();
        zoma::setSampleRate(44100.0f);
    }

    // Renders `total` frames in calls of the given sizes (cycled); returns left and right.
    std::pair<std::vector<float>, std::vector<float>> render(int total, const std::vector<int>& calls,
                                                             const std::vector<float>* input = nullptr) {
        std::vector<float> left(total), right(total);
        int pos = 0;
        for (size_t k = 0; pos < total; ++k) {
            const int n = std::min(calls[k % calls.size()], total - pos);
            float* out[2] = {left.data() + pos, right.data() + pos};
            if (input != nullptr) {
                float* in[2] = {const_cast<float*>(input->data()) + pos,
                                const_cast<float*>(input->data()) + pos};
                engine->processBuffer(in, out, n);
            } else {
                engine->processBuffer(nullptr, out, n);
            }
            pos += n;
        }
        return {left, right};
    }

    std::unique_ptr<CEngine> engine;
};
