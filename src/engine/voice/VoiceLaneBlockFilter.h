// The filters of the block-wise lane render (types 6 and 7) and their limiters: part of
// VoiceLaneBlockBody.h, which includes it inside its BlockRender definitions (its vector types,
// ZOMA_ABS and ZOMA_SANE are in scope).
//
// Each filter runs in three passes over the block, each as filter<F> and limit compute it sample
// by sample: everything that does not depend on the filter's state (drive, coefficients, the
// resonance factor) first; then the feedback chain and the output DC blocker, their state in
// registers, for one render or two side by side; then the limiter.
//
// Render thread only.

#pragma once

// The state of filter 1 or 2 (types 6 and 7) of every lane.
struct FilterLanes {
    vf driveII, driveD, cutII, cutD, resII, resD, shiftII, shiftD, gain;
    vf old1, old2, old3, old4, resoinp, dc, cutI, resI, g0, dg, k0, dk, t0, dt, sub;
    bool ramped[W];
    bool allRamped;
};

// The part of the state that runs from sample to sample.
struct FilterChain {
    vf old1, old2, old3, old4, resoinp, dc;
};

// Filter 1 or 2 (types 6 and 7) and its limiter over the block. The limiter never feeds the
// filter back, except that a sample whose limited output is not a sane number restarts the
// filter, as does one where the filter's own output or feedback is not. That never happens with
// sane inputs; where it does, the block is run again from its start, sample by sample with the
// limiter in step.
struct FilterJob {
    FilterLanes f;
    FilterChain start; // the chain at the block's start, for a run again
    LimiterLanes lim;
    // Per sample, worked out before the chain runs: drive * input, the gain into the first
    // stage, the stages' feedback and the resonance factor.
    vf drivenIn[kBlock], inputGain[kBlock], k1[kBlock], feedback[kBlock];
    bool four;
    bool sane;    // the chain's run kept every output and feedback a sane number
    bool limited; // the limiter's too
    // The saturation curve, and its straight stretch around its middle: an input from low to
    // high reads a pair of the stretch, which all hold the line slope * x + intercept.
    const float* curve;
    vf lineLow, lineHigh, lineSlope, lineIntercept;
    const vf* in;
    vf* dst;    // the limited output: the buffer of the filter's row, which nothing in the filter reads
    vf* subDst; // nullptr where no module reads the row
};

// A field of every lane's record, or of every lane's plan, as a vector built in registers: built
// lane by lane in memory, its first read as a whole would wait for every store.
template <typename R, typename T, size_t... I>
[[gnu::always_inline]] inline vf lanesOf(R* const* records, T R::*field, std::index_sequence<I...>) {
    return vf{(records[I]->*field)...};
}
template <size_t... I>
[[gnu::always_inline]] inline vf lanesOf(const FilterPlan* plans, float FilterPlan::*field,
                                         std::index_sequence<I...>) {
    return vf{(plans[I].*field)...};
}

