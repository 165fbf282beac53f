#include "app/filters/subject.h"

#include "base/language.h"
#include "base/unicode.h"
#include "engine/engine.h"

namespace korvel::app {

FilterChain filter_chain(project::Project& project, FilterSubject subject) {
    if (!subject.driver)
        return {project.global_iir,     project.auto_eq,
                project.iir_filter_tab, project.has_global_corr_filter,
                project.global_cor,     project.global_final_window_beta};
    project::Driver& driver = project.speakers.at(*subject.driver);
    return {driver.iir_filters,     driver.auto_eq, driver.iir_filter_tab,
            driver.has_corr_filter, driver.cor,     driver.final_window_beta};
}

namespace {

template <class Project>
auto& switch_of(Project& project, FilterWindow filters) {
    switch (filters.kind) {
    case FilterWindowKind::LowPass: return project.speakers.at(filters.driver).has_lp_filter;
    case FilterWindowKind::HighPass: return project.speakers.at(filters.driver).has_hp_filter;
    case FilterWindowKind::Correction: return project.speakers.at(filters.driver).has_corr_filter;
    case FilterWindowKind::Iir: return project.speakers.at(filters.driver).iir_filters.enabled;
    case FilterWindowKind::GlobalIir: return project.global_iir.enabled;
    case FilterWindowKind::GlobalCorrection: return project.has_global_corr_filter;
    }
    std::unreachable();
}

} // namespace

bool filter_switch(const project::Project& project, FilterWindow filters) {
    return switch_of(project, filters);
}

project::Change set_filter_switch(project::Project& project, FilterWindow filters, bool on) {
    return project::filters_if(std::exchange(switch_of(project, filters), on) != on);
}

FilterWindow crossover_filters(project::CrossoverSlot slot) {
    return {slot.side == project::CrossoverSide::Lp ? FilterWindowKind::LowPass : FilterWindowKind::HighPass,
            slot.driver};
}

FilterWindow correction_filters(FilterSubject subject) {
    return subject.driver ? FilterWindow{FilterWindowKind::Correction, *subject.driver}
                          : FilterWindow{FilterWindowKind::GlobalCorrection};
}

FilterWindow iir_filters(FilterSubject subject) {
    return subject.driver ? FilterWindow{FilterWindowKind::Iir, *subject.driver}
                          : FilterWindow{FilterWindowKind::GlobalIir};
}

project::Change set_final_window_beta(project::Project& project, FilterSubject subject, double beta) {
    filter_chain(project, subject).final_window_beta = beta;
    return project::Change::Filters;
}

std::size_t fir_taps(const project::Project& project, FilterSubject subject) {
    if (!subject.driver)
        return project.global_fir_n_taps;
    return project.use_indiv_taps ? project.speakers.at(*subject.driver).n_taps : project.n_taps;
}

std::shared_ptr<const dsp::CorrectionStages>
phase_correction_design(const project::Project& project, const engine::Engine& engine, FilterSubject subject) {
    if (!subject.driver) {
        const bool on = project.has_global_corr_filter && project.global_cor.phase_enabled;
        return on ? engine.totals().global_cor_design_outputs : nullptr;
    }
    const project::Driver& driver = project.speakers.at(*subject.driver);
    return driver.has_corr_filter && driver.cor.phase_enabled ? driver.corr_display : nullptr;
}

} // namespace korvel::app
