#include "app/tests/support/project_in_place.h"

#include "app/project_files/loaded_ranges.h"
#include "project/tests/support/repair_warning.h"
#include "view/toasts.h"

#include <utility>

namespace korvel::app {
namespace {

/// As long as the opening shows what a migration changed.
constexpr double repair_notice_seconds = 12.0;

} // namespace

void apply_project_data(const ProjectReplacement& replacing, project::Project project) {
    project::RepairNotes notes = project::repair_project(project);
    hold_to_edit_ranges(project, notes.repairs);
    adopt_repaired(replacing, std::move(project), Adoption::AsItIs);
    if (std::optional<std::string> warning = project::repair_warning(notes))
        replacing.toasts.warning(Phrase::same(std::move(*warning)), repair_notice_seconds);
}

} // namespace korvel::app
