#include "acoustics/splice/prediction.h"

#include "acoustics/splice/bin_rotation.h"

#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/coupling_elements.h"
#include "acoustics/splice/coupling_matrices.h"
#include "acoustics/splice/far_field.h"
#include "acoustics/splice/splice_solves.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using dsp::Complex;

constexpr double pi = std::numbers::pi;
constexpr double sound_speed_mm_s = sound_speed_m_s * 1000.0;
constexpr double far_point_mm = 30'000.0;
constexpr std::size_t bins = far_field_length / 2 + 1;
constexpr std::size_t transfer_plot_length = 8192;
constexpr std::uint8_t earlier_version = 2;

/// The point 30 m from `from` toward `toward`.
Vec3 far_point(const Vec3& from, const Vec3& toward) {
    const Vec3 d = toward - from;
    return from + d * (far_point_mm / std::max(length(d), 1e-9));
}

/// The direct path of an element toward a far point at the bins of a transform: the piston with its face's
/// diffraction, or with the baffle step of a baffle of its face's size, or 1 when neither is known.
std::vector<Complex> analytic_transfer(const project::EnclosureGeometry& shape,
                                       const project::ElementPosition& position, const PlacedElement& element,
                                       const Vec3& far_mm, const project::BaffleEdgeTreatment& edge, double fs,
                                       std::size_t fft_length) {
    const std::size_t count = fft_length / 2 + 1;
    const double bin_hz = fs / static_cast<double>(fft_length);
    std::vector<Complex> t(count, 1.0);
    const auto impulse = face_diffraction_impulse(shape, position, element, far_mm, edge, fs);
    const double radius_m = impulse ? 0.0 : face_baffle_radius_m(shape);
    if (!impulse && radius_m <= 0.0)
        return t;
    const std::vector<double> directivity =
        GridDirectivity(element.point_mm, element.normal, far_mm, element.radiator, bin_hz).along_bins(count);
    if (impulse) {
        const std::vector<Complex> diffraction = dsp::rfft_padded(*impulse, fft_length);
        for (std::size_t k = 0; k < count; ++k)
            t[k] = 2.0 * (directivity[k] + diffraction[k]);
    } else {
        for (std::size_t k = 0; k < count; ++k)
            t[k] = directivity[k] * baffle_step_factor(radius_m, static_cast<double>(k) * bin_hz);
    }
    return t;
}

/// The element's solved transfer at the microphone blended in below 1250 Hz, where the solve holds it.
void blend_in_solve(std::vector<Complex>& t, const std::optional<SharedTransfer>& solve, std::size_t element_index,
                    const Vec3& microphone_mm, std::span<const double> freqs_hz) {
    if (!solve)
        return;
    const auto below =
        static_cast<std::size_t>(std::ranges::lower_bound(freqs_hz, solve_valid_below_hz) - freqs_hz.begin());
    const auto solved = element_transfer_at_frequencies(**solve, element_index, microphone_mm, freqs_hz.first(below));
    if (!solved)
        return;
    for (std::size_t k = 0; k < std::min(solved->size(), t.size()); ++k) {
        const double w = 1.0 - solved_weight(freqs_hz[k]);
        t[k] = w * t[k] + (1.0 - w) * (*solved)[k];
    }
}

std::vector<double> grid_hz(double fs, std::size_t fft_length) {
    std::vector<double> freqs(fft_length / 2 + 1);
    for (std::size_t k = 0; k < freqs.size(); ++k)
        freqs[k] = static_cast<double>(k) * fs / static_cast<double>(fft_length);
    return freqs;
}

std::optional<SharedTransfer> waited_solve(const project::SpliceProject& splice,
                                           const project::EnclosureGeometry& shape, bool with_floor) {
    return wait_for_splice_solve(splice, shape, with_floor);
}

/// The far point of an element: from the element itself, or with the earlier version's reading from the reference
/// point for every element.
Vec3 element_far_point(const project::SpliceProject& splice, const SpliceFrame& frame, const Vec3& point_mm) {
    return splice.transfer_model == earlier_version ? far_point(frame.reference_point, frame.microphone)
                                                    : far_point(point_mm, frame.microphone);
}

/// The near-field correction of a table at every bin, read once for all the directions.
std::vector<double> correction_by_bin(const NearFieldCorrection& table, std::span<const double> freqs_hz) {
    std::vector<double> values(freqs_hz.size());
    std::ranges::transform(freqs_hz, values.begin(), [&](double f) { return table.at(f); });
    return values;
}

