#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace korvel::project {

/// A new filter list for one Auto EQ, as a finished run or the room's modes gave it.
struct AutoEqFilterList {
    std::optional<std::size_t> driver;   ///< Whose Auto EQ, by its position in the list; none for the global one.
    std::vector<dsp::IIRFilter> filters; ///< The whole list; the Auto EQ is on exactly when it is not empty.
    dsp::Cascade sections; ///< The global list's sections, designed; a driver's recompute designs its own.

    bool operator==(const AutoEqFilterList&) const = default;
};

/// What the Auto EQ hands back to the project at each of its polls.
struct AutoEqLanding {
    std::vector<AutoEqFilterList> lists;          ///< In the order in which they were found; a later one wins.
    std::vector<std::size_t> input_changes_taken; ///< The drivers whose `auto_eq_input_changed` was acted on.

    bool operator==(const AutoEqLanding&) const = default;
};

/// Writes the lists in their order and lowers the drivers' marks: the filters changed when a list came.
[[nodiscard]] Change apply_auto_eq_landing(Project& project, const AutoEqLanding& landing);

} // namespace korvel::project
