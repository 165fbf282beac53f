#pragma once

#include "base/format.h"
#include "project/repair.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::project {

/// The warnings of repair_project(), one after the other, as opening a project shows them; none when there is none.
inline std::optional<std::string> repair_warning(const RepairNotes& notes) {
    std::vector<std::string> warnings;
    if (std::optional<std::string> left_out = measurements_left_out_notice(notes.measurements_left_out))
        warnings.push_back(std::move(*left_out));
    if (std::optional<std::string> repaired = repairs_notice(notes.repairs))
        warnings.push_back(std::move(*repaired));
    if (notes.migration)
        warnings.push_back(tr(*notes.migration));
    if (warnings.empty())
        return std::nullopt;
    return join(warnings, "\n\n");
}

} // namespace korvel::project
