/*
 * Keeps one FM part's patch in two records: orig_data, as it was set, and data, the played version
 * that the macros bend away from it. Edits, program changes and loaded files update these records,
 * and publish() passes data through a set of exchanged slots to processBlock(), which picks it up
 * with acquire(). What the record alone does not tell the render side travels as counters in
 * requests, while controller values are relaxed atomics outside the record. A byte that a macro
 * governs has to be changed in orig_data and then derived again, because applyMacro() overwrites
 * it in data.
 */
#include "models/fm/CEngineDX7.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CUFile.h"
#include "core/params/ParamRow.h"

using namespace fm;

namespace {

// Values from outside (hosts, files) may be anything: keep them where the laws stay defined.
float finite(float x, float fallback = 0.0f) {
    // The limit leaves room for the multiplications that follow: 1e6 x 99.1 is about 9.9e7, which
    // fits an int, whereas converting a float beyond the int range is undefined.
    if (!std::isfinite(x)) return fallback;
    return std::clamp(x, -1.0e6f, 1.0e6f);
}
// int(x x n + 0.4) as one fused multiply-add in float.
int rounded(float x, float n) {
    // The 0.4 absorbs the rounding of a quotient such as k / 99, so a value from getValue() comes
    // back as the same step. A midpoint goes down: 0.5 on a scale of 7 gives 3.9 and so 3.
    return static_cast<int>(std::fmaf(finite(x), n, 0.4f));
}
// int(x x n), truncating.
int truncated(float x, float n) {
    // For a 0..1 setting, callers pass a scale just above the top step. With 99.1, the setting 49
    // / 99 gives about 49.05 and 1.0 gives 99.1, so truncation lands on 49 and 99 even when the
    // quotient was rounded down.
    return static_cast<int>(finite(x) * n);
}
int wrap(int v, int m) {
    // The C++ remainder takes the sign of v, hence the second step: wrap(-1, 6) is (-1 + 6) % 6 =
    // 5. m must be positive.
    return ((v % m) + m) % m;
}
uint8_t byteIn(int v, int hi) {
    // The clamp comes before the narrowing, which by itself would turn -1 into 255 and 256 into 0.
    return static_cast<uint8_t>(std::clamp(v, 0, hi));
}
// Makes a single access to a plain field atomic, so a thread reading it through relaxedLoad()
// never sees a torn value. Relaxed order promises nothing between fields: a reader may see one of
// two stores and not yet the other.
template <typename T> void store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T> T relaxedLoad(const T& field) {
    // atomic_ref needs a non-const object here; the cast is for its type only, as a load does not
    // modify the field.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// The order wheel, foot, breath, touch is shared by the parameter ids, which step by 4 from one
// route to the next, and by the four groups that save() writes and load() reads. Changing it here
// would swap routes in existing files.
FmMod& routeOf(Controllers& c, int index) {
    switch (index) {
    case 0:
        return c.wheel;
    case 1:
        return c.foot;
    case 2:
        return c.breath;
    default:
        return c.at;
    }
}

const FmMod& routeOf(const Controllers& c, int index) {
    switch (index) {
    case 0:
        return c.wheel;
    case 1:
        return c.foot;
    case 2:
        return c.breath;
    default:
        return c.at;
    }
}

const ::zoma::params::ParamRow* rowOf(int id) {
    return ::zoma::params::findRow(::zoma::params::fmEngineTable(), id);
}

} // namespace

CEngineDX7::CEngineDX7() noexcept {
    (void)sharedTables();
    // Gives lfoUnit_ a value before init() asks for an LFO reset; 44100 stands until a caller sets
    // another rate.
    setSampleRate(44100.0f);
    init();
}

bool CEngineDX7::isCarrier(int algorithm, int op) noexcept {
    // Operators count from 0 in the argument and from 1 in fm::isCarrier(); the mask keeps the
    // algorithm in 0..31.
    return fm::isCarrier(algorithm & 31, op + 1);
}

void CEngineDX7::init() noexcept {
    currentOP = 0;
    normalizeDxVelocity = false;
    checkRetuning.store(false);
    engineType = 1;
    // 8192 is the centre of the 14-bit MIDI pitch bend range, so the part starts unbent.
    store(controllers.values_[Controllers::kPitchBend], 8192);
    store(controllers.values_[Controllers::kBendUp], 3);
    store(controllers.values_[Controllers::kBendStep], 0);
    store(controllers.values_[Controllers::kBendDown], 3);
    store(controllers.masterTune, 0);
    store(controllers.aftertouch_cc, 0);
    store(controllers.breath_cc, 0);
    store(controllers.foot_cc, 0);
    store(controllers.modwheel_cc, 0);
    sustain = false;
    // The macros are neutral before the first program is bent by them.
    attackModifier = decayModifier = sustainModifier = levelModifier = velocityModifier = modsensModifierC =
        modsensModifierM = 0.5f;
    // Comes last because it ends in updateData(), which reads the macros set just above.
    setCurrentProgram(0);
}

void CEngineDX7::initPreset() noexcept {
    // The built-in default cartridge stands in until the caller reads the file of that name, so
    // that the cartridge and its name agree even when the file is missing.
    currentCart.loadDefault();
    // init() unpacks program 0 from currentCart, so the cartridge has to be in place before this
    // call.
    init();
    setSampleRate(m_sampleRate);
    std::snprintf(cartridgeName, sizeof cartridgeName, "%s", kDefaultCartridgeName);
}

void CEngineDX7::setSampleRate(float rate) noexcept {
    // The rate kept is the one RateConstants::of() returns, so that it matches the LFO unit taken
    // from the same entry.
    m_sampleRate = RateConstants::of(rate).rate;
    lfoUnit_ = RateConstants::of(rate).lfoUnit;
    // processBlock() passes lfoUnit_ to the LFO only on a reset request; without one the running
    // LFO would keep the unit of the old rate.
    resetLfo();
}

// Hands a full copy of data to the render side without blocking. The writer fills its own slot,
// swaps it into the middle with the kFresh mark, and takes the previous middle slot for its next
// copy. Two calls with no acquire() between them leave just the newer record to be picked up.
// back_ is a plain variable, so calls must not overlap.
void CEngineDX7::publish() noexcept {
    std::memcpy(slots_[back_], data, kRecordBytes);
    // The release half makes the copied bytes visible to the thread that takes the slot; the
    // acquire half ensures the reader has finished with the slot handed back. The mask strips
    // kFresh and leaves the slot number.
    back_ = static_cast<uint8_t>(
        middle_.exchange(static_cast<uint8_t>(back_ | kFresh), std::memory_order_acq_rel) & 3);
}

// The render half of the exchange. Without a fresh record it keeps the present front slot, so a
// block with no edits replays the same bytes.
void CEngineDX7::acquire() noexcept {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return;
    // The old front slot goes back without kFresh, so the next call does not mistake it for a new
    // record.
    front_ = static_cast<uint8_t>(middle_.exchange(front_, std::memory_order_acq_rel) & 3);
}

// Copies at most n characters, stopping at a terminator or one short of the field, and leaves
// zeros behind them. The source may lack a terminator, as the name inside a record does, but it
// must not lie in the field, which is cleared first.
void CEngineDX7::setName(char* field, std::size_t size, const char* from, std::size_t n) noexcept {
    std::memset(field, 0, size);
    for (std::size_t i = 0; i < n && i + 1 < size; ++i) {
        if (from[i] == '\0') break;
        field[i] = from[i];
    }
}

// Makes a program of the current cartridge the edited patch, with all six operators switched on.
// The macros keep their positions, so the new program is bent by them at once.
void CEngineDX7::setCurrentProgram(int n) noexcept {
    silenceAll();
    n = std::clamp(n, 0, 31);
    currentCart.unpackProgram(data, n);
    for (int i = 0; i < 6; ++i) store(controllers.opSwitch[i], '1');
    resetLfo();
    currentProgram = n;
    setName(programName, sizeof programName, reinterpret_cast<const char*>(data + kName), kNameLength);
    // This copy must precede updateData(), which derives the played bytes from orig_data and would
    // otherwise mix in the previous program.
    std::memcpy(orig_data, data, kRecordBytes);
    updateData();
}

// Takes a record from the caller instead of the cartridge. Bytes after the name become zero, and a
// null record changes nothing. Unlike setCurrentProgram() it leaves the program number, the
// operator switches and the LFO phase as they are.
void CEngineDX7::setDirectProgramFromData(const uint8_t* record) noexcept {
    if (record == nullptr) return;
    std::memset(data, 0, kRecordBytes);
    std::memcpy(data, record, kName + kNameLength);
    std::memcpy(orig_data, data, kRecordBytes);
    setName(programName, sizeof programName, reinterpret_cast<const char*>(data + kName), kNameLength);
    updateData();
}

const char* CEngineDX7::getProgramName(int n) noexcept {
    uint8_t record[kRecordBytes];
    // The program is unpacked into a local record, so looking up a name does not disturb the patch
    // being edited. An index outside 0..31 wraps: -1 names program 31.
    currentCart.unpackProgram(record, wrap(n, 32));
    setName(tempName, sizeof tempName, reinterpret_cast<const char*>(record + kName), kNameLength);
    // The text lives in tempName and is overwritten by the next call.
    return tempName;
}

// Derives every macro-governed byte again and then publishes once, so the render side gets the
// seven results together.
void CEngineDX7::updateData() noexcept {
    for (int id : {kFmAttack, kFmDecay, kFmSustain, kFmBright, kFmVelSens, kFmTremolo, kFmWow})
        applyMacro(id);
    publish();
}

// ---- Cartridges

bool CEngineDX7::isSafeCartridgeName(const char* name) noexcept {
    // A leading slash would make the path absolute instead of relative to the cartridges folder.
    if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
    const std::size_t n = strnlen(name, sizeof cartridgeName);
    // A name that fills the field has no room for its terminator and would be cut by setName(), so
    // it is refused.
    if (n >= sizeof cartridgeName) return false;
    std::size_t start = 0;
    // Runs one step past the last character, so that the terminator closes the final component
    // just as a slash closes the earlier ones.
    for (std::size_t i = 0; i <= n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i < n && (c < 32 || c == 127 || c == '\\')) return false;
        if (i == n || c == '/') {
            const std::size_t len = i - start;
            if (len == 0) return false; // "a//b" or a trailing slash
            // The length bounds the comparison to the component itself: "../a" is refused at its
            // slash with len 2, while "..." has len 3 and passes as an ordinary name.
            if (len <= 2 && std::strncmp(name + start, "..", len) == 0) return false; // "." or ".."
            start = i + 1;
        }
    }
    return true;
}

