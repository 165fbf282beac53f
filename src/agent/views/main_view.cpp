#include "agent/views/main_view.h"

#include "agent/curves/keywords.h"
#include "agent/curves/measured_angles.h"
#include "agent/descriptions/filter_words.h"
#include "app/graph_view.h"
#include "app/measurements/measurement_list.h"
#include "app/view_switches.h"
#include "base/unicode.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <utility>

namespace korvel::agent {
namespace {

using project::DisplayMode;
using project::Project;

// Each in the order of the numbers that a project stores.
constexpr std::string_view display_modes[] = {"fir", "iir", "fir_iir", "drivers"};
constexpr std::string_view smoothings[] = {"none", "1/48", "1/24", "1/12", "1/6", "1/3", "erb"};
constexpr std::string_view hd_displays[] = {"percent", "db_relative", "db_absolute"};

/// What a switch shows.
enum class Group : std::uint8_t { Graph, Curve, DirectivityCurve, Option };

struct ViewSwitch {
    std::string_view key;
    bool Project::*field;
    Group group;
    std::string_view description;
};

constexpr ViewSwitch view_switches[] = {
    {"show_frequency", &Project::show_freq, Group::Graph, "Show the frequency response graph"},
    {"show_thd", &Project::show_thd, Group::Graph,
     "Show the distortion (THD) graph; Korvel analyses distortion while it is shown"},
    {"show_group_delay", &Project::show_gd, Group::Graph, "Show the group delay graph"},
    {"show_phase", &Project::show_phase, Group::Graph, "Show the phase graph"},
    {"show_impulse", &Project::show_impulse, Group::Graph, "Show the impulse response graph"},
    {"show_step", &Project::show_step, Group::Graph, "Show the step response graph"},
    {"show_etc", &Project::show_etc, Group::Graph,
     "Show the energy-time curves graph (Room Calibration, measurements view): each measurement's envelope in dB, where the room's reflections stand out"},
    {"show_sum", &Project::show_sum, Group::Curve, "Show the sum (average in Room Calibration) curve"},
    {"show_listening_window", &Project::show_listening_window, Group::DirectivityCurve,
     "Show the Listening Window curve"},
    {"show_predicted_in_room", &Project::show_predicted_in_room, Group::DirectivityCurve,
     "Show the Predicted In-Room Response curve"},
    {"show_di", &Project::show_di, Group::DirectivityCurve, "Show the Directivity Index curve"},
    {"show_early_reflections", &Project::show_early_reflections, Group::DirectivityCurve,
     "Show the Early Reflections curve"},
    {"show_sound_power", &Project::show_sound_power, Group::DirectivityCurve, "Show the Sound Power curve"},
    {"show_early_reflections_di", &Project::show_early_reflections_di, Group::DirectivityCurve,
     "Show the Early Reflections DI curve"},
    {"show_pir_revised", &Project::show_pir_revised, Group::DirectivityCurve,
     "Show PIR-R, the revised Predicted In-Room Response (CTA-2034 room study: 0.1 LW + 0.9 SP)"},
    {"show_early_pir_revised", &Project::show_early_pir_revised, Group::DirectivityCurve,
     "Show PIR-R early, the revised early in-room response (CTA-2034 room study: 0.4 LW + 0.4 ER + 0.2 SP)"},
    {"show_er_bounces", &Project::show_er_bounces, Group::DirectivityCurve,
     "Show the five Early Reflections bounces one by one (floor, ceiling, front wall, side walls, rear wall)"},
    {"show_rfz", &Project::show_rfz, Group::Curve,
     "Room Calibration: show the reflection-free zone over the energy-time curves, a line 20 dB under each position's direct sound for its first 20 ms"},
    {"unwrap_phase", &Project::unwrap_phase, Group::Option, "Unwrapped phase (else wrapped to ±180°)"},
    {"time_centered_phase", &Project::time_centered_phase, Group::Option,
     "Remove the common time of flight from the phases"},
    {"normalize_irs", &Project::norm_irs, Group::Option, "Normalize the impulse and step responses"},
    {"focus_on_sum_ir", &Project::focus_on_sum_ir, Group::Option, "Time plots bounded by the summed impulse response"},
    {"sync_x_axis", &Project::sync_x_axis, Group::Option, "One frequency/time axis for all the graphs"},
    {"adaptive_crossover_smoothing", &Project::adaptive_crossover_smoothing, Group::Option,
     "Less smoothing near steep crossovers"},
};

struct SwitchSetting {
    const ViewSwitch* row;
    bool on;
};

struct ViewChange {
    std::optional<DisplayMode> display_mode;
    std::optional<std::size_t> smooth_idx;
    std::optional<std::size_t> hd_display_mode;
    std::optional<engine::AnglePair> angles;
    std::vector<SwitchSetting> switches;

