#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

/// What an edit changed, as far as the curves derived from the project care. An edit returns it, and the one who
/// commits the edit raises the recompute that it asks for.
namespace korvel::project {

/// What an edit asks of the Auto EQ's runs. The commit hands the asks to the engine in the order in which they came.
struct AutoEqAsk {
    enum class Kind : std::uint8_t {
        Now,           ///< A run at once, even while the user is editing.
        AfterSettling, ///< A run once the edit has settled for a while.
        Cancel,        ///< The target's request and run are dropped.
        RoomModes,     ///< The global chain's room-mode filters are brought in step with the room's analysis.
        Reset,         ///< Every request and run ends: the drivers were rearranged, so their positions changed.
    };
    Kind kind = Kind::Now;
    std::optional<std::size_t> driver = {}; ///< Whose runs: none for the global chain.

    constexpr bool operator==(const AutoEqAsk&) const = default;
};

/// The parts of a project that a recompute derives curves from, several of which may change at once, and the drivers
/// whose own results an edit made stale.
class [[nodiscard]] Change {
public:
    static const Change None;
    static const Change Filters;     ///< A driver's or the loudspeaker's filters: the responses are computed again.
    static const Change Processing;  ///< How a driver's measurements are processed.
    static const Change Geometry;    ///< The enclosures or the listening positions.
    static const Change Drivers;     ///< Which drivers there are, in what order, and which of them play.
    static const Change Directivity; ///< What the off-axis and directivity curves are asked to show.
    /// What a driver's measurements are rebuilt from (an import, a calibration, the geometry): they are rebuilt before
    /// the recompute. Alone, it is no edit.
    static const Change Measurements;
    /// No edit: the drivers and their totals are computed again all the same, and no undo step is taken.
    static const Change Refresh;

    constexpr Change() = default;

    /// The driver with this uid has stale results that its settings do not show (a window edge moved, a measurement
    /// came or went, a harmonic window changed): the commit marks it, so that the next recompute computes its filters,
    /// its responses and its harmonics again. It asks for no recompute itself (the edit's parts do) and is no edit.
    static Change stale_driver(std::uint64_t uid) {
        Change change;
        change.stale_drivers_.push_back(uid);
        return change;
    }

    /// The uids of the drivers made stale, each once, in increasing order.
    std::span<const std::uint64_t> stale_drivers() const { return stale_drivers_; }

    /// Asks this of the Auto EQ's runs. It is no edit and asks for no recompute itself: the filters that a run lands
    /// are an edit of their own.
    static Change auto_eq(AutoEqAsk ask) {
        Change change;
        change.auto_eq_asks_.push_back(ask);
        return change;
    }

    /// Removes and returns what the change asks of the Auto EQ's runs, in the order asked: for the commit, which hands
    /// it to the engine, and for a project put in place, which drops it.
    std::vector<AutoEqAsk> take_auto_eq_asks() { return std::exchange(auto_eq_asks_, {}); }

    constexpr Change& operator|=(const Change& other) {
        parts_ |= other.parts_;
        if (!other.stale_drivers_.empty()) {
            std::vector<std::uint64_t> both;
            both.reserve(stale_drivers_.size() + other.stale_drivers_.size());
            std::ranges::set_union(stale_drivers_, other.stale_drivers_, std::back_inserter(both));
            stale_drivers_ = std::move(both);
        }
        auto_eq_asks_.insert(auto_eq_asks_.end(), other.auto_eq_asks_.begin(), other.auto_eq_asks_.end());
        return *this;
    }

    friend constexpr Change operator|(Change a, const Change& b) { return a |= b; }

    constexpr bool operator==(const Change& other) const {
        // Element by element: a comparison of empty lists by memcmp trips GCC's null-argument warning.
        if (parts_ != other.parts_ || stale_drivers_.size() != other.stale_drivers_.size() ||
            auto_eq_asks_.size() != other.auto_eq_asks_.size())
            return false;
        for (std::size_t i = 0; i < stale_drivers_.size(); ++i)
            if (stale_drivers_[i] != other.stale_drivers_[i])
                return false;
        for (std::size_t i = 0; i < auto_eq_asks_.size(); ++i)
            if (auto_eq_asks_[i] != other.auto_eq_asks_[i])
                return false;
        return true;
    }

    /// Whether the change holds any of the parts of `parts`; its drivers are not compared.
    constexpr bool has_any(const Change& parts) const { return (parts_ & parts.parts_) != 0; }

    /// Whether the change names no part and no driver, and asks nothing of the Auto EQ.
    constexpr bool empty() const { return parts_ == 0 && stale_drivers_.empty() && auto_eq_asks_.empty(); }

private:
    constexpr explicit Change(std::uint8_t parts) : parts_(parts) {}

    std::uint8_t parts_ = 0;
    std::vector<std::uint64_t> stale_drivers_;
    std::vector<AutoEqAsk> auto_eq_asks_;
};

inline constexpr Change Change::None{};
inline constexpr Change Change::Filters{1 << 0};
inline constexpr Change Change::Processing{1 << 1};
inline constexpr Change Change::Geometry{1 << 2};
inline constexpr Change Change::Drivers{1 << 3};
inline constexpr Change Change::Directivity{1 << 4};
inline constexpr Change Change::Measurements{1 << 5};
inline constexpr Change Change::Refresh{1 << 6};

/// `Filters` when `changed`, else nothing: for an edit that only knows whether it changed a filter.
constexpr Change filters_if(bool changed) {
    return changed ? Change::Filters : Change::None;
}

/// Whether the change asks for a recompute at all, or for an Auto EQ run whose filters will ask for one.
constexpr bool needs_recompute(const Change& change) {
    return !change.empty();
}

/// Whether the change holds any of these parts.
constexpr bool has_any(const Change& change, const Change& parts) {
    return change.has_any(parts);
}

/// Whether the change asks for the measurements to be rebuilt before the recompute.
constexpr bool needs_rebuild(const Change& change) {
    return has_any(change, Change::Measurements);
}

/// The parts that an edit of the project changes, as against a recompute or a rebuild that is only asked for.
inline constexpr Change edited_parts =
    Change::Filters | Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity;

/// Whether the change is an edit of the project, which takes an undo step: one of its parts, or one on which no curve
/// depends (a name, a note); not a recompute, a rebuild, a driver's stale results or an Auto EQ run that are only
/// asked for.
constexpr bool is_edit(const Change& change) {
    return change == Change::None || has_any(change, edited_parts);
}

} // namespace korvel::project