int CEngineDX7::readCartridge(const uint8_t* bytes, std::size_t n, const char* name,
                              Cartridge::Diagnostics* log) {
    // Reading into a local cartridge keeps the current one, with its name, when the bytes turn out
    // not to be a dump. Other results are accepted and returned for the caller to judge. The
    // edited patch stays until a program is selected.
    Cartridge read;
    const int result = read.readFromStream(bytes, n, log);
    if (result == Cartridge::kNotADump) return result;
    currentCart = read;
    if (isSafeCartridgeName(name)) setName(cartridgeName, sizeof cartridgeName, name, sizeof cartridgeName);
    return result;
}

int CEngineDX7::readCartridgeFile(const char* path, const char* name, Cartridge::Diagnostics* log) {
    // As in readCartridge(), nothing is replaced until the file has proved to be a dump.
    Cartridge read;
    const int result = read.readFromPath(path, log);
    if (result == Cartridge::kNotADump) return result;
    currentCart = read;
    if (isSafeCartridgeName(name)) setName(cartridgeName, sizeof cartridgeName, name, sizeof cartridgeName);
    return result;
}

// ---- Render side

void CEngineDX7::processBlock() noexcept {
    // The newest record is taken first, so that an LFO reset in this same block starts from the
    // latest settings.
    acquire();
    // The exchange clears the flag as it reads it, so one setting of it leads to one retune
    // request.
    if (checkRetuning.exchange(false, std::memory_order_relaxed)) bump(requests.retune);
    // The counter is compared with the last one seen, so several requests between two blocks cause
    // a single reset. The local copy makes the value acted on and the value remembered the same.
    const uint32_t reset = requests.lfoReset;
    if (reset != lfoResetSeen_) {
        lfoResetSeen_ = reset;
        lfo.reset(played() + kLfoSpeed, lfoUnit_);
    }
    // The LFO is read once per call, and the results stay in fields for the rest of the block.
    lfovalue = lfo.getsample();
    lfodelay = lfo.getdelay();
}

