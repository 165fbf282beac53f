#pragma once

#include <cstdint>

/// What an edit changed, as far as the curves derived from the project care. An edit returns it, and the one who
/// commits the edit raises the recompute that it asks for.
namespace korvel::project {

/// The parts of a project that a recompute derives curves from; several may change at once.
enum class [[nodiscard]] Change : std::uint8_t{
    None = 0,
    Filters = 1 << 0,    ///< A driver's or the loudspeaker's filters: the responses are computed again.
    Processing = 1 << 1, ///< How a driver's measurements are processed: the off-axis curves are computed again too.
    Geometry = 1 << 2,   ///< The enclosures or the listening positions: so are the off-axis curves.
    Drivers = 1 << 3, ///< Which drivers there are, in what order, and which of them play: so are the off-axis curves.
    Directivity = 1 << 4, ///< What the off-axis and directivity curves are asked to show: they are computed again.
    /// What a driver's measurements are rebuilt from (an import, a calibration, the geometry): they are rebuilt before
    /// the recompute. Alone, it is no edit.
    Measurements = 1 << 5,
    /// No edit: the drivers and their totals are computed again all the same, and no undo step is taken.
    Refresh = 1 << 6,
};

constexpr Change operator|(Change a, Change b) {
    return static_cast<Change>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

constexpr Change& operator|=(Change& a, Change b) {
    return a = a | b;
}

/// `Filters` when `changed`, else nothing: for an edit that only knows whether it changed a filter.
constexpr Change filters_if(bool changed) {
    return changed ? Change::Filters : Change::None;
}

/// Whether the change asks for a recompute at all.
constexpr bool needs_recompute(Change change) {
    return change != Change::None;
}

/// Whether the change holds any of these parts.
constexpr bool has_any(Change change, Change parts) {
    return (static_cast<std::uint8_t>(change) & static_cast<std::uint8_t>(parts)) != 0;
}

/// Whether the change makes the off-axis and directivity curves stale as well.
constexpr bool needs_offaxis_recompute(Change change) {
    return has_any(change, Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity);
}

/// Whether the change asks for the measurements to be rebuilt before the recompute.
constexpr bool needs_rebuild(Change change) {
    return has_any(change, Change::Measurements);
}

/// The parts that an edit of the project changes, as against a recompute or a rebuild that is only asked for.
constexpr Change edited_parts =
    Change::Filters | Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity;

/// Whether the change is an edit of the project, which takes an undo step: one of its parts, or one on which no curve
/// depends (a name, a note); not a recompute or a rebuild that is only asked for.
constexpr bool is_edit(Change change) {
    return change == Change::None || has_any(change, edited_parts);
}

} // namespace korvel::project
