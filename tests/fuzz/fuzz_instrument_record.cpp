// libFuzzer target: any bytes as a preset blob, as the body of an instrument file and as a state
// file. The readers must never crash or read out of bounds; whatever loads keeps every value
// finite.
//
// Run: zoma_fuzz_instrument_record [corpus folder] (the container is a fresh temporary folder).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzEngine.h"
#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"

namespace {

void checkFinite(CEngine& e) {
    for (int id : {zoma::params::kFilter1Cutoff, zoma::params::kAmpVolume, zoma::params::kMasterCoarse})
        if (!std::isfinite(e.m_ZOMA.getValue(id))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEngine& e = zoma::fuzz::engine();
    const std::vector<uint8_t> bytes(data, data + size);
    if (e.loadPresetFromNSData(bytes, "fuzz")) checkFinite(e);

    // The same bytes behind an instrument file's header and as a state file.
    std::vector<uint8_t> copy = bytes;
    CUFile stream;
    stream.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
    if (e.m_ZOMA.load(&stream, size > 0 ? 300 + data[0] % 9 : 308)) checkFinite(e);
    stream.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
    e.load(&stream);
    return 0;
}
