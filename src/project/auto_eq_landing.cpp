#include "project/auto_eq_landing.h"

namespace korvel::project {

namespace {

void install(Project& project, const AutoEqFilterList& list) {
    dsp::AutoEqFilters& auto_eq = list.driver ? project.speakers.at(*list.driver).auto_eq : project.auto_eq;
    auto_eq.filters = list.filters;
    auto_eq.enabled = !list.filters.empty();
    if (!list.driver)
        project.auto_eq_sos = list.sections;
}

} // namespace

Change apply_auto_eq_landing(Project& project, const AutoEqLanding& landing) {
    for (const AutoEqFilterList& list : landing.lists)
        install(project, list);
    for (const std::size_t driver : landing.input_changes_taken)
        project.speakers.at(driver).auto_eq_input_changed = false;
    return filters_if(!landing.lists.empty());
}

} // namespace korvel::project
