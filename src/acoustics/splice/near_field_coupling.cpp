#include "acoustics/splice/near_field_coupling.h"

#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/coupling_matrices.h"
#include "acoustics/splice/splice_solves.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::NearFieldElement;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;
constexpr std::size_t shortest_transform = 1024;

/// The rate of the first element with a working capture.
std::optional<std::size_t> reference_rate(const SpliceProject& splice) {
    for (const auto& element : splice.elements)
        if (!element.working_capture.empty() && element.sample_rate != 0)
            return element.sample_rate;
    return std::nullopt;
}

/// The capture's length without its trailing exact zeros.
std::size_t trimmed_length(const Samples& capture) {
    std::size_t length = capture.size();
    while (length > 0 && capture[length - 1] == 0.0)
        --length;
    return length;
}

std::size_t transform_length(std::size_t samples) {
    return std::max(std::bit_ceil(std::max<std::size_t>(samples, 1)), shortest_transform);
}

/// The frequency of ka = 1 of an element.
double ka_one_hz(const NearFieldElement& element) {
    return element_top_frequency_hz(element) / 1.5;
}

/// Full below ka = 1, gone an octave above.
double fade(double freq_hz, double f1) {
    if (freq_hz <= f1)
        return 1.0;
    if (freq_hz >= 2.0 * f1)
        return 0.0;
    return (1.0 + std::cos(pi * std::log2(freq_hz / f1))) / 2.0;
}

/// The weight of the fitted model against the solved one, going from 0 at 1000 Hz to 1 at 1250 Hz.
double fitted_weight(double freq_hz) {
    return 1.0 - solved_weight(freq_hz);
}

/// Where the solve is read for a microphone: on the element's axis, at least 2 mm off the box.
Vec3 solve_point_mm(const CouplingElement& element) {
    const double d = std::max(dot(element.mic_point - element.centre, element.normal), 0.002);
    return (element.centre + element.normal * d) * 1000.0;
}

/// The solved coupling of every source to every microphone over the frequencies, or nothing when one is missing.
std::optional<SolvedCoupling> solved_coupling(const EnclosureTransfer& solve, std::span<const CouplingElement> elements,
                                              std::span<const double> freqs_hz) {
    std::vector<Vec3> points;
    for (const auto& element : elements)
        points.push_back(solve_point_mm(element));
    prepare_transfers_at_points(solve, points);
    SolvedCoupling out(elements.size());
    for (std::size_t c = 0; c < elements.size(); ++c) {
        for (std::size_t r = 0; r < elements.size(); ++r) {
            auto field = element_field_at_point(solve, elements[c].element_index, points[r], freqs_hz);
            if (!field)
                return std::nullopt;
            out[c].push_back(std::move(*field));
        }
    }
    return out;
}

