// The filters of the block-wise lane render (types 6 and 7) and their limiters: part of
// VoiceLaneBlockBody.h, which includes it inside its BlockRender definitions (its vector types,
// ZOMA_ABS and ZOMA_SANE are in scope).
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

template <typename F> void BlockRender::loadFilter(FilterLanes& f) {
    f.allRamped = true;
    for (int k = 0; k < W; ++k) {
        const sVoiceII& x = *v[k];
        const sVoiceI& ci = *c[k];
        f.driveII[k] = x.*F::DRIVE_II;
        f.driveD[k] = x.*F::DRIVE_D;
        f.cutII[k] = x.*F::CUTOFF_II;
        f.cutD[k] = x.*F::CUTOFF_D;
        f.resII[k] = x.*F::RESON_II;
        f.resD[k] = x.*F::RESON_D;
        f.shiftII[k] = x.*F::SHIFT_II;
        f.shiftD[k] = x.*F::SHIFT_D;
        f.gain[k] = x.*F::GAIN_II;
        f.old1[k] = x.*F::OLD1;
        f.old2[k] = x.*F::OLD2;
        f.old3[k] = x.*F::OLD3;
        f.old4[k] = x.*F::OLD4;
        f.resoinp[k] = x.*F::RESOINP;
        f.dc[k] = x.*F::DC;
        f.cutI[k] = ci.*F::CUTOFF;
        f.resI[k] = ci.*F::RESON;
        FilterPlan plan;
        planFilter<F>(x, ci, pb, plan);
        f.ramped[k] = plan.ramped;
        if (k < n) f.allRamped &= plan.ramped;
        f.g0[k] = plan.g0;
        f.dg[k] = plan.dg;
        f.k0[k] = plan.k0;
        f.dk[k] = plan.dk;
        f.t0[k] = plan.t0;
        f.dt[k] = plan.dt;
    }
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
    const double* from[W];
    double spare[W][kMaxHold];
    for (int k = 0; k < W; ++k) {
        const double* ring = lim.limiter[k]->ring();
        const uint32_t first = (lim.cur[k] - lim.h) & kRingMask;
        from[k] = ring + first;
        if (first + lim.h > kRingMask + 1) {
            for (uint32_t i = 0; i < lim.h; ++i) spare[k][i] = ring[(first + i) & kRingMask];
            from[k] = spare[k];
        }
    }
    // W samples at a time: each lane's stretch, converted, then transposed into samples.
    uint32_t i = 0;
    for (; i + W <= lim.h; i += W) {
        for (int k = 0; k < W; ++k) {
            vd low, high;
            std::memcpy(&low, from[k] + i, sizeof low);
            std::memcpy(&high, from[k] + i + P, sizeof high);
            lim.window[i + k] = joinHalves(__builtin_convertvector(low, vfp),
                                           __builtin_convertvector(high, vfp), std::make_index_sequence<W>());
        }
        transposeLanes(lim.window + i);
    }
    for (; i < lim.h; ++i) {
        vf row;
        for (int k = 0; k < W; ++k) row[k] = static_cast<float>(from[k][i]);
        lim.window[i] = row;
    }
    for (LimiterLanes::Part& q : lim.part) q.gain = q.thresh / q.env;
}

// One sample of the filter of every lane, as filter<F> computes it: returns the filter's
// output s and the input to its limiter in x.
template <typename F>
inline void BlockRender::filterStep(FilterLanes& f, const vf& input, int j, vf& s, vf& x) {
    const CTLParameterTables& tl = *pb.tl;
    const bool four = pb.*F::TYPE == 6;
    const vf drive = f.driveII += f.driveD;
    const vf p = drive * input + f.resoinp;
    const vf shift = f.shiftII += f.shiftD;
    // The saturation curve (curveAt) on every lane: the index on vectors, the reads per lane.
    vf cl = p > -2048.0f ? p : -2048.0f;
    cl = cl < 2048.0f ? cl : 2048.0f;
    cl = p == p ? cl : vf{};
    vi index = __builtin_convertvector(cl + 2048.0f, vi);
    index = index < 4095 ? index : 4095;
    vf ca, cb;
    readAt(pb.filterLimiter, index + index, ca, cb);
    const vf fsat = ca * cl + cb;
    const vf cut = four ? (f.cutII += f.cutD) : f.cutI;
    const vf reson = four ? (f.resII += f.resD) : f.resI;
    const float t = static_cast<float>(j);
    vf g = f.g0 + f.dg * t;
    vf k1 = f.k0 + f.dk * t;
    vf law = f.t0 + f.dt * t;
    if (!f.allRamped) {
        const float* lawTable = four ? tl.CutoffToReson24cc : tl.CutoffToReson18cc;
        for (int k = 0; k < W; ++k) {
            if (f.ramped[k]) continue;
            const float at = cut[k] + 0.2f * shift[k] * input[k];
            g[k] = tableAt(tl.LP6dBCutoffToA, 4096, at);
            k1[k] = tableAt(tl.LP6dBCutoffToB, 4096, at);
            law[k] = tableAt(lawTable, 1024, at);
        }
    }
    cascadeLanes(f, four, g, k1, fsat, reson, law, s, x);
}