// planFilter of voice slot slot, from its memo while the plan's inputs stay bit for bit the same.
template <typename F>
inline void planFilterMemo(CEngineZOMA& e, int slot, const sVoiceII& v, const sVoiceI& c, const PartBlock& pb,
                           FilterPlan& plan) {
    FilterPlanMemo& m = e.m_FilterPlanMemo[F::OUT == cFLT_OUT ? 0 : 1][slot];
    const int32_t type = pb.*F::TYPE;
    auto bits = [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    const uint32_t shiftII = bits(v.*F::SHIFT_II), shiftD = bits(v.*F::SHIFT_D);
    const uint32_t cutII = bits(v.*F::CUTOFF_II), cutD = bits(v.*F::CUTOFF_D), cut = bits(c.*F::CUTOFF);
    if (m.tables == pb.tl && m.type == type && m.shiftII == shiftII && m.shiftD == shiftD &&
        m.cutII == cutII && m.cutD == cutD && m.cut == cut) {
        plan = {m.ramped, m.g0, m.dg, m.k0, m.dk, m.t0, m.dt};
        return;
    }
    planFilter<F>(v, c, pb, plan);
    m = {pb.tl,       type,    shiftII, shiftD,  cutII,   cutD,    cut,
         plan.ramped, plan.g0, plan.dg, plan.k0, plan.dk, plan.t0, plan.dt};
}

template <typename F> void BlockRender::loadFilter(FilterLanes& f) {
    constexpr auto lanes = std::make_index_sequence<W>();
    f.driveII = lanesOf(v, F::DRIVE_II, lanes);
    f.driveD = lanesOf(v, F::DRIVE_D, lanes);
    f.cutII = lanesOf(v, F::CUTOFF_II, lanes);
    f.cutD = lanesOf(v, F::CUTOFF_D, lanes);
    f.resII = lanesOf(v, F::RESON_II, lanes);
    f.resD = lanesOf(v, F::RESON_D, lanes);
    f.shiftII = lanesOf(v, F::SHIFT_II, lanes);
    f.shiftD = lanesOf(v, F::SHIFT_D, lanes);
    f.gain = lanesOf(v, F::GAIN_II, lanes);
    f.old1 = lanesOf(v, F::OLD1, lanes);
    f.old2 = lanesOf(v, F::OLD2, lanes);
    f.old3 = lanesOf(v, F::OLD3, lanes);
    f.old4 = lanesOf(v, F::OLD4, lanes);
    f.resoinp = lanesOf(v, F::RESOINP, lanes);
    f.dc = lanesOf(v, F::DC, lanes);
    f.cutI = lanesOf(c, F::CUTOFF, lanes);
    f.resI = lanesOf(c, F::RESON, lanes);
    FilterPlan plans[W];
    f.allRamped = true;
    for (int k = 0; k < W; ++k) {
        if (k < n)
            planFilterMemo<F>(e, slot[k], *v[k], *c[k], pb, plans[k]);
        else
            plans[k] = plans[0]; // a lane without a voice repeats the first
        f.ramped[k] = plans[k].ramped;
        if (k < n) f.allRamped &= plans[k].ramped;
    }
    f.g0 = lanesOf(plans, &FilterPlan::g0, lanes);
    f.dg = lanesOf(plans, &FilterPlan::dg, lanes);
    f.k0 = lanesOf(plans, &FilterPlan::k0, lanes);
    f.dk = lanesOf(plans, &FilterPlan::dk, lanes);
    f.t0 = lanesOf(plans, &FilterPlan::t0, lanes);
    f.dt = lanesOf(plans, &FilterPlan::dt, lanes);
    f.sub = out[F::SUBOUT];
}

template <typename F> void BlockRender::loadLimiter(LimiterLanes& lim) {
    for (int k = 0; k < W; ++k) {
        chunkware_simple::SimpleLimit& l = (e.*F::LIMITER)[slot[k]];
        const chunkware_simple::SimpleLimit::Detector s = l.detector();
        lim.limiter[k] = &l;
        LimiterLanes::Part& q = lim.part[k / P];
        q.thresh[k % P] = s.thresh;
        q.maxPeak[k % P] = s.maxPeak;
        q.env[k % P] = s.env;
        q.attack[k % P] = s.attack;
        q.release[k % P] = s.release;
        q.hold[k % P] = s.hold;
        q.timer[k % P] = s.timer;
        lim.cur[k] = s.cur;
        lim.mask[k] = l.ringMask();
        // The largest float at or below the threshold: a float input at or below it is at or
        // below the threshold.
        float below = static_cast<float>(s.thresh);
        if (static_cast<double>(below) > s.thresh) below = std::nextafter(below, 0.0f);
        lim.quiet[k] = below;
    }
    // Every lane has the same look-ahead (limiterFits); the ring holds only floats' values.
    lim.h = static_cast<uint32_t>(lim.part[0].hold[0]);
    // Read sample by sample across the lanes (a vector per sample); a lane whose stretch of the
    // ring wraps around its end reads through a copy.
    const float* from[W];
    float spare[W][kMaxHold];
    for (int k = 0; k < W; ++k) {
        const float* ring = lim.limiter[k]->ring();
        const uint32_t mask = lim.mask[k];
        const uint32_t first = (lim.cur[k] - lim.h) & mask;
        from[k] = ring + first;
        if (first + lim.h > mask + 1) {
            for (uint32_t i = 0; i < lim.h; ++i) spare[k][i] = ring[(first + i) & mask];
            from[k] = spare[k];
        }
    }
    // W samples at a time: each lane's stretch, then transposed into samples.
    uint32_t i = 0;
    for (; i + W <= lim.h; i += W) {
        for (int k = 0; k < W; ++k) std::memcpy(&lim.window[i + k], from[k] + i, sizeof(vf));
        transposeLanes(lim.window + i);
    }
    for (; i < lim.h; ++i) {
        vf row;
        for (int k = 0; k < W; ++k) row[k] = from[k][i];
        lim.window[i] = row;
    }
    for (LimiterLanes::Part& q : lim.part) q.gain = q.thresh / q.env;
}

// a > b ? a : b and a < b ? a : b on every lane, in one instruction each (maxps and minps
// return their second operand where the first is not a number, as the comparisons do).
template <typename V> [[gnu::always_inline]] inline V lanesMax(const V& a, const V& b) {
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(_mm256_max_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
    else
        return reinterpret_cast<V>(_mm_max_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
}
template <typename V> [[gnu::always_inline]] inline V lanesMin(const V& a, const V& b) {
    if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(_mm256_min_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b)));
    else
        return reinterpret_cast<V>(_mm_min_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b)));
}