    bool empty() const { return !display_mode && !smooth_idx && !hd_display_mode && !angles && switches.empty(); }
};

std::string_view name_at(std::span<const std::string_view> names, std::size_t index) {
    return index < names.size() ? names[index] : "?";
}

std::optional<std::size_t> read_smoothing(ParamReader& read) {
    const std::optional<std::string> word = read.text("smoothing");
    if (!word)
        return std::nullopt;
    const auto* found = std::ranges::find(smoothings, to_lower(*word));
    if (found == std::end(smoothings))
        return read.refuse(fail("smoothing {}: {}.", *word, join(smoothings, ", ")));
    return found - smoothings;
}

Status check_angle_can_be_shown(const Project& project, engine::AnglePair angles) {
    if (angles.horizontal != 0 && angles.vertical != 0)
        return fail("The graphs show one plane at a time: a horizontal_angle or a vertical_angle, not both.");
    if (project.is_room_calibration())
        return fail("Room Calibration has no off-axis angles.");
    return ensure_measured_at_angle(project, angles);
}

ViewChange read_view_change(ParamReader& read, const Project& project) {
    ViewChange change;
    change.display_mode = read_keyword<DisplayMode>(read, "display_mode", display_modes,
                                                    "display_mode {}: fir, iir, fir_iir or drivers.");
    change.smooth_idx = read_smoothing(read);
    change.hd_display_mode =
        read_keyword(read, "hd_display", hd_displays, "hd_display {}: percent, db_relative, db_absolute.");
    change.angles = read_angle_params(read);
    if (is_off_axis(change.angles))
        read.check(check_angle_can_be_shown(project, *change.angles));
    for (const ViewSwitch& row : view_switches) {
        if (const std::optional<bool> on = read.flag(row.key))
            change.switches.push_back({&row, *on});
    }
    return change;
}

/// Returns what the curves must be computed again for: the drivers' responses are smoothed as the view shows them.
project::Change apply_view_change(const ViewToolsSlice& view, const ViewChange& change) {
    Project& project = view.project;
    project::Change changed = project::Change::None;
    project.display_mode = change.display_mode.value_or(project.display_mode);
    if (change.smooth_idx) {
        project.smooth_idx = *change.smooth_idx;
        changed |= project::Change::Filters;
    }
    if (change.hd_display_mode)
        changed |= app::set_hd_display_mode(project, *change.hd_display_mode);
    for (const auto [row, on] : change.switches)
        changed |= app::set_view_switch(project, view.graph_state, row->field, on);
    if (change.angles) {
        const bool was_horizontal = view.settings.display_angle_axis_is_horizontal;
        changed |= app::set_display_angle(view.settings, *change.angles);
        if (!is_off_axis(change.angles))
            view.settings.display_angle_axis_is_horizontal = was_horizontal;
        changed |= app::validate_angle_selector(view.project, view.settings);
    }
    return changed;
}

/// Why something that was asked for will not be seen.
std::string notes_on(const ViewChange& change, const Project& project) {
    std::string notes;
    const auto note_if = [&](bool applies, std::string_view note) {
        if (applies)
            sformat_to(notes, "- Note: {}\n", note);
    };
    const bool room = project.is_room_calibration();
    const bool filters_shown = project.display_mode != DisplayMode::Speakers;
    bool room_overlay = false;
    for (const auto [row, on] : change.switches) {
        if (!on)
            continue;
        const bool zone = row->field == &Project::show_rfz;
        note_if(!room && row->field == &Project::show_etc,
                "The energy-time curves are drawn in Room Calibration only.");
        note_if(!room && zone, "The reflection-free zone is drawn in Room Calibration only.");
        note_if(room && row->group == Group::DirectivityCurve, "Directivity curves are not drawn in Room Calibration.");
        room_overlay |= room && zone;
    }
    note_if(room_overlay && filters_shown,
            "The room's overlays are drawn in the Measurements view only (display_mode \"drivers\").");
    note_if(change.angles && filters_shown, "The angle applies to the drivers' graphs (display_mode drivers).");
    return notes;
}

} // namespace

std::string describe_view(const Project& project, const project::Settings& settings) {
    constexpr std::string_view prefix = "show_";
    std::vector<std::string> graphs, curves, options;
    for (const ViewSwitch& row : view_switches) {
        if (row.group == Group::Option)
            options.push_back(sformat("{} {}", row.key, on_off(project.*row.field)));
        else if (project.*row.field)
            (row.group == Group::Graph ? graphs : curves).emplace_back(row.key.substr(prefix.size()));
    }
    return sformat("- display_mode: {}; smoothing: {}; hd_display: {}\n- Graphs shown: {}\n"
                   "- Curves shown with the drivers: {}\n- {}\n- Angle shown: {}\n",
                   name_at(display_modes, std::to_underlying(project.display_mode)),
                   name_at(smoothings, project.smooth_idx), name_at(hd_displays, project.hd_display_mode),
                   join(graphs, ", "), curves.empty() ? "none" : join(curves, ", "), join(options, ", "),
                   angle_phrase({settings.display_horizontal_angle, settings.display_vertical_angle}));
}

std::vector<Field> view_fields() {
    std::vector<Field> fields{
        {"display_mode", kind::string,
         R"("fir", "iir", "fir_iir" (the filters) or "drivers" (the measured responses))"},
        {"smoothing", kind::string, R"("none", "1/48", "1/24", "1/12", "1/6", "1/3" (octave) or "erb")"},
        {"hd_display", kind::string, R"(Distortion graph: "percent", "db_relative" or "db_absolute")"},
        {"horizontal_angle", kind::i32,
         "The angle the drivers' graphs show: a measured horizontal angle, whole degrees (0: on axis). One plane at a time"},
        {"vertical_angle", kind::i32, "Or a measured vertical angle, whole degrees"},
    };
    for (const ViewSwitch& row : view_switches)
        fields.push_back({row.key, kind::boolean, row.description});
    return fields;
}

ToolOutcome set_view(const ViewToolCall& call) {
    const ViewToolsSlice& view = call.slice;
    ParamReader read(call.params, wording::curves);
    const ViewChange change = read_view_change(read, view.project);
    if (read.failed())
        return read.refusal();
    if (change.empty())
        return "# View\nNothing to change. The view now:\n" + describe_view(view.project, view.settings);
    // A change of the view alone is no edit of the project's own: it is reported only when a curve is to follow.
    if (const project::Change changed = apply_view_change(view, change); project::needs_recompute(changed))
        view.report(changed);
    // What is shown is no undo step: undo goes past it to the edit before.
    return "# View\nDone (the view is no undo step: undo leaves it and takes back the edit before it). The view now:\n" +
           describe_view(view.project, view.settings) + notes_on(change, view.project);
}

} // namespace korvel::agent