// One sample of the limiters of lanes P * part to P * part + P - 1 (SimpleLimit::process, in
// double as there): xs is the sanitised input, delayed the window's sample h before it.
inline void limiterPartStep(LimiterLanes::Part& q, const vf& xs, const vf& delayed, int part, vf& y) {
    vfp lanes;
    std::memcpy(&lanes, reinterpret_cast<const float*>(&xs) + P * part, sizeof lanes);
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
    std::memcpy(&lanes, reinterpret_cast<const float*>(&delayed) + P * part, sizeof lanes);
    lanes = __builtin_convertvector(q.gain * __builtin_convertvector(lanes, vd), vfp);
    std::memcpy(reinterpret_cast<float*>(&y) + P * part, &lanes, sizeof lanes);
}

// The same for a part at rest (see runLimiter): the detector only counts its hold timer.
inline void limiterPartRest(LimiterLanes::Part& q, const vf& delayed, int part, vf& y) {
    q.timer += 1.0;
    q.timer = q.timer >= q.hold ? vd{} : q.timer;
    vfp lanes;
    std::memcpy(&lanes, reinterpret_cast<const float*>(&delayed) + P * part, sizeof lanes);
    lanes = __builtin_convertvector(q.gain * __builtin_convertvector(lanes, vd), vfp);
    std::memcpy(reinterpret_cast<float*>(&y) + P * part, &lanes, sizeof lanes);
}

// One sample of the limiter of every lane: xs is the sanitised input, which the window already
// holds at h + j.
inline void BlockRender::limiterStep(LimiterLanes& lim, const vf& xs, int j, vf& y) {
    const vf delayed = lim.window[j];
    for (int part = 0; part < kParts; ++part) limiterPartStep(lim.part[part], xs, delayed, part, y);
}

// The limiter of every lane over the block, its inputs in the window; returns false where an
// output is not a sane number (the filter must then restart at that sample: see runFilter).
bool BlockRender::runLimiter(LimiterLanes& lim, vf* y) {
    const uint32_t h = lim.h;
    // At rest (every held peak at the threshold, every envelope at its fixed point) and with
    // no input above the threshold, the detector only counts its hold timer: the gain stays.
    // Decided for each part of the lanes on its own.
    vi loud{};
    for (int j = 0; j < kBlock; ++j) loud |= ZOMA_ABS(lim.window[h + j]) > lim.quiet;
    bool rest[kParts];
    for (int part = 0; part < kParts; ++part) {
        const LimiterLanes::Part& q = lim.part[part];
        const vd coef = q.thresh > q.env ? q.attack : q.release;
        const vd env = q.thresh + coef * (q.env - q.thresh) + 1e-9;
        rest[part] = !any((q.maxPeak != q.thresh) | (env != q.env) | (q.timer >= q.hold));
        for (int k = P * part; k < P * part + P; ++k) rest[part] &= loud[k] == 0;
    }
    for (int j = 0; j < kBlock; ++j) {
        const vf delayed = lim.window[j];
        const vf xs = lim.window[h + j];
        for (int part = 0; part < kParts; ++part) {
            if (rest[part])
                limiterPartRest(lim.part[part], delayed, part, y[j]);
            else
                limiterPartStep(lim.part[part], xs, delayed, part, y[j]);
        }
    }
    // (Checked after the loop: y[j] was just stored in parts, and reading it whole at once
    // would stall.)
    vi fine = vi{} == 0;
    for (int j = 0; j < kBlock; ++j) fine &= ZOMA_SANE(y[j]);
    return !any(~fine);
}

