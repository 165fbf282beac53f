#pragma once

namespace korvel::engine {

/// What a project asks of the recompute that it is handed to: its `need_update` (or `need_refresh`) and its
/// `need_rebuild`. The one who hands them over lowers them in the project; the engine reads none of them. The off-axis
/// and directivity curves need no ask of their own: every recompute with an enabled off-axis measurement computes them
/// again at its end.
struct RecomputeAsk {
    bool drivers = false; ///< The drivers' filters and the totals are to be computed again.
    bool rebuild = false; ///< The measurements are rebuilt first: after an import, or a change of window or level.
};

} // namespace korvel::engine
