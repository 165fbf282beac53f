#include "app/splice/splice_state.h"

#include "acoustics/splice/application.h"
#include "acoustics/splice/splice_keys.h"
#include "app/splice/splice_applicable.h"
#include "app/splice/splice_settling.h"
#include "base/format.h"
#include "base/language.h"
#include "project/enclosures.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace korvel::app {
namespace {

std::string_view input_text(SpliceInput input) {
    switch (input) {
    case SpliceInput::Elements:
        return tr("the near-field elements (captures, windows, places, sizes or gains)",
                  "les éléments en champ proche (captures, fenêtres, positions, surfaces ou gains)");
    case SpliceInput::Measurements: return tr("the far-field measurements", "les mesures en champ lointain");
    case SpliceInput::Enclosure:
        return tr("the enclosure or the microphone's place", "l'enceinte ou la position du micro");
    case SpliceInput::Settings:
        return tr("the predicted level, the time offset, the far-field window or the transition band (unless chosen "
                  "by hand, the level and the offset follow the on-axis measurement and the enclosure)",
                  "le niveau prédit, le décalage temporel, la fenêtre du champ lointain ou la bande de transition (à "
                  "moins d'être choisis à la main, le niveau et le décalage suivent la mesure dans l'axe et "
                  "l'enceinte)");
    }
    return {};
}

} // namespace

SpliceAppliedState splice_applied_state(const project::SpliceProject& settled, const project::Driver& driver) {
    SpliceAppliedState state;
    state.spliced = static_cast<std::size_t>(std::ranges::count_if(
        driver.measurements, [](const auto& measurement) { return !measurement.spliced_ir.empty(); }));
    if (state.spliced == 0 || !driver.nearfield_splice || !driver.nearfield_splice->applied_inputs)
        return state;
    const project::SpliceInputsRead& then = *driver.nearfield_splice->applied_inputs;
    const project::SpliceInputsRead now = acoustics::splice_inputs_read(settled, driver);
    if (then.elements != now.elements)
        state.changed.push_back(SpliceInput::Elements);
    if (then.measurements != now.measurements)
        state.changed.push_back(SpliceInput::Measurements);
    if (then.enclosure != now.enclosure)
        state.changed.push_back(SpliceInput::Enclosure);
    if (then.settings != now.settings)
        state.changed.push_back(SpliceInput::Settings);
    return state;
}

SpliceAppliedState splice_applied_state(const project::Project& project, std::size_t driver_index, SpliceCache& cache) {
    const project::Driver& driver = project.speakers.at(driver_index);
    if (!driver.nearfield_splice)
        return splice_applied_state(project::SpliceProject{}, driver);
    project::SpliceProject settled = project::resolved_splice(project, driver, *driver.nearfield_splice).splice;
    settle_splice(settled, driver, cache);
    return splice_applied_state(settled, driver);
}

ShownSpliceState::Seen ShownSpliceState::seen(const project::SpliceProject& settled, const project::Driver& driver) {
    Seen now{.splice = settled,
             .read = driver.nearfield_splice ? driver.nearfield_splice->applied_inputs : std::nullopt,
             .fs = driver.init_fs,
             .measurements = {}};
    now.measurements.reserve(driver.measurements.size());
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        now.measurements.push_back({.capture = measurement.raw_spk_ir.serial(),
                                    .spliced = measurement.spliced_ir.serial(),
                                    .direction = acoustics::measurement_direction(measurement)});
    return now;
}

const SpliceAppliedState& ShownSpliceState::of(const project::SpliceProject& settled, const project::Driver& driver) {
    Seen now = seen(settled, driver);
    if (seen_ && *seen_ == now)
        return state_;
    state_ = splice_applied_state(settled, driver);
    seen_ = std::move(now);
    line_.reset();
    return state_;
}

const SpliceStateLine& ShownSpliceState::line(const project::Project& project, std::size_t driver_index,
                                              const project::SpliceProject& settled) {
    const SpliceAppliedState& state = of(settled, project.speakers.at(driver_index));
    if (!line_)
        line_ = splice_state_line(
            state, checked_in_both_languages([&] { return check_splice_applicable(project, driver_index, settled); }));
    return *line_;
}

std::optional<std::string> splice_stale_text(const SpliceAppliedState& state) {
    if (!state.stale())
        return std::nullopt;
    std::string changed;
    for (std::size_t i = 0; i < state.changed.size(); ++i) {
        if (i > 0)
            changed += i + 1 == state.changed.size() ? tr(" and ", " et ") : std::string_view("; ");
        changed += input_text(state.changed[i]);
    }
    return trf("The {} spliced measurement(s) no longer match the splice. Changed since they were spliced: {}. Apply "
               "it again (Re-apply to all measurements) to splice them as it stands now.",
               "Les {} mesure(s) raccordée(s) ne correspondent plus au raccordement. Changements depuis leur "
               "raccordement\u00a0: {}. Appliquez-le à nouveau (Réappliquer à toutes les mesures) pour les raccorder "
               "tel qu'il est maintenant.",
               state.spliced, changed);
}

SpliceStateLine splice_state_line(const SpliceAppliedState& state, const PhraseStatus& applicable) {
    if (state.spliced == 0)
        return {.as = SplicedAs::Raw,
                .text = phrase("Not applied: the measurements hold their raw captures.",
                               "Non appliqué\u00a0: les mesures gardent leurs captures brutes."),
                .kind = SpliceMessageKind::Info};
    if (!applicable)
        return {.as = SplicedAs::Kept,
                .text = phrase("The {} spliced measurement(s) stay as they were spliced, and the splice as it stands "
                               "cannot be applied again. {}",
                               "Les {} mesure(s) raccordée(s) restent telles qu'elles ont été raccordées, et le "
                               "raccordement tel qu'il est ne peut pas être appliqué à nouveau. {}",
                               state.spliced, applicable.error()),
                .kind = SpliceMessageKind::Warning};
    if (state.stale())
        return {.as = SplicedAs::Stale,
                .text = in_both_languages([&] { return *splice_stale_text(state); }),
                .kind = SpliceMessageKind::Warning};
    return {.as = SplicedAs::Applied,
            .text = in_both_languages([&] { return splice_applied_message(state.spliced).text; }),
            .kind = SpliceMessageKind::Success};
}

} // namespace korvel::app