/// `body(i)` for each index below `count`: side by side, unless this thread already works for a parallel loop (an
/// application, which predicts its directions side by side), where the loop's other threads are busy anyway.
void for_each_index(std::size_t count, base::FunctionRef<void(std::size_t)> body) {
    if (is_pool_worker()) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
    } else {
        parallel_for(count, body);
    }
}

} // namespace

PredictionSolves prediction_solves(const project::SpliceProject& splice,
                                   const std::optional<project::EnclosureGeometry>& shape) {
    const bool wanted = splice.transfer_model == 3 || (splice.transfer_model == 0 && boundary_elements_enabled);
    if (!shape || !wanted)
        return {};
    PredictionSolves solves{.free = waited_solve(splice, *shape, false), .floor = std::nullopt};
    solves.floor = splice_floor_mm(splice) ? waited_solve(splice, *shape, true) : solves.free;
    return solves;
}

PreparedPrediction::PreparedPrediction(const project::SpliceProject& splice,
                                       const std::optional<project::EnclosureGeometry>& shape, PredictionSolves solves,
                                       PredictionMemo* memo)
    : splice_(splice), shape_(shape), solves_(std::move(solves)), memo_(memo) {
    const auto first = std::ranges::find_if(splice_.elements, [](const project::NearFieldElement& element) {
        return !element.working_capture.empty() && element.sample_rate != 0;
    });
    if (first == splice_.elements.end() || !shape_)
        return;
    fs_ = static_cast<double>(first->sample_rate);
    freqs_ = grid_hz(fs_, far_field_length);
    if (memo_) {
        memo_->captures_.resize(splice_.elements.size());
        memo_->paths_.resize(splice_.elements.size());
    }
    // Each element's transform and correction are its own, made side by side; the list keeps the splice's order.
    std::vector<std::optional<Element>> prepared(splice_.elements.size());
    for_each_index(splice_.elements.size(), [&](std::size_t i) {
        const project::NearFieldElement& element = splice_.elements[i];
        if (element.working_capture.empty() || static_cast<double>(element.sample_rate) != fs_)
            return;
        const auto placed = place_element(element, *shape_);
        if (!placed)
            return;
        PredictionMemo::Capture kept;
        PredictionMemo::Capture& capture = memo_ ? memo_->captures_[i] : kept;
        const bool same_rate = capture.fs == fs_;
        if (!capture.spectrum || !same_rate || !capture.buffer.same_buffer(element.working_capture)) {
            const auto samples = element.working_capture.span();
            capture.spectrum = std::make_shared<const std::vector<Complex>>(
                dsp::rfft_padded(samples.first(std::min(samples.size(), far_field_length)), far_field_length));
            capture.buffer = element.working_capture;
        }
        auto table = near_field_correction_table(element);
        if (!table)
            capture.correction.reset();
        else if (!capture.correction || !same_rate || capture.table != table)
            capture.correction = std::make_shared<const std::vector<double>>(correction_by_bin(*table, freqs_));
        capture.table = std::move(table);
        capture.fs = fs_;
        prepared[i] = Element{.index = i,
                              .record = &element,
                              .placed = *placed,
                              .spectrum = capture.spectrum,
                              .scale = element_flow_scale(element),
                              .correction = capture.correction,
                              .lag_s = splice_.legacy_capture_reading ? 0.0 : near_field_lag(element, shape_)};
    });
    for (std::optional<Element>& element : prepared)
        if (element)
            elements_.push_back(std::move(*element));
}

std::vector<Vec3> PreparedPrediction::microphones(std::span<const std::pair<double, double>> directions_deg) const {
    std::vector<Vec3> points;
    if (!shape_)
        return points;
    for (const auto& [h, v] : directions_deg)
        points.push_back(measurement_frame(splice_, *shape_, h, v).microphone);
    return points;
}

