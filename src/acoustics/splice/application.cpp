#include "acoustics/splice/application.h"

#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/corrected_far_field.h"
#include "acoustics/splice/far_field.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/splice_keys.h"
#include "acoustics/splice/splice_solves.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

/// Empties every spliced response; answers how many there were. Each new buffer, emptied ones too, tells the next
/// rebuild to window the responses again.
std::size_t clear_spliced(Driver& driver) {
    std::size_t cleared = 0;
    for (OffAxisMeasurement& measurement : driver.measurements) {
        if (!measurement.spliced_ir.empty()) {
            measurement.spliced_ir = {};
            ++cleared;
        }
    }
    return cleared;
}

bool element_at_other_rate(const project::SpliceProject& splice, std::size_t rate) {
    return std::ranges::any_of(splice.elements, [&](const project::NearFieldElement& element) {
        return !element.raw_ir.empty() && element.sample_rate != 0 && element.sample_rate != rate;
    });
}

/// The solves' fields at every microphone of the application, evaluated together before the parallel loop.
void prepare_microphones(const PreparedPrediction& prediction, std::span<const OffAxisMeasurement> measurements) {
    std::vector<std::pair<double, double>> directions;
    for (const OffAxisMeasurement& measurement : measurements)
        directions.push_back(measurement_direction(measurement));
    const std::vector<Vec3> microphones = prediction.microphones(directions);
    for (const auto* solve : {&prediction.solves().free, &prediction.solves().floor})
        if (*solve)
            prepare_transfers_at_points(***solve, microphones);
}

} // namespace

std::pair<double, double> measurement_direction(const OffAxisMeasurement& measurement) {
    auto horizontal = static_cast<double>(measurement.horizontal_angle);
    auto vertical = static_cast<double>(measurement.vertical_angle);
    if (measurement.measured_angle_deg) {
        if (measurement.vertical_angle == 0)
            horizontal = *measurement.measured_angle_deg;
        else if (measurement.horizontal_angle == 0)
            vertical = *measurement.measured_angle_deg;
    }
    return {horizontal, vertical};
}

bool splice_one_measurement(const SpliceInputs& inputs, OffAxisMeasurement& measurement) {
    if (measurement.raw_spk_ir.empty() || inputs.sample_rate == 0)
        return false;
    const auto [h, v] = measurement_direction(measurement);
    const project::SpliceProject& splice = inputs.working_copy;
    const auto fs = static_cast<double>(inputs.sample_rate);

    DirectionPrediction predictions = floor_corrected(splice)
                                          ? inputs.prediction.predict_with_floor(h, v)
                                          : DirectionPrediction{inputs.prediction.predict_spectrum(false, h, v), {}};
    const auto far = predictions.free.empty()
                         ? std::nullopt
                         : corrected_far_field_spectrum(inputs.prediction, splice, measurement.raw_spk_ir.span(), fs,
                                                        splice.far_field_window_start_ms,
                                                        splice.far_field_window_stop_ms, h, v, &predictions);
    if (!far) {
        measurement.spliced_ir = {};
        return false;
    }
    const auto [start_hz, stop_hz] =
        clamped_transition_band(splice, allowed_blend_range(splice, measurement.raw_spk_ir.span(), fs));
    // The splice's level and time offsets, on the bins below the band's top: the far field alone lies above.
    const double bin_hz = fs / static_cast<double>(far_field_length);
    std::vector<dsp::Complex>& predicted = predictions.free;
    const double top_bin = stop_hz > 0.0 ? std::min(stop_hz / bin_hz, static_cast<double>(predicted.size())) : 0.0;
    const std::size_t below_stop = std::min(predicted.size(), static_cast<std::size_t>(top_bin) + 1);
    const double gain = std::pow(10.0, splice.predicted_level_gain_db / 20.0);
    const std::span<dsp::Complex> blended_part(predicted.data(), below_stop);
    dsp::delay_bins(blended_part, far_field_length, splice.nearfield_time_offset_ms / 1000.0 * fs);
    for (dsp::Complex& bin : blended_part)
        bin *= gain;
    measurement.spliced_ir =
        Samples(spliced_impulse(blend_spectra(predicted, *far, bin_hz, start_hz, stop_hz), inputs.sample_rate));
    return true;
}

