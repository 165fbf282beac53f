#pragma once

#include "base/format.h"
#include "base/language.h"
#include "project/repair.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::project {

/// The phrases in the language in use.
inline std::vector<std::string> in_use(const std::vector<Phrase>& phrases) {
    std::vector<std::string> texts;
    for (const Phrase& each : phrases)
        texts.push_back(tr(each));
    return texts;
}

/// The warnings of repair_project(), one after the other, as opening a project shows them; none when there is none.
inline std::optional<std::string> repair_warning(const RepairNotes& notes) {
    std::vector<std::string> warnings;
    if (std::optional<Phrase> left_out = measurements_left_out_notice(notes.measurements_left_out))
        warnings.push_back(tr(*left_out));
    if (std::optional<Phrase> repaired = repairs_notice(notes.repairs))
        warnings.push_back(tr(*repaired));
    if (notes.migration)
        warnings.push_back(tr(*notes.migration));
    if (warnings.empty())
        return std::nullopt;
    return join(warnings, "\n\n");
}

} // namespace korvel::project
