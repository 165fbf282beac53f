#include "app/splice/far_field_level.h"

#include "acoustics/splice/far_field.h"
#include "acoustics/splice/matching.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {
namespace {

constexpr double level_tolerance_db = 0.005;
constexpr double close_db = 2.0;
constexpr double off_db = 6.0;

} // namespace

bool keep_far_field_window_valid(project::SpliceProject& splice, double capture_length_ms) {
    if (splice.far_field_window_start_ms < splice.far_field_window_stop_ms &&
        capture_length_ms >= splice.far_field_window_stop_ms)
        return false;
    splice.far_field_window_start_ms = 0.0;
    splice.far_field_window_stop_ms = std::min(capture_length_ms, default_far_field_window_ms);
    return true;
}

std::optional<std::pair<double, double>> wide_valid_blend_range(const acoustics::BlendRangeLimits& limits) {
    const auto [low, high] = acoustics::valid_blend_range(limits);
    if (high > low + 1.0)
        return std::pair{low, high};
    return std::nullopt;
}

std::pair<double, double> level_match_band(const project::SpliceProject& splice,
                                           const acoustics::BlendRangeLimits& limits) {
    if (const auto valid = wide_valid_blend_range(limits))
        return *valid;
    return acoustics::clamped_transition_band(splice, acoustics::allowed_blend_range(splice, limits));
}

bool follow_low_frequency_level(project::SpliceProject& splice, std::optional<double> level_db) {
    if (!level_db || splice.level_chosen_by_hand ||
        !(std::abs(*level_db - splice.predicted_level_gain_db) > level_tolerance_db))
        return false;
    splice.predicted_level_gain_db = *level_db;
    return true;
}

double far_field_window_tail_ms(const project::SpliceProject& splice, double peak_ms) {
    return splice.far_field_window_stop_ms - std::max(peak_ms, splice.far_field_window_start_ms);
}

LevelAgreement expected_level_agreement(double difference_db) {
    const double off = std::abs(difference_db);
    return off <= close_db ? LevelAgreement::Close : off <= off_db ? LevelAgreement::Off : LevelAgreement::FarOff;
}

std::optional<OnAxisCapture> on_axis_capture(const project::Driver& driver, std::optional<double> peak_ms) {
    if (driver.measurements.empty())
        return std::nullopt;
    return on_axis_capture(driver.measurements.front().raw_spk_ir, driver.init_fs, peak_ms);
}

std::optional<OnAxisCapture> on_axis_capture(const Samples& capture, std::size_t fs_hz, std::optional<double> peak_ms) {
    if (capture.empty() || fs_hz == 0)
        return std::nullopt;
    const dsp::SignalView samples = capture.span();
    const auto fs = static_cast<double>(fs_hz);
    return OnAxisCapture{.samples = samples,
                         .serial = capture.serial(),
                         .fs = fs,
                         .length_ms = static_cast<double>(samples.size()) * 1000.0 / fs,
                         .peak_ms = peak_ms ? *peak_ms : acoustics::peak_time_ms(samples, fs)};
}

std::optional<std::size_t> mismatched_element_rate(const project::SpliceProject& splice, double fs) {
    for (const project::NearFieldElement& element : splice.elements)
        if (!element.raw_ir.empty() && element.sample_rate != 0 && static_cast<double>(element.sample_rate) != fs)
            return element.sample_rate;
    return std::nullopt;
}

} // namespace korvel::app
