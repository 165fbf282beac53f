#include "app/splice/splice_application.h"

#include "acoustics/splice/application.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/splice_applicable.h"
#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "project/enclosures.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using project::Driver;
using project::SpliceProject;

/// The splice without what the program itself keeps in it as it runs and applies: the recipe the user edits.
SpliceProject recipe_of(SpliceProject splice) {
    for (project::NearFieldElement& element : splice.elements)
        element.working_capture = {};
    project::put_application_state(splice, {});
    return splice;
}

/// The numbers of a recipe that settling may move, which an application lands as it applied them.
struct SettledNumbers {
    double window_start_ms, window_stop_ms, transition_start_hz, transition_stop_hz, level_gain_db, offset_ms;
    bool operator==(const SettledNumbers&) const = default;
};

SettledNumbers settled_numbers(const SpliceProject& splice) {
    return {splice.far_field_window_start_ms, splice.far_field_window_stop_ms, splice.transition_start_hz,
            splice.transition_stop_hz,        splice.predicted_level_gain_db,  splice.nearfield_time_offset_ms};
}

void take_settled_numbers(SpliceProject& splice, const SettledNumbers& numbers) {
    splice.far_field_window_start_ms = numbers.window_start_ms;
    splice.far_field_window_stop_ms = numbers.window_stop_ms;
    splice.transition_start_hz = numbers.transition_start_hz;
    splice.transition_stop_hz = numbers.transition_stop_hz;
    splice.predicted_level_gain_db = numbers.level_gain_db;
    splice.nearfield_time_offset_ms = numbers.offset_ms;
}

/// Whether the driver holds the captures the work was computed from, in the same order.
bool same_measurements(const Driver& live, const Driver& copy) {
    return std::ranges::equal(live.measurements, copy.measurements, project::same_capture);
}

/// Where the driver the work was taken from is: at its position, or where it moved to.
std::optional<std::size_t> driver_of(const project::Project& project, const SpliceApplicationWork& work) {
    const auto matches = [&](const Driver& driver) {
        return driver.nearfield_splice && same_measurements(driver, work.driver);
    };
    if (work.driver_index < project.speakers.size() && matches(project.speakers[work.driver_index]))
        return work.driver_index;
    const auto found = std::ranges::find_if(project.speakers, matches);
    if (found == project.speakers.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - project.speakers.begin());
}

/// Whether what came between took the splice back: the driver holds no spliced response and its splice is not
/// applied, where the work was taken from one that had either.
bool splice_removed_since(const Driver& live, const SpliceApplicationWork& work) {
    const auto none_spliced = [](const auto& responses) {
        return std::ranges::all_of(responses, [](const Samples& spliced) { return spliced.empty(); });
    };
    const project::SplicedAsGiven now = project::SplicedAsGiven::of(live);
    const bool applied_before = work.given.application.finalized || !none_spliced(work.given.responses);
    return applied_before && !now.application.finalized && none_spliced(now.responses);
}

/// Why the recipe differs from the one the work was taken with: only what it takes from its enclosure, which the
/// enclosure's edit brought in line, or the recipe the user edits as well.
SpliceApplicationDropped recipe_change(const project::Project& project, const Driver& live,
                                       const SpliceApplicationWork& work) {
    const auto in_line = [&](const SpliceProject& splice) {
        return recipe_of(project::resolved_splice(project, live, splice).splice);
    };
    return in_line(work.recipe) == in_line(*live.nearfield_splice) ? SpliceApplicationDropped::EnclosureChanged
                                                                   : SpliceApplicationDropped::RecipeChanged;
}

