#include "engine/modal_filters.h"

#include "dsp/design/iir_set.h"
#include "engine/global_filters.h"
#include "project/iir_q_platform.h"

namespace korvel::engine {

void refresh_modal_filters(project::Project& project) {
    std::vector<dsp::IIRFilter> filters = dsp::replace_modal_filters(project.auto_eq.filters, {});
    if (filters.size() == project.auto_eq.filters.size())
        return;
    project.auto_eq.enabled = !filters.empty();
    project.auto_eq.filters = std::move(filters);
    update_auto_eq_sos(project);
    project.need_update = true;
}

dsp::QConvention peq_q_convention(const project::Project& project) {
    return project::q_convention_of(project::iir_q_platform_in_force(project));
}

} // namespace korvel::engine
