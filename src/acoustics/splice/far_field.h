#pragma once

#include "dsp/signal/types.h"

#include <optional>

// The far-field side of a splice. Responses are 65,537 points on the grid of a 131,072-point transform at the
// capture's rate, impulses 131,072 samples; windows are in milliseconds from the first sample.

namespace korvel::acoustics {

inline constexpr std::size_t far_field_length = 131'072;

/// The time of the impulse's largest |sample|, the last of equals, in ms from its first sample; 0 when empty.
double peak_time_ms(dsp::SignalView impulse, double fs);

/// The response of an impulse through the far-field window; nothing for an empty impulse, no rate or an empty window
/// (start at or after stop), which would otherwise read as silence.
std::optional<dsp::ResponseCurve> windowed_far_field_response(dsp::SignalView impulse, double fs, double start_ms,
                                                              double stop_ms);

/// The 131,072 samples whose spectrum the response's points are.
dsp::Signal response_to_impulse(dsp::ResponseView response);

/// The first response below `start_hz`, the second above `stop_hz`, crossfaded in log frequency between them.
dsp::ResponseCurve blend_responses(dsp::ResponseView first, dsp::ResponseView second, double start_hz, double stop_hz);

/// How many samples the prediction lies before the windowed far field, by the most positive peak of their
/// cross-correlation (0 to 131,071; the upper half are negative lags); nothing when either response is missing.
std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::SignalView far_field, double fs,
                                                 double start_ms, double stop_ms);

/// The same lag against the far field's windowed response, when the caller has it.
std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::ResponseView measured);

/// The prediction moved by that lag and windowed like the far field.
std::optional<dsp::ResponseCurve> aligned_prediction_response(dsp::ResponseView prediction, dsp::SignalView far_field,
                                                              double fs, double start_ms, double stop_ms);

/// The prediction windowed as it stands.
std::optional<dsp::ResponseCurve> windowed_prediction_response(dsp::ResponseView prediction, double fs, double start_ms,
                                                               double stop_ms);

} // namespace korvel::acoustics