std::optional<SeparatedCaptures> separate(const SpliceProject& splice,
                                          const std::optional<project::EnclosureGeometry>& shape,
                                          std::vector<CouplingElement> elements, std::size_t fs,
                                          const std::optional<SharedTransfer>& solve) {
    const std::size_t n = elements.size();
    const bool legacy_reading = splice.legacy_capture_reading;
    std::vector<const NearFieldElement*> near(n);
    for (std::size_t e = 0; e < n; ++e)
        near[e] = &splice.elements[elements[e].element_index];

    const bool all_levelled = std::ranges::all_of(near, [](const auto* e) { return e->sweep_level_db.has_value(); });
    std::vector<double> gains(n, 1.0);
    double f1 = std::numeric_limits<double>::infinity();
    std::size_t longest = 0;
    double largest_offset_ms = 0.0;
    for (std::size_t e = 0; e < n; ++e) {
        if (all_levelled)
            gains[e] = std::pow(10.0, -*near[e]->sweep_level_db / 20.0);
        f1 = std::min(f1, ka_one_hz(*near[e]));
        longest = std::max(longest, trimmed_length(near[e]->working_capture));
        largest_offset_ms = std::max(largest_offset_ms, std::abs(near[e]->manual_sync_offset_ms));
    }
    const auto offset_samples = static_cast<std::size_t>(std::ceil(0.001 * largest_offset_ms * fs));
    const std::size_t size = transform_length(2 * (longest + offset_samples));
    const double df = static_cast<double>(fs) / static_cast<double>(size);
    const std::size_t kmax = std::min(static_cast<std::size_t>(std::ceil(2.0 * f1 / df)), size / 2 - 1);
    if (kmax == 0)
        return std::nullopt;

    // The captures' spectra, each brought to one scale and to the time the others were captured at.
    std::vector<std::vector<Complex>> spectra(n);
    parallel_for(n, [&](std::size_t e) {
        const Samples& capture = near[e]->working_capture;
        std::vector<Complex> buffer(size);
        for (std::size_t i = 0; i < std::min(size, capture.size()); ++i)
            buffer[i] = gains[e] * capture[i];
        dsp::forward_fft_plan(size).process(buffer);
        const double delay_s = near[e]->manual_sync_offset_ms / 1000.0;
        spectra[e].resize(kmax + 1);
        for (std::size_t k = 1; k <= kmax; ++k)
            spectra[e][k] = buffer[k] * std::polar(1.0, -2.0 * pi * static_cast<double>(k) * df * delay_s);
    });

    std::vector<double> freqs(kmax);
    for (std::size_t k = 1; k <= kmax; ++k)
        freqs[k - 1] = static_cast<double>(k) * df;
    const auto box = box_model(shape);
    const PairPaths paths = pair_paths(elements, box, shape);
    std::vector<CapFactors> caps;
    for (const auto* element : near)
        caps.push_back(cap_factors(*element));
    const std::optional<SolvedCoupling> solved = solve ? solved_coupling(**solve, elements, freqs) : std::nullopt;

    std::vector<std::vector<Complex>> own;
    std::vector<std::vector<Complex>> weights;
    if (solved && !legacy_reading) {
        own = own_readings(elements, splice.elements, caps, shape, freqs);
    } else if (solved) {
        for (std::size_t e = 0; e < n; ++e) {
            std::vector<double> magnitudes(size / 2 + 1);
            for (std::size_t k = 0; k <= size / 2; ++k) {
                const Complex t = (*solved)[e][e][std::min(std::max<std::size_t>(k, 1), kmax) - 1];
                magnitudes[k] = elements[e].own_transfer * caps[e].gain / std::max(std::abs(caps[e].gain * t), 1e-300);
            }
            weights.push_back(minimum_phase_from_magnitude(magnitudes, size));
        }
    }

    // The parts to take out, bin by bin, back in each capture's own time and scale.
    std::vector<std::vector<Complex>> taken(n, std::vector<Complex>(size));
    std::vector<Complex> captures(n);
    std::vector<Complex> own_at(n);
    std::vector<Complex> weight_at(n);
    for (std::size_t k = 1; k <= kmax; ++k) {
        const double f = freqs[k - 1];
        const double w = fade(f, f1);
        if (w == 0.0)
            continue;
        for (std::size_t e = 0; e < n; ++e) {
            captures[e] = spectra[e][k];
            if (!own.empty())
                own_at[e] = own[e][k - 1];
            if (!weights.empty())
                weight_at[e] = weights[e][k];
        }
        std::optional<std::vector<Complex>> parts;
        const double fitted_share = solved ? fitted_weight(f) : 1.0;
        const auto fitted = [&] { return fitted_coupling_at(captures, elements, paths, f); };
        const auto boundary = [&] {
            return boundary_element_coupling_at(captures, *solved, k, caps, legacy_reading, own_at, weight_at);
        };
        if (fitted_share >= 1.0) {
            parts = fitted();
        } else if (fitted_share <= 0.0) {
            parts = boundary();
        } else {
            const auto a = fitted();
            const auto b = boundary();
            if (a && b) {
                parts.emplace(n);
                for (std::size_t e = 0; e < n; ++e)
                    (*parts)[e] = fitted_share * (*a)[e] + (1.0 - fitted_share) * (*b)[e];
            }
        }
        if (!parts)
            continue;
        for (std::size_t e = 0; e < n; ++e) {
            const double delay_s = near[e]->manual_sync_offset_ms / 1000.0;
            const Complex part = w * (*parts)[e] * std::polar(1.0, 2.0 * pi * f * delay_s) / gains[e];
            taken[e][k] = part;
            taken[e][size - k] = std::conj(part);
        }
    }

    SeparatedCaptures out(splice.elements.size());
    parallel_for(n, [&](std::size_t e) {
        dsp::inverse_fft_plan(size).process(taken[e]);
        std::vector<double> separated = near[e]->working_capture.to_vector();
        const std::size_t changed = std::min(separated.size(), size / 2);
        for (std::size_t i = 0; i < changed; ++i)
            separated[i] -= taken[e][i].real() / static_cast<double>(size);
        out[elements[e].element_index] = Samples(std::move(separated));
    });
    return out;
}

