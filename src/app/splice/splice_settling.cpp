#include "app/splice/splice_settling.h"

#include "acoustics/splice/matching.h"
#include "app/splice/transition_blend.h"

namespace korvel::app {
namespace {

/// The driver's on-axis capture, its peak kept in the cache.
std::optional<OnAxisCapture> cached_capture(const SettlingDriver& driver, SpliceCache& cache) {
    if (driver.capture.empty() || driver.fs == 0)
        return std::nullopt;
    return on_axis_capture(driver.capture, driver.fs,
                           cache.capture_peak_ms(driver.capture, static_cast<double>(driver.fs)));
}

} // namespace

std::optional<double> low_frequency_level_db(SpliceCache& cache, const project::SpliceProject& splice,
                                             const OnAxisCapture& capture, double sweep_start) {
    const auto band = acoustics::low_frequency_level_band(splice, sweep_start);
    if (!band || mismatched_element_rate(splice, capture.fs))
        return std::nullopt;
    const FarFieldCapture far_capture{capture.samples, capture.serial, capture.fs};
    if (cache.prediction(splice).empty())
        return std::nullopt;
    const std::optional<dsp::ResponseCurve>& far = cache.far_field_response(splice, far_capture);
    const std::optional<dsp::ResponseCurve>& aligned = cache.aligned_prediction(splice, far_capture);
    if (!far || !aligned)
        return std::nullopt;
    return acoustics::median_level_offset(*aligned, *far, band->first, band->second);
}

SettlingDriver SettlingDriver::of(const project::Driver& driver) {
    if (driver.measurements.empty())
        return {.capture = {}, .fs = driver.init_fs, .sweep_start_hz = 0.0};
    const project::OffAxisMeasurement& on_axis = driver.measurements.front();
    return {.capture = on_axis.raw_spk_ir,
            .fs = driver.init_fs,
            .sweep_start_hz = on_axis.ir_captured_via_software ? on_axis.ess_start_freq_hz : 0.0};
}

SpliceSettling settle_splice(project::SpliceProject& splice, const project::Driver& driver, SpliceCache& cache) {
    return settle_splice(splice, SettlingDriver::of(driver), cache);
}

SpliceSettling settle_splice(project::SpliceProject& splice, const SettlingDriver& driver, SpliceCache& cache) {
    splice = acoustics::with_windowed_captures(std::move(splice));
    SpliceSettling settling;
    const std::optional<OnAxisCapture> capture = cached_capture(driver, cache);
    if (!capture)
        return settling;
    // The window first: the valid blend range is bounded by it, and the curves are taken through it.
    settling.window_reset = keep_far_field_window_valid(splice, capture->length_ms);
    const auto limits =
        cache.blend_range_limits(splice, {capture->samples, capture->serial, capture->fs}, capture->peak_ms);
    const double start_hz = splice.transition_start_hz;
    const double stop_hz = splice.transition_stop_hz;
    settling.band_ends = hold_transition_band(splice, wide_valid_blend_range(limits));
    settling.band_held = splice.transition_start_hz != start_hz || splice.transition_stop_hz != stop_hz;
    if (!splice.geometry || mismatched_element_rate(splice, capture->fs))
        return settling;
    settling.low_level_db = low_frequency_level_db(cache, splice, *capture, driver.sweep_start_hz);
    settling.level_followed = follow_low_frequency_level(splice, settling.low_level_db);
    // The offset is matched over the band as it is held.
    settling.matched_offset_ms = cache.matched_offset(splice, {capture->samples, capture->serial, capture->fs});
    settling.offset_followed = follow_matched_offset(splice, settling.matched_offset_ms);
    return settling;
}

} // namespace korvel::app