std::optional<std::size_t> apply_splice_to_measurements(Driver& driver,
                                                        const std::optional<project::EnclosureGeometry>& shape,
                                                        SpliceTransferModel model, bool legacy_separation,
                                                        bool legacy_capture_reading, const StopToken* stop) {
    if (!driver.nearfield_splice)
        return std::nullopt;
    project::SpliceProject copy = with_windowed_captures(*driver.nearfield_splice);
    copy.transfer_model = static_cast<std::uint8_t>(model);
    copy.legacy_separation = legacy_separation;
    copy.legacy_capture_reading = legacy_capture_reading;

    if (driver.init_fs != 0 && element_at_other_rate(copy, driver.init_fs)) {
        driver.nearfield_splice->finalized = false;
        driver.nearfield_splice->applied_inputs.reset();
        clear_spliced(driver);
        return std::nullopt;
    }

    // What the responses are made from, for the state to be told against what an application would read now.
    const project::SpliceInputsRead read = splice_inputs_read(copy, driver);
    if (const auto separated = near_field_coupling(copy, shape))
        copy = project::with_separated_captures(std::move(copy), *separated);
    // Every wait for a solve and every capture's transform happen here, before the loop over the measurements.
    const PreparedPrediction prediction(copy, shape, prediction_solves(copy, shape));
    prepare_microphones(prediction, driver.measurements);

    const SpliceInputs inputs{.sample_rate = driver.init_fs, .working_copy = copy, .prediction = prediction};
    const std::vector<char> spliced = parallel_map(driver.measurements.size(), [&](std::size_t i) -> char {
        if (stop && stop->is_raised())
            return 0;
        return splice_one_measurement(inputs, driver.measurements[i]) ? 1 : 0;
    });

    const auto count = static_cast<std::size_t>(std::ranges::count(spliced, 1));
    if (count > 0)
        driver.nearfield_splice->finalized = true;
    driver.nearfield_splice->applied_inputs = count > 0 ? std::optional(read) : std::nullopt;
    return count;
}

std::optional<std::size_t> refresh_splice_prediction(Driver& driver,
                                                     const std::optional<project::EnclosureGeometry>& shape) {
    if (!driver.nearfield_splice)
        return std::nullopt;
    project::SpliceProject& splice = *driver.nearfield_splice;
    const std::optional<bool> with_solve = splice.applied_with_boundary_elements;
    const SpliceTransferModel model = !with_solve   ? SpliceTransferModel::EarlierVersion
                                      : *with_solve ? SpliceTransferModel::BoundaryElements
                                                    : SpliceTransferModel::EdgeModel;
    if (with_solve == true && shape) {
        const auto is_solving = [&](bool with_floor) {
            return std::holds_alternative<Solving>(splice_solve_status(splice, *shape, with_floor, true));
        };
        splice.awaiting_solve = is_solving(false) || (splice_floor_mm(splice) && is_solving(true));
        if (splice.awaiting_solve)
            return std::nullopt;
    }
    splice.awaiting_solve = false;
    return apply_splice_to_measurements(driver, shape, model, !splice.separated_with_boundary_elements,
                                        !splice.applied_as_flows);
}

std::size_t remove_splice_from_measurements(Driver& driver) {
    const std::size_t cleared = clear_spliced(driver);
    if (driver.nearfield_splice) {
        driver.nearfield_splice->finalized = false;
        driver.nearfield_splice->applied_inputs.reset();
    }
    return cleared;
}

bool splice_is_active(const Driver& driver) {
    return driver.nearfield_splice && driver.nearfield_splice->finalized && driver.nearfield_splice->geometry;
}

bool splice_solved_now(const project::SpliceProject& splice) {
    return splice.geometry && finished_splice_solve(splice, *splice.geometry, splice_floor_mm(splice).has_value());
}

} // namespace korvel::acoustics
