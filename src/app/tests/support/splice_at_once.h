#pragma once

#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace korvel::app {

/// Applies the driver's splice here and now, as the wizard and the assistant do over several frames: its work taken,
/// run on this thread and landed. Nothing when it is refused.
[[nodiscard]] inline SpliceApplication apply_nearfield_splice(project::Project& project, std::size_t index) {
    std::optional<SpliceApplicationWork> work = take_splice_application(project, index);
    if (!work)
        return {};
    run_splice_application(*work);
    // Taken, run and landed in one call: the driver and its splice are still those the work was taken from.
    return land_splice_application(project, std::move(*work)).value_or(SpliceApplication{});
}

} // namespace korvel::app
