#pragma once

#include "agent/curves/curve_request.h"

/// What the answers with a curve have in common.
namespace korvel::agent {

/// Shown where a column has no value.
inline constexpr const char* no_value = "—";

/// "none", "1/6 octave" or "ERB".
std::string smoothing_label(double smoothing_oct);

/// Says whether one measurement's levels are in dB SPL, which they are when Korvel captured it with the driver's SPL
/// calibration on, or only relative.
std::string_view level_note(const project::Driver& driver, const project::OffAxisMeasurement& measurement);

/// The same for levels that no measurement calibrates, such as a filter's gain.
std::string_view relative_level_note();

/// The same for the sum of the enabled drivers.
std::string_view total_level_note(const project::Project& project);

/// A curve of linear magnitudes in dB.
dsp::Curve levels_db(dsp::CurveView magnitude);

/// A whole answer for a curve that is in dB.
std::string render_db_table(std::string_view title, std::string_view description, dsp::CurveView curve_db,
                            const FrequencyBand& band);

} // namespace korvel::agent
