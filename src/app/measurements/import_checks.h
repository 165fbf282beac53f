#pragma once

#include "app/measurements/ir_file.h"
#include "dsp/signal/types.h"

#include <variant>

/// What an impulse response must be like to join a driver's measurements.
namespace korvel::app {

/// All measurements of a driver share one rate.
struct OtherSampleRate {
    std::size_t import_rate = 0;
    std::size_t driver_rate = 0;
};

/// A sample is NaN or infinite.
struct InvalidSamples {};

/// The main peak comes after more than 200 ms.
struct LatePeak {
    double peak_ms = 0.0;
};

using ImportRefusal = std::variant<OtherSampleRate, InvalidSamples, LatePeak>;

/// What the user should know of a response that can be stored.
struct ImportWarnings {
    std::optional<double> late_peak_ms; ///< The main peak, when it comes after more than 20 ms.
    std::optional<double> low_level_db; ///< The top of the spectrum, when it is under -25 dB.
};

/// The top of the response's spectrum, in dB, when it is under -25 dB: a response without signal.
std::optional<double> low_level_db(dsp::SignalView ir, double fs);

/// Whether no sample of the response or of its distortion part is NaN or infinite.
bool has_finite_samples(const ImportedIr& ir);

/// The refusal of a response at this rate in this direction, if the driver's other measurements have another.
std::optional<OtherSampleRate> check_sample_rate(const project::Driver& driver, AnglePair angles,
                                                 std::size_t sample_rate);

/// Checks the rate and the samples and, unless it is one of our own captures, the peak's time and the level.
std::expected<ImportWarnings, ImportRefusal> check_imported_measurement(const project::Driver& driver, AnglePair angles,
                                                                        const ImportedIr& ir);

/// A refusal in the user's words.
std::string check_ir_content(const ImportRefusal& refusal);

} // namespace korvel::app
