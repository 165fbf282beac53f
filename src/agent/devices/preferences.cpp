#include "agent/devices/device_tools.h"

#include "agent/tools/change.h"
#include "agent/tools/params.h"
#include "app/settings/settings_table.h"
#include "base/numeric.h"
#include "project/limits.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <ranges>

namespace korvel::agent {
namespace {

using app::Setting;
using app::SettingKind;

/// The settings that are read as whole numbers although they are kept as numbers or choices.
constexpr std::string_view whole_number_keys[] = {"new_project_taps", "new_project_global_taps"};

bool read_as_whole(const Setting& row) {
    return std::ranges::find(whole_number_keys, row.key) != std::end(whole_number_keys);
}

/// The rows of the table, grouped by key: an object of switches or numbers is one group, another setting its own.
std::vector<std::span<const Setting>> setting_groups(std::span<const Setting> rows) {
    std::vector<std::span<const Setting>> groups;
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t end = first + 1;
        while (end < rows.size() && !rows[first].member.empty() && rows[end].key == rows[first].key)
            ++end;
        groups.push_back(rows.subspan(first, end - first));
        first = end;
    }
    return groups;
}

// ---- The report ----

std::string_view on_off(const SettingValues& values, std::string_view key, std::string_view member = {}) {
    return values.get(app::setting(key, member)) != 0.0 ? "on" : "off";
}

double value_of(const SettingValues& values, std::string_view key) {
    return values.get(app::setting(key));
}

std::string_view choice_name(const SettingValues& values, std::string_view key) {
    const app::SettingChoice* chosen = values.choice(app::setting(key));
    return chosen ? chosen->name : "?";
}

std::string_view language_name(project::LanguagePreference language) {
    switch (language) {
    case project::LanguagePreference::Auto: return "auto (the system's)";
    case project::LanguagePreference::English: return "english";
    case project::LanguagePreference::French: return "french";
    case project::LanguagePreference::Pseudo: break;
    }
    return "other";
}

/// "drivers_gd -20, drivers_phase -20, ..." or "frequency on, phase off, ..." for the members of a key.
std::string member_list(const SettingValues& values, std::string_view key) {
    std::vector<std::string> items;
    for (const Setting& row : app::preferences())
        if (row.key == key)
            items.push_back(row.kind == SettingKind::Switch
                                ? sformat("{} {}", row.member, on_off(values, key, row.member))
                                : sformat("{} {:.0}", row.member, values.get(row)));
    return join(items, ", ");
}

std::uint32_t new_project_rate_hz(std::size_t fs_idx) {
    return fs_idx < project::sample_rates.size() ? project::sample_rates[fs_idx] : 0;
}

} // namespace

std::string describe_preferences(const project::Settings& settings, const SettingValues& values) {
    std::string report = sformat(
        "## Korvel settings\n### General\n- Auto-save: {}\n- Language: {}; colour scheme: {}\n- Clipping detection: {} "
        "(threshold {:+.1} dB)\n- Phase guard failure warnings: {}\n- Auto causal alignment: {}; show manual FIR delay "
        "compensation: {}\n- Always keep low-SNR measurements: {}\n- Boundary elements (near-field splice, rotation "
        "correction): {}\n- Verbose logging: {}\n",
        on_off(values, "auto_save"), language_name(settings.language), choice_name(values, "color_scheme"),
        on_off(values, "clipping_detection"), settings.clipping_threshold_db, on_off(values, "phase_guard_warnings"),
        on_off(values, "auto_causal_alignment"), on_off(values, "show_fir_manual_delay_compensation"),
        on_off(values, "always_keep_low_snr_measurements"), on_off(values, "nearfield_boundary_elements"),
        on_off(values, "verbose_logging"));
    sformat_to(report,
               "### Graphs\n- Plot resolution: {}\n- Frequency axis: {:.0} to {:.0} Hz\n- Group delay & phase "
               "truncation: {}; thresholds (dB below max): {}\n- Magnitude: drivers range {:.0} dB, filters lower "
               "bound {:.0} dB\n- Sonogram: lower bound {:.0} dB, clipping highlight {}, normalization {}\n- "
               "Spectrogram: lower bound {:.0} dB, axes {}, detail {}\n- Impulse/step: adaptive display {}, margins "
               "{:.1} ms before, {:.1} ms after\n- Raw response overlay in filter windows: {}\n",
               choice_name(values, "plot_resolution"), settings.freq_axis_min_hz, settings.freq_axis_max_hz,
               on_off(values, "gd_phase_truncation"), member_list(values, "truncation_thresholds_db"),
               settings.speakers_mag_range_db, settings.filters_mag_lower_bound_db, settings.sonogram_lower_bound_db,
               on_off(values, "sonogram_highlight_clipping"), choice_name(values, "sonogram_normalization"),
               settings.spectrogram_default_min_db, choice_name(values, "spectrogram_axes"),
               settings.spectrogram_resolution, on_off(values, "adaptive_ir_display"), settings.ir_margin_before_ms,
               settings.ir_margin_after_ms, on_off(values, "raw_response_overlay"));
    sformat_to(report,
               "### New projects\n- Sample rate {} Hz; FIR {} taps; global FIR {} taps; smoothing {}\n- Display mode "
               "{}; phase {}; time-centered phase {}; sync X axis {}\n- Graphs shown: {}\n- Overlays: {}\n",
               new_project_rate_hz(settings.default_fs_idx), settings.default_n_taps, settings.default_global_n_taps,
               choice_name(values, "new_project_smoothing"), choice_name(values, "new_project_display_mode"),
               choice_name(values, "new_project_phase"), on_off(values, "new_project_time_centered_phase"),
               on_off(values, "new_project_sync_x_axis"), member_list(values, "new_project_graphs"),
               member_list(values, "new_project_overlays"));
    return report;
}

