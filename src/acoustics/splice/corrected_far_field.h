#pragma once

#include "acoustics/splice/far_field.h"
#include "acoustics/splice/prediction.h"

#include <optional>

// The far-field response of one measured direction with the floor of the room taken out: the window's response
// corrected by the ratio of the predictions without and with the floor, and, where the floor's reflection comes late
// enough, the reflection-free start of the capture above 1 kHz.

namespace korvel::acoustics {

/// Whether the floor is taken out: the driver's enclosure stands at a known height over it.
bool floor_corrected(const project::SpliceProject& splice);

/// The corrected response; nothing for an empty capture or window, or a prediction that does not align.
std::optional<dsp::ResponseCurve> corrected_far_field_response(const PreparedPrediction& prediction,
                                                               const project::SpliceProject& splice,
                                                               dsp::SignalView far_field, double fs, double start_ms,
                                                               double stop_ms, double horizontal_deg,
                                                               double vertical_deg);

/// Its spectrum. `known` may give the direction's predictions when the caller has them already.
std::optional<FarFieldSpectrum> corrected_far_field_spectrum(const PreparedPrediction& prediction,
                                                             const project::SpliceProject& splice,
                                                             dsp::SignalView far_field, double fs, double start_ms,
                                                             double stop_ms, double horizontal_deg, double vertical_deg,
                                                             const DirectionPrediction* known = nullptr);

/// The same, with the solves that the splice's transfer model asks for.
std::optional<dsp::ResponseCurve> corrected_far_field_response(const project::SpliceProject& splice,
                                                               const std::optional<project::EnclosureGeometry>& shape,
                                                               dsp::SignalView far_field, double fs, double start_ms,
                                                               double stop_ms, double horizontal_deg,
                                                               double vertical_deg);

} // namespace korvel::acoustics
