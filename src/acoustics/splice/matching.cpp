#include "acoustics/splice/matching.h"

#include "acoustics/splice/coupling_elements.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fir.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>

namespace korvel::acoustics {
namespace {

constexpr double lowest_hz = 5.0;
constexpr double highest_hz = 1000.0;
constexpr std::size_t sync_filter_taps = 10'001;

} // namespace

std::optional<double> median_level_offset(dsp::ResponseView first, dsp::ResponseView second, double low_hz,
                                          double high_hz) {
    std::vector<double> offsets;
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        const double f = first[i].freq_hz;
        if (f >= low_hz && f <= high_hz && first[i].magnitude > 1e-12 && second[i].magnitude > 1e-12)
            offsets.push_back(20.0 * std::log10(second[i].magnitude / first[i].magnitude));
    }
    if (offsets.size() < 4)
        return std::nullopt;
    std::ranges::sort(offsets);
    const std::size_t middle = offsets.size() / 2;
    return offsets.size() % 2 == 1 ? offsets[middle] : (offsets[middle - 1] + offsets[middle]) / 2.0;
}

std::optional<double> lowest_element_top_hz(const project::SpliceProject& splice) {
    std::optional<double> lowest;
    for (const auto& element : splice.elements) {
        if (element.working_capture.empty() || !element.position || !(element.sd_cm2 > 0.0))
            continue;
        const double top = element_top_frequency_hz(element);
        if (std::isfinite(top) && top > 0.0)
            lowest = std::min(lowest.value_or(top), top);
    }
    return lowest;
}

std::pair<double, double> valid_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field,
                                            double fs) {
    std::optional<double> limit;
    if (!far_field.empty() && fs > 0.0) {
        std::size_t peak = 0;
        for (std::size_t i = 0; i < far_field.size(); ++i)
            if (std::abs(far_field[i]) >= std::abs(far_field[peak]))
                peak = i;
        const double peak_ms = static_cast<double>(peak) * 1000.0 / fs;
        const double usable_ms = splice.far_field_window_stop_ms - std::max(splice.far_field_window_start_ms, peak_ms);
        if (usable_ms > 0.0)
            limit = 1000.0 / usable_ms;
    }
    if (splice.far_field_ref && splice.far_field_boundary_mm) {
        const double d = splice.far_field_ref->mic_distance_mm;
        const double b = *splice.far_field_boundary_mm;
        if (d > 0.0 && b > 0.0) {
            const double delay_ms = (std::sqrt(4.0 * b * b + d * d) - d) / 343.0;
            if (delay_ms > 0.0)
                limit = std::max(limit.value_or(0.0), 1000.0 / delay_ms);
        }
    }
    const double low = limit && std::isfinite(*limit) ? std::min(std::max(*limit, lowest_hz), highest_hz) : lowest_hz;
    const double high = std::clamp(lowest_element_top_hz(splice).value_or(highest_hz), lowest_hz, highest_hz);
    return {low, high};
}

void auto_sync_elements(project::SpliceProject& splice, double lowpass_hz) {
    std::vector<project::NearFieldElement*> candidates;
    for (auto& element : splice.elements)
        if (!element.raw_ir.empty() && element.sample_rate != 0)
            candidates.push_back(&element);
    if (candidates.size() < 2)
        return;
    const project::NearFieldElement& reference = *candidates.front();
    const auto fs = static_cast<double>(reference.sample_rate);
    const dsp::Signal filter = dsp::butterworth_lowpass_fir_min_phase(sync_filter_taps, 4, lowpass_hz, fs);
    const auto reference_arrival = dsp::first_arrival_time(reference.raw_ir.span(), filter, fs);
    if (!reference_arrival)
        return;
    for (auto* element : candidates | std::views::drop(1)) {
        if (element->sample_rate != reference.sample_rate)
            continue;
        if (const auto arrival = dsp::first_arrival_time(element->raw_ir.span(), filter, fs))
            element->manual_sync_offset_ms = (*reference_arrival - *arrival) * 1000.0 + reference.manual_sync_offset_ms;
    }
}

} // namespace korvel::acoustics