namespace {

// ---- Reading a change ----

/// A value for a row of the table, checked, and not stored yet.
struct SettingChange {
    const Setting* row;
    double value;
};

/// The value of a choice whose names are numbers, such as a sample rate, is given as that number.
std::optional<double> read_numbered_choice(ParamReader& read, const Setting& row) {
    const bool rate = row.key == "new_project_sample_rate_hz";
    const std::optional<std::int64_t> given = read.whole(row.key, 1, rate ? 1'000'000 : 1'048'576);
    if (!given)
        return std::nullopt;
    const std::string name = sformat("{}", *given);
    for (const app::SettingChoice& choice : row.choices)
        if (choice.name == name)
            return choice.value;
    if (rate)
        return read.refuse(fail("new_project_sample_rate_hz {}: one of [{}] Hz.", *given,
                                join(row.choices | std::views::transform(&app::SettingChoice::name), ", ")));
    return read.refuse(fail("{} {}: 2048, 4096 or 8192.", row.key, *given));
}

bool numbered_choice(const Setting& row) {
    return std::ranges::all_of(row.choices, [](const app::SettingChoice& choice) {
        return parse_integer<std::uint64_t>(choice.name).has_value();
    });
}

std::optional<double> read_setting(ParamReader& read, const Setting& row, std::string_view key) {
    switch (row.kind) {
    case SettingKind::Switch:
        if (const std::optional<bool> on = read.flag(key))
            return *on ? 1.0 : 0.0;
        return std::nullopt;
    case SettingKind::Number: {
        if (read_as_whole(row))
            return read.whole(key, static_cast<std::int64_t>(row.range.min), static_cast<std::int64_t>(row.range.max));
        // A value that the setting would round is not the one that was meant.
        const std::optional<double> value = read.number(key, row.range, row.unit);
        if (value && row.whole() && !is_whole(*value))
            return read.refuse(fail("{} {}: a whole number of{}.", key, read[key].text(), row.unit));
        if (value && !row.on_step(*value))
            return read.refuse(fail("{} {}: in steps of {}{}.", key, read[key].text(), row.step, row.unit));
        return value;
    }
    case SettingKind::Choice:
        if (numbered_choice(row))
            return read_numbered_choice(read, row);
        std::vector<std::string_view> names;
        std::ranges::transform(row.choices, std::back_inserter(names), &app::SettingChoice::name);
        if (const std::optional<std::size_t> index = read.choice(key, names))
            return row.choices[*index].value;
        return std::nullopt;
    }
    return std::nullopt;
}

/// Reads an object of thresholds, graphs or overlays: each member names a row of the group.
void read_members(ParamReader& read, std::span<const Setting> group, std::vector<SettingChange>& changes) {
    const std::string_view key = group.front().key;
    const Json& given = read[key];
    if (given.is_null())
        return;
    const bool thresholds = group.front().kind == SettingKind::Number;
    std::vector<std::string_view> names;
    std::ranges::transform(group, std::back_inserter(names), &Setting::member);
    if (!given.object()) {
        read.refuse(thresholds ? fail("{}: an object, e.g. {{\"{}\": -20}}.", key, names.front())
                               : fail("{}: an object, e.g. {{\"{}\": true}}.", key, names.front()));
        return;
    }
    ParamReader members(given, wording::devices);
    for (const auto& [name, value] : *given.object()) {
        const auto row = std::ranges::find(group, name, &Setting::member);
        if (row == group.end()) {
            read.refuse(thresholds ? fail("{}: no threshold named {} (one of {}).", key, name, join(names, ", "))
                                   : fail("{}: nothing named {} (one of {}).", key, name, join(names, ", ")));
            return;
        }
        if (value.is_null())
            continue;
        if (!thresholds && !value.boolean()) {
            read.refuse(fail("{}.{}: true or false.", key, name));
            return;
        }
        if (const std::optional<double> read_value = read_setting(members, *row, name))
            changes.push_back({&*row, *read_value});
        if (members.failed()) {
            read.refuse(members.refusal());
            return;
        }
    }
}

bool given_value(const std::vector<SettingChange>& changes, std::string_view key, double& value) {
    const auto found = std::ranges::find(changes, key, [](const SettingChange& change) { return change.row->key; });
    if (found != changes.end())
        value = found->value;
    return found != changes.end();
}

Status check_frequency_axis(const SettingValues& values, const std::vector<SettingChange>& changes) {
    double min_hz = value_of(values, "freq_axis_min_hz");
    double max_hz = value_of(values, "freq_axis_max_hz");
    given_value(changes, "freq_axis_min_hz", min_hz);
    given_value(changes, "freq_axis_max_hz", max_hz);
    if (const app::OrderedEnds& axis = app::frequency_axis_ends; !axis.hold(min_hz, max_hz))
        return fail("The frequency axis goes from {} Hz to {} Hz: the lowest frequency must be at least {} Hz under "
                    "the highest.",
                    min_hz, max_hz, axis.gap);
    return {};
}

Status check_causal_alignment(const SettingValues& values, const std::vector<SettingChange>& changes) {
    double causal = 1.0;
    double shown = value_of(values, "show_fir_manual_delay_compensation");
    given_value(changes, "show_fir_manual_delay_compensation", shown);
    if (given_value(changes, "auto_causal_alignment", causal) && causal == 0.0 && shown == 0.0)
        return fail("Auto causal alignment stays on while the manual FIR delay compensation is hidden "
                    "(show_fir_manual_delay_compensation: true first).");
    return {};
}

/// The axis is stored whole, so a change of one bound rounds the other too.
void complete_frequency_axis(const SettingValues& values, std::vector<SettingChange>& changes) {
    double min_hz = value_of(values, "freq_axis_min_hz");
    double max_hz = value_of(values, "freq_axis_max_hz");
    const bool min_given = given_value(changes, "freq_axis_min_hz", min_hz);
    const bool max_given = given_value(changes, "freq_axis_max_hz", max_hz);
    if (min_given == max_given)
        return;
    std::erase_if(changes, [](const SettingChange& change) { return change.row->subject == "frequency axis"; });
    changes.push_back({&app::setting("freq_axis_min_hz"), min_hz});
    changes.push_back({&app::setting("freq_axis_max_hz"), max_hz});
}

/// Every given setting, checked, in the order of the table; or the first refusal.
Result<std::vector<SettingChange>> read_preference_changes(const SettingValues& values, const Json& params) {
    ParamReader read(params, wording::devices);
    std::vector<SettingChange> changes;
    for (const std::span<const Setting> group : setting_groups(app::preferences())) {
        if (!group.front().member.empty())
            read_members(read, group, changes);
        else if (const std::optional<double> value = read_setting(read, group.front(), group.front().key))
            changes.push_back({&group.front(), *value});
        if (read.failed())
            return read.refusal();
        if (group.front().key == "freq_axis_max_hz") {
            if (const Status axis = check_frequency_axis(values, changes); !axis)
                return fail(axis.error());
            complete_frequency_axis(values, changes);
        }
    }
    if (const Status causal = check_causal_alignment(values, changes); !causal)
        return fail(causal.error());
    return changes;
}

/// Stores the changes, and gives what changed, once each.
std::vector<std::string_view> apply_preference_changes(const SettingValues& values,
                                                       const std::vector<SettingChange>& changes) {
    std::vector<std::string_view> subjects;
    for (const SettingChange& change : changes) {
        values.set(*change.row, change.value);
        if (subjects.empty() || subjects.back() != change.row->subject)
            subjects.push_back(change.row->subject);
    }
    return subjects;
}

std::string preferences_report(const DeviceToolsSlice& slice) {
    return describe_preferences(slice.settings, slice.values);
}

ToolOutcome get_preferences(const DeviceToolCall& call) {
    return preferences_report(call.slice);
}

ToolOutcome set_preferences_tool(const DeviceToolCall& call) {
    const bool touches_filters = std::ranges::any_of(
        app::preferences(), [&](const Setting& row) { return row.changes_filters && !call.params[row.key].is_null(); });
    if (touches_filters)
        if (const Status allowed = ensure_changes_allowed(call.slice.settings); !allowed)
            return fail(allowed.error());
    Result<std::vector<SettingChange>> changes = read_preference_changes(call.slice.values, call.params);
    if (!changes)
        return fail(changes.error());
    if (changes->empty())
        return fail("Nothing to change: give at least one setting.");
    const std::vector<std::string_view> subjects = apply_preference_changes(call.slice.values, *changes);
    if (const std::optional<std::string> unsaved = settings_kept_for_this_run_only(call.slice.save_state))
        return sformat("Changed for this run only: {}. {}\n\n{}", join(subjects, ", "), *unsaved,
                       preferences_report(call.slice));
    return sformat("Changed: {}.\n\n{}", join(subjects, ", "), preferences_report(call.slice));
}

// ---- Their declaration ----

constexpr Field truncation_fields[] = {
    {"drivers_gd", kind::whole, "Drivers, group delay, dB below max (-120 to 0)"},
    {"drivers_phase", kind::whole, "Drivers, phase"},
    {"drivers_hd", kind::whole, "Drivers, harmonic distortion"},
    {"iir_gd", kind::whole, "IIR filters, group delay"},
    {"iir_phase", kind::whole, "IIR filters, phase"},
    {"fir_gd", kind::whole, "FIR filters, group delay"},
    {"fir_phase", kind::whole, "FIR filters, phase"},
    {"fir_iir_gd", kind::whole, "FIR+IIR, group delay"},
    {"fir_iir_phase", kind::whole, "FIR+IIR, phase"},
};
constexpr Record truncation_record{"TruncationParams", truncation_fields};

constexpr Field graph_fields[] = {
    {"frequency", kind::boolean},
    {"phase", kind::boolean},
    {"group_delay", kind::boolean},
    {"hd", kind::boolean, "Harmonic distortion"},
    {"impulse", kind::boolean},
    {"step", kind::boolean},
    {"etc", kind::boolean, "Energy-time curves (Room Calibration)"},
};
constexpr Record graph_record{"GraphsShown", graph_fields};

constexpr Field overlay_fields[] = {
    {"sum", kind::boolean, "Sum / average"},
    {"listening_window", kind::boolean},
    {"predicted_in_room", kind::boolean},
    {"directivity_index", kind::boolean},
    {"early_reflections", kind::boolean},
    {"sound_power", kind::boolean},
    {"early_reflections_di", kind::boolean},
    {"pir_revised", kind::boolean, "PIR-R, the revised Predicted In-Room Response (CTA-2034 room study)"},
    {"early_pir_revised", kind::boolean, "PIR-R early, the revised early in-room response (CTA-2034 room study)"},
    {"sound_power_revised", kind::boolean,
     "SP-R, the sound power rebuilt way by way over the sphere (CTA-2034 room study)"},
    {"er_bounces", kind::boolean, "The five Early Reflections bounces one by one"},
};
constexpr Record overlay_record{"OverlaysShown", overlay_fields};

std::vector<Field> preference_fields() {
    return {
        {"auto_save", kind::boolean, "Save the project automatically after each change (once it has a file)"},
        {"language", kind::string, "Interface language: auto (the system's), english or french"},
        {"color_scheme", kind::string, "Colour scheme: red or blue"},
        {"verbose_logging", kind::boolean, "Verbose logging, for troubleshooting only"},
        {"clipping_detection", kind::boolean, "Detect clipping in the filter chains"},
        {"clipping_threshold_db", kind::number,
         "Clipping threshold, dB relative to full scale (-5 to 2; 0 by default)"},
        {"phase_guard_warnings", kind::boolean, "Warn when a phase correction's guard fails"},
        {"auto_causal_alignment", kind::boolean,
         "Auto causal alignment of the combined FIR (changes the filters; leave it on without DSP knowledge)"},
        {"show_fir_manual_delay_compensation", kind::boolean,
         "Show the manual FIR delay compensation fields; off forces those delays to 0 (changes the filters)"},
        {"always_keep_low_snr_measurements", kind::boolean, "Keep low-SNR measurements and imports without asking"},
        {"nearfield_boundary_elements", kind::boolean,
         "Boundary elements: solve each enclosure by boundary elements (up to 1000 Hz), which the near-field splice radiates its elements from (rather than the edge model alone) and the rotation correction carries the measurements by (rather than a point source); solved once per enclosure in the background, slower without a Mac's GPU"},
        {"plot_resolution", kind::string, "Plot resolution: 16k, 32k or 64k points"},
        {"freq_axis_min_hz", kind::whole, "Frequency axis of every graph: lowest frequency, Hz"},
        {"freq_axis_max_hz", kind::whole, "Frequency axis: highest frequency, Hz (up to 96000)"},
        {"gd_phase_truncation", kind::boolean, "Truncate group delay and phase curves where the magnitude is low"},
        {"truncation_thresholds_db", kind::record(truncation_record), "Truncation thresholds, dB below the maximum"},
        {"drivers_range_db", kind::whole, "Drivers' magnitude plots: Y range, dB (20 to 200)"},
        {"filters_lower_bound_db", kind::whole, "Filters' magnitude plots: lower bound, dB (-200 to -20)"},
        {"sonogram_lower_bound_db", kind::whole, "Directivity sonogram: lower bound, dB (-100 to -10)"},
        {"sonogram_highlight_clipping", kind::boolean, "Sonogram: show levels above the colormap maximum in off-white"},
        {"sonogram_normalization", kind::string, "Sonogram normalization: global_max, 0deg, on_axis or avg_on_axis"},
        {"spectrogram_lower_bound_db", kind::whole, "Spectrogram: lower bound, dB (-120 to -10)"},
        {"spectrogram_axes", kind::string, "Spectrogram axes: time_freq or freq_time"},
        {"spectrogram_detail", kind::u32, "Spectrogram detail: 2048, 4096 or 8192"},
        {"adaptive_ir_display", kind::boolean, "Impulse/step graphs: show only the relevant part"},
        {"ir_margin_before_ms", kind::number, "Adaptive display: margin before, ms (0 to 50)"},
        {"ir_margin_after_ms", kind::number, "Adaptive display: margin after, ms (0 to 100)"},
        {"raw_response_overlay", kind::boolean, "Show the raw response as a dashed overlay in the filter windows"},
        {"new_project_sample_rate_hz", kind::u32,
         "New projects: sample rate, Hz (44100, 48000, 88200, 93750, 96000, 176400, 192000)"},
        {"new_project_taps", kind::u32, "New projects: drivers' FIR taps (32 to 65536)"},
        {"new_project_global_taps", kind::u32, "New projects: global FIR taps (32 to 65536)"},
        {"new_project_smoothing", kind::string,
         "New projects: curve smoothing: none, 1/48, 1/24, 1/12, 1/6 or 1/3 (octave)"},
        {"new_project_display_mode", kind::string, "New projects: graph display mode: fir, iir, fir_iir or drivers"},
        {"new_project_phase", kind::string, "New projects: phase display: unwrapped or wrapped"},
        {"new_project_time_centered_phase", kind::boolean, "New projects: time-centered phase"},
        {"new_project_sync_x_axis", kind::boolean, "New projects: synchronize the graphs' X axes"},
        {"new_project_graphs", kind::record(graph_record), "New projects: the graphs shown"},
        {"new_project_overlays", kind::record(overlay_record), "New projects: the overlay curves shown"},
    };
}

} // namespace

std::vector<ToolOf<DeviceToolsSlice>> preference_tools() {
    return {
        {.name = "get_preferences",
         .title = "Korvel settings",
         .hints = Hints::Read,
         .description =
             "Korvel's general settings (auto-save, language, clipping and phase guard warnings, causal alignment...) and graph settings (resolution, frequency axis, truncation, bounds, sonogram, spectrogram, impulse display, the defaults for new projects)",
         .empty_record = true,
         .handler = get_preferences},
        {.name = "set_preferences",
         .title = "Change Korvel settings",
         .hints = Hints::Change,
         .description =
             "Change Korvel's general and graph settings, as the General and Graphs tabs do. Give only what changes; the answer is the new settings. They persist (no undo). The theme (light / dark) is set by the user in Korvel",
         .fields = preference_fields(),
         .handler = set_preferences_tool},
    };
}

} // namespace korvel::agent
