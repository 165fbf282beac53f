#include "acoustics/splice/element_curves.h"

#include "acoustics/splice/coupling_matrices.h"
#include "dsp/signal/spectrum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr std::size_t curve_points = 32'769;
constexpr std::size_t shortest_transform = 65'536;

bool has_capture(const project::NearFieldElement& element) {
    return !element.working_capture.empty() && element.sample_rate != 0;
}

/// The transform length that holds the longest of the captures.
std::size_t transform_length(std::span<const Samples* const> captures) {
    std::size_t longest = 0;
    for (const Samples* capture : captures)
        longest = std::max(longest, capture->size());
    return std::max(std::bit_ceil(std::max<std::size_t>(longest, 1)), shortest_transform);
}

/// What turns a capture's bin into its element's flow at the microphone, aligned by its manual offset.
struct FlowFactor {
    double scale;
    std::optional<NearFieldCorrection> correction;
    double offset_s;

    explicit FlowFactor(const project::NearFieldElement& element)
        : scale(element_flow_scale(element)), correction(near_field_correction_table(element)),
          offset_s(element.manual_sync_offset_ms / 1000.0) {}

    dsp::Complex operator()(const dsp::ResponsePoint& point) const {
        const double corr = correction ? correction->at(point.freq_hz) : 1.0;
        return std::polar(point.magnitude * corr * scale,
                          point.phase_rad - 2.0 * std::numbers::pi * point.freq_hz * offset_s);
    }
};

dsp::ResponseCurve spectrum(const project::NearFieldElement& element, const Samples& capture, std::size_t n) {
    return dsp::ir_to_frequency_response(capture.span(), static_cast<double>(element.sample_rate), n);
}

/// The flows of the elements that have a capture, summed bin by bin on a transform of length n; the frequencies are
/// empty when none has one.
struct SummedFlows {
    std::vector<double> freqs_hz;
    std::vector<dsp::Complex> sum;
};

SummedFlows summed_flows(std::span<const project::NearFieldElement> elements, std::size_t n) {
    SummedFlows out{.freqs_hz = {}, .sum = std::vector<dsp::Complex>(curve_points)};
    for (const auto& element : elements) {
        if (!has_capture(element))
            continue;
        const auto response = spectrum(element, element.working_capture, n);
        const FlowFactor factor(element);
        const std::size_t count = std::min(response.size(), curve_points);
        if (out.freqs_hz.empty())
            for (std::size_t k = 0; k < count; ++k)
                out.freqs_hz.push_back(response[k].freq_hz);
        for (std::size_t k = 0; k < count; ++k)
            out.sum[k] += factor(response[k]);
    }
    out.sum.resize(out.freqs_hz.size());
    return out;
}

/// The value at x = 0 of the parabola a + b x + c x² that fits the points best in the least-squares sense; nothing
/// with fewer than four points or when they do not fix it.
std::optional<double> parabola_at_zero(std::span<const double> x, std::span<const double> y) {
    if (x.size() < 4)
        return std::nullopt;
    const double scale = *std::ranges::max_element(x);
    if (!(scale > 0.0))
        return std::nullopt;
    // The normal equations, on x scaled to at most 1.
    std::array<std::array<double, 4>, 3> m{};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double u = x[i] / scale;
        const std::array powers{1.0, u, u * u};
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c)
                m[r][c] += powers[r] * powers[c];
            m[r][3] += powers[r] * y[i];
        }
    }
    for (std::size_t col = 0; col < 3; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < 3; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                pivot = r;
        std::swap(m[col], m[pivot]);
        if (!(std::abs(m[col][col]) > 1e-12 * std::abs(m[0][0])))
            return std::nullopt;
        for (std::size_t r = col + 1; r < 3; ++r) {
            const double ratio = m[r][col] / m[col][col];
            for (std::size_t c = col; c < 4; ++c)
                m[r][c] -= ratio * m[col][c];
        }
    }
    std::array<double, 3> coefficients{};
    for (std::size_t r = 3; r-- > 0;) {
        double rest = m[r][3];
        for (std::size_t c = r + 1; c < 3; ++c)
            rest -= m[r][c] * coefficients[c];
        coefficients[r] = rest / m[r][r];
    }
    return coefficients[0];
}

std::vector<ElementPair> pairs_of(std::span<const project::NearFieldElement> stored,
                                  std::span<const project::NearFieldElement> separated, std::optional<bool> drivers) {
    std::vector<ElementPair> out;
    for (std::size_t i = 0; i < std::min(stored.size(), separated.size()); ++i) {
        const bool is_driver = separated[i].kind == project::NearFieldElementKind::Driver;
        if (!drivers || *drivers == is_driver)
            out.push_back({&stored[i], &separated[i]});
    }
    return out;
}

} // namespace

std::optional<dsp::Curve> combined_near_field_magnitude(std::span<const project::NearFieldElement> elements) {
    std::vector<const Samples*> captures;
    for (const auto& element : elements)
        if (has_capture(element))
            captures.push_back(&element.working_capture);
    if (captures.empty())
        return std::nullopt;
    const auto flows = summed_flows(elements, transform_length(captures));
    dsp::Curve out;
    for (std::size_t k = 0; k < flows.freqs_hz.size(); ++k)
        out.push_back({flows.freqs_hz[k], std::abs(flows.sum[k])});
    return out;
}

