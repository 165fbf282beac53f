#pragma once

#include "dsp/design/correction_stages.h"
#include "dsp/signal/types.h"
#include "engine/directivity/angle_sums.h"
#include "engine/directivity/cta2034.h"
#include "engine/directivity/virtual_driver.h"
#include "engine/response/filter_chain.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Averages over directions of responses that first pass through filters: what a correction or an Auto EQ may aim at.
namespace korvel::engine {

/// The response that is being equalised.
enum class SpatialReference : std::uint8_t { OnAxis, ListeningWindow, PredictedInRoom, PredictedInRoomRevised };

/// What the switches of a `COR` or of `AutoEqParams` choose; the widest average that is on wins.
template <class Switches>
constexpr SpatialReference spatial_reference(const Switches& switches) {
    if (switches.use_predicted_in_room_revised)
        return SpatialReference::PredictedInRoomRevised;
    if (switches.use_predicted_in_room)
        return SpatialReference::PredictedInRoom;
    return switches.use_listening_window ? SpatialReference::ListeningWindow : SpatialReference::OnAxis;
}

/// The directions that an average takes.
constexpr AngleScope scope_of(SpatialReference reference) {
    return reference <= SpatialReference::ListeningWindow ? AngleScope::ListeningWindow : AngleScope::All;
}

/// The power average of all the given responses, of which it takes two.
std::optional<dsp::Curve> listening_window_from_sums(std::span<const AngleSum> sums, const FilterChain& filters,
                                                     double fs, std::size_t fft_len);

/// Where revised weights take the sound power from: nothing for the revised sound power of the responses themselves,
/// those of one driver; else the loudspeaker's, rebuilt way by way before the filters, which the sound power of the
/// orbits stands in for while it is empty.
using LoudspeakerRevisedPower = std::optional<dsp::CurveView>;

/// The in-room response of the responses through the filters.
std::optional<dsp::Curve> cta_curve_from_sums(const InRoomWeights& weights, std::span<const AngleSum> sums,
                                              const FilterChain& filters, double fs, std::size_t fft_len,
                                              LoudspeakerRevisedPower loudspeaker_power = std::nullopt);

/// The chosen average of responses taken with scope_of() it; nothing on axis, or when it cannot be formed.
std::optional<dsp::Curve> spatial_average(SpatialReference reference, std::span<const AngleSum> responses,
                                          const FilterChain& filters, double fs, std::size_t fft_len,
                                          LoudspeakerRevisedPower loudspeaker_power = std::nullopt);

/// What the correction of one driver aims at, from its rebuilt measurements; empty on axis.
dsp::ResponseProvider average_response_provider(const project::Driver& driver, SpatialReference reference, double fs,
                                                std::size_t fft_len);

/// What the global correction aims at, from the drivers' sums as they are now, and for the revised in-room response
/// the loudspeaker's revised sound power; empty on axis.
dsp::ResponseProvider directivity_target_evaluator(const project::Project& project, SpatialReference reference,
                                                   double fs, std::size_t fft_len);

/// The listening window of the loudspeaker through the global filters, smoothed and thinned for a plot; maybe empty.
dsp::Curve total_listening_window(std::span<const project::Driver> drivers, const GlobalFilterCopy& global_filters,
                                  const SpectrumSettings& spectrum);

} // namespace korvel::engine
