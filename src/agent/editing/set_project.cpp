#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_limits.h"
#include "app/drivers/kept_tuning.h"
#include "app/filters/fir_fields.h"
#include "app/filters/tap_limits.h"
#include "app/filters/target_dsp.h"
#include "app/measurements/room_average.h"
#include "app/room_geometry.h"
#include "project/iir_q_platform.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvel::agent {
namespace {

using project::IirQPlatform;
using project::Project;
using project::RoomAverage;

/// Three lengths in metres, or nothing to clear them.
using Lengths = std::optional<project::Triple>;

/// A setting written: the text of its change, and what it changed.
struct Written {
    ChangeText text;
    project::Change changed = project::Change::None;
};

/// What the settings written so far say and changed.
struct Changes {
    std::vector<ChangeText> texts;
    project::Change changed = project::Change::None;

    void add(Written written) {
        texts.push_back(std::move(written.text));
        changed |= written.changed;
    }
};

/// Writes a plain setting where it is kept; it changes the filters when its value is another.
template <class Value>
project::Change write(Value& kept, const Value& value) {
    return project::filters_if(std::exchange(kept, value) != value);
}

/// In the order of `IirQPlatform`.
constexpr std::string_view iir_q_platform_words[] = {
    "cookbook",    "behringer_dcx2496",   "camilladsp",    "hypex_filter_design", "rephase",         "rew",
    "sigmastudio", "sigmastudio_classic", "q_of_the_peak", "classical_q",         "width_in_octaves"};

/// What a call gave.
struct ProjectEdit {
    std::optional<double> sample_rate_hz;
    std::optional<double> fir_taps; ///< Lengths rounded to whole taps, and still as given: a refusal names them.
    std::optional<double> export_padding;
    std::optional<double> global_fir_taps;
    std::optional<bool> per_driver_taps;
    std::optional<bool> auto_align_delays;
    std::optional<bool> auto_level;
    std::optional<bool> legacy_correction_tuning;
    std::optional<RoomAverage> room_average;
    std::optional<bool> room_shared_phase;
    std::optional<Lengths> room_dimensions_m;
    std::optional<Lengths> loudspeaker_distances_m;
    std::optional<IirQPlatform> peq_q;
};

std::optional<RoomAverage> param_room_average(ParamReader& read) {
    const std::optional<std::string> word = param_word(read, "room_average");
    if (!word)
        return std::nullopt;
    if (!is_one_of(*word, {"power", "aligned"}))
        return read.refuse(fail("room_average {}: power or aligned.", *word));
    return *word == "power" ? RoomAverage::Power : RoomAverage::Aligned;
}

Result<Lengths> parse_room_triple(std::string_view key, const Json& value) {
    if (!value.is_null() && !value.array())
        return fail("{}: three numbers, metres, or null to clear.", key);
    const std::span<const Json> items = value.items();
    if (items.empty())
        return Lengths();
    project::Triple lengths{};
    if (items.size() != lengths.size() || std::ranges::any_of(items, [](const Json& item) { return !item.number(); }))
        return fail("{}: three numbers, metres.", key);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        lengths[i] = *items[i].number();
        if (const Status checked = app::check_room_length_m(lengths[i]); !checked)
            return fail("{}: {}", key, checked.error());
    }
    return lengths;
}

std::optional<IirQPlatform> param_iir_q_platform(ParamReader& read) {
    const std::optional<std::string> word = param_word(read, "peq_q");
    if (!word)
        return std::nullopt;
    const auto* found = std::ranges::find(iir_q_platform_words, *word);
    if (found == std::end(iir_q_platform_words))
        return read.refuse(fail("peq_q {}: one of {}.", read.text("peq_q").value(), join(iir_q_platform_words, ", ")));
    return static_cast<IirQPlatform>(found - iir_q_platform_words);
}

ProjectEdit read_project_edit(ParamReader& read, const Json& params) {
    const auto triple = [&](std::string_view key) -> std::optional<Lengths> {
        if (!params.contains(key))
            return std::nullopt;
        return read.take(parse_room_triple(key, params[key]));
    };
    return {.sample_rate_hz = read.number("sample_rate_hz"),
            .fir_taps = param_whole_number(read, "fir_taps"),
            .export_padding = param_whole_number(read, "export_padding"),
            .global_fir_taps = param_whole_number(read, "global_fir_taps"),
            .per_driver_taps = read.flag("per_driver_taps"),
            .auto_align_delays = read.flag("auto_align_delays"),
            .auto_level = read.flag("auto_level"),
            .legacy_correction_tuning = read.flag("legacy_correction_tuning"),
            .room_average = param_room_average(read),
            .room_shared_phase = read.flag("room_shared_phase"),
            .room_dimensions_m = triple("room_dimensions_m"),
            .loudspeaker_distances_m = triple("loudspeaker_distances_m"),
            .peq_q = param_iir_q_platform(read)};
}