/// What landing the work on that driver does, or why it is dropped.
SpliceLanding outcome_on(const project::Project& project, const Driver& live, const SpliceApplicationWork& work) {
    const SpliceProject& splice = *live.nearfield_splice;
    if (!(recipe_of(splice) == work.recipe))
        return std::unexpected(recipe_change(project, live, work));
    if (!work.given.held_by(live))
        return std::unexpected(splice_removed_since(live, work) ? SpliceApplicationDropped::Removed
                                                                : SpliceApplicationDropped::DriverChanged);
    SpliceApplication outcome{.spliced = work.spliced, .measurements_changed = false, .changed = project::Change::None};
    for (std::size_t i = 0; i < live.measurements.size(); ++i)
        outcome.measurements_changed |=
            !live.measurements[i].spliced_ir.same_buffer(work.driver.measurements[i].spliced_ir);
    // Nothing landed, nothing to report: a refused application is no edit.
    const SpliceProject& applied = *work.driver.nearfield_splice;
    if (splice.finalized != applied.finalized || splice.applied_inputs != applied.applied_inputs || work.spliced > 0u ||
        outcome.measurements_changed || !(settled_numbers(splice) == settled_numbers(applied)))
        outcome.changed = project::Change::Filters;
    // What was computed from the former spliced responses is stale, also when they were only emptied; the rebuild sees
    // new buffers in them and windows them again. The measured angles stay as they were, so the graphs' angle stands.
    if (outcome.measurements_changed)
        outcome.changed |= mark_measurement_stored() | project::stale_results(live);
    return outcome;
}

} // namespace

PhraseResult<SpliceApplicationWork> take_splice_application(const project::Project& project, std::size_t driver_index,
                                                            SpliceCache& cache, SpliceEditor editor) {
    const Driver& driver = project.speakers.at(driver_index);
    if (!driver.nearfield_splice)
        return fail(phrase("Not applied: {} has no near-field splice.",
                           "Non appliqué\u00a0: {} n'a pas de raccordement champ proche.",
                           project::driver_display_phrase(project, driver_index)));
    SpliceApplicationWork work{.driver_index = driver_index,
                               .driver = driver,
                               .recipe = recipe_of(*driver.nearfield_splice),
                               .given = project::SplicedAsGiven::of(driver),
                               .with_solve = false,
                               .spliced = std::nullopt};
    // The driver's splice follows every edit of the geometry; the copy is resolved all the same, for a project read
    // from a file, whose splices hold no enclosure until then.
    project::ResolvedSplice resolved = project::resolved_splice(project, driver, *driver.nearfield_splice);
    work.driver.nearfield_splice = std::move(resolved.splice);
    work.driver.radiators = std::move(resolved.radiators);
    work.settling = settle_splice(*work.driver.nearfield_splice, work.driver, cache);
    // Judged on what is applied: the window, the band and the places as settling and the enclosure leave them.
    const project::SpliceProject& settled = *work.driver.nearfield_splice;
    if (PhraseStatus applicable =
            checked_in_both_languages([&] { return check_splice_applicable(project, driver_index, settled, editor); });
        !applicable)
        return fail(applicable.error());
    work.with_solve = acoustics::splice_solved_now(*work.driver.nearfield_splice);
    return work;
}

PhraseResult<SpliceApplicationWork> take_splice_application(const project::Project& project, std::size_t driver_index,
                                                            SpliceEditor editor) {
    SpliceCache cache;
    return take_splice_application(project, driver_index, cache, editor);
}

PhraseStatus splice_applicable_now(const project::Project& project, std::size_t driver_index, SpliceCache& cache,
                                   SpliceEditor editor) {
    PhraseResult<SpliceApplicationWork> work = take_splice_application(project, driver_index, cache, editor);
    if (!work)
        return fail(std::move(work.error()));
    return {};
}

void run_splice_application(SpliceApplicationWork& work, const StopToken* stop) {
    const auto model =
        work.with_solve ? acoustics::SpliceTransferModel::BoundaryElements : acoustics::SpliceTransferModel::EdgeModel;
    work.spliced = acoustics::apply_splice_to_measurements(work.driver, work.driver.nearfield_splice->geometry, model,
                                                           false, false, stop);
}

