#pragma once

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_tools.h"
#include "engine/directivity/virtual_driver.h"

/// The CTA-2034 curves of a driver or of the whole loudspeaker.
namespace korvel::agent {

/// Whose directivity is meant.
struct DirectivitySubject {
    std::string label;
    std::vector<engine::AnglePair> directions; ///< Those measured.
    engine::VirtualDriver curves;              ///< The filtered magnitudes that are there, none of them empty.
    /// The revised sound power, as amplitudes on the grid of the first curve; empty when it cannot be rebuilt.
    dsp::Curve revised_power;

    /// Whether it was measured on the vertical orbit, off its axis.
    bool has_vertical() const;
};

/// A driver with its filters or, without one, the loudspeaker with all of them; with its revised sound power when
/// `with_revised_power` asks for it: that of its drivers placed on their enclosures, way by way.
Result<DirectivitySubject> directivity_subject(const CurveToolsSlice& slice, std::optional<std::size_t> driver,
                                               bool with_revised_power = true);

/// One curve in dB; empty when the measured directions cannot give it.
dsp::Curve compute_directivity_curve(const DirectivitySubject& subject, DirectivityCurve curve);

/// The answer of `get_curve` for one of these curves.
Reply directivity_answer(const CurveToolsSlice& slice, const CurveRequest& request, DirectivityCurve curve);

} // namespace korvel::agent
