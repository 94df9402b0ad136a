/*
 * Plays a four-note chord on divide-down oscillators, filters it as a stereo pair and finishes it
 * with the ensemble. StartBlock turns the parameters into a registration, four frequencies and
 * four gains, and sets the filters and the ensemble. RenderBlock then renders the voices side by
 * side, splits them between out and aux, and runs the filters before the ensemble, in place. The
 * smoothed settings and the filter states carry over from block to block.
 */
#include "models/glypho/StringMachineEngine.h"

#include <algorithm>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

namespace {

// Eleven rows make ten intervals to sweep through.
constexpr int kRegistrationRows = 11;
// Gains of the seven divide-down outputs (the seventh always 0), from flute-like to full strings.
constexpr float kRegistrations[kRegistrationRows][StringSynthOscillator::kNumRegistrations] = {
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.4f, 0.0f, 0.2f, 0.0f, 0.4f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f, 0.3f, 0.0f, 0.4f, 0.0f},
    {0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7f, 0.0f}, {0.2f, 0.0f, 0.0f, 0.2f, 0.0f, 0.6f, 0.0f},
    {0.0f, 0.2f, 0.1f, 0.0f, 0.2f, 0.5f, 0.0f}, {0.0f, 0.3f, 0.0f, 0.3f, 0.0f, 0.4f, 0.0f},
    {0.0f, 0.4f, 0.0f, 0.3f, 0.0f, 0.3f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};

} // namespace

void StringMachineEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    chords_.Init(allocator);
    ensemble_.Init(allocator);
    for (StringSynthOscillator& voice : divide_down_voice_) voice.Init();
    for (LowPass<float>& svf : svf_) {
        // These settings are replaced by StartBlock before the first sample is filtered; only the
        // cleared states matter here.
        svf.set_f_q(0.01f, 100.0f);
        svf.lp = svf.bp = 0.0f;
    }
    morph_lp_ = timbre_lp_ = 0.0f;
}

void StringMachineEngine::Reset() noexcept {
    chords_.Reset();
    ensemble_.Reset();
}

void StringMachineEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

StringMachineEngine::BlockStart StringMachineEngine::StartBlock(const EngineParameters& parameters) noexcept {
    // Smoothing steps once a block, so how fast a setting glides depends on the block length.
    dspkit::OnePoleSmooth(morph_lp_, Clamp(parameters.morph, 0.0f, 1.0f), 0.1f);
    dspkit::OnePoleSmooth(timbre_lp_, Clamp(parameters.timbre, 0.0f, 1.0f), 0.1f);
    chords_.set_chord(parameters.harmonics);

    BlockStart start;
    const float r = std::max(morph_lp_, 0.0f) * 9.999f;
    // Row + 1 is read as well, so the row stops at 9. Morph 0.5 gives r = 4.9995, which is row 4
    // with t = 0.9995, almost wholly row 5.
    const int row = std::min(static_cast<int>(r), kRegistrationRows - 2);
    const float t = r - static_cast<float>(row);
    for (int i = 0; i < StringSynthOscillator::kNumRegistrations; ++i)
        start.registration[i] =
            kRegistrations[row][i] + (kRegistrations[row + 1][i] - kRegistrations[row][i]) * t;

    const float f = NoteFrequency(parameters.note) * 0.998f;
    for (int i = 0; i < ChordBank::kChordNumNotes; ++i) {
        start.frequency[i] = f * chords_.ratio(i);
        // Voices an octave and a half below the Nyquist frequency fade out before they alias.
        start.gain[i] = 0.25f * Clamp(4.0f - 32.0f * start.frequency[i], 0.0f, 1.0f);
    }

    const float cutoff = f * 2.2f * dspkit::PitchRatio(120.0f * timbre_lp_);
    // The naive filter is stable only well below a sixth of the rate.
    constexpr float kMaxCutoff = 0.158f;
    svf_[0].set_f_q(Clamp(cutoff, 0.0f, kMaxCutoff), 1.0f);
    // The aux filter opens half as far again as the out filter until both meet the limit.
    svf_[1].set_f_q(Clamp(1.5f * cutoff, 0.0f, kMaxCutoff), 1.0f);

    // The amount is zero with timbre in the middle and 1 at either end, while the depth grows
    // steadily from 0.35 to 1.
    ensemble_.set_amount(2.0f * std::abs(timbre_lp_ - 0.5f));
    ensemble_.set_depth(0.35f + 0.65f * timbre_lp_);
    return start;
}

void StringMachineEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux,
                                      std::size_t size, bool*) noexcept {
    const BlockStart start = StartBlock(parameters);
    // The whole request is cleared before size is cut to kMaxBlockSize, so samples past the cut
    // are silent and not left unset.
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    constexpr int kVoices = ChordBank::kChordNumNotes;
    const bool active[kVoices] = {true, true, true, true};
    size = std::min(size, kMaxBlockSize);
    alignas(16) float lanes[kMaxBlockSize * StringSynthOscillator::kMaxLanes];
    StringSynthOscillator::RenderSideBySide(divide_down_voice_, kVoices, start.frequency, start.registration,
                                            start.gain, active, lanes, size);
    // Even voices to out, odd ones to aux, each in voice order.
    static_assert(kVoices == 4);
    for (std::size_t i = 0; i < size; ++i) {
        // The lanes are interleaved: the voices of sample i lie next to each other from i *
        // kMaxLanes on.
        const float* voice = lanes + i * StringSynthOscillator::kMaxLanes;
        out[i] = (out[i] + voice[0]) + voice[2];
        aux[i] = (aux[i] + voice[1]) + voice[3];
    }
    // Both channels go through together because each one's result includes a third of the other's.
    for (std::size_t i = 0; i < size; ++i) Filter(svf_, out[i], aux[i]);
    ensemble_.Process(out, aux, size);
}

} // namespace glypho
