#pragma once

namespace korvel::engine {

/// What a project asks of the recompute that it is handed to: its `need_update` (or `need_refresh`), its
/// `need_offaxis_update` and its `need_rebuild`. The one who hands them over lowers them in the project; the engine
/// reads none of them.
struct RecomputeAsk {
    bool drivers = false; ///< The drivers' filters and the totals are to be computed again.
    bool angles = false;  ///< So are the off-axis and directivity curves, at the end of that recompute.
    bool rebuild = false; ///< The measurements are rebuilt first: after an import, or a change of window or level.
};

} // namespace korvel::engine