SpliceLanding land_splice_application(project::Project& project, SpliceApplicationWork work) {
    const std::optional<std::size_t> index = driver_of(project, work);
    if (!index)
        return std::unexpected(SpliceApplicationDropped::DriverChanged);
    Driver& live = project.speakers[*index];
    SpliceLanding outcome = outcome_on(project, live, work);
    if (!outcome)
        return outcome;
    for (std::size_t i = 0; i < live.measurements.size(); ++i)
        live.measurements[i].spliced_ir = std::move(work.driver.measurements[i].spliced_ir);
    SpliceProject& splice = *live.nearfield_splice;
    const SpliceProject& applied = *work.driver.nearfield_splice;
    splice.finalized = applied.finalized;
    splice.applied_inputs = applied.applied_inputs;
    take_settled_numbers(splice, settled_numbers(applied));
    if (work.spliced > 0u) {
        splice.applied_with_boundary_elements = work.with_solve;
        splice.separated_with_boundary_elements = work.with_solve;
        splice.applied_as_flows = true;
    }
    return outcome;
}

std::string splice_application_dropped_text(SpliceApplicationDropped reason) {
    switch (reason) {
    case SpliceApplicationDropped::DriverChanged:
        return tr("The driver's measurements changed while the splice was being applied: apply it again.",
                  "Les mesures du haut-parleur ont changé pendant l'application du raccordement\u00a0: appliquez-le "
                  "à nouveau.");
    case SpliceApplicationDropped::RecipeChanged:
        return tr("The splice was edited while it was being applied: apply it again.",
                  "Le raccordement a été modifié pendant son application\u00a0: appliquez-le à nouveau.");
    case SpliceApplicationDropped::EnclosureChanged:
        return tr("The enclosure was edited while the splice was being applied: apply it again.",
                  "L'enceinte a été modifiée pendant l'application du raccordement\u00a0: appliquez-le à nouveau.");
    case SpliceApplicationDropped::Removed:
        return tr("The splice was removed from the measurements while it was being applied: nothing was applied.",
                  "Le raccordement a été retiré des mesures pendant son application\u00a0: rien n'a été appliqué.");
    case SpliceApplicationDropped::Failed:
        return tr("The splice could not be applied: the log says why.",
                  "Le raccordement n'a pas pu être appliqué\u00a0: le journal dit pourquoi.");
    case SpliceApplicationDropped::Restored:
        return tr(
            "An undo or a redo came before the splice's application landed: nothing was applied. Apply it "
            "again.",
            "Une annulation ou un rétablissement est venu avant que l'application du raccordement n'aboutisse\u00a0: "
            "rien n'a été appliqué. Appliquez-le à nouveau.");
    case SpliceApplicationDropped::Replaced:
        return tr("Another project was put in place before the splice's application landed: nothing was applied.",
                  "Un autre projet a été mis en place avant que l'application du raccordement n'aboutisse\u00a0: rien "
                  "n'a été appliqué.");
    }
    return {};
}

void SpliceApplicationJob::start(SpliceApplicationWork work, engine::SpliceApplications& under_way,
                                 const WakeUp& wake_up) {
    ticket_ = under_way.begin(work.driver.uid);
    job_ = Job<SpliceApplicationWork>(
        "korvel-splice-apply",
        [work = std::move(work)](const StopToken& stop) mutable {
            run_splice_application(work, &stop);
            return std::move(work);
        },
        wake_up);
}

std::optional<SpliceLanding> SpliceApplicationJob::poll(std::vector<FinishedSpliceApplication>& landings) {
    if (landing_) {
        std::optional<SpliceLanding> told = std::move(*landing_);
        if (told)
            landing_.reset();
        return told;
    }
    std::optional<Result<SpliceApplicationWork>> finished = job_.poll();
    if (!finished)
        return std::nullopt;
    engine::SpliceApplications::Ticket ticket = std::exchange(ticket_, nullptr);
    if (!*finished) {
        log::warn("[splice] the application ended without a result: {}", finished->error());
        return std::unexpected(SpliceApplicationDropped::Failed);
    }
    // The ticket goes with the work: the reads wait on until the commit has landed it, or it is dropped.
    FinishedSpliceApplication handed{.work = std::move(**finished), .ticket = std::move(ticket)};
    landing_ = handed.landing;
    landings.push_back(std::move(handed));
    return std::nullopt;
}

} // namespace korvel::app
