#include "agent/reading/project_check.h"

#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/tools/curve_table.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/outcome.h"
#include "app/filters/crossover_resolution.h"
#include "app/measurements/sweep_rules.h"
#include "app/measurements/unresampled.h"
#include "app/project_files/saving.h"
#include "app/project_files/unused_values.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_state.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvel::agent {
namespace {

using enum Problem::Severity;
using Problems = std::vector<Problem>;
using project::CrossoverSide;

/// How far, as a ratio, a low-pass and a high-pass may lie apart and still be one crossover.
constexpr double pair_tolerance = 0.15;
constexpr double notable_deviation_db = 3.0;

void check_clipping(const project::Project& project, const engine::Engine& engine, Problems& problems) {
    const auto warn = [&](std::string_view label, const dsp::Clipping& clipping) {
        problems.push_back(
            {Warning,
             sformat(
                 "{}: the filters may clip, {:.1} dB too loud. Lower the gain by that much (the driver's gain, or the correction's). Docs: korvel://docs/driver-processing",
                 label, -clipping.gain_db)});
    };
    std::map<std::string, std::size_t> in_text_order;
    for (std::size_t i = 0; i < project.drivers().size(); ++i)
        in_text_order.emplace(sformat("{}", i), i);
    for (const auto& [number, index] : in_text_order) {
        if (const std::optional<dsp::Clipping> clipping = engine.driver_clipping(index))
            warn(driver_label(project, index), *clipping);
    }
    if (const std::optional<dsp::Clipping> clipping = engine.global_clipping())
        warn("The global filters", *clipping);
}

void check_phase_guard(const dsp::CorrectionStages* design, std::string_view label, Problems& problems) {
    if (!design || !design->phase.status)
        return;
    const dsp::PhaseCorrectionStatus& status = *design->phase.status;
    if (const auto* failure = std::get_if<dsp::PhaseCorrectionSuppressed>(&status))
        problems.push_back(
            {Warning,
             sformat(
                 "{}: the phase correction is not applied ({}): lower its Kaiser β, narrow its range or raise its guard tolerance. Docs: korvel://docs/driver-processing",
                 label, describe_phase_failure(*failure))});
    else if (const auto& applied = std::get<dsp::PhaseCorrectionApplied>(status); applied.raised_low_edge)
        problems.push_back(
            {Info,
             sformat(
                 "{}: the phase correction starts at {:.0} Hz, higher than asked: below, correcting the phase would have changed the magnitude too much. Docs: korvel://docs/driver-processing",
                 label, applied.f_low)});
}

/// What gives a crossover the taps it needs, in the words of the tools that set them.
std::string more_taps_remedy(app::MoreTaps more) {
    switch (more) {
    case app::MoreTaps::Own:
        return "More taps for the filter (set_crossover taps), or an IIR filter for this crossover";
    case app::MoreTaps::Fir: return "A longer FIR (set_project fir_taps), or an IIR filter for this crossover";
    case app::MoreTaps::OwnAndFir:
        return "More taps for the filter (set_crossover taps, or 0 to follow the FIR) and a longer FIR (set_project fir_taps), or an IIR filter for this crossover";
    case app::MoreTaps::Neither: break;
    }
    return "No FIR of this project can be that long: an IIR filter for this crossover";
}

/// A crossover short of taps: a warning where its response strays from the one it would have by a notable amount, as
/// a sum's dip or bump is, a note otherwise.
void check_resolution(const project::Project& project, std::size_t index, CrossoverSide side, Problems& problems) {
    const app::CrossoverResolution resolution = app::crossover_resolution(project, {index, side});
    if (resolution.enough())
        return;
    const bool notable = app::shortfall_db(project, {index, side}, resolution) >= notable_deviation_db;
    problems.push_back(
        {notable ? Warning : Info,
         sformat(
             "{}: its FIR {} at {:.0} Hz is low for {} taps at {} Hz (resolution {:.0} Hz): its slope cannot be steep, it needs at least {}. {}. Docs: korvel://docs/kaiser-window",
             driver_label(project, index), side_name(side), project.drivers()[index].crossover(side).freq,
             resolution.taps, project.sample_rate(), resolution.resolution_hz, resolution.least_taps,
             more_taps_remedy(app::more_taps(project, resolution)))});
}

void check_driver(const project::Project& project, const engine::Engine& engine, std::size_t index,
                  Problems& problems) {
    const project::Driver& driver = project.drivers()[index];
    const std::string label = driver_label(project, index);
    if (measurement_count(driver) == 0)
        problems.push_back(
            {Warning,
             sformat(
                 "{}: no measurement, so no response to design its filters on. Import or measure one (IR Management). Docs: korvel://docs/ir-management",
                 label)});
    check_phase_guard(app::phase_correction_design(project, engine, {index}).get(), label, problems);
    for (const CrossoverSide side : {CrossoverSide::Hp, CrossoverSide::Lp}) {
        if (driver.has_crossover(side))
            check_resolution(project, index, side, problems);
    }
}

/// How far the level at a frequency lies above the mean of those an octave to each side.
std::optional<double> local_deviation_db(dsp::CurveView magnitude, double freq_hz) {
    const std::optional<double> below = curve_level_db_at(magnitude, freq_hz / 2.0);
    const std::optional<double> above = curve_level_db_at(magnitude, freq_hz * 2.0);
    if (!below || !above)
        return std::nullopt;
    return curve_level_db_at(magnitude, freq_hz).value() - (*below + *above) / 2.0;
}

void check_crossover_sum(const project::Project& project, const engine::Engine& engine, std::size_t lower,
                         std::size_t upper, Problems& problems) {
    const project::Driver& low = project.drivers()[lower];
    const project::Driver& high = project.drivers()[upper];
    const bool cross_over = low.enabled && low.has_lp_filter && high.enabled && high.has_hp_filter &&
                            std::abs(low.lp.freq / high.hp.freq - 1.0) < pair_tolerance;
    if (lower == upper || !cross_over)
        return;
    const double freq_hz = std::sqrt(low.lp.freq * high.hp.freq);
    const double deviation_db = local_deviation_db(engine.totals().tot_spk.resp_pts, freq_hz).value_or(0.0);
    if (std::abs(deviation_db) >= notable_deviation_db)
        problems.push_back(
            {.severity = Warning,
             .text = sformat(
                 "Crossover {} / {} at {:.0} Hz: the summed response {} by {:.1} dB there. Check the polarity and the delays (Auto-align), then the crossover settings. Docs: korvel://docs/driver-processing",
                 driver_label(project, lower), driver_label(project, upper), freq_hz,
                 deviation_db < 0.0 ? "dips" : "bumps", std::abs(deviation_db)),
             .at_crossover = true});
}

/// What the project's file held that the project could not: damaged or absurd values, and what was not read at all.
void check_file_read_in_part(const app::FileStanding& standing, Problems& problems) {
    if (!standing.compatibility_mode || standing.losses.empty())
        return;
    // What was lost is quoted as the window tells it, in the user's language.
    const EnglishScope users_language(false);
    problems.push_back(
        {Warning,
         sformat(
             "The project's file was not read whole, and saving over it would lose the rest (save_project asks the user first; a new path keeps the file as it is):\n  {}",
             tr(join(standing.losses, "\n  ")))});
}

/// Measurements that the rebuild left without a response at the project's rate, to keep memory within its bounds.
void check_unresampled(const project::Project& project, Problems& problems) {
    for (std::string& note : app::unresampled_notes(project))
        problems.push_back({Warning, std::move(note)});
}

/// Numbers that the file holds and no setting uses: nothing holds them to a range, so they are named here.
void check_unused_values(const project::Project& project, Problems& problems) {
    for (std::string& note : app::unused_value_notes(project))
        problems.push_back({Info, std::move(note)});
}

/// A sweep that the file keeps ending above what the interface can play at its present rate: the next measurement
/// ends lower than the driver's settings say.
void check_sweep_end(const project::Project& project, std::size_t index, const project::AudioSettings& audio,
                     Problems& problems) {
    const project::Driver& driver = project.drivers()[index];
    const auto check = [&](const project::SweepParameters& sweep, const std::string& what) {
        const double top_hz = app::sweep_top_hz(audio.sample_rate);
        if (!(sweep.end_freq > top_hz))
            return;
        problems.push_back(
            {Info,
             for_user(
                 "{}: its {} ends at {:.0} Hz, above the {:.0} Hz that the interface can play at its present rate of {} Hz: the next measurement ends there. Set the sweep's end (set_measurement_settings sweep_end_hz), or raise the interface's rate. Docs: korvel://docs/ir-management",
                 "{}\u00a0: son {} finit à {:.0} Hz, au-dessus des {:.0} Hz que l'interface peut jouer à sa fréquence actuelle de {} Hz\u00a0: la prochaine mesure s'arrêtera là. Réglez la fin du balayage (set_measurement_settings sweep_end_hz), ou montez la fréquence de l'interface. Docs\u00a0: korvel://docs/ir-management",
                 driver_label(project, index), what, sweep.end_freq, top_hz, audio.sample_rate)});
    };
    check(driver.sweep_params, for_user("sweep", "balayage"));
    if (driver.nearfield_splice)
        check(driver.nearfield_splice->sweep_params, for_user("near-field sweep", "balayage en champ proche"));
}

/// Spliced measurements that are no longer what the driver's splice gives now: they stay as they were spliced until
/// it is applied again; and spliced measurements whose splice, as it stands, the apply refuses, with the reason.
void check_splice(const project::Project& project, std::size_t index, Problems& problems) {
    if (!project.drivers()[index].nearfield_splice)
        return;
    app::SpliceCache cache;
    const app::SpliceAppliedState state = app::splice_applied_state(project, index, cache);
    if (state.spliced == 0)
        return;
    const app::SpliceStateLine line =
        app::splice_state_line(state, app::splice_applicable_now(project, index, cache, app::SpliceEditor::Assistant));
    if (line.as != app::SplicedAs::Kept && line.as != app::SplicedAs::Stale)
        return;
    // The line is in both languages: the check is read in the user's.
    const EnglishScope users_language(false);
    problems.push_back({Warning, tr(phrase("{}: {} Docs: korvel://docs/nearfield-splicing",
                                           "{}\u00a0: {} Docs\u00a0: korvel://docs/nearfield-splicing",
                                           driver_label(project, index), line.text))});
}

} // namespace

std::vector<Problem> check_project_problems(const DescribedProject& described, const app::FileStanding& file,
                                            const project::AudioSettings& audio) {
    const project::Project& project = described.project;
    const engine::Engine& engine = described.engine;
    const std::size_t count = project.drivers().size();
    Problems problems;
    check_file_read_in_part(file, problems);
    check_unresampled(project, problems);
    check_unused_values(project, problems);
    check_clipping(project, engine, problems);
    for (std::size_t i = 0; i < count; ++i) {
        if (project.drivers()[i].enabled) {
            check_driver(project, engine, i, problems);
            check_sweep_end(project, i, audio, problems);
            check_splice(project, i, problems);
        }
    }
    for (std::size_t lower = 0; lower < count; ++lower) {
        for (std::size_t upper = 0; upper < count; ++upper)
            check_crossover_sum(project, engine, lower, upper, problems);
    }
    if (described.unsaved_changes())
        problems.push_back({Info, "The project has unsaved changes."});
    std::ranges::stable_sort(problems, {}, &Problem::severity);
    return problems;
}

} // namespace korvel::agent