template <typename F> void BlockRender::commitFilter(const FilterLanes& f, const LimiterLanes& lim) {
    // The block's inputs into the rings, sample by sample across the lanes; a lane whose stretch
    // wraps around the ring's end (or that has no voice) writes to a copy first.
    double* to[W];
    double spare[W][kBlock];
    for (int k = 0; k < W; ++k) {
        const uint32_t first = lim.cur[k] & kRingMask;
        to[k] = k < n && first + kBlock <= kRingMask + 1 ? lim.limiter[k]->ring() + first : spare[k];
    }
    // W samples at a time: transposed into each lane's stretch, converted.
    for (int j = 0; j < kBlock; j += W) {
        vf stretch[W];
        for (int k = 0; k < W; ++k) stretch[k] = lim.window[lim.h + j + k];
        transposeLanes(stretch);
        for (int k = 0; k < W; ++k) {
            const vd low = __builtin_convertvector(halfOf<0>(stretch[k], std::make_index_sequence<P>()), vd);
            const vd high = __builtin_convertvector(halfOf<P>(stretch[k], std::make_index_sequence<P>()), vd);
            std::memcpy(to[k] + j, &low, sizeof low);
            std::memcpy(to[k] + j + P, &high, sizeof high);
        }
    }
    for (int k = 0; k < n; ++k) {
        if (to[k] != spare[k]) continue;
        double* ring = lim.limiter[k]->ring();
        for (int j = 0; j < kBlock; ++j) ring[(lim.cur[k] + j) & kRingMask] = spare[k][j];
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

// Filter 1 or 2 (types 6 and 7) and its limiter over the block, as filter<F> and limit compute
// them sample by sample. The filter runs over the block first, then the limiter: the limiter
// never feeds the filter back, except that a sample whose limited output is not a sane number
// restarts the filter. That never happens with sane inputs; where it does, the block is run
// again from its start with both in step.
struct FilterJob {
    FilterLanes f, start;
    LimiterLanes lim;
    vi restarted[kBlock];
    vf y[kBlock];
    const vf* in;
    vf* dst;
    vf* subDst;
};

template <typename F> void BlockRender::beginFilter(FilterJob& job) {
    loadFilter<F>(job.f);
    job.start = job.f;
    loadLimiter<F>(job.lim);
    job.in = buffer[pb.*F::INP];
    job.dst = rowBuffer(F::OUT);
    job.subDst = rowBuffer(F::SUBOUT);
}

template <typename F> [[gnu::always_inline]] inline void BlockRender::filterSample(FilterJob& job, int j) {
    FilterLanes& f = job.f;
    vf s, x;
    filterStep<F>(f, job.in[j], j, s, x);
    job.lim.window[job.lim.h + j] = ZOMA_ABS(x) <= 3.40282347e38f ? x : vf{}; // a non-finite input is silence
    // A non-number (or a blown-up value) reached the filter: restart it instead of keeping it.
    const vi fine = ZOMA_SANE(s) & ZOMA_SANE(f.resoinp);
    job.restarted[j] = ~fine;
    if (any(~fine)) {
        for (int k = 0; k < W; ++k) {
            if (fine[k] != 0) continue;
            f.old1[k] = f.old2[k] = f.old3[k] = f.old4[k] = f.resoinp[k] = f.dc[k] = 0.0f;
            f.sub[k] = 0.0f;
        }
    }
    job.subDst[j] = f.sub;
}

template <typename F> void BlockRender::finishFilter(FilterJob& job) {
    FilterLanes& f = job.f;
    LimiterLanes& lim = job.lim;
    vf* y = job.y;
    if (runLimiter(lim, y)) {
        for (int j = 0; j < kBlock; ++j) y[j] = job.restarted[j] ? vf{} : y[j];
    } else {
        // Both again from the block's start, sample by sample.
        f = job.start;
        loadLimiter<F>(lim);
        for (int j = 0; j < kBlock; ++j) {
            vf s, x;
            filterStep<F>(f, job.in[j], j, s, x);
            const vf xs = ZOMA_ABS(x) <= 3.40282347e38f ? x : vf{};
            lim.window[lim.h + j] = xs;
            limiterStep(lim, xs, j, y[j]);
            const vi fine = ZOMA_SANE(y[j]) & ZOMA_SANE(s) & ZOMA_SANE(f.resoinp);
            if (any(~fine)) {
                for (int k = 0; k < W; ++k) {
                    if (fine[k] != 0) continue;
                    f.old1[k] = f.old2[k] = f.old3[k] = f.old4[k] = f.resoinp[k] = f.dc[k] = 0.0f;
                    f.sub[k] = 0.0f;
                    y[j][k] = 0.0f;
                }
            }
            job.subDst[j] = f.sub;
        }
    }
    for (int j = 0; j < kBlock; ++j) job.dst[j] = y[j];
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
    if (count == 2) {
        for (int j = 0; j < kBlock; ++j) {
            renders[0]->filterSample<F>(jobs[0], j);
            renders[1]->filterSample<F>(jobs[1], j);
        }
    } else {
        for (int j = 0; j < kBlock; ++j) renders[0]->filterSample<F>(jobs[0], j);
    }
    for (int r = 0; r < count; ++r) renders[r]->finishFilter<F>(jobs[r]);
}
