#include "app/measurements/storing.h"

#include "app/measurements/measurement_list.h"

#include "base/log.h"
#include "base/numeric.h"
#include "engine/driver/distortion.h"

#include <utility>

namespace korvel::app {
namespace {

using project::Driver;
using project::MeasuredInput;

constexpr std::size_t first_harmonic_order = 2;
constexpr std::size_t expected_harmonics = 2;

/// Every import, conversion and capture ends here. Nothing of the measurement that it replaces is left, so that the
/// driver's job keys, the rebuild's landing and the harmonics all see a new response, with no mark of its own. An
/// input that is the one held there, at the driver's rate, leaves the driver as it was: storing it again would change
/// nothing that an undo could bring back, but would reset the windows and the harmonics computed from it.
Placement store_measurement(Driver& driver, AnglePair angles, MeasuredInput input, std::size_t sample_rate) {
    input.horizontal_angle = angles.horizontal;
    input.vertical_angle = angles.vertical;
    const project::OffAxisMeasurement* held = driver.find_measurement(angles.horizontal, angles.vertical);
    const bool holds_response = held && !held->raw_spk_ir.empty();
    if (holds_response && driver.init_fs == sample_rate && held->input() == input)
        return Placement::Unchanged;
    project::OffAxisMeasurement& stored = driver.measurement_at_or_insert(angles.horizontal, angles.vertical);
    stored = {};
    stored.input() = std::move(input);

    driver.init_fs = sample_rate;
    driver.select_measurement(angles.horizontal, angles.vertical);
    if (stored.is_on_axis())
        driver.window_start_ms = driver.delay_compensation_ms = 0.0;
    // A longer response opens the window to its end; a shorter one that replaces the longest closes it to what is left.
    driver.window_stop_ms = max_of(driver.window_stop_ms, ir_length_ms(driver, stored));
    hold_ir_window(driver);
    return holds_response ? Placement::Replaced : Placement::Added;
}

Samples stored_samples(const ImportedIr& ir, ResponseUse use, double dc_removed) {
    // A frequency response was cut when it was converted, and its tail holds no noise.
    if (ir.kind == ImportKind::Frd)
        return ir.samples;
    // A room's decay is what its analysis reads, noise included: it is kept whole.
    if (use == ResponseUse::RoomPosition) {
        if (dc_removed == 0.0)
            return ir.samples;
        std::vector<double> samples(ir.samples.begin(), ir.samples.end());
        for (double& sample : samples)
            sample -= dc_removed;
        return Samples(std::move(samples));
    }
    return Samples(project::truncate_ir_after_peak(ir.samples, ir.sample_rate));
}

} // namespace

StoredLength apply_import_truncation(Driver& driver, AnglePair angles, const ImportedIr& ir, ResponseUse use,
                                     double dc_removed) {
    MeasuredInput input;
    input.raw_spk_ir = stored_samples(ir, use, dc_removed);
    StoredLength length{ir.samples.size(), input.raw_spk_ir.size()};
    log::debug("[DriverIR] Import truncation: raw {} -> {} samples", ir.samples.size(), input.raw_spk_ir.size());
    input.dist_spk_ir = ir.distortion;
    input.truncation_offset = ir.distortion.size();
    if (!ir.source_file_name.empty())
        input.source_file_name = ir.source_file_name;
    if (ir.sweep) {
        input.ir_captured_via_software = true;
        input.ess_start_freq_hz = ir.sweep->ess_start_hz;
        input.ess_end_freq_hz = ir.sweep->ess_end_hz;
        input.ess_duration_seconds = ir.sweep->ess_duration_s;
    }
    if (const MeasuredInput* old = driver.find_measurement(angles.horizontal, angles.vertical)) {
        input.sweep_level_db = old->sweep_level_db;
        input.sweep_averages = old->sweep_averages;
    }
    length.placement = store_measurement(driver, angles, std::move(input), ir.sample_rate);
    return length;
}

Placement store_converted_ir(Driver& driver, const FrdConverter& converter) {
    MeasuredInput input;
    input.raw_spk_ir = converter.ir;
    if (!converter.source_file_name.empty())
        input.source_file_name = converter.source_file_name;
    const Placement placement = store_measurement(driver, converter.angles, std::move(input),
                                                  saturate_cast<std::size_t>(converter.options.sample_rate));
    // The same response read with another timing changes what the measurement is.
    const bool timing_rebuilt = converter.timing_removed || converter.options.minimum_phase;
    const bool retimed = std::exchange(driver.timing_rebuilt, timing_rebuilt) != timing_rebuilt;
    return placement == Placement::Unchanged && retimed ? Placement::Replaced : placement;
}

std::optional<std::size_t> store_capture_in_driver(Driver& driver, AnglePair angles, const CapturedIr& captured,
                                                   std::size_t fft_len, ResponseUse use) {
    const capture::CaptureResult& result = captured.result;
    MeasuredInput input;
    input.raw_spk_ir = use == ResponseUse::RoomPosition
                           ? Samples(result.clean_ir)
                           : Samples(project::truncate_ir_after_peak(result.clean_ir, result.sample_rate));
    input.dist_spk_ir = result.dist_ir;
    input.truncation_offset = result.truncation_offset;
    input.ir_captured_via_software = true;
    input.ess_start_freq_hz = result.ess_start_freq_hz;
    input.ess_end_freq_hz = result.ess_end_freq_hz;
    input.ess_duration_seconds = result.ess_duration_seconds;
    input.sweep_level_db = captured.sweep.level_db;
    input.sweep_averages = captured.sweep.averages;
    input.measured_angle_deg = captured.measured_angle_deg;
    // A near-field splice outlives a new capture of its far field, but not a change of rate.
    const MeasuredInput* old = driver.find_measurement(angles.horizontal, angles.vertical);
    if (old && driver.init_fs == result.sample_rate)
        input.spliced_ir = old->spliced_ir;
    store_measurement(driver, angles, std::move(input), result.sample_rate);

    driver.window_start_ms = 0.0;
    if (const double length_ms = ir_length_ms(driver); length_ms > 0.0)
        driver.window_stop_ms = length_ms;

    engine::HandedBack<std::size_t> analysed = engine::compute_thd_after_capture(std::move(driver), fft_len, angles);
    driver = std::move(analysed.copy);
    const std::size_t found = analysed.found;
    return found < expected_harmonics ? std::optional(first_harmonic_order + found) : std::nullopt;
}

} // namespace korvel::app