bool has_input_fir(const Project& project) {
    return app::global_tap_limits(project).total.has_value();
}

Status check_mode_allows(const Project& project, const ProjectEdit& edit) {
    const bool room = project.is_room_calibration();
    if (edit.peq_q && project.amplifier() && *edit.peq_q != IirQPlatform::HypexFilterDesign)
        return fail("peq_q: in Hypex FusionAmp mode the PEQ Q is Hypex Filter Design's, locked.");
    if (edit.room_shared_phase && !room)
        return fail(
            "room_shared_phase is for the power average of Room Calibration: this is not a Room Calibration project.");
    if ((edit.room_dimensions_m || edit.loudspeaker_distances_m) && !room)
        return fail("room_dimensions_m and loudspeaker_distances_m are Room Calibration's: they name the room's modes "
                    "and its boundary interference.");
    if (edit.room_average && !room)
        return fail(
            "room_average is how Room Calibration averages its positions: this is not a Room Calibration project.");
    if (edit.per_driver_taps && room)
        return fail("In Room Calibration mode the filters are global: no per-driver lengths.");
    if (edit.per_driver_taps && has_input_fir(project))
        return fail("In Hypex FIR IN mode there is one global FIR: no per-driver lengths.");
    if ((edit.auto_align_delays || edit.auto_level) && room)
        return fail("Auto-align and auto-level are for the drivers of a loudspeaker, not Room Calibration.");
    return {};
}

// Each of the setters returns the text of its change and what it changed.

Result<Written> set_sample_rate(Project& project, double rate_hz) {
    if (project.amplifier())
        return fail("In Hypex FusionAmp mode the sample rate is the amplifier's (93750 Hz).");
    std::vector<std::string> rates;
    for (std::size_t index = 0; index < project::sample_rates.size(); ++index) {
        if (std::abs(project::sample_rates[index] - rate_hz) < 1) {
            const PhraseResult<project::Change> set = app::set_sample_rate(project, index);
            if (!set)
                return fail(set.error().en);
            return Written{
                change_text("sample rate {} Hz", "fréquence d'échantillonnage {}\u00a0Hz", project.sample_rate()),
                *set};
        }
        rates.push_back(sformat("{}", project::sample_rates[index]));
    }
    return fail("{} Hz is not one of Korvel's sample rates: [{}].", rate_hz, join(rates, ", "));
}

/// A length of the project's FIRs, given under `key`, within the assistant's range of the row and applied by it.
Result<project::Change> set_fir_number(Project& project, std::string_view row_key, std::string_view key, double value) {
    const app::FirNumber& number = app::fir_number(app::project_fir_numbers(), row_key);
    if (const Result<double> in_range = check_param_range(key, value, number.tool_range(project)); !in_range)
        return fail(in_range.error());
    return number.apply(project, value);
}

Result<Written> set_input_fir_taps(Project& project, double taps) {
    const Result<project::Change> set = set_fir_number(project, "global_fir_taps", "fir_taps", taps);
    if (!set)
        return fail(set.error());
    return Written{change_text("global FIR {} taps (padding {})", "FIR global {} taps (remplissage {})", taps,
                               project.global_cor.pad_taps),
                   *set};
}

Result<Written> set_driver_fir_taps(Project& project, double given_taps, const Json& params) {
    const app::FirNumber& number = app::fir_number(app::project_fir_numbers(), "fir_taps");
    if (const Result<double> in_range = check_param_range("fir_taps", given_taps, number.tool_range(project));
        !in_range)
        return fail(in_range.error());
    const auto taps = round_to<std::uint32_t>(given_taps);
    const std::optional<std::size_t> total = app::driver_tap_limits(project).total;
    std::optional<ChangeText> owner;
    project::Change changed = project::Change::None;
    if (project.use_indiv_taps) {
        const Result<std::size_t> index = resolve_driver_param(project, params);
        if (!index)
            return fail(total ? index.error()
                              : "Each driver has its own FIR length in this project: say which driver.");
        // A driver's own length keeps the limits of the shared one.
        changed = app::set_fir_taps(project, app::FirOwner::of_driver(*index), taps);
        owner = driver_change_label(project, *index);
    } else {
        changed = number.apply(project, taps);
    }
    if (!total) {
        const ChangeText length = change_text("FIR {} taps", "FIR {} taps", taps);
        return Written{owner ? owned_change(*owner, length) : length, changed};
    }
    return Written{change_text("FIR {} taps (padding {}: {} in all, as the amplifier takes)",
                               "FIR {} taps (remplissage {}\u00a0: {} en tout, comme l'amplificateur les prend)", taps,
                               *total - taps, *total),
                   changed};
}

