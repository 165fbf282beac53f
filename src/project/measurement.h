#pragma once

#include "base/samples.h"
#include "dsp/signal/harmonic_window.h"
#include "project/shared_curve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace korvel::project {

/// An impulse response as it was captured or imported. Everything else about a measurement derives from it.
struct MeasuredInput {
    std::int32_t horizontal_angle = 0; ///< Degrees.
    std::int32_t vertical_angle = 0;
    std::optional<double> measured_angle_deg; ///< Where the turntable said it was.
    Samples raw_spk_ir;                       ///< At the driver's `init_fs`.
    Samples dist_spk_ir;                      ///< What precedes it in a sweep capture: the harmonics.
    std::size_t truncation_offset = 0;
    bool ir_captured_via_software = false;
    double ess_start_freq_hz = 0.0;
    double ess_end_freq_hz = 0.0;
    double ess_duration_seconds = 0.0;
    double sweep_level_db = 0.0;
    std::uint32_t sweep_averages = 0;
    Samples spliced_ir; ///< The anechoic response, when a near-field splice was applied.
    bool mirrored_by_symmetry = false;
    std::optional<std::string> source_file_name; ///< The name of the file that it was imported from.

    /// Whether it was measured at these angles.
    bool is_at(std::int32_t horizontal, std::int32_t vertical) const {
        return horizontal_angle == horizontal && vertical_angle == vertical;
    }

    /// Whether both angles are 0.
    bool is_on_axis() const { return is_at(0, 0); }

    /// The response to work from: the spliced one when there is one.
    const Samples& source_ir() const { return spliced_ir.empty() ? raw_spk_ir : spliced_ir; }

    bool operator==(const MeasuredInput&) const = default;
};

/// What kept resampling from giving a measurement its response at the project's rate.
enum class ResamplingRefusal : std::uint8_t {
    TooLong,    ///< It alone would hold more than `max_resampled_samples`.
    OverBudget, ///< With the measurements before it, more than `max_resampled_total_samples`.
};

/// A measurement that the rebuild left without a response at the project's rate, to keep memory within its bounds.
struct LeftUnresampled {
    ResamplingRefusal refusal = ResamplingRefusal::TooLong;
    std::size_t samples = 0;     ///< What was to be resampled, at the driver's rate.
    std::uint64_t resampled = 0; ///< What resampling would have made of them.
    std::uint32_t rate = 0;      ///< The project's rate that it was not resampled to.
};

/// The stages by which the measurement rebuild turns an input into what filters and sums use. Never stored.
struct RebuiltMeasurement {
    Samples calibrated_ir;                           ///< Corrected for the microphone and the sound card.
    Samples calibration_source;                      ///< The very buffer that `calibrated_ir` was computed from.
    std::uint64_t calibration_key = 0;               ///< Of the calibrations applied; 0 for none.
    Samples windowed_ir;                             ///< Windowed, truncated and brought to level; empty until built.
    Samples rebuilt_ir;                              ///< Also timed, rotated and resampled to the project's rate.
    std::optional<LeftUnresampled> left_unresampled; ///< Why `rebuilt_ir` is empty though `windowed_ir` is not.
};

/// The harmonics separated from a sweep capture. Lists run from H2 upward.
struct DistortionAnalysis {
    SharedCurve thd_raw; ///< Hz, ratio to the fundamental.
    std::vector<SharedCurve> hdn_raw;
    std::vector<Samples> harmonic_spectra;
    std::vector<Samples> harmonic_slices;
    Samples harmonic_peak_samples;                          ///< The peak's position in each slice.
    std::optional<dsp::HarmonicWindow> thd_harmonic_window; ///< With the next two, what the above was computed with.
    std::size_t thd_spectrum_points = 0;
    std::size_t thd_computed_fs = 0;

    // Not stored.
    std::vector<Samples> harmonic_view_data; ///< Each harmonic, ungated, around its manual window.
    Samples harmonic_side_data;              ///< The peak's position in each of those.
    std::vector<Samples> calibrated_harmonic_spectra;
    std::uint64_t thd_data_revision = 0; ///< The driver's `data_revision` when `thd_raw` was computed.
};

