#pragma once

#include "dsp/signal/types.h"

#include <optional>

// The far-field side of a splice. Responses are 65,537 points on the grid of a 131,072-point transform at the
// capture's rate, impulses 131,072 samples; windows are in milliseconds from the first sample.

namespace korvel::acoustics {

inline constexpr std::size_t far_field_length = 131'072;

/// The complex bins 0 to 65,536 of a 131,072-point transform: what a response curve's points are, kept as complex
/// numbers where a computation goes on with them, so that no bin turns to magnitude and phase and back.
using FarFieldSpectrum = std::vector<dsp::Complex>;

/// The time of the impulse's largest |sample|, the last of equals, in ms from its first sample; 0 when empty.
double peak_time_ms(dsp::SignalView impulse, double fs);

/// The response of an impulse through the far-field window; nothing for an empty impulse, no rate or an empty window
/// (start at or after stop), which would otherwise read as silence.
std::optional<dsp::ResponseCurve> windowed_far_field_response(dsp::SignalView impulse, double fs, double start_ms,
                                                              double stop_ms);

/// The same window's spectrum.
std::optional<FarFieldSpectrum> windowed_far_field_spectrum(dsp::SignalView impulse, double fs, double start_ms,
                                                            double stop_ms);

/// The 131,072 samples whose spectrum the response's points are.
dsp::Signal response_to_impulse(dsp::ResponseView response);

/// The 131,072 samples of a spectrum.
dsp::Signal spectrum_to_impulse(FarFieldSpectrum spectrum);

/// What a measurement holds of a blended spectrum: its impulse from the capture's time zero, cut after its peak as
/// every measurement is. Nothing before time zero is held: what the crossfade spreads there, the end of the circular
/// impulse, is left out, and with it goes the blend's low end far under the transition band.
dsp::Signal spliced_impulse(FarFieldSpectrum blended, std::size_t fs);

/// The points of a spectrum whose bins lie `bin_hz` apart, with the phase of each bin as it stands.
dsp::ResponseCurve spectrum_curve(std::span<const dsp::Complex> spectrum, double bin_hz);

/// The weight of the second of two responses crossfaded in log frequency from `start_hz` to `stop_hz`: 0 at and
/// below the start, 1 at and above the stop.
double blend_weight(double freq_hz, double start_hz, double stop_hz);

/// The first response below `start_hz`, the second above `stop_hz`, crossfaded in log frequency between them.
dsp::ResponseCurve blend_responses(dsp::ResponseView first, dsp::ResponseView second, double start_hz, double stop_hz);

/// The same crossfade of two spectra whose bins lie `bin_hz` apart.
FarFieldSpectrum blend_spectra(std::span<const dsp::Complex> first, std::span<const dsp::Complex> second, double bin_hz,
                               double start_hz, double stop_hz);

/// How many samples the prediction lies before the windowed far field, by the most positive peak of their
/// cross-correlation (0 to 131,071; the upper half are negative lags); nothing when either response is missing.
std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::SignalView far_field, double fs,
                                                 double start_ms, double stop_ms);

/// The same lag against the far field's windowed response, when the caller has it.
std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::ResponseView measured);

/// The same lag between the two spectra.
std::optional<std::size_t> cross_correlation_lag(std::span<const dsp::Complex> prediction,
                                                 std::span<const dsp::Complex> measured);

/// The prediction moved by that lag and windowed like the far field.
std::optional<dsp::ResponseCurve> aligned_prediction_response(dsp::ResponseView prediction, dsp::SignalView far_field,
                                                              double fs, double start_ms, double stop_ms);

/// The prediction windowed as it stands.
std::optional<dsp::ResponseCurve> windowed_prediction_response(dsp::ResponseView prediction, double fs, double start_ms,
                                                               double stop_ms);

} // namespace korvel::acoustics
