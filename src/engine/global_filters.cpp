#include "engine/global_filters.h"

namespace korvel::engine {

dsp::Cascade global_iir_sections(const project::Project& project) {
    return enabled_set_sections(project.global_iir.enabled, project.global_iir.filters, project.sample_rate());
}

dsp::Cascade auto_eq_sections(const project::Project& project) {
    return enabled_set_sections(project.auto_eq.enabled, project.auto_eq.filters, project.sample_rate());
}

namespace {

bool uses_auto_eq(const project::Project& project) {
    return project.iir_filter_tab == project::auto_eq_tab;
}

bool global_iir_is_on(const project::Project& project) {
    return project.global_iir.enabled && (!uses_auto_eq(project) || project.auto_eq.enabled);
}

} // namespace

std::span<const dsp::IIRFilter> active_global_filters(const project::Project& project) {
    if (!global_iir_is_on(project))
        return {};
    return uses_auto_eq(project) ? project.auto_eq.filters : project.global_iir.filters;
}

dsp::CascadeView active_global_sections(const project::Project& project) {
    if (!global_iir_is_on(project))
        return {};
    return uses_auto_eq(project) ? project.auto_eq_sos : project.global_iir_sos;
}

GlobalFilterCopy copy_global_filters_for_worker(const project::Project& project, const GlobalCorrection& correction) {
    const dsp::CascadeView sections = active_global_sections(project);
    return {.iir_sections = {sections.begin(), sections.end()},
            .fir_taps = project.has_global_corr_filter ? correction.global_fir_taps : Samples()};
}

} // namespace korvel::engine
