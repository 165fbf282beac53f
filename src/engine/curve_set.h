#pragma once

#include "engine/directivity_curves.h"
#include "engine/display_response.h"
#include "engine/totals.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

#include <optional>
#include <string>
#include <vector>

/// The curves that every response plot draws in one display mode.
namespace korvel::engine {

/// What a slot of a curve set holds. Plots go by this and never by a label, which may be a name that the user typed.
enum class CurveKind : std::uint8_t {
    Driver, ///< A driver, its filters or a measurement position; the slot's index is the driver's.
    GlobalFilter,
    Sum, ///< In room calibration, the average.
    DirectivityIndex,
    ListeningWindow,
    PredictedInRoom,
    EarlyReflections,
    SoundPower,
    PredictedInRoomRevised,
    EarlyPredictedInRoomRevised,
    SoundPowerRevised,
    FloorBounce,
    CeilingBounce,
    FrontWallBounce,
    SideWallBounce,
    RearWallBounce,
    EarlyReflectionsDi,
};

/// Whether its `resp_pts` are already in dB.
constexpr bool is_directivity_index(CurveKind kind) {
    return kind == CurveKind::DirectivityIndex || kind == CurveKind::EarlyReflectionsDi;
}

/// One entry of the legend. A disabled driver keeps its slot, without curves and without a label.
struct CurveSlot : DisplayResponse {
    CurveKind kind = CurveKind::Driver;
    std::string label;
};

/// The drivers in their order, then the global filter, the sum and the directivity curves, as far as they are shown.
struct CurveSet {
    std::vector<CurveSlot> slots;
    std::string title;

    /// The first slot of a kind, or null.
    const CurveSlot* find(CurveKind kind) const;
};

/// Gathers the curves of a display mode, labelled in the current language. It computes nothing and copies no points.
CurveSet build_curve_set(const project::Project& project, const Totals& totals, const DirectivityCurves& directivity,
                         const project::DisplayAngle& angle, project::DisplayMode mode);

/// Whether an IIR low-pass or high-pass is switched on, in the global list or in an enabled driver's.
bool has_active_filter_of_kind(const project::Project& project);

} // namespace korvel::engine