// The saturation curve (curveAt) on every lane: the index on vectors, the reads per lane. Where
// every lane's input lies within the straight stretch (it is then its own clamped value), the
// line gives the same without the reads, which would lengthen the feedback chain.
[[gnu::always_inline]] inline vf curveLanes(const FilterJob& job, const vf& p) {
    if (!any(~((p >= job.lineLow) & (p <= job.lineHigh)))) return job.lineSlope * p + job.lineIntercept;
    vf cl = lanesMax(p, vf{} - 2048.0f);
    cl = lanesMin(cl, vf{} + 2048.0f);
    cl = p == p ? cl : vf{};
    vi index = __builtin_convertvector(cl + 2048.0f, vi);
    index = index < 4095 ? index : 4095;
    vf ca, cb;
    readAt(job.curve, index + index, ca, cb);
    return ca * cl + cb;
}

// One sample of the filter of every lane (the saturated input, the stages, the resonance
// feedback, the output DC blocker): s is the cascade's output; the filter's goes into the
// limiter's window.
[[gnu::always_inline]] inline void chainStep(FilterJob& job, FilterChain& c, bool four, int j, vf& s) {
    const vf fsat = curveLanes(job, job.drivenIn[j] + c.resoinp);
    cascadeStages(c, four, job.inputGain[j], job.k1[j], fsat, s);
    c.resoinp = job.feedback[j] * s;
    struct {
        const vf& gain;
        vf& dc;
    } output{job.f.gain, c.dc};
    vf x;
    cascadeOutput(output, s, x);
    job.lim.window[job.lim.h + j] = ZOMA_ABS(x) <= 3.40282347e38f ? x : vf{}; // a non-finite input is silence
}

// A non-number (or a blown-up value) reached the filter: the lanes where fine is clear restart.
[[gnu::always_inline]] inline void clearChain(FilterChain& c, const vi& fine) {
    c.old1 = fine ? c.old1 : vf{};
    c.old2 = fine ? c.old2 : vf{};
    c.old3 = fine ? c.old3 : vf{};
    c.old4 = fine ? c.old4 : vf{};
    c.resoinp = fine ? c.resoinp : vf{};
    c.dc = fine ? c.dc : vf{};
}

inline void storeChain(FilterLanes& f, const FilterChain& c) {
    f.old1 = c.old1;
    f.old2 = c.old2;
    f.old3 = c.old3;
    f.old4 = c.old4;
    f.resoinp = c.resoinp;
    f.dc = c.dc;
}