std::optional<double> driver_to_port_level_difference(const project::SpliceProject& splice) {
    std::vector<project::NearFieldElement> drivers;
    std::vector<project::NearFieldElement> others;
    std::vector<const Samples*> captures;
    for (const auto& element : splice.elements) {
        (element.kind == project::NearFieldElementKind::Driver ? drivers : others).push_back(element);
        if (has_capture(element))
            captures.push_back(&element.working_capture);
    }
    if (captures.empty())
        return std::nullopt;
    const std::size_t n = transform_length(captures);
    const auto driver_flows = summed_flows(drivers, n);
    const auto other_flows = summed_flows(others, n);
    std::vector<double> freqs_squared;
    std::vector<double> power_ratios;
    for (std::size_t k = 0; k < std::min(driver_flows.freqs_hz.size(), other_flows.freqs_hz.size()); ++k) {
        const double f = driver_flows.freqs_hz[k];
        const double driver = std::abs(driver_flows.sum[k]);
        const double other = std::abs(other_flows.sum[k]);
        if (f < splice.level_match_low_hz || f > splice.level_match_high_hz || !(driver > 1e-12) || !(other > 1e-12))
            continue;
        freqs_squared.push_back(f * f);
        power_ratios.push_back((driver / other) * (driver / other));
    }
    const auto at_zero = parabola_at_zero(freqs_squared, power_ratios);
    if (!at_zero || !(*at_zero > 0.0) || !std::isfinite(*at_zero))
        return std::nullopt;
    return 10.0 * std::log10(*at_zero);
}

std::vector<double> smoothed_power_sixth_octave(std::span<const dsp::Complex> values) {
    const std::size_t n = values.size();
    std::vector<double> sums(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + std::norm(values[i]);
    constexpr double ratio = 1.0594630943592953;
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto lo = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(static_cast<double>(i) / ratio)));
        // Not std::clamp: near the top the bounds cross.
        const auto up = static_cast<std::size_t>(std::ceil(static_cast<double>(i) * ratio));
        const std::size_t hi = std::max(lo, std::min(up, n - 1));
        out[i] = (sums[std::min(hi + 1, n)] - sums[std::min(lo, n)]) / static_cast<double>(hi + 1 - lo);
    }
    return out;
}

std::vector<bool> separation_change_flags(std::span<const ElementPair> pairs) {
    std::vector<const Samples*> captures;
    bool changed = false;
    for (const auto& pair : pairs) {
        if (!has_capture(*pair.separated))
            continue;
        captures.push_back(&pair.stored->working_capture);
        captures.push_back(&pair.separated->working_capture);
        changed = changed || !(pair.stored->working_capture == pair.separated->working_capture);
    }
    if (!changed)
        return {};
    const std::size_t n = transform_length(captures);
    std::vector<dsp::Complex> removed(curve_points);
    std::vector<dsp::Complex> kept(curve_points);
    for (const auto& pair : pairs) {
        if (!has_capture(*pair.separated))
            continue;
        const FlowFactor factor(*pair.separated);
        const auto before = spectrum(*pair.separated, pair.stored->working_capture, n);
        const auto after = spectrum(*pair.separated, pair.separated->working_capture, n);
        const std::size_t count = std::min({before.size(), after.size(), curve_points});
        for (std::size_t k = 0; k < count; ++k) {
            const dsp::Complex left = factor(after[k]);
            removed[k] += factor(before[k]) - left;
            kept[k] += left;
        }
    }
    const auto removed_power = smoothed_power_sixth_octave(removed);
    const auto kept_power = smoothed_power_sixth_octave(kept);
    std::vector<bool> flags(std::min(removed_power.size(), kept_power.size()));
    for (std::size_t k = 1; k < flags.size(); ++k)
        flags[k] = removed_power[k] > 3.9810717055349722 * kept_power[k];
    return flags;
}

std::optional<NearFieldCurve> combined_elements_curve(std::span<const project::NearFieldElement> stored,
                                                      const project::SpliceProject& separated, bool drivers) {
    const auto pairs = pairs_of(stored, separated.elements, drivers);
    std::vector<project::NearFieldElement> elements;
    for (const auto& pair : pairs)
        elements.push_back(*pair.separated);
    auto magnitude = combined_near_field_magnitude(elements);
    if (!magnitude)
        return std::nullopt;
    return NearFieldCurve{.label = {}, .magnitude = std::move(*magnitude), .changed = separation_change_flags(pairs)};
}

std::optional<NearFieldCurve> element_curve(const project::NearFieldElement& stored,
                                            const project::NearFieldElement& separated) {
    auto magnitude = combined_near_field_magnitude(std::span(&separated, 1));
    if (!magnitude)
        return std::nullopt;
    const std::array pair{ElementPair{&stored, &separated}};
    return NearFieldCurve{
        .label = separated.label, .magnitude = std::move(*magnitude), .changed = separation_change_flags(pair)};
}

} // namespace korvel::acoustics
