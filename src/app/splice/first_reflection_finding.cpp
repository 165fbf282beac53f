#include "app/splice/first_reflection_finding.h"

#include "acoustics/splice/far_field.h"
#include "acoustics/splice/first_reflection.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {
namespace {

constexpr double fade_ms = 0.5;
constexpr double least_window_ms = 0.1;
/// Below this the detection cannot tell a reflection from a woofer's ringing.
constexpr double least_sure = 0.25;
constexpr double sound_speed_mm_ms = 343.0;

} // namespace

std::optional<FirstReflectionFinding> find_first_reflection(const project::Driver& driver,
                                                            const project::SpliceProject& splice) {
    if (driver.measurements.empty() || driver.init_fs == 0)
        return std::nullopt;
    const auto fs = static_cast<double>(driver.init_fs);
    std::vector<dsp::SignalView> captures;
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        if (!measurement.raw_spk_ir.empty())
            captures.push_back(measurement.raw_spk_ir.span());
    const auto detected = acoustics::detect_first_reflection(captures, fs, {});
    const auto from_captures = [&](bool confident) {
        return FirstReflectionFinding{.found = true,
                                      .delay_ms = detected->delay_ms,
                                      .direct_ms = detected->direct_ms,
                                      .confident = confident,
                                      .probability = detected->probability,
                                      .source = FirstReflectionFinding::Source::ThisDriver};
    };
    if (detected && detected->found && detected->probability > least_sure)
        return from_captures(true);
    if (splice.far_field_ref && splice.far_field_ref->mic_distance_mm > 0.0 && splice.far_field_boundary_mm &&
        *splice.far_field_boundary_mm > 0.0 && !captures.empty()) {
        const double d = splice.far_field_ref->mic_distance_mm;
        const double h = *splice.far_field_boundary_mm;
        return FirstReflectionFinding{.found = true,
                                      .delay_ms = (std::sqrt(4.0 * h * h + d * d) - d) / sound_speed_mm_ms,
                                      .direct_ms = acoustics::peak_time_ms(captures.front(), fs),
                                      .confident = true,
                                      .probability = std::nullopt,
                                      .source = FirstReflectionFinding::Source::NearestSurface};
    }
    if (!detected)
        return std::nullopt;
    if (!detected->found)
        return FirstReflectionFinding{.found = false};
    return from_captures(false);
}

double reflection_kept_ms(const FirstReflectionFinding& finding, double stop_ms) {
    return stop_ms + fade_ms - finding.reflection_ms();
}

double stop_before_reflection(const FirstReflectionFinding& finding, double start_ms, double capture_length_ms) {
    return std::min(std::max(finding.reflection_ms() - fade_ms, start_ms + least_window_ms), capture_length_ms);
}

} // namespace korvel::app