// The largest magnitude so far (as the bits of a non-negative float, which order as integers and
// put the non-numbers above every number): a check for sane numbers once per block.
[[gnu::always_inline]] inline void notePeak(vi& peak, const vf& x) {
    const vi bits = reinterpret_cast<vi>(ZOMA_ABS(x));
    peak = peak > bits ? peak : bits;
}
[[gnu::always_inline]] inline bool peakSane(const vi& peak) {
    return !any(~(reinterpret_cast<vf>(peak) < kSampleLimit));
}

// The chains of count (1 or 2) jobs over the block, side by side so that they overlap.
// Where a job's run was not sane, finishFilter runs it again.
template <bool Four> void runChains(FilterJob* jobs, int count) {
    if (count == 2) {
        FilterChain a = jobs[0].start, b = jobs[1].start;
        vi peakA{}, peakB{};
        for (int j = 0; j < kBlock; ++j) {
            vf sA, sB;
            chainStep(jobs[0], a, Four, j, sA);
            chainStep(jobs[1], b, Four, j, sB);
            notePeak(peakA, sA);
            notePeak(peakA, a.resoinp);
            notePeak(peakB, sB);
            notePeak(peakB, b.resoinp);
        }
        storeChain(jobs[0].f, a);
        storeChain(jobs[1].f, b);
        jobs[0].sane = peakSane(peakA);
        jobs[1].sane = peakSane(peakB);
    } else {
        FilterChain a = jobs[0].start;
        vi peak{};
        for (int j = 0; j < kBlock; ++j) {
            vf s;
            chainStep(jobs[0], a, Four, j, s);
            notePeak(peak, s);
            notePeak(peak, a.resoinp);
        }
        storeChain(jobs[0].f, a);
        jobs[0].sane = peakSane(peak);
    }
}

// One sample of the limiters of lanes P * part to P * part + P - 1 (SimpleLimit::process, in
// double as there): xs is the sanitised input, delayed the window's sample h before it; returns
// the outputs of these lanes.
[[gnu::always_inline]] inline vfp limiterPartStep(LimiterLanes::Part& q, const vf& xs, const vf& delayed,
                                                  int part) {
    const vfp lanes = part == 0 ? halfOf<0>(xs, std::make_index_sequence<P>())
                                : halfOf<P>(xs, std::make_index_sequence<P>());
    const vd xd = __builtin_convertvector(lanes, vd);
    vd key = reinterpret_cast<vd>(reinterpret_cast<vl>(xd) & 0x7fffffffffffffffll);
    key = q.thresh > key ? q.thresh : key;
    q.timer += 1.0;
    const vl restart = (q.timer >= q.hold) | (key > q.maxPeak);
    q.timer = restart ? vd{} : q.timer;
    q.maxPeak = restart ? key : q.maxPeak;
    const vd coef = q.maxPeak > q.env ? q.attack : q.release;
    const vd env = q.maxPeak + coef * (q.env - q.maxPeak) + 1e-9;
    // (Divided every sample: a test whether the envelope moved costs more than it saves.)
    q.gain = q.thresh / env;
    q.env = env;
    const vfp d = part == 0 ? halfOf<0>(delayed, std::make_index_sequence<P>())
                            : halfOf<P>(delayed, std::make_index_sequence<P>());
    return __builtin_convertvector(q.gain * __builtin_convertvector(d, vd), vfp);
}

// The same for a part at rest (see limiterRest): the detector only counts its hold timer.
[[gnu::always_inline]] inline vfp limiterPartRest(LimiterLanes::Part& q, const vf& delayed, int part) {
    q.timer += 1.0;
    q.timer = q.timer >= q.hold ? vd{} : q.timer;
    const vfp d = part == 0 ? halfOf<0>(delayed, std::make_index_sequence<P>())
                            : halfOf<P>(delayed, std::make_index_sequence<P>());
    return __builtin_convertvector(q.gain * __builtin_convertvector(d, vd), vfp);
}

// One sample of the limiter of every lane: xs is the sanitised input, which the window already
// holds at h + j.
inline void BlockRender::limiterStep(LimiterLanes& lim, const vf& xs, int j, vf& y) {
    const vf delayed = lim.window[j];
    const vfp low = limiterPartStep(lim.part[0], xs, delayed, 0);
    const vfp high = limiterPartStep(lim.part[1], xs, delayed, 1);
    y = joinHalves(low, high, std::make_index_sequence<W>());
}

