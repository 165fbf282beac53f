#pragma once

#include "app/measurements/measurement_list.h"
#include "base/job.h"
#include "base/samples.h"
#include "dsp/signal/frd.h"
#include "project/project.h"

/// Turns a frequency response (magnitude and phase) into an impulse response.
namespace korvel::app {

/// The choices that shape a conversion.
struct FrdConversionOptions {
    double sample_rate = 96000.0;
    double delay_ms = 5.0;    ///< Put before time zero, as room for the pre-ringing.
    bool dc_roll_off = true;  ///< Below the first row the level falls instead of holding.
    bool hf_roll_off = false; ///< Likewise above the last.
    bool minimum_phase = false;

    bool operator==(const FrdConversionOptions&) const = default;
};

inline constexpr double max_frd_delay_ms = 100.0;

/// The impulse response of these rows, cut after its tail, and the interpolated curves that it was made from.
dsp::FrdConversion convert_frd_rows(std::span<const dsp::FrdPoint> rows, const FrdConversionOptions& options);

/// How well the rows of a file can describe an impulse response.
struct FrdQuality {
    std::size_t points_in_band = 0;  ///< The rows above 0 Hz and up to half the rate.
    std::size_t expected_points = 0; ///< The bins of a full spectrum.
    double coverage_percent = 0.0;
    bool has_dc = false;
    bool reaches_nyquist = false;
    double pre_ring_energy_percent = 0.0;
    double pre_ring_duration_ms = 0.0;

    bool is_dense() const { return coverage_percent >= 50.0; }
    bool pre_rings() const { return pre_ring_energy_percent > 0.1; }
};

/// What the converter's plots show; none of it changes the result.
struct FrdDisplay {
    double freq_min_hz = 5.0;
    double freq_max_hz = 22000.0;
    double ir_start_ms = 0.0;
    double ir_stop_ms = 100.0;
    bool wrap_phase = false;
    bool remove_delay_phase = true;

    bool operator==(const FrdDisplay&) const = default;
};

/// A conversion that waits for the user's approval.
struct FrdConverter {
    std::string file_name;        ///< As the window shows it, without its extension.
    std::string source_file_name; ///< The file's own name, kept with the measurement.
    AnglePair angles;             ///< Where the result goes.
    std::vector<dsp::FrdPoint> points;
    FrdConversionOptions options;
    bool sample_rate_fixed = false; ///< The driver's other measurements decide the rate.
    bool timing_removed = false;    ///< The file was exported without its time of flight.
    double driver_offset_ms = 0.0;  ///< How much earlier a rebuilt timing can move a measurement.
    FrdDisplay display;
    bool quality_window_open = false;

    // The outcome of the last conversion that landed. Levels are in dB, phases in degrees and unwrapped.
    Samples ir;
    dsp::Curve interp_mag;
    dsp::Curve interp_phase;
    dsp::Curve recon_mag; ///< With `recon_phase`, the spectrum of `ir`.
    dsp::Curve recon_phase;
    FrdQuality quality;
    bool failed = false; ///< `ir` is all zeros, and must not take a measurement's place.

    /// A conversion with newer options, on its way; see start_frd_conversion().
    struct Outcome;
    Job<std::shared_ptr<Outcome>> converting;
};

/// A converter for a driver of the project, with its first conversion done.
FrdConverter make_frd_converter(const project::Project& project, const project::Driver& driver,
                                std::vector<dsp::FrdPoint> rows, std::string file_name, AnglePair angles);

/// Converts again at once; a conversion on its way is dropped.
void run_frd_conversion(FrdConverter& converter);

/// Converts again with the current `options` on a thread of its own, in place of any conversion on its way; the
/// result lands with land_frd_conversion(). A conversion of a file at 96 kHz takes longer than a frame.
void start_frd_conversion(FrdConverter& converter, WakeUp wake_up);

/// Takes the conversion on its way if it has ended; with `wait`, waits for it. Returns whether one landed.
bool land_frd_conversion(FrdConverter& converter, bool wait = false);

/// Takes up the driver's sample rate, if its other measurements fix one.
void follow_driver_rate(FrdConverter& converter, const project::Driver& driver);

} // namespace korvel::app