Result<Written> set_export_padding(Project& project, double padding) {
    if (project.amplifier())
        return fail("In Hypex FusionAmp mode the padding follows the FIR length (the total is fixed).");
    const Result<project::Change> set = set_fir_number(project, "export_padding", "export_padding", padding);
    if (!set)
        return fail(set.error());
    return Written{change_text("export padding {} taps", "remplissage d'export {} taps", padding), *set};
}

Result<Written> set_global_fir_taps(Project& project, double taps) {
    if (has_input_fir(project))
        return fail("In Hypex FIR IN mode, give the global FIR length as fir_taps.");
    const Result<project::Change> set = set_fir_number(project, "global_fir_taps", "global_fir_taps", taps);
    if (!set)
        return fail(set.error());
    return Written{change_text("global correction {} taps", "correction globale {} taps", taps), *set};
}

/// A later setting depends on an earlier one, so they are checked as they are written: hand it a copy of the project.
void apply_rate_and_lengths(Project& project, const ProjectEdit& edit, const Json& params, ParamReader& read,
                            Changes& changes) {
    const auto note = [&](Result<Written> written) { changes.add(read.take(std::move(written)).value_or(Written{})); };
    if (edit.per_driver_taps) {
        const project::Change changed = *edit.per_driver_taps != project.use_indiv_taps
                                            ? app::set_per_driver_taps(project, *edit.per_driver_taps)
                                            : project::Change::None;
        note(Written{change_text("per-driver FIR lengths {0}", "longueurs FIR par HP\u00a0: {1}",
                                 on_off(*edit.per_driver_taps), yes_no_fr(*edit.per_driver_taps)),
                     changed});
    }
    // Only a driver's own FIR length is set for one driver: any other setting is the whole project's.
    if (!edit.fir_taps || has_input_fir(project) || !project.use_indiv_taps)
        read.refuse_unused({"driver"}, "only fir_taps takes a driver, with per-driver FIR lengths (per_driver_taps): "
                                       "the other settings are the whole project's.");
    if (edit.sample_rate_hz)
        note(set_sample_rate(project, *edit.sample_rate_hz));
    if (edit.fir_taps)
        note(has_input_fir(project) ? set_input_fir_taps(project, *edit.fir_taps)
                                    : set_driver_fir_taps(project, *edit.fir_taps, params));
    if (edit.export_padding)
        note(set_export_padding(project, *edit.export_padding));
    if (edit.global_fir_taps)
        note(set_global_fir_taps(project, *edit.global_fir_taps));
}

/// room_average_words() for the user.
std::string_view room_average_words_fr(RoomAverage average) {
    return average == RoomAverage::Aligned
               ? "moyenne alignée (réponses impulsionnelles alignées par GCC-PHAT, moyennées avec leur phase)"
               : "moyenne de puissance (niveaux des positions moyennés, phase minimale)";
}

std::string format_three_lengths(const Lengths& lengths) {
    return lengths ? sformat("{:.2}, {:.2}, {:.2} m", (*lengths)[0], (*lengths)[1], (*lengths)[2]) : "none";
}

/// The room's lengths change its geometry: the modes and the boundary interference found from it.
project::Change write_room_lengths(Lengths& kept, const Lengths& lengths) {
    return std::exchange(kept, lengths) != lengths ? project::Change::Geometry : project::Change::None;
}