// Whether each part of the limiters' lanes is at rest over the block: every held peak at the
// threshold, every envelope at its fixed point, no input above the threshold. The detector then
// only counts its hold timer, and the gain stays.
inline void limiterRest(const LimiterLanes& lim, bool* rest) {
    vi loud{};
    for (int j = 0; j < kBlock; ++j) loud |= ZOMA_ABS(lim.window[lim.h + j]) > lim.quiet;
    for (int part = 0; part < kParts; ++part) {
        const LimiterLanes::Part& q = lim.part[part];
        const vd coef = q.thresh > q.env ? q.attack : q.release;
        const vd env = q.thresh + coef * (q.env - q.thresh) + 1e-9;
        // Named as the 64-bit mask type: compilers differ on the element type of a double compare.
        const vl moving = (q.maxPeak != q.thresh) | (env != q.env) | (q.timer >= q.hold);
        rest[part] = !any(moving);
        for (int k = P * part; k < P * part + P; ++k) rest[part] &= loud[k] == 0;
    }
}

// Sample j of the limiter of every lane, its detectors in low and high (the two parts).
[[gnu::always_inline]] inline void limiterSample(const LimiterLanes& lim, const bool* rest,
                                                 LimiterLanes::Part& low, LimiterLanes::Part& high, int j,
                                                 vf& y) {
    const vf delayed = lim.window[j];
    const vf xs = lim.window[lim.h + j];
    const vfp a = rest[0] ? limiterPartRest(low, delayed, 0) : limiterPartStep(low, xs, delayed, 0);
    const vfp b = rest[1] ? limiterPartRest(high, delayed, 1) : limiterPartStep(high, xs, delayed, 1);
    y = joinHalves(a, b, std::make_index_sequence<W>());
}

inline bool allSane(const vf* y) {
    vi fine = vi{} == 0;
    for (int j = 0; j < kBlock; ++j) fine &= ZOMA_SANE(y[j]);
    return !any(~fine);
}

// The limiters of count (1 or 2) jobs over the block, their inputs in the windows, side by side
// so that their envelopes' chains overlap; each job's limited notes whether every output is a
// sane number (the filter must otherwise restart at that sample: see FilterJob). The detectors
// run in locals, so that their state stays in registers.
inline void runLimiters(FilterJob* jobs, int count) {
    bool restA[kParts], restB[kParts];
    LimiterLanes& a = jobs[0].lim;
    limiterRest(a, restA);
    LimiterLanes::Part lowA = a.part[0], highA = a.part[1];
    if (count == 2) {
        LimiterLanes& b = jobs[1].lim;
        limiterRest(b, restB);
        LimiterLanes::Part lowB = b.part[0], highB = b.part[1];
        for (int j = 0; j < kBlock; ++j) {
            limiterSample(a, restA, lowA, highA, j, jobs[0].dst[j]);
            limiterSample(b, restB, lowB, highB, j, jobs[1].dst[j]);
        }
        b.part[0] = lowB;
        b.part[1] = highB;
        jobs[1].limited = allSane(jobs[1].dst);
    } else {
        for (int j = 0; j < kBlock; ++j) limiterSample(a, restA, lowA, highA, j, jobs[0].dst[j]);
    }
    a.part[0] = lowA;
    a.part[1] = highA;
    jobs[0].limited = allSane(jobs[0].dst);
}