/// One direction's sums, free and over the floor, sharing each element's direct path; `over_floor` is left alone when
/// null. The elements' paths are made side by side, then the bins are summed in blocks, each bin over the elements in
/// their order.
void PreparedPrediction::sum_toward(double horizontal_deg, double vertical_deg, std::vector<Complex>* free,
                                    std::vector<Complex>* over_floor) const {
    const project::EnclosureGeometry& shape = *shape_;
    const SpliceFrame frame = measurement_frame(splice_, shape, horizontal_deg, vertical_deg);
    const double d_ref = length(frame.on_axis_microphone - frame.reference_point);
    const double t_ref = d_ref / sound_speed_mm_s;
    const std::optional<double> floor_y = over_floor ? splice_floor_plane_mm(splice_) : std::nullopt;
    const project::BaffleEdgeTreatment edge = splice_.baffle_edge.value_or(project::SharpEdge{});
    const double bin_hz = fs_ / static_cast<double>(far_field_length);

    struct Path {
        double g = 0.0;
        double tau = 0.0;
        std::shared_ptr<const std::vector<Complex>> free;       ///< The transfer in free space, when asked for.
        std::shared_ptr<const std::vector<Complex>> over_floor; ///< With the floor's image, when asked for.
    };
    std::vector<Path> paths(elements_.size());
    for_each_index(elements_.size(), [&](std::size_t i) {
        const Element& element = elements_[i];
        Path& path = paths[i];
        const Vec3& p = element.placed.point_mm;
        const project::ElementPosition& position = *element.record->position;
        const double d = length(p - frame.microphone);
        path.g = element.scale * std::max(d_ref, 1.0) / std::max(d, 1.0);
        path.tau = d / sound_speed_mm_s - t_ref + element.record->manual_sync_offset_ms / 1000.0 - element.lag_s;

        const std::optional<Vec3> mirrored =
            floor_y ? std::optional(floor_image(frame.microphone, *floor_y)) : std::nullopt;
        PredictionMemo::PathInputs inputs{.index = element.index,
                                          .shape = shape_,
                                          .position = position,
                                          .placed = element.placed,
                                          .edge = edge,
                                          .fs = fs_,
                                          .microphone = frame.microphone,
                                          .far_point = element_far_point(splice_, frame, p),
                                          .mirrored_microphone = mirrored,
                                          .free = free != nullptr,
                                          .over_floor = over_floor != nullptr,
                                          .free_solve = free ? solves_.free : std::nullopt,
                                          .floor_solve = over_floor ? solves_.floor : std::nullopt};
        if (memo_) {
            if (const PredictionMemo::Paths& kept = memo_->paths_[element.index]; kept.inputs == inputs) {
                path.free = kept.free;
                path.over_floor = kept.over_floor;
                return;
            }
        }

        std::vector<Complex> direct =
            analytic_transfer(shape, position, element.placed, inputs.far_point, edge, fs_, far_field_length);
        if (over_floor) {
            std::vector<Complex> t = direct;
            if (mirrored) {
                const std::vector<Complex> image = analytic_transfer(
                    shape, position, element.placed, far_point(p, *mirrored), edge, fs_, far_field_length);
                const double d_image = length(*mirrored - p);
                const double ratio = std::max(d, 1.0) / std::max(d_image, 1.0);
                BinRotation later(-2.0 * pi * bin_hz * ((d_image - d) / sound_speed_mm_s), 0.0);
                for (std::size_t k = 0; k < bins; ++k)
                    t[k] += dsp::multiply(image[k] * ratio, later.next());
            }
            blend_in_solve(t, solves_.floor, element.index, frame.microphone, freqs_);
            path.over_floor = std::make_shared<const std::vector<Complex>>(std::move(t));
        }
        if (free) {
            blend_in_solve(direct, solves_.free, element.index, frame.microphone, freqs_);
            path.free = std::make_shared<const std::vector<Complex>>(std::move(direct));
        }
        if (memo_)
            memo_->paths_[element.index] = {
                .inputs = std::move(inputs), .free = path.free, .over_floor = path.over_floor};
    });

    // Blocks start where the delays' rotations are set afresh, so that each gives the values of one pass over all.
    constexpr std::size_t block = 8 * BinRotation::reseed_every;
    for_each_index((bins + block - 1) / block, [&](std::size_t b) {
        const std::size_t begin = b * block;
        const std::size_t end = std::min(begin + block, bins);
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const Element& element = elements_[i];
            const Path& path = paths[i];
            const std::vector<Complex>& spectrum = *element.spectrum;
            const double* correction = element.correction ? element.correction->data() : nullptr;
            const auto add = [&](std::vector<Complex>& sum, const std::vector<Complex>& t) {
                BinRotation delay(-2.0 * pi * bin_hz * path.tau, 0.0, begin); // e^(-j 2π f_k τ)
                for (std::size_t k = begin; k < end; ++k) {
                    const double corr = correction ? correction[k] : 1.0;
                    sum[k] += dsp::multiply(dsp::multiply(spectrum[k] * (path.g * corr), delay.next()), t[k]);
                }
            };
            if (over_floor)
                add(*over_floor, *path.over_floor);
            if (free)
                add(*free, *path.free);
        }
    });
}