void apply_room_settings(Project& project, const ProjectEdit& edit, Changes& changes) {
    if (edit.room_average) {
        const project::Change changed = app::set_room_average(project, *edit.room_average);
        changes.add({change_text("positions averaged: {0}", "positions moyennées\u00a0: {1}",
                                 room_average_words(project.room_average), room_average_words_fr(project.room_average)),
                     changed});
    }
    if (edit.room_dimensions_m) {
        const project::Change changed = write_room_lengths(project.room_geometry.dimensions_m, *edit.room_dimensions_m);
        changes.add({change_text("room dimensions (length, width, height): {}",
                                 "dimensions de la pièce (longueur, largeur, hauteur)\u00a0: {}",
                                 format_three_lengths(*edit.room_dimensions_m)),
                     changed});
    }
    if (edit.loudspeaker_distances_m) {
        const project::Change changed =
            write_room_lengths(project.room_geometry.surfaces_m, *edit.loudspeaker_distances_m);
        changes.add({change_text("loudspeaker's distances (wall behind, side wall, floor): {}",
                                 "distances de l'enceinte (mur arrière, mur latéral, sol)\u00a0: {}",
                                 format_three_lengths(*edit.loudspeaker_distances_m)),
                     changed});
    }
    if (edit.room_shared_phase) {
        const project::Change changed = app::set_room_shared_phase(project, *edit.room_shared_phase);
        const bool aligned = project.room_average == RoomAverage::Aligned;
        changes.add(
            {change_text("phase the positions share kept {0}{2}", "phase commune des positions conservée\u00a0: {1}{3}",
                         on_off(project.room_shared_phase), yes_no_fr(project.room_shared_phase),
                         aligned ? " (it applies to the power average only)" : "",
                         aligned ? " (elle ne vaut que pour la moyenne de puissance)" : ""),
             changed});
    }
}

/// Switches the tuning off, or returns it to be switched on once the curves are computed.
void keep_tuned(Project& project, const app::KeptTuning& tuning, bool on, std::vector<app::KeptTuning>& tunings) {
    if (on)
        tunings.push_back(tuning);
    else
        project.*tuning.kept = false;
}

/// The settings that cannot be refused; returns the tunings switched on, which must start once the curves are computed.
std::vector<app::KeptTuning> apply_assistant_project_settings(Project& project, const ProjectEdit& edit,
                                                              Changes& changes) {
    if (edit.peq_q) {
        const project::Change changed = app::set_iir_q_platform(project, *edit.peq_q);
        const Text platform = project::iir_q_platform_label(*edit.peq_q);
        changes.add({change_text("PEQ Q: {0}", "Q des PEQ\u00a0: {1}", platform.en, platform.fr), changed});
    }
    if (edit.legacy_correction_tuning) {
        const project::Change changed = write(project.legacy_fir_correction_tuning, *edit.legacy_correction_tuning);
        changes.add({change_text("legacy correction tuning {0}", "ancien réglage de la correction\u00a0: {1}",
                                 on_off(*edit.legacy_correction_tuning), yes_no_fr(*edit.legacy_correction_tuning)),
                     changed});
    }
    apply_room_settings(project, edit, changes);
    std::vector<app::KeptTuning> tunings;
    // The switches of the tunings change no curve by themselves: a tuning switched on edits the gains or the delays as
    // it starts.
    if (const std::optional<bool> on = edit.auto_align_delays) {
        keep_tuned(project, app::aligned_delays, *on, tunings);
        changes.add({change_text("auto-align of the delays {0}", "alignement des retards\u00a0: {1}", on_off(*on),
                                 yes_no_fr(*on))});
    }
    if (const std::optional<bool> on = edit.auto_level) {
        keep_tuned(project, app::levelled_gains, *on, tunings);
        changes.add(
            {change_text("auto-level of the gains {0}", "niveaux auto\u00a0: {1}", on_off(*on), yes_no_fr(*on))});
    }
    return tunings;
}

std::string describe_other_settings(const Project& project) {
    std::string text = sformat("\n## Other settings\n- Per-driver FIR lengths: {}\n", on_off(project.use_indiv_taps));
    for (std::size_t i = 0; project.use_indiv_taps && i < project.drivers().size(); ++i)
        sformat_to(text, "  - {}: {} taps, export padding {} taps\n", driver_label(project, i),
                   project.speakers[i].n_taps, project.speakers[i].pad_taps);
    sformat_to(text, "- Kept adjusted after every change: delays (auto-align) {}, gains (auto-level) {}\n",
               on_off(project.auto_align_delays), on_off(project.auto_level));
    return text + sformat("- Legacy correction tuning: {}\n", on_off(project.legacy_fir_correction_tuning));
}

