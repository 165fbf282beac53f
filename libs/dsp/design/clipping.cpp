#include "dsp/design/clipping.h"

#include "base/log.h"
#include "base/parallel.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/test_signals.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <unordered_set>

namespace korvel::dsp {

namespace {

constexpr log::Target clipping_log{"qel_dsp::clipping"};

constexpr double safe_share_of_limit = 0.95;
constexpr double short_check_s = 0.5;
constexpr double global_fir_check_s = 1.0;
constexpr std::size_t max_kept_results = 1024;

ClippingResult clipping_of(SignalView output, double limit_db) {
    const double limit = db_to_amplitude(limit_db);
    const double peak = peak_level(output);
    return peak > limit ? ClippingResult({peak, amplitude_to_db(safe_share_of_limit * limit / peak)}) : std::nullopt;
}

/// The taps enter by their remembered hash, so keying a chain again does not read them again.
void write_chain(SipHasher& hasher, const FilterChain& chain) {
    hasher.write_u64(chain.fir_taps.hash()).write_u64(chain.sections.size());
    hasher.write(std::as_bytes(std::span(chain.sections)));
}

/// The first job of each key that has no result yet.
std::vector<ClippingJob> select_new_clipping_jobs(std::vector<ClippingJob> jobs, const ClippingCheckState& state) {
    std::unordered_set<std::uint64_t> seen;
    std::vector<ClippingJob> selected;
    for (ClippingJob& job : jobs) {
        if (!state.results.contains(job.key) && seen.insert(job.key).second) {
            selected.push_back(std::move(job));
        }
    }
    return selected;
}

} // namespace

std::uint64_t clipping_job_key(const ClippingJobBody& body, std::uint32_t sample_rate, double limit_db) {
    SipHasher hasher;
    hasher.write_u64(sample_rate).write_f64(limit_db).write_u64(body.index());
    if (const auto* driver = std::get_if<DriverClippingJob>(&body)) {
        write_chain(hasher.write_u8(driver->check_after_fir), driver->chain);
    } else {
        write_chain(hasher, std::get<GlobalClippingJob>(body).first);
        write_chain(hasher, std::get<GlobalClippingJob>(body).second);
    }
    return hasher.finish();
}

ClippingResult chain_headroom(std::uint32_t sample_rate, const FilterChain& chain, bool check_after_fir,
                              double limit_db, double seconds) {
    if (chain.sections.empty() && !check_after_fir) {
        return std::nullopt;
    }
    Signal signal = test_signal(sample_rate, seconds);
    if (!chain.fir_taps.empty()) {
        signal = fft_convolve(signal, chain.fir_taps.span());
    }
    if (const ClippingResult after_fir = check_after_fir ? clipping_of(signal, limit_db) : std::nullopt) {
        return after_fir;
    }
    sosfilt_in_place(signal, chain.sections);
    return clipping_of(signal, limit_db);
}

ClippingResult clipping_job_result(const ClippingJobBody& body, std::uint32_t sample_rate, double limit_db) {
    if (const auto* driver = std::get_if<DriverClippingJob>(&body)) {
        return chain_headroom(sample_rate, driver->chain, driver->check_after_fir, limit_db, short_check_s);
    }
    const auto& [first, second] = std::get<GlobalClippingJob>(body);
    if (!first.fir_taps.empty()) {
        if (const ClippingResult result = chain_headroom(sample_rate, first, true, limit_db, global_fir_check_s)) {
            return result;
        }
    }
    return chain_headroom(sample_rate, second, false, limit_db, short_check_s);
}

void start_clipping_check(ClippingCheckState& state, std::uint32_t sample_rate,
                          std::span<const std::uint64_t> current_keys, std::vector<ClippingJob> jobs, double limit_db,
                          WakeUp wake_up) {
    if (state.check.active() || jobs.empty()) {
        return;
    }
    if (state.results.size() > max_kept_results) {
        std::erase_if(state.results,
                      [&](const auto& entry) { return std::ranges::count(current_keys, entry.first) == 0; });
    }
    jobs = select_new_clipping_jobs(std::move(jobs), state);
    if (jobs.empty()) {
        return;
    }
    auto check_all = [jobs = std::move(jobs), sample_rate, limit_db] {
        return parallel_map(jobs.size(), [&](std::size_t i) {
            return std::pair{jobs[i].key, clipping_job_result(jobs[i].body, sample_rate, limit_db)};
        });
    };
    state.check = {"clipping-check", std::move(check_all), std::move(wake_up)};
}

bool poll_clipping_results(ClippingCheckState& state) {
    const auto outcome = state.check.poll();
    if (!outcome) {
        return false;
    }
    if (!*outcome) {
        log::warn(clipping_log, "[clipping] the background check failed: {}", outcome->error());
        return false;
    }
    for (const auto& [key, result] : **outcome) {
        state.results[key] = result;
    }
    return true;
}

} // namespace korvel::dsp