double PreparedPrediction::bin_hz() const {
    return fs_ / static_cast<double>(far_field_length);
}

dsp::ResponseCurve PreparedPrediction::predict(bool include_floor, double horizontal_deg, double vertical_deg) const {
    return spectrum_curve(predict_spectrum(include_floor, horizontal_deg, vertical_deg), bin_hz());
}

std::vector<Complex> PreparedPrediction::predict_spectrum(bool include_floor, double horizontal_deg,
                                                          double vertical_deg) const {
    if (elements_.empty())
        return {};
    std::vector<Complex> sum(bins);
    if (include_floor)
        sum_toward(horizontal_deg, vertical_deg, nullptr, &sum);
    else
        sum_toward(horizontal_deg, vertical_deg, &sum, nullptr);
    return sum;
}

DirectionPrediction PreparedPrediction::predict_with_floor(double horizontal_deg, double vertical_deg) const {
    if (elements_.empty())
        return {};
    DirectionPrediction out{.free = std::vector<Complex>(bins), .over_floor = std::vector<Complex>(bins)};
    sum_toward(horizontal_deg, vertical_deg, &out.free, &out.over_floor);
    return out;
}

dsp::ResponseCurve predict_far_field(const project::SpliceProject& splice,
                                     const std::optional<project::EnclosureGeometry>& shape, bool include_floor,
                                     double horizontal_deg, double vertical_deg, PredictionMemo* memo) {
    return PreparedPrediction(splice, shape, prediction_solves(splice, shape), memo)
        .predict(include_floor, horizontal_deg, vertical_deg);
}

std::vector<ElementTransferCurve> element_transfer_curves(const project::SpliceProject& splice,
                                                          const std::optional<project::EnclosureGeometry>& shape,
                                                          double horizontal_deg, double vertical_deg) {
    std::vector<ElementTransferCurve> curves;
    if (!shape)
        return curves;
    std::size_t rate = 48'000;
    if (const auto found = std::ranges::find_if(splice.elements, [](const auto& e) { return e.sample_rate != 0; });
        found != splice.elements.end())
        rate = found->sample_rate;
    const double fs = static_cast<double>(rate);
    const std::vector<double> freqs = grid_hz(fs, transfer_plot_length);
    const SpliceFrame frame = measurement_frame(splice, *shape, horizontal_deg, vertical_deg);
    const bool wanted = splice.transfer_model == 3 || (splice.transfer_model == 0 && boundary_elements_enabled);
    const std::optional<SharedTransfer> solve = wanted ? waited_solve(splice, *shape, false) : std::nullopt;
    const project::BaffleEdgeTreatment edge = splice.baffle_edge.value_or(project::SharpEdge{});
    for (std::size_t i = 0; i < splice.elements.size(); ++i) {
        const auto& element = splice.elements[i];
        const auto placed = place_element(element, *shape);
        if (!placed)
            continue;
        std::vector<Complex> t =
            analytic_transfer(*shape, *element.position, *placed, element_far_point(splice, frame, placed->point_mm),
                              edge, fs, transfer_plot_length);
        blend_in_solve(t, solve, i, frame.microphone, freqs);
        ElementTransferCurve record{.label = element.label, .curve = {}};
        for (std::size_t k = 0; k < t.size(); ++k)
            record.curve.push_back({freqs[k], std::abs(t[k]), std::atan2(t[k].imag(), t[k].real())});
        curves.push_back(std::move(record));
    }
    return curves;
}

bool elements_off_reference_axis(const project::SpliceProject& splice, const project::EnclosureGeometry& shape) {
    constexpr double cos_two_degrees = 0.9993908270190958;
    const SpliceFrame frame = measurement_frame(splice, shape, 0.0, 0.0);
    const Vec3 reference = frame.microphone - frame.reference_point;
    for (const auto& element : splice.elements) {
        const auto placed = place_element(element, shape);
        if (!placed)
            continue;
        const Vec3 seen = frame.microphone - placed->point_mm;
        const double cosine = dot(seen, reference) / (std::max(length(seen), 1e-9) * std::max(length(reference), 1e-9));
        if (cosine < cos_two_degrees)
            return true;
    }
    return false;
}

} // namespace korvel::acoustics