template <typename F> void BlockRender::commitFilter(const FilterLanes& f, const LimiterLanes& lim) {
    // The block's inputs into the rings, sample by sample across the lanes; a lane whose stretch
    // wraps around the ring's end (or that has no voice) writes to a copy first.
    float* to[W];
    float spare[W][kBlock];
    for (int k = 0; k < W; ++k) {
        const uint32_t first = lim.cur[k] & lim.mask[k];
        to[k] = k < n && first + kBlock <= lim.mask[k] + 1 ? lim.limiter[k]->ring() + first : spare[k];
    }
    // W samples at a time: transposed into each lane's stretch.
    for (int j = 0; j < kBlock; j += W) {
        vf stretch[W];
        for (int k = 0; k < W; ++k) stretch[k] = lim.window[lim.h + j + k];
        transposeLanes(stretch);
        for (int k = 0; k < W; ++k) std::memcpy(to[k] + j, &stretch[k], sizeof(vf));
    }
    for (int k = 0; k < n; ++k) {
        if (to[k] != spare[k]) continue;
        float* ring = lim.limiter[k]->ring();
        for (int j = 0; j < kBlock; ++j) ring[(lim.cur[k] + j) & lim.mask[k]] = spare[k][j];
    }
    for (int k = 0; k < n; ++k) {
        sVoiceII& x = *v[k];
        x.*F::DRIVE_II = f.driveII[k];
        x.*F::CUTOFF_II = f.cutII[k];
        x.*F::RESON_II = f.resII[k];
        x.*F::SHIFT_II = f.shiftII[k];
        x.*F::OLD1 = f.old1[k];
        x.*F::OLD2 = f.old2[k];
        x.*F::OLD3 = f.old3[k];
        x.*F::OLD4 = f.old4[k];
        x.*F::RESOINP = f.resoinp[k];
        x.*F::DC = f.dc[k];
        chunkware_simple::SimpleLimit& l = *lim.limiter[k];
        chunkware_simple::SimpleLimit::Detector s = l.detector();
        const LimiterLanes::Part& q = lim.part[k / P];
        s.maxPeak = q.maxPeak[k % P];
        s.env = q.env[k % P];
        s.timer = static_cast<uint32_t>(q.timer[k % P]);
        s.cur = lim.cur[k] + kBlock;
        l.setDetector(s);
    }
}

// The stretch of equal pairs around the middle (x = 0) of a part's saturation curve, found once
// per part and table: the curves are built once, before anything renders.
inline const CEngineZOMA::CurveLine& curveLine(CEngineZOMA& e, int part, const float* table) {
    CEngineZOMA::CurveLine& line = e.m_FilterCurveLine[part & (CEngineZOMA::kParts - 1)];
    if (line.table != table) {
        auto same = [&](int k) {
            return std::memcmp(table + 2 * k, table + 2 * CTLShapes::kPairs / 2, 2 * sizeof(float)) == 0;
        };
        int first = CTLShapes::kPairs / 2, last = first;
        while (first > 0 && same(first - 1)) --first;
        while (last < CTLShapes::kPairs - 1 && same(last + 1)) ++last;
        line = {table, first, last};
    }
    return line;
}

