#include "engine/auto_eq_targets.h"

#include "dsp/design/auto_eq_job.h"
#include "dsp/design/target_curve.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <algorithm>

namespace korvel::engine {
namespace {

/// Keeps a spectral zero from becoming minus infinity, which smoothing would spread over the whole curve.
constexpr double magnitude_floor = 1e-15;

double reference_smoothing_oct(std::size_t resolution_idx) {
    constexpr std::array widths{1.0 / 48, 1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3};
    return widths[std::min(resolution_idx, widths.size() - 1)];
}

dsp::Curve target_at_level_of(dsp::SignalView ir, double gain_db, const dsp::AutoEqParams& params, double fs,
                              std::size_t fft_len) {
    if (ir.empty())
        return {};
    dsp::Curve response_db = dsp::magnitude_spectrum(ir, fs, fft_len);
    for (dsp::CurvePoint& point : response_db)
        point.value = dsp::amplitude_to_db(point.value, magnitude_floor) + gain_db;
    response_db = dsp::smooth_fractional_octave(std::move(response_db), reference_smoothing_oct(params.resolution_idx));
    const double level_db = dsp::auto_eq_reference_level(response_db, params, fs) + params.gain_offset;

    std::vector<double> freqs_hz = dsp::curve_frequencies(response_db);
    std::erase_if(freqs_hz,
                  [&](double freq_hz) { return !(params.freq_min <= freq_hz && freq_hz <= params.freq_max); });
    dsp::Curve target = dsp::target_curve_points(params.target_curve_config, freqs_hz, fs);
    for (dsp::CurvePoint& point : target)
        point.value += level_db;
    return target;
}

} // namespace

std::vector<bool> wanted_auto_eq_targets(const project::Project& project, const OpenIirWindows& windows) {
    std::vector<bool> wanted;
    for (const project::Driver& driver : project.drivers()) {
        const bool open = wanted.size() < windows.iir_wins_open.size() && windows.iir_wins_open[wanted.size()];
        wanted.push_back(open && driver.uses_auto_eq() && driver.iir_filters.enabled);
    }
    wanted.push_back(windows.global_iir_win_open && project.global_iir.enabled &&
                     project.iir_filter_tab == project::auto_eq_tab);
    return wanted;
}

AutoEqTargets update_auto_eq_targets(const project::Project& project, const DriverSums& sums, std::size_t fft_len,
                                     const OpenIirWindows& windows) {
    const std::span<const project::Driver> drivers = project.drivers();
    AutoEqTargets targets;
    targets.auto_eq_target_flags = wanted_auto_eq_targets(project, windows);
    targets.auto_eq_target_pts.resize(drivers.size());
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (targets.auto_eq_target_flags[i] && drivers[i].enabled)
            targets.auto_eq_target_pts[i] = driver_auto_eq_target(project, i, fft_len);
    if (targets.auto_eq_target_flags.back())
        targets.global_auto_eq_target_pts = global_auto_eq_target(project, sums, fft_len);
    return targets;
}

dsp::Curve driver_auto_eq_target(const project::Project& project, std::size_t index, std::size_t fft_len) {
    if (index >= project.speakers.size())
        return {};
    const project::Driver& driver = project.speakers[index];
    const project::OffAxisMeasurement* measurement = driver.selected();
    if (!measurement)
        return {};
    return target_at_level_of(measurement->rebuilt_ir, driver.gain, driver.auto_eq.params, project.sample_rate(),
                              fft_len);
}

dsp::Curve global_auto_eq_target(const project::Project& project, const DriverSums& sums, std::size_t fft_len) {
    return target_at_level_of(sums.tot_spk_raw_ir, 0.0, project.auto_eq.params, project.sample_rate(), fft_len);
}

} // namespace korvel::engine
