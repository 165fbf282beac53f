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

/// Whether the change makes the off-axis and directivity curves stale as well.
constexpr bool needs_offaxis_recompute(Change change) {
    constexpr Change offaxis = Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity;
    return (static_cast<std::uint8_t>(change) & static_cast<std::uint8_t>(offaxis)) != 0;
}

} // namespace korvel::project