/// Everything that the unfiltered curves of a measurement depend on.
struct RawCurvesKey {
    std::uint64_t rebuilt_ir_serial = 0;
    double gain_db = 0.0;
    double time_delay_ms = 0.0;
    double delay_compensation_ms = 0.0;
    std::size_t smooth_idx = 0;
    bool show_gd = false;
    bool show_phase = false;
    bool unwrap_phase = false;
    std::uint32_t sample_rate = 0;
    std::size_t fft_len = 0;

    bool operator==(const RawCurvesKey&) const = default;
};

/// What the graphs draw of a measurement. Magnitudes are linear, group delays in seconds, phases in degrees.
struct MeasurementCurves {
    Samples filtered_ir;            ///< `rebuilt_ir` through the driver's gain, filters, delay and polarity.
    SharedCurve onset_magnitude;    ///< Neither smoothed nor thinned.
    SharedCurve filtered_magnitude; ///< Smoothed.
    SharedCurve display_magnitude;  ///< Not smoothed.
    SharedCurve display_group_delay;
    SharedCurve display_phase;

    SharedCurve raw_magnitude; ///< With the next two, the measurement without the driver's filters.
    SharedCurve raw_group_delay;
    SharedCurve raw_phase;
    std::optional<RawCurvesKey> raw_curves_key;

    SharedCurve thd_curve; ///< With `hd_curves`, in the unit of `hd_display_mode`; only these two are stored.
    std::vector<SharedCurve> hd_curves;
};

/// One response of a driver at a pair of angles. Its parts are bases, so that each can be copied, compared or replaced
/// as a whole; a copy shares every sample and curve.
struct OffAxisMeasurement : MeasuredInput, RebuiltMeasurement, DistortionAnalysis, MeasurementCurves {
    MeasuredInput& input() { return *this; }
    const MeasuredInput& input() const { return *this; }
    RebuiltMeasurement& rebuilt() { return *this; }
    const RebuiltMeasurement& rebuilt() const { return *this; }
    DistortionAnalysis& distortion() { return *this; }
    const DistortionAnalysis& distortion() const { return *this; }
    MeasurementCurves& curves() { return *this; }
    const MeasurementCurves& curves() const { return *this; }

    /// Say which part is meant: `a.input() == b.input()`.
    bool operator==(const OffAxisMeasurement&) const = delete;
};

/// Whether a measurement lies on the orbit about the vertical axis: its vertical angle is 0.
inline bool in_horizontal_orbit(const MeasuredInput& measurement) {
    return measurement.vertical_angle == 0;
}

/// Whether a measurement lies on the orbit about the horizontal axis: its horizontal angle is 0.
inline bool in_vertical_orbit(const MeasuredInput& measurement) {
    return measurement.horizontal_angle == 0;
}

/// How far a direction lies from the axis in the order of a driver's measurements: |horizontal| + |vertical|.
inline std::int64_t angle_distance(std::int32_t horizontal, std::int32_t vertical) {
    return std::abs(std::int64_t{horizontal}) + std::abs(std::int64_t{vertical});
}

/// Puts entries in the order of a driver's measurements: the on-axis one first, the others by their `angle_distance`,
/// ties keeping their order. `angles` gives an entry's horizontal and vertical angles, as a pair or as a struct of two,
/// so that lists of computed responses, which are not measurement records, sort the same way.
template <class Entry, class Angles>
void insert_measurement_by_angle_distance(std::vector<Entry>& entries, Angles angles) {
    std::ranges::stable_sort(entries, {}, [&](const Entry& entry) {
        const auto [horizontal, vertical] = std::invoke(angles, entry);
        return angle_distance(horizontal, vertical);
    });
}

/// The response up to its last sample above -60 dB, but at least 0.5 s long and at most 2 s past its peak.
std::vector<double> truncate_ir_after_peak(std::span<const double> samples, std::size_t sample_rate);

} // namespace korvel::project
