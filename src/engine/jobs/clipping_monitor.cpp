#include "engine/jobs/clipping_monitor.h"

#include "base/language.h"
#include "engine/global_filters.h"

#include <utility>

namespace korvel::engine {
namespace {

dsp::FilterChain chain_of(const Samples& fir_taps, dsp::CascadeView sections) {
    return {fir_taps, {sections.begin(), sections.end()}};
}

} // namespace

bool ClippingMonitor::update_clipping_check(const project::Project& project, const GlobalCorrection& correction,
                                            const project::GeneralSettings& settings, const WakeUp& wake_up) {
    const std::map<Chain, dsp::Clipping> before = std::exchange(clipping_results_, {});
    if (!settings.enable_clipping_detection)
        return !before.empty();

    std::vector<std::uint64_t> keys;
    std::vector<dsp::ClippingJob> unchecked;
    const auto consider = [&](Chain chain, dsp::ClippingJobBody body) {
        keys.push_back(dsp::clipping_job_key(body, project.sample_rate(), settings.clipping_threshold_db));
        if (const auto known = state_.results.find(keys.back()); known != state_.results.end()) {
            if (known->second)
                clipping_results_[chain] = *known->second;
            return;
        }
        unchecked.push_back({keys.back(), std::move(body)});
        if (const auto last = before.find(chain); last != before.end())
            clipping_results_.insert(*last);
    };

    for (std::size_t i = 0; i < project.speakers.size(); ++i)
        if (const project::Driver& driver = project.speakers[i]; driver.enabled)
            consider(i, dsp::DriverClippingJob{
                            chain_of(driver.plays_fir() ? driver.tot_fir_ir : Samples(), driver.active_iir_sections()),
                            driver.plays_fir()});
    if (correction.global_fir_ready && !correction.global_fir_taps.empty())
        consider(global_chain,
                 dsp::GlobalClippingJob{chain_of(correction.global_fir_taps, active_global_sections(project)), {}});

    dsp::start_clipping_check(state_, project.sample_rate(), keys, std::move(unchecked), settings.clipping_threshold_db,
                              wake_up);
    return clipping_results_ != before;
}

dsp::ClippingResult ClippingMonitor::of_driver(std::size_t index) const {
    const auto found = clipping_results_.find(index);
    return found == clipping_results_.end() ? dsp::ClippingResult() : found->second;
}

dsp::ClippingResult ClippingMonitor::of_global_filters() const {
    return of_driver(global_chain);
}

std::vector<Phrase> ClippingMonitor::warnings(const project::Project& project) const {
    std::vector<Phrase> texts;
    for (const auto& [chain, clipping] : clipping_results_) {
        const double excess_db = -clipping.gain_db;
        texts.push_back(
            chain == global_chain
                ? phrase("Global filters may introduce clipping!\n\n{:.1} dB too loud",
                         "Les filtres globaux risquent de provoquer un écrêtage\u00a0!\n\n{:.1} dB de trop", excess_db)
                : phrase("{}: filters may introduce clipping!\n\n{:.1} dB too loud",
                         "{}\u00a0: les filtres risquent de provoquer un écrêtage\u00a0!\n\n{:.1} dB de trop",
                         project::driver_display_phrase(project, chain), excess_db));
    }
    return texts;
}

} // namespace korvel::engine
