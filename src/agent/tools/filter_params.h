#pragma once

#include "agent/tools/params.h"
#include "dsp/design/iir_filter.h"
#include "project/project_mode.h"

/// The words for filters that the editing tools share.
namespace korvel::agent {

/// The curve that a correction or an Auto EQ works on.
enum class ReferenceCurve : std::uint8_t { OnAxis, ListeningWindow, PredictedInRoom, PredictedInRoomRevised };

/// Sets the three switches of a `COR` or of `AutoEqParams`.
template <class Settings>
void set_reference_curve(Settings& settings, ReferenceCurve curve) {
    settings.use_listening_window = curve == ReferenceCurve::ListeningWindow;
    settings.use_predicted_in_room = curve == ReferenceCurve::PredictedInRoom;
    settings.use_predicted_in_room_revised = curve == ReferenceCurve::PredictedInRoomRevised;
}

/// The key `reference`.
std::optional<ReferenceCurve> param_reference_curve(ParamReader& read);

/// A resolution such as "1/12 octave" or 12, as its index: 0 for 1/48 to 4 for 1/3.
std::optional<std::size_t> param_smoothing(ParamReader& read, std::string_view key);

/// The type with this name or nickname, however it is spelled.
Result<dsp::FilterType> parse_iir_type(std::string_view name);

/// Refuses where the drivers have no FIR of their own.
Status check_driver_fir_allowed(const project::ProjectMode& mode);

} // namespace korvel::agent