/// A lone element over a floor: its image taken out by the ratio of the free-field solve to the one over the floor.
std::optional<SeparatedCaptures> without_floor_image(const SpliceProject& splice, const CouplingElement& element,
                                                     std::size_t fs, const SpliceSolveSource& solves) {
    if (!splice_floor_mm(splice) || splice.legacy_separation || splice.transfer_model == 1 ||
        splice.transfer_model == 2)
        return std::nullopt;
    const auto over_floor = solves(true);
    const auto free_field = solves(false);
    if (!over_floor || !free_field)
        return std::nullopt;
    const NearFieldElement& near = splice.elements[element.element_index];
    const std::size_t length = trimmed_length(near.working_capture);
    if (length == 0)
        return std::nullopt;
    const std::size_t size = transform_length(2 * length);
    const double df = static_cast<double>(fs) / static_cast<double>(size);
    const double f1 = ka_one_hz(near);
    const std::size_t kmax = std::min(static_cast<std::size_t>(std::ceil(2.0 * f1 / df)), size / 2 - 1);
    if (kmax == 0)
        return std::nullopt;
    std::vector<double> freqs(kmax);
    for (std::size_t k = 1; k <= kmax; ++k)
        freqs[k - 1] = static_cast<double>(k) * df;
    const Vec3 point = solve_point_mm(element);
    const auto t1 = element_field_at_point(**over_floor, element.element_index, point, freqs);
    const auto t0 = element_field_at_point(**free_field, element.element_index, point, freqs);
    if (!t1 || !t0)
        return std::nullopt;

    std::vector<double> magnitudes(size / 2 + 1, 1.0);
    for (std::size_t k = 0; k <= kmax; ++k) {
        const std::size_t entry = std::max<std::size_t>(k, 1) - 1;
        const double f = static_cast<double>(std::max<std::size_t>(k, 1)) * df;
        magnitudes[k] = 1.0 + fade(f, f1) * (std::abs((*t0)[entry]) / std::max(std::abs((*t1)[entry]), 1e-300) - 1.0);
    }
    const std::vector<Complex> filter = minimum_phase_from_magnitude(magnitudes, size);

    std::vector<Complex> buffer(size);
    const std::size_t kept = std::min(near.working_capture.size(), size);
    for (std::size_t i = 0; i < kept; ++i)
        buffer[i] = near.working_capture[i];
    dsp::forward_fft_plan(size).process(buffer);
    for (std::size_t k = 0; k < size; ++k)
        buffer[k] *= filter[k];
    dsp::inverse_fft_plan(size).process(buffer);
    // Only the first N samples come back; anything later was silence and stays so.
    std::vector<double> separated(near.working_capture.size(), 0.0);
    for (std::size_t i = 0; i < kept; ++i)
        separated[i] = buffer[i].real() / static_cast<double>(size);
    SeparatedCaptures out(splice.elements.size());
    out[element.element_index] = Samples(std::move(separated));
    return out;
}

std::vector<CouplingElement> coupling_elements(const SpliceProject& splice,
                                               const std::optional<project::EnclosureGeometry>& shape, std::size_t fs) {
    std::vector<CouplingElement> out;
    for (std::size_t i = 0; i < splice.elements.size(); ++i) {
        auto element = prepare_coupling_element(splice.elements[i], shape, fs);
        if (!element)
            continue;
        element->element_index = i;
        element->lag = splice.legacy_capture_reading ? 0.0 : near_field_lag(splice.elements[i], shape);
        out.push_back(std::move(*element));
    }
    return out;
}

} // namespace

std::optional<SeparatedCaptures> near_field_coupling(const SpliceProject& splice,
                                                     const std::optional<project::EnclosureGeometry>& shape,
                                                     const SpliceSolveSource& solves) {
    const auto fs = reference_rate(splice);
    if (!fs)
        return std::nullopt;
    std::vector<CouplingElement> elements = coupling_elements(splice, shape, *fs);
    if (elements.empty())
        return std::nullopt;
    const std::optional<SharedTransfer> solve = splice.legacy_separation ? std::nullopt : solves(true);
    if (elements.size() >= 2 || (solve && !splice.legacy_capture_reading))
        return separate(splice, shape, std::move(elements), *fs, solve);
    return without_floor_image(splice, elements.front(), *fs, solves);
}

std::optional<SeparatedCaptures> near_field_coupling(const SpliceProject& splice,
                                                     const std::optional<project::EnclosureGeometry>& shape) {
    const auto solves = [&](bool with_floor) -> std::optional<SharedTransfer> {
        if (!shape || splice.transfer_model == 1 || splice.transfer_model == 2)
            return std::nullopt;
        if (splice.transfer_model > 2)
            return wait_for_splice_solve(splice, *shape, with_floor);
        if (!boundary_elements_enabled)
            return std::nullopt;
        // The separation itself asks for the solve over the floor; the lone element's image reads both as they are.
        if (with_floor) {
            const auto status = splice_solve_status(splice, *shape, true, false);
            if (const auto* solved = std::get_if<Solved>(&status))
                return solved->transfer;
            return std::nullopt;
        }
        return finished_splice_solve(splice, *shape, false);
    };
    return near_field_coupling(splice, shape, solves);
}

std::vector<std::string> elements_left_out_of_separation(const SpliceProject& splice,
                                                         const std::optional<project::EnclosureGeometry>& shape) {
    const auto fs = reference_rate(splice);
    if (!fs)
        return {};
    std::vector<bool> taking_part;
    for (const auto& element : splice.elements)
        taking_part.push_back(prepare_coupling_element(element, shape, *fs).has_value());
    const bool separated = std::ranges::count(taking_part, true) >= 2;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < splice.elements.size(); ++i)
        if (!splice.elements[i].working_capture.empty() && (!separated || !taking_part[i]))
            out.push_back(project::shown_element_label(splice.elements[i]));
    return out;
}

} // namespace korvel::acoustics