// Loads the filter and its limiter, and works out everything in the block that does not depend
// on the filter's state.
template <typename F> void BlockRender::beginFilter(FilterJob& job) {
    FilterLanes& f = job.f;
    loadFilter<F>(f);
    job.start = {f.old1, f.old2, f.old3, f.old4, f.resoinp, f.dc};
    loadLimiter<F>(job.lim);
    job.in = buffer[pb.*F::INP];
    job.dst = rowBuffer(F::OUT);
    job.subDst = buffer[F::SUBOUT];
    const bool four = job.four = pb.*F::TYPE == 6;
    const CEngineZOMA::CurveLine& line = curveLine(e, pb.part, pb.filterLimiter);
    job.curve = pb.filterLimiter;
    // Inputs from first - 2048 to last - 2047.5 land on pairs first to last (the sums with 2048
    // round towards these bounds at most).
    job.lineLow = vf{} + static_cast<float>(line.first - 2048);
    job.lineHigh = vf{} + (static_cast<float>(line.last - 2048) + 0.5f);
    job.lineSlope = vf{} + pb.filterLimiter[2 * line.first];
    job.lineIntercept = vf{} + pb.filterLimiter[2 * line.first + 1];

    const CTLParameterTables& tl = *pb.tl;
    const float* lawTable = four ? tl.CutoffToReson24cc : tl.CutoffToReson18cc;
    vf drive = f.driveII, shift = f.shiftII, cut = f.cutII, reson = f.resII;
    // One loop for each filter type and for lanes all ramped or not, without their tests.
    auto samples = [&](auto fours, auto allRamped) {
        constexpr bool kFour = decltype(fours)::value;
        for (int j = 0; j < kBlock; ++j) {
            const vf input = job.in[j];
            drive += f.driveD;
            job.drivenIn[j] = drive * input;
            shift += f.shiftD;
            vf cutNow = f.cutI, resNow = f.resI;
            if constexpr (kFour) {
                cutNow = cut += f.cutD;
                resNow = reson += f.resD;
            }
            const float t = static_cast<float>(j);
            vf g = f.g0 + f.dg * t;
            vf k1 = f.k0 + f.dk * t;
            vf law = f.t0 + f.dt * t;
            if constexpr (!decltype(allRamped)::value) {
                for (int k = 0; k < W; ++k) {
                    if (f.ramped[k]) continue;
                    const float at = cutNow[k] + 0.2f * shift[k] * input[k];
                    g[k] = tableAt(tl.LP6dBCutoffToA, 4096, at);
                    k1[k] = tableAt(tl.LP6dBCutoffToB, 4096, at);
                    law[k] = tableAt(lawTable, 1024, at);
                }
            }
            cascadeInputGain(kFour, g, job.inputGain[j]);
            job.k1[j] = k1;
            cascadeFeedback(resNow, law, job.feedback[j]);
        }
    };
    auto forType = [&](auto allRamped) {
        if (four)
            samples(std::true_type{}, allRamped);
        else
            samples(std::false_type{}, allRamped);
    };
    if (f.allRamped)
        forType(std::true_type{});
    else
        forType(std::false_type{});
    f.driveII = drive;
    f.shiftII = shift;
    f.cutII = cut;
    f.resII = reson;
}

// The filter's outputs, once the chain and the limiter have run.
template <typename F> void BlockRender::finishFilter(FilterJob& job) {
    FilterLanes& f = job.f;
    LimiterLanes& lim = job.lim;
    vf* y = job.dst;
    const vf sub = f.sub;
    if (job.sane && job.limited) {
        if (job.subDst != nullptr)
            for (int j = 0; j < kBlock; ++j) job.subDst[j] = sub;
    } else {
        // Both again from the block's start, sample by sample.
        loadLimiter<F>(lim);
        FilterChain chain = job.start;
        vf subNow = sub;
        for (int j = 0; j < kBlock; ++j) {
            vf s;
            chainStep(job, chain, job.four, j, s);
            limiterStep(lim, lim.window[lim.h + j], j, y[j]);
            const vi fine = ZOMA_SANE(y[j]) & ZOMA_SANE(s) & ZOMA_SANE(chain.resoinp);
            if (any(~fine)) {
                clearChain(chain, fine);
                subNow = fine ? subNow : vf{};
                y[j] = fine ? y[j] : vf{};
            }
            if (job.subDst != nullptr) job.subDst[j] = subNow;
        }
        storeChain(f, chain);
        f.sub = subNow;
    }
    if (scope >= 0) {
        float* scopeOut = F::OUT == cFLT_OUT ? flt1Scope : flt2Scope;
        for (int j = 0; j < kBlock; ++j) scopeOut[j] = y[j][scope];
    }
    out[F::OUT] = y[kBlock - 1];
    out[F::SUBOUT] = f.sub;
    commitFilter<F>(f, lim);
}

// Filter F of one render, or of two side by side: their feedback chains then overlap.
template <typename F> void runFilters(BlockRender* const* renders, int count, FilterJob* jobs) {
    for (int r = 0; r < count; ++r) renders[r]->beginFilter<F>(jobs[r]);
    if (jobs[0].four)
        runChains<true>(jobs, count);
    else
        runChains<false>(jobs, count);
    // A job whose chain was not sane runs again with its limiter (finishFilter).
    if (count == 2 && jobs[0].sane && jobs[1].sane) {
        runLimiters(jobs, 2);
    } else {
        for (int r = 0; r < count; ++r) {
            jobs[r].limited = false;
            if (jobs[r].sane) runLimiters(jobs + r, 1);
        }
    }
    for (int r = 0; r < count; ++r) renders[r]->finishFilter<F>(jobs[r]);
}