ToolOutcome set_project(const EditingToolCall& call) {
    Project& project = call.slice.project;
    ParamReader read(call.params, wording::editing);
    const ProjectEdit edit = read_project_edit(read, call.params);
    read.check(check_mode_allows(project, edit));
    Project edited = project;
    Changes changes;
    apply_rate_and_lengths(edited, edit, call.params, read, changes);
    if (read.failed())
        return read.refusal();

    project = std::move(edited);
    const std::vector<app::KeptTuning> tunings = apply_assistant_project_settings(project, edit, changes);
    if (changes.texts.empty())
        return fail(
            "Nothing to change: give sample_rate_hz, fir_taps, export_padding, global_fir_taps, per_driver_taps, "
            "auto_align_delays, auto_level, legacy_correction_tuning, room_average, room_shared_phase, "
            "room_dimensions_m, loudspeaker_distances_m or peq_q.");
    const ChangeText what = join_changes(changes.texts);
    const auto answer = [slice = call.slice, what](std::string notes) -> Answer {
        return [slice, what, notes = std::move(notes)]() -> Reply {
            return sformat("Done: {}.{}\n\n{}{}", what.english, notes, describe_project(slice.described()),
                           describe_other_settings(slice.project));
        };
    };
    if (tunings.empty())
        return finish_assistant_change(call.slice.change(), call.client, what, changes.changed, answer({}));

    // A tuner switched on aligns or levels at once, on curves that the engine's jobs bring up to date first.
    call.slice.commits.report(app::prepare_tuning());
    return once_computed(
        call.slice.change(),
        [slice = call.slice, client = call.client, what, tunings, answer, changed = changes.changed]() -> ToolOutcome {
            std::string notes;
            for (const app::KeptTuning& tuning : tunings) {
                const PhraseResult<app::Tuned> tuned = app::start_keeping(slice.project, tuning);
                if (tuned)
                    slice.commits.report(tuned->changed);
                notes += " " + (tuned ? tuned->report.en : tuned.error().en);
            }
            return follow_assistant_change(slice.change(), client, what, changed, answer(std::move(notes)));
        });
}

} // namespace

EditingTool set_project_tool() {
    return {
        .name = "set_project",
        .title = "Set the project",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Change the project's sample rate, the FIR length in taps (fir_taps: every driver's, or one driver's with per-driver lengths), the export padding, the global correction's length in taps (Hypex constraints kept), per-driver lengths, the automatic alignment and leveling kept on, the legacy correction tuning, how Room Calibration averages its positions. Undoable",
        .fields =
            {
                {"sample_rate_hz", kind::number, "Sample rate, Hz (44100, 48000, 88200, 93750, 96000, 176400, 192000)"},
                {"fir_taps", kind::whole,
                 "FIR length, taps: every driver's, or with per-driver lengths the driver named's; in Hypex FIR IN the global FIR's (Hypex: with the padding, 1500 taps per output, 4500 on the input)"},
                {"export_padding", kind::whole, "Zeros appended to the exported filters, taps"},
                {"global_fir_taps", kind::whole, "The global correction's length, taps"},
                {"driver", kind::any, "With per-driver lengths: the driver (number from 1, or name)"},
                {"per_driver_taps", kind::boolean,
                 "Each driver its own FIR length and padding (not in Hypex FIR IN, nor Room Calibration)"},
                {"auto_align_delays", kind::boolean,
                 "Keep the delays auto-aligned after every change (on: aligned now)"},
                {"auto_level", kind::boolean, "Keep the gains auto-leveled after every change (on: leveled now)"},
                {"legacy_correction_tuning", kind::boolean,
                 "The legacy, peak-referenced magnitude correction (max_attenuation_db) instead of the Strength one, for every correction"},
                {"room_average", kind::string,
                 "Room Calibration: how the positions are averaged. \"power\" (the default: their levels averaged, minimum phase; nothing cancels between positions out of phase, e.g. a subwoofer far from the speakers) or \"aligned\" (impulse responses aligned, averaged with their phase: for positions close together)"},
                {"room_shared_phase", kind::boolean,
                 "Room Calibration, power average: keep the phase the positions share where they agree, usually the bass (true, the default), or minimum phase everywhere (false)"},
                {"room_dimensions_m", kind::any,
                 "Room Calibration, optional: the room's inside length, width and height in metres (a rectangular room), [L, W, H]. null clears it",
                 Presence::Clearable},
                {"loudspeaker_distances_m", kind::any,
                 "Room Calibration, optional: the loudspeaker's distances in metres to the wall behind it, the nearest side wall and the floor (its woofer's centre), [behind, side, floor]; tells which surface makes a boundary interference. null clears it",
                 Presence::Clearable},
                {"peq_q", kind::string,
                 "The DSP the IIR filters are typed into, for the PEQs' Q: the IIR windows show it as that DSP reads it and the FQG export writes it; Korvel, get_driver, set_iir and the coefficient exports keep the Audio EQ Cookbook's Q. cookbook (Korvel's, the default), behringer_dcx2496, camilladsp, hypex_filter_design, rephase, rew, sigmastudio, sigmastudio_classic, or for a DSP not listed q_of_the_peak (x 10^(|gain|/40)), classical_q (x 10^(gain/40)), width_in_octaves. In Hypex FusionAmp mode it is hypex_filter_design, locked"},
            },
        .handler = set_project};
}

} // namespace korvel::agent
