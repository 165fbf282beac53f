#pragma once

#include "app/filter_windows.h"
#include "dsp/design/correction_stages.h"
#include "engine/auto_eq/queue.h"
#include "project/change.h"
#include "project/linking.h"
#include "project/project.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvel::engine {
class Engine;
}

/// A driver and the whole system have the same IIR filters, Auto EQ and correction; this tells where they are.
namespace korvel::app {

/// Whose filters are meant: `FilterSubject{index}` or `FilterSubject::global()`. The driver must exist.
using FilterSubject = engine::AutoEqTarget;

/// The filter records of a subject. Valid until the project or its list of drivers changes.
struct FilterChain {
    dsp::IIRFilters& manual;
    dsp::AutoEqFilters& auto_eq;
    std::size_t& iir_filter_tab;
    bool& has_correction;
    dsp::COR& cor;
    double& final_window_beta;

    bool uses_auto_eq() const { return iir_filter_tab == project::auto_eq_tab; }

    /// The list of the selected tab.
    std::vector<dsp::IIRFilter>& selected_filters() const { return uses_auto_eq() ? auto_eq.filters : manual.filters; }
};

FilterChain filter_chain(project::Project& project, FilterSubject subject);

/// Whether the filters that a window edits are switched on: a crossover side, the correction or the IIR filters of a
/// driver, or the whole system's IIR filters or correction. The driver must exist.
bool filter_switch(const project::Project& project, FilterWindow filters);

/// Switches them on or off, from the side panel's row or the assistant.
[[nodiscard]] project::Change set_filter_switch(project::Project& project, FilterWindow filters, bool on);

/// The filters of a crossover, and the subject's correction and IIR filters, as their windows name them.
FilterWindow crossover_filters(project::CrossoverSlot slot);
FilterWindow correction_filters(FilterSubject subject);
FilterWindow iir_filters(FilterSubject subject);

/// Sets the Kaiser β of the window put on the subject's whole FIR, within `final_window_beta_range`.
project::Change set_final_window_beta(project::Project& project, FilterSubject subject, double beta);

/// The length of the subject's FIR.
std::size_t fir_taps(const project::Project& project, FilterSubject subject);

/// The last design of the subject's correction; null unless its phase stage is switched on and has been designed.
std::shared_ptr<const dsp::CorrectionStages>
phase_correction_design(const project::Project& project, const engine::Engine& engine, FilterSubject subject);

} // namespace korvel::app
