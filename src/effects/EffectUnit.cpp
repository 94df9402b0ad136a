/*
 * Resolves a parameter id to a row of the chain's table and routes values through it: setValue
 * bounds a number, stores it in iparam and hands it to the unit's apply. Defaults take that path
 * too, as do loaded values unless a unit overrides loadValue, so apply sees numbers already inside
 * their row. Filters and delay lines are left alone here: reset and applySwitch post requests that
 * the render thread picks up in takeResets.
 */
#include "effects/EffectUnit.h"

#include "core/CUFile.h"
#include "core/Rates.h"
#include "core/params/ParamRow.h"
#include "effects/EffectParams.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ZOMA_FX_HAVE_MXCSR 1
#endif

namespace zoma::fx {

#ifdef ZOMA_FX_HAVE_MXCSR
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register.
constexpr unsigned kFlushDenormals = 0x8040u;

DenormalGuard::DenormalGuard() : m_Saved(_mm_getcsr()) {
    // OR-ing into the saved word keeps the rounding mode and exception masks. The register belongs
    // to the calling thread, so the guard has to live on the thread that does the processing.
    _mm_setcsr(m_Saved | kFlushDenormals);
}
DenormalGuard::~DenormalGuard() {
    _mm_setcsr(m_Saved);
}
#else
DenormalGuard::DenormalGuard() = default;
DenormalGuard::~DenormalGuard() = default;
#endif

} // namespace zoma::fx

// Defaults are not set here, because setDefaults ends in the pure virtual apply, which cannot be
// called before the derived unit exists. The layout is held by reference and must outlive the
// unit.
CIEffectUnit::CIEffectUnit(const EffectUnitLayout& layout) : m_Layout(layout), m_fRate(SAMPLERATE) {
    const zoma::params::ParamTable rows = zoma::fx::unitRows(layout.unit);
    m_Rows = rows.data();
    m_RowCount = static_cast<int>(rows.size());
}

void CIEffectUnit::prepare(float rate) {
    m_fRate = rate;
    onPrepare();
}

void CIEffectUnit::reset() {
    // Whatever onReset writes comes before the release in post, so a render thread that takes the
    // request sees it too.
    onReset();
    post(kRequestInit);
}

const zoma::params::ParamRow* CIEffectUnit::rowOf(int id) const {
    const uint32_t index = zoma::paramIndex(id);
    return index < static_cast<uint32_t>(m_RowCount) ? &m_Rows[index] : nullptr;
}

int CIEffectUnit::setValue(int id, float value) {
    const zoma::params::ParamRow* row = rowOf(id);
    if (row == nullptr) return 0;
    const int index = static_cast<int>(zoma::paramIndex(id));
    // (+ 0 turns a -0 into 0, so that what is stored and saved is the plain zero.)
    const float v = zoma::params::boundedValue(*row, value) + 0.0f;
    iparam[index] = v;
    apply(index, v);
    return 1;
}

const char* CIEffectUnit::getValueText(int id) {
    getValueText(id, sValueText, kTextSize);
    return sValueText;
}

void CIEffectUnit::getValueText(int id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    const zoma::params::ParamRow* row = rowOf(id);
    if (row == nullptr || row->text == nullptr) return;
    const CIEffectUnit* owner = this;
    row->text(owner, *row, row->id, getValue(id), out, size);
}

const char* CIEffectUnit::getLabelText(int id) {
    const zoma::params::ParamRow* row = rowOf(id);
    return row != nullptr ? row->label : "";
}

int CIEffectUnit::getMenu(int id) const {
    const zoma::params::ParamRow* row = rowOf(id);
    return row != nullptr ? row->menu : 0;
}

void CIEffectUnit::setDefault(int id) {
    const zoma::params::ParamRow* row = rowOf(id);
    if (row == nullptr) return;
    const uint32_t index = zoma::paramIndex(id);
    // The test against 32 keeps the shift defined. With keptOnDefault 0x5, indexes 0 and 2 keep
    // their values.
    if (index < 32 && (m_Layout.keptOnDefault >> index) & 1u) return;
    setValue(static_cast<int>(index), row->def);
}

void CIEffectUnit::setDefaults() {
    for (int i = 0; i < m_RowCount; ++i) setDefault(i);
}

void CIEffectUnit::applySwitch(float v, bool clearOnStart) {
    const bool on = v > 0.5f;
    iparam[kSwitchIndex] = on ? 1.0f : 0.0f;
    // The fade direction doubles as the switch's remembered state, so setting 0.7 and then 1.0
    // starts one fade, not two.
    if (on == (m_fFadeDelta.load() > 0.0f)) return;
    onSwitch(on);
    // Posted before the fade turns: a render thread that sees the unit running through the new
    // direction also finds the request, and clears old state before the first frame.
    if (on && clearOnStart) post(kRequestSwitchOn);
    setFade(on);
}

int CIEffectUnit::save(CUFile* stream) {
    stream->writeItem(m_Layout.tag);
    for (int i = 0; i < m_RowCount; ++i) stream->writeFloat(iparam[i]);
    for (int i = 0; i < m_Layout.reserved; ++i) stream->writeFloat(0.0f);
    return 1;
}

int CIEffectUnit::load(CUFile* stream, int version) {
    if (!openItem(stream)) return 0;
    loadValues(stream, version);
    return 1;
}

int CIEffectUnit::load(CUFile* stream) {
    return load(stream, kCurrentVersion);
}

void CIEffectUnit::loadValues(CUFile* stream, int version) {
    const int stored = m_RowCount;
    const int count = version == 0 ? m_Layout.legacyCount : stored;
    for (int i = 0; i < count; ++i) {
        const float x = stream->readFloat();
        // Zeroed here because setValue would turn a non-finite number into the row's default
        // instead.
        loadValue(i, std::isfinite(x) ? x : 0.0f);
    }
    if (count != stored) return; // the older form has no reserved floats
    for (int i = 0; i < m_Layout.reserved; ++i) {
        const float x = stream->readFloat();
        // These have no row, so they bypass setValue; iparam needs room for the rows plus the
        // reserved floats.
        iparam[stored + i] = std::isfinite(x) ? x : 0.0f;
    }
}

bool CIEffectUnit::openItem(CUFile* stream) const {
    return openItem(stream, m_Layout.tag);
}

bool CIEffectUnit::openItem(CUFile* stream, const char* tag) {
    stream->readItem();
    if (!stream->isItem(tag)) return false;
    stream->takeItem();
    return true;
}