void CEngineDX7::processMidiMessage(uint8_t status, uint8_t data1, uint8_t data2) noexcept {
    const int kind = status & 0xF0;
    const int channel = status & 15;
    // MIDI data bytes have 7 bits; the mask also keeps data1 inside the key-indexed arrays below.
    data1 &= 0x7F;
    data2 &= 0x7F;
    if (relaxedLoad(controllers.mpeEnabled) && channel != 0) {
        // Member channels: pressure is per note; bend and timbre come with the voices' inputs.
        if (kind == 0xD0) {
            // Pressure is stored under the channel counted from 1, so channel 1 of the status byte
            // is entry 2.
            channelPressure[channel + 1] = data1;
            // The count goes up after the value is stored, and it moves even when the same
            // pressure arrives twice. Being a separate load and store, it relies on one thread
            // sending messages at a time.
            channelPressureCount[channel + 1] = channelPressureCount[channel + 1].load() + 1;
            return;
        }
        // Only these are dropped; other messages on a member channel, such as the pedal, go on to
        // the switch below.
        if (kind == 0xE0 || (kind == 0xB0 && data1 == 74)) return;
    }
    switch (kind) {
    case 0xA0:
        keyPressure[data1] = data2;
        keyPressureCount[data1] = keyPressureCount[data1].load() + 1;
        break;
    case 0xD0:
        store(controllers.aftertouch_cc, static_cast<int32_t>(data1));
        break;
    case 0xB0:
        switch (data1) {
        case 2:
            store(controllers.breath_cc, static_cast<int32_t>(data2));
            break;
        case 4:
            store(controllers.foot_cc, static_cast<int32_t>(data2));
            break;
        case 64:
            // MIDI switches count as on from 64 up. The release is also raised as a request, so a
            // pedal that goes up and down again between two blocks still leaves a trace.
            sustain = data2 > 63;
            if (data2 <= 63) bump(requests.pedalUp);
            break;
        case 120:
            // Controller 120 means all sound off and 123 all notes off, hence an immediate silence
            // here and a mere request there.
            silenceAll();
            break;
        case 123:
            bump(requests.allNotesOff);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// ---- Parameters

void CEngineDX7::applyMacro(int id) noexcept {
    // Each macro starts from orig_data, not from the played byte, so running it again does not add
    // up and 0.5 restores the set value. It does not publish; the caller does. The algorithm
    // decides which operators are carriers, so a change of algorithm calls for the macros again.
    const int algorithm = data[kAlgorithm] & 31;
    // Operators are stored in reverse: block 0 holds operator 6 and block 5 operator 1.
    auto carrier = [&](int storageIndex) { return fm::isCarrier(algorithm, 6 - storageIndex); };
    switch (id) {
    case kFmBright: {
        const float x = levelModifier;
        // A square that keeps its sign, fine near the centre and reaching -1 and 1 at the ends. At
        // 0.75 it is 0.25, so a level of 59 gains a quarter of the 40 steps left and becomes 69;
        // at 0.25 it loses 14 and becomes 45.
        const float y = 4.0f * (x - 0.5f) * std::fabs(x - 0.5f);
        for (int i = 0; i < 6; ++i) {
            const int b = storageBlock(i) + kOpOutputLevel;
            const int o = orig_data[b];
            // Carriers are heard directly, so changing their level would change loudness rather
            // than brightness; they take the set level.
            data[b] = carrier(i)
                          ? orig_data[b]
                          : byteIn(o + static_cast<int>(y * static_cast<float>(x > 0.5f ? 99 - o : o)), 99);
        }
        bump(requests.bright);
        break;
    }
    case kFmVelSens: {
        // The factor 7.1 lets the full throw reach 7 after truncation: 1.0 adds 7, 0.75 adds 3 and
        // 0.0 takes 7 away.
        const int d = static_cast<int>(static_cast<double>((velocityModifier - 0.5f) * 2.0f) * 7.1);
        for (int i = 0; i < 6; ++i) {
            const int b = storageBlock(i) + kOpVelocitySens;
            data[b] = byteIn(orig_data[b] + d, 7);
        }
        break;
    }
    case kFmAttack:
    case kFmDecay: {
        const float y = (id == kFmAttack ? attackModifier : decayModifier) - 0.5f;
        // A signed square turned round, so a higher macro lowers the rates and lengthens the
        // stage. At 0.75 the offset is -0.0625 x 396 = -24.75, cut to -24, and a rate of 80
        // becomes 56; the ends give -99 and 99.
        const int d = static_cast<int>(y * (y < 0.0f ? y : -y) * 2.0f * 198.0f);
        // Attack governs the first rate and decay the other three, so the two macros never write
        // the same byte.
        const int first = id == kFmAttack ? 0 : 1, last = id == kFmAttack ? 0 : 3;
        for (int s = first; s <= last; ++s) {
            for (int i = 0; i < 6; ++i) {
                const int b = storageBlock(i) + kOpRates + s;
                data[b] = byteIn(orig_data[b] + d, 99);
            }
            // The pitch envelope follows the same stage, so its timing moves with that of the
            // operators.
            data[kPitchRates + s] = byteIn(orig_data[kPitchRates + s] + d, 99);
        }
        break;
    }
    case kFmSustain: {
        const float x = sustainModifier;
        // Linear, and scaled by the room left in the chosen direction: at 0.75 a level of 59 gains
        // half of 40 and becomes 79, so the limits are reached only at the ends of the knob.
        const float y = (x - 0.5f) * 2.0f;
        for (int i = 0; i < 6; ++i) {
            for (int s = 1; s <= 2; ++s) {
                const int b = storageBlock(i) + kOpLevels + s;
                const int o = orig_data[b];
                data[b] = byteIn(o + static_cast<int>(y * static_cast<float>(x > 0.5f ? 99 - o : o)), 99);
            }
            // The fourth level is outside the macro and is simply carried over from orig_data.
            const int l4 = storageBlock(i) + kOpLevels + 3;
            data[l4] = orig_data[l4];
        }
        break;
    }
    case kFmTremolo:
    case kFmWow: {
        const float x = id == kFmTremolo ? modsensModifierC : modsensModifierM;
        // Full throw adds or removes 3, the whole range of the sensitivity; 0.75 gives 1.6 and so
        // one step.
        const int d = static_cast<int>(static_cast<double>((x - 0.5f) * 2.0f) * 3.2);
        for (int i = 0; i < 6; ++i) {
            // Tremolo takes the carriers and wow the modulators. Together they cover all six
            // operators once, which is why updateData() runs both after a change of algorithm.
            if (carrier(i) != (id == kFmTremolo)) continue;
            const int b = storageBlock(i) + kOpAmpModSens;
            data[b] = byteIn(orig_data[b] + d, 3);
        }
        bump(requests.bright);
        break;
    }
    default:
        break;
    }
}

void CEngineDX7::setOperatorParam(int op, int j, float x) noexcept {
    // op counts from 1 to 6 and j is the offset inside its block.
    const int b = operatorBlock(op) + j;
    // For bytes that no macro touches: both records must agree, since nothing would carry the
    // change from orig_data to data later.
    auto both = [&](uint8_t v) { data[b] = orig_data[b] = v; };
    switch (j) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        orig_data[b] = byteIn(truncated(x, 99.1f), 99);
        break;
    case kOpBreak:
        // The breakpoint and the curves arrive as plain numbers, not as 0..1, and
        // getOperatorParam() returns them the same way.
        both(byteIn(truncated(x, 1.0f), 99));
        break;
    case kOpLDepth:
    case kOpRDepth:
        both(byteIn(truncated(x, 99.1f), 99));
        break;
    case kOpLCurve:
    case kOpRCurve:
        both(byteIn(truncated(x, 1.0f), 3));
        break;
    case kOpRateScale:
        both(byteIn(truncated(x, 7.1f), 7));
        break;
    case kOpAms:
        // This byte, the velocity sensitivity and the output level belong to macros, so the set
        // value goes to orig_data and updateData() derives the played one.
        orig_data[b] = byteIn(truncated(x, 3.1f), 3);
        updateData();
        break;
    case kOpVelocity:
        orig_data[b] = byteIn(truncated(x, 7.1f), 7);
        updateData();
        break;
    case kOpLevel:
        orig_data[b] = byteIn(truncated(x, 99.1f), 99);
        updateData();
        break;
    case kOpFreqMode:
        both(finite(x) > 0.5f ? 1 : 0);
        // The four frequency settings ask for a retune in addition to the new record.
        bump(requests.retune);
        break;
    case kOpFreqCoarse:
        both(byteIn(truncated(x, 31.1f), 31));
        bump(requests.retune);
        break;
    case kOpFreqFine:
        both(byteIn(truncated(x, 99.1f), 99));
        bump(requests.retune);
        break;
    case kOpFreqDetune:
        // Half way gives 7.05 and so 7, the middle of 0..14.
        both(byteIn(truncated(x, 14.1f), 14));
        bump(requests.retune);
        break;
    case kOpSwitch:
        // The switches are characters held outside the record, in the same reversed order as the
        // blocks: operator 6 is entry 0.
        store(controllers.opSwitch[6 - op], finite(x) > 0.5f ? '1' : '0');
        break;
    default:
        break;
    }
}

float CEngineDX7::getOperatorParam(int op, int j) const noexcept {
    // Reads orig_data, so a knob shows what was set and not what the macros made of it. Each
    // divisor is the top step of the scale used by setOperatorParam().
    const int b = operatorBlock(op) + j;
    const float o = orig_data[b];
    switch (j) {
    case kOpBreak:
    case kOpLCurve:
    case kOpRCurve:
    case kOpFreqMode:
        return o;
    case kOpRateScale:
    case kOpVelocity:
        return o / 7.0f;
    case kOpAms:
        return o / 3.0f;
    case kOpFreqCoarse:
        return o / 31.0f;
    case kOpFreqDetune:
        return o / 14.0f;
    case kOpSwitch:
        return relaxedLoad(controllers.opSwitch[6 - op]) == '1' ? 1.0f : 0.0f;
    default:
        return o / 99.0f;
    }
}

void CEngineDX7::setValue(int id, float x) noexcept {
    // Only the low 20 bits identify the parameter.
    id &= 0xFFFFF;
    x = finite(x);
    if (id >= kFmOperatorIds && id < kFmOperatorIds + 6 * kFmOperatorStride) {
        // The offset splits into operator and parameter: one stride plus 3 gives operator 2,
        // parameter 3. Offsets in the gap after the last parameter change nothing.
        const int op = (id - kFmOperatorIds) / kFmOperatorStride + 1;
        const int j = (id - kFmOperatorIds) % kFmOperatorStride;
        if (j < kFmOperatorParams) setOperatorParam(op, j, x);
        publish();
        return;
    }
    if (id >= kFmPitchEnvIds && id < kFmPitchEnvIds + kFmPitchEnvCount) {
        const int b = kPitchRates + (id - kFmPitchEnvIds);
        const uint8_t v = byteIn(truncated(x, 99.1f), 99);
        // The four rates stop at orig_data and reach data when the attack or decay macro next
        // runs.
        orig_data[b] = v;
        if (id >= kFmPitchEnvIds + 4) data[b] = v; // the levels are played as they are
        publish();
        return;
    }
    switch (id) {
    case kFmBright:
        levelModifier = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmAlgorithm:
        // The algorithm arrives as a plain number, and 33 wraps to 1.
        data[kAlgorithm] = static_cast<uint8_t>(static_cast<int>(x) & 31);
        // Carriers and modulators may have changed places, so the brightness, tremolo and wow
        // macros have to be worked out again.
        updateData();
        bump(requests.partial);
        break;
    case kFmFeedback:
        // Inside 0..1 this gives 0..7; a value beyond that wraps round instead of stopping at the
        // end, unlike the transpose below.
        data[kFeedback] = static_cast<uint8_t>(wrap(rounded(x, 7.0f), 8));
        bump(requests.partial);
        break;
    case kFmTranspose:
        data[kTranspose] = byteIn(rounded(x, 48.0f), 48);
        break;
    case kFmFine:
        break;
    case kFmVelSens:
        velocityModifier = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmAttack:
        attackModifier = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmDecay:
        decayModifier = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmSustain:
        sustainModifier = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmPitchModSens:
        data[kPitchModSens] = static_cast<uint8_t>(wrap(rounded(x, 7.0f), 8));
        bump(requests.partial);
        break;
    case kFmTremolo:
        modsensModifierC = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmWow:
        modsensModifierM = std::clamp(x, 0.0f, 1.0f);
        applyMacro(id);
        break;
    case kFmLfoSpeed:
        data[kLfoSpeed] = static_cast<uint8_t>(wrap(rounded(x, 99.0f), 100));
        // The LFO takes its settings from the record at a reset, so a new speed, delay, sync or
        // wave needs one.
        resetLfo();
        break;
    case kFmLfoDelay:
        data[kLfoDelay] = static_cast<uint8_t>(wrap(rounded(x, 99.0f), 100));
        resetLfo();
        break;
    case kFmLfoSync:
        data[kLfoSync] = x > 0.5f ? 1 : 0;
        resetLfo();
        break;
    case kFmLfoWave:
        data[kLfoWave] = static_cast<uint8_t>(wrap(static_cast<int>(x), 6));
        resetLfo();
        break;
    case kFmLfoPmd:
        data[kLfoPitchDepth] = static_cast<uint8_t>(wrap(rounded(x, 99.0f), 100));
        bump(requests.partial);
        break;
    case kFmLfoAmd:
        data[kLfoAmpDepth] = static_cast<uint8_t>(wrap(rounded(x, 99.0f), 100));
        bump(requests.partial);
        break;
    case kFmWheelRange:
    case kFmFootRange:
    case kFmBreathRange:
    case kFmTouchRange:
        // Ids of one kind are 4 apart, so the division yields the route number. These settings
        // live in controllers and are not part of the published record.
        store(routeOf(controllers, (id - kFmWheelRange) / 4).range, wrap(rounded(x, 99.0f), 100));
        break;
    case kFmWheelPitch:
    case kFmFootPitch:
    case kFmBreathPitch:
    case kFmTouchPitch:
        store(routeOf(controllers, (id - kFmWheelPitch) / 4).pitch, x > 0.5f);
        break;
    case kFmWheelAmp:
    case kFmFootAmp:
    case kFmBreathAmp:
    case kFmTouchAmp:
        store(routeOf(controllers, (id - kFmWheelAmp) / 4).amp, x > 0.5f);
        break;
    case kFmWheelEg:
    case kFmFootEg:
    case kFmBreathEg:
    case kFmTouchEg:
        store(routeOf(controllers, (id - kFmWheelEg) / 4).eg, x > 0.5f);
        break;
    case kFmOscSync:
        data[kOscSync] = x > 0.5f ? 1 : 0;
        break;
    case kFmCore:
        // The parameter is inverted: on selects engine type 0 and off type 1. getValue(), save()
        // and load() follow the same rule.
        engineType = x > 0.5f ? 0u : 1u;
        break;
    case kFmProgram:
        setCurrentProgram(rounded(x, 31.0f) & 31);
        break;
    default:
        // An unknown id returns early, with nothing to publish.
        return;
    }
    publish();
}

float CEngineDX7::getValue(int id) const noexcept {
    id &= 0x3FFF;
    if (id >= kFmOperatorIds && id < kFmOperatorIds + 6 * kFmOperatorStride) {
        const int op = (id - kFmOperatorIds) / kFmOperatorStride + 1;
        const int j = (id - kFmOperatorIds) % kFmOperatorStride;
        return j < kFmOperatorParams ? getOperatorParam(op, j) : 0.0f;
    }
    if (id >= kFmPitchEnvIds && id < kFmPitchEnvIds + kFmPitchEnvCount)
        return orig_data[kPitchRates + (id - kFmPitchEnvIds)] / 99.0f;
    switch (id) {
    case kFmBright:
        return levelModifier;
    case kFmAlgorithm:
        return data[kAlgorithm];
    case kFmFeedback:
        return data[kFeedback] / 7.0f;
    case kFmTranspose:
        return data[kTranspose] / 48.0f;
    case kFmFine:
        return 0.5f;
    case kFmVelSens:
        return velocityModifier;
    case kFmAttack:
        return attackModifier;
    case kFmDecay:
        return decayModifier;
    case kFmSustain:
        return sustainModifier;
    case kFmPitchModSens:
        return data[kPitchModSens] / 7.0f;
    case kFmTremolo:
        return modsensModifierC;
    case kFmWow:
        return modsensModifierM;
    case kFmLfoSpeed:
        return data[kLfoSpeed] / 99.0f;
    case kFmLfoDelay:
        return data[kLfoDelay] / 99.0f;
    case kFmLfoSync:
        return data[kLfoSync];
    case kFmLfoWave:
        return data[kLfoWave];
    case kFmLfoPmd:
        return data[kLfoPitchDepth] / 99.0f;
    case kFmLfoAmd:
        return data[kLfoAmpDepth] / 99.0f;
    case kFmWheelRange:
    case kFmFootRange:
    case kFmBreathRange:
    case kFmTouchRange:
        return relaxedLoad(routeOf(controllers, (id - kFmWheelRange) / 4).range) / 99.0f;
    case kFmWheelPitch:
    case kFmFootPitch:
    case kFmBreathPitch:
    case kFmTouchPitch:
        return relaxedLoad(routeOf(controllers, (id - kFmWheelPitch) / 4).pitch) ? 1.0f : 0.0f;
    case kFmWheelAmp:
    case kFmFootAmp:
    case kFmBreathAmp:
    case kFmTouchAmp:
        return relaxedLoad(routeOf(controllers, (id - kFmWheelAmp) / 4).amp) ? 1.0f : 0.0f;
    case kFmWheelEg:
    case kFmFootEg:
    case kFmBreathEg:
    case kFmTouchEg:
        return relaxedLoad(routeOf(controllers, (id - kFmWheelEg) / 4).eg) ? 1.0f : 0.0f;
    case kFmOscSync:
        return data[kOscSync];
    case kFmCore:
        return engineType.load() == 0 ? 1.0f : 0.0f;
    case kFmProgram:
        return currentProgram.load() / 31.0f;
    default:
        return 0.0f;
    }
}

void CEngineDX7::setDefault(int id) noexcept {
    id &= 0xFFFFF;
    if (id >= kFmOperatorIds && id <= kFmLastId) {
        const int j = (id - kFmOperatorIds) % kFmOperatorStride;
        // Pitch envelope ids also pass the range test above, and their remainder could equal that
        // of a frequency setting, so the two cases below are limited to operator ids.
        const bool operatorId = id < kFmPitchEnvIds;
        if (operatorId && j == kOpFreqCoarse)
            setValue(id, 1.0f / 31.0f);
        else if (operatorId && j == kOpFreqDetune)
            setValue(id, 0.5f);
        else
            setValue(id, 0.0f); // an operator switch turns off; rates and levels become 0
        return;
    }
    // Takes the value in the units of the record, so the 49 for the LFO speed is the byte itself
    // and not a 0..1 setting.
    auto byte = [&](int b, uint8_t v) {
        data[b] = v;
        publish();
    };
    switch (id) {
    case kFmAlgorithm:
        byte(kAlgorithm, 0);
        break;
    case kFmFeedback:
        byte(kFeedback, 0);
        break;
    case kFmPitchModSens:
        byte(kPitchModSens, 0);
        break;
    case kFmLfoSpeed:
        byte(kLfoSpeed, 49);
        break;
    case kFmLfoDelay:
        byte(kLfoDelay, 0);
        break;
    case kFmLfoSync:
        byte(kLfoSync, 0);
        break;
    case kFmLfoWave:
        byte(kLfoWave, 0);
        break;
    case kFmLfoPmd:
        byte(kLfoPitchDepth, 0);
        break;
    case kFmLfoAmd:
        byte(kLfoAmpDepth, 0);
        break;
    case kFmOscSync:
        byte(kOscSync, 0);
        break;
    case kFmFine:
    case kFmCore:
        break;
    case kFmProgram:
        setValue(id, 0.0f);
        break;
    case kFmWheelRange:
    case kFmFootRange:
    case kFmBreathRange:
    case kFmTouchRange:
    case kFmWheelPitch:
    case kFmFootPitch:
    case kFmBreathPitch:
    case kFmTouchPitch:
    case kFmWheelAmp:
    case kFmFootAmp:
    case kFmBreathAmp:
    case kFmTouchAmp:
    case kFmWheelEg:
    case kFmFootEg:
    case kFmBreathEg:
    case kFmTouchEg:
        setValue(id, 0.0f);
        break;
    default:
        // For the transpose, 0.5 gives 24.4 and so 24, the middle of 0..48.
        if (id >= kFmFirstId && id <= kFmLastPartId) setValue(id, 0.5f); // the macros and transpose
        break;
    }
}

const char* CEngineDX7::getValueText(int id) noexcept {
    // The text is written into a shared member buffer and lasts until the next call.
    fmValueText(id & 0xFFFFF, getValue(id & 0xFFFFF), sValueText, sizeof sValueText);
    return sValueText;
}

const char* CEngineDX7::getLabelText(int id) noexcept {
    const ::zoma::params::ParamRow* row = rowOf(id & 0xFFFFF);
    return row != nullptr ? row->label : "";
}

const char* CEngineDX7::getLabelTextLong(int) noexcept {
    // The argument is ignored: the help text follows lastParameter. A missing row or an empty long
    // label gives kNoHelpText.
    const ::zoma::params::ParamRow* row = rowOf(lastParameter & 0xFFFFF);
    return row != nullptr && row->labelLong[0] != '\0' ? row->labelLong : kNoHelpText;
}

// ---- The FM record

int CEngineDX7::save(CUFile* s) {
    if (s == nullptr) return 1;
    // Storing orig_data keeps the macros out of the patch bytes. Their positions follow
    // separately, and load() bends the record again, so saving and loading repeatedly does not
    // shift it. The order and width of the writes are the format and must match load().
    s->writeStream(orig_data, kRecordBytes);
    // Names are written with zeros after their ends, so equal states give equal files.
    char name[sizeof cartridgeName] = {};
    std::memcpy(name, cartridgeName, strnlen(cartridgeName, sizeof name - 1));
    s->writeStream(name, sizeof name);
    char program[sizeof programName] = {};
    std::memcpy(program, programName, strnlen(programName, sizeof program - 1));
    s->writeStream(program, sizeof program);
    s->writeInt(currentProgram);
    s->writeFloat(levelModifier);
    // The algorithm and the settings below are edited in data alone, so they are written from
    // there and override the record on loading.
    s->writeInt(data[kAlgorithm]);
    s->writeFloat(data[kFeedback] / 7.0f);
    s->writeFloat(data[kTranspose] / 48.0f);
    s->writeFloat(0.5f); // FINE: a knob without effect, kept for the layout
    s->writeFloat(velocityModifier);
    s->writeFloat(attackModifier);
    s->writeFloat(decayModifier);
    s->writeFloat(sustainModifier);
    s->writeFloat(data[kPitchModSens] / 7.0f);
    s->writeFloat(modsensModifierC);
    s->writeFloat(modsensModifierM);
    s->writeFloat(data[kLfoSpeed] / 99.0f);
    s->writeFloat(data[kLfoDelay] / 99.0f);
    s->writeInt(data[kLfoSync]);
    s->writeInt(data[kLfoWave]);
    s->writeFloat(data[kLfoPitchDepth] / 99.0f);
    s->writeFloat(data[kLfoAmpDepth] / 99.0f);
    for (int r = 0; r < 4; ++r) {
        const FmMod& m = routeOf(controllers, r);
        s->writeFloat(relaxedLoad(m.range) / 99.0f);
        s->writeInt(relaxedLoad(m.pitch) ? 1 : 0);
        s->writeInt(relaxedLoad(m.amp) ? 1 : 0);
        s->writeInt(relaxedLoad(m.eg) ? 1 : 0);
    }
    s->writeInt(data[kOscSync]);
    s->writeInt(engineType.load() == 0 ? 1 : 0);
    // Eight reserved floats, which load() reads and discards.
    for (int i = 0; i < 8; ++i) s->writeFloat(0.0f);
    return 1;
}

int CEngineDX7::load(CUFile* s, int version) {
    // A null stream leaves the part unchanged and still returns 1.
    if (s == nullptr) return 1;
    // A float of the record held to 0..1 (non-numbers become `fallback`).
    auto unit = [&](float fallback) {
        // One float is consumed even when it is replaced by the fallback, so the reads after it
        // stay in step.
        const float v = s->readFloat();
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
    };
    uint8_t record[kRecordBytes] = {};
    s->readStream(record, kRecordBytes);
    // Runs before the copies, so both records receive the bytes as boundRecord() leaves them.
    boundRecord(record);
    std::memcpy(orig_data, record, kRecordBytes);
    std::memcpy(data, record, kRecordBytes);

    char name[sizeof cartridgeName] = {};
    // Version 303 has a shorter name field. The local array must hold the 256 bytes of the other
    // layout.
    const int nameBytes = version == 303 ? 64 : 256;
    s->readStream(name, static_cast<unsigned>(nameBytes));
    name[nameBytes - 1] = '\0';
    // A name from a file never leads out of the cartridges folder.
    setName(cartridgeName, sizeof cartridgeName, isSafeCartridgeName(name) ? name : kDefaultCartridgeName,
            sizeof cartridgeName);
    char program[sizeof programName] = {};
    s->readStream(program, sizeof program);
    program[sizeof program - 1] = '\0';
    setName(programName, sizeof programName, program, sizeof programName);

    // Set directly: setCurrentProgram() would unpack the cartridge over the record just read.
    currentProgram = std::clamp(s->readInt(), 0, 31);
    setValue(kFmBright, unit(0.5f));
    // This reruns all the macros with the final algorithm. Those not read yet still have their
    // earlier positions, but each is derived afresh from orig_data as its value arrives below.
    setValue(kFmAlgorithm, static_cast<float>(std::clamp(s->readInt(), 0, 31)));
    setValue(kFmFeedback, unit(0.0f));
    data[kTranspose] = byteIn(static_cast<int>(unit(0.5f) * 48.0f + 0.4f), 48);
    (void)s->readFloat(); // FINE
    velocityModifier = unit(0.5f);
    applyMacro(kFmVelSens);
    setValue(kFmAttack, unit(0.5f));
    setValue(kFmDecay, unit(0.5f));
    setValue(kFmSustain, unit(0.5f));
    setValue(kFmPitchModSens, unit(0.0f));
    setValue(kFmTremolo, unit(0.5f));
    setValue(kFmWow, unit(0.5f));
    // The LFO bytes are written directly, so that one reset after the fourth covers them all.
    data[kLfoSpeed] = static_cast<uint8_t>(static_cast<int>(unit(0.0f) * 99.0f + 0.4f) % 100);
    data[kLfoDelay] = static_cast<uint8_t>(static_cast<int>(unit(0.0f) * 99.0f + 0.4f) % 100);
    data[kLfoSync] = s->readInt() > 0 ? 1 : 0;
    data[kLfoWave] = static_cast<uint8_t>(wrap(s->readInt(), 6));
    resetLfo();
    setValue(kFmLfoPmd, unit(0.0f));
    setValue(kFmLfoAmd, unit(0.0f));
    for (int r = 0; r < 4; ++r) {
        FmMod& m = routeOf(controllers, r);
        store(m.range, static_cast<int32_t>(unit(0.0f) * 99.0f + 0.4f) % 100);
        store(m.pitch, s->readInt() > 0);
        store(m.amp, s->readInt() > 0);
        store(m.eg, s->readInt() > 0);
    }
    data[kOscSync] = s->readInt() > 0 ? 1 : 0;
    // The file holds 1 for engine type 0, as save() wrote it.
    engineType = s->readInt() <= 0 ? 1u : 0u;
    for (int i = 0; i < 8; ++i) (void)s->readFloat();
    lastParameter = 0;
    // The oscillator sync byte was written after the last setValue(), so the finished record needs
    // one more publish.
    publish();
    return 1;
}
