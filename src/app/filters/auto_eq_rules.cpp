#include "app/filters/auto_eq_rules.h"

#include "base/language.h"
#include "engine/global_filters.h"

#include <algorithm>

namespace korvel::app {

std::size_t max_filters_cap(std::span<const dsp::IIRFilter> filters, BiquadBudget limit) {
    if (!limit)
        return max_auto_eq_filters;
    std::size_t locked_count = 0;
    std::size_t locked_biquads = 0;
    for (const dsp::IIRFilter& filter : filters) {
        locked_count += filter.locked;
        locked_biquads += filter.locked ? biquads_used(filter) : 0;
    }
    return std::min(max_auto_eq_filters, locked_count + saturating_sub(*limit, locked_biquads));
}

bool auto_eq_busy(const engine::AutoEqQueue& queue, FilterSubject subject) {
    return queue.is_pending(subject) || queue.is_running(subject);
}

namespace {

/// What a panel's request asks of the subject's runs: a cancel wins over a run, and a run at once over one after
/// settling.
project::Change runs_asked(FilterSubject subject, const engine::AutoEqRequest& request) {
    using Kind = project::AutoEqAsk::Kind;
    if (request.cancel)
        return project::Change::auto_eq({.kind = Kind::Cancel, .driver = subject.driver});
    if (request.regenerate_now || request.regenerate_after_settling)
        return project::Change::auto_eq(
            {.kind = request.regenerate_now ? Kind::Now : Kind::AfterSettling, .driver = subject.driver});
    return project::Change::None;
}

} // namespace

project::Change room_modes_switched() {
    return project::Change::auto_eq({.kind = project::AutoEqAsk::Kind::RoomModes});
}

IirRequestOutcome apply_iir_request(project::Project& project, FilterSubject subject, engine::AutoEqRequest request) {
    const FilterChain chain = filter_chain(project, subject);
    request.regenerate_after_settling &= chain.auto_eq.params.auto_generate;
    IirRequestOutcome outcome{.changed = project::filters_if(request.changed)};
    // The optimiser places no filter in an empty band: say why, rather than generate nothing.
    if (const dsp::AutoEqParams& params = chain.auto_eq.params;
        request.regenerate_now && params.freq_max <= params.freq_min) {
        request.regenerate_now = false;
        outcome.refusal =
            phrase("No filter generated: Freq Max ({:.0} Hz) is not above Freq Min ({:.0} Hz). Raise Freq Max or "
                   "lower Freq Min.",
                   "Aucun filtre généré\u00a0: Fréq. max. ({:.0} Hz) n'est pas au-dessus de Fréq. min. ({:.0} Hz). "
                   "Augmentez Fréq. max. ou baissez Fréq. min.",
                   params.freq_max, params.freq_min);
    }
    outcome.changed |= runs_asked(subject, request);
    // A driver's sections are designed by its recompute; the global ones are not.
    if (request.changed && !subject.driver) {
        if (chain.uses_auto_eq())
            project.auto_eq_sos = engine::auto_eq_sections(project);
        else
            project.global_iir_sos = engine::global_iir_sections(project);
    }
    return outcome;
}

} // namespace korvel::app
