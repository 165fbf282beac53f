#include "agent/views/show_window.h"

#include "agent/curves/keywords.h"
#include "agent/tools/driver_lookup.h"
#include "app/analysis_windows.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/exports/export_dialogs.h"
#include "app/exports/hfd_export.h"
#include "app/filters/target_rules.h"
#include "app/measurements/ir_window.h"
#include "app/state/window_state.h"
#include "project/project.h"

#include <utility>

namespace korvel::agent {
namespace {

using app::FilterWindowKind;
using app::TargetCurveKind;

constexpr std::string_view window_list =
    "ir_management, low_pass, high_pass, correction, iir (these need `driver`), global_correction, global_iir, "
    "correction_target, auto_eq_target (a driver's with `driver`, else the global one), phase_target (the system's, or "
    "a driver's own with `driver`), global_phase_target, directivity, spectrogram, distortion_ir, sweep_spectrogram, "
    "room_analysis, hfd_export, dsp_manager, settings";

constexpr std::string_view tab_keys[] = {"general", "graphs", "audio", "calibration", "rotation_table", "ai_assistant"};
constexpr std::size_t tab_numbers[] = {app::settings_tab::general,        app::settings_tab::graphs,
                                       app::settings_tab::audio,          app::settings_tab::calibration,
                                       app::settings_tab::rotation_table, app::settings_tab::assistant};

/// A call whose driver has been looked up.
struct WindowCall {
    const ViewToolsSlice& view;
    const Json& params;
    std::optional<std::size_t> index;

    const project::Driver& driver() const { return view.project.speakers.at(index.value()); }
    std::string label() const { return driver_label(view.project, index.value()); }
};

/// A window whose open flag is set, which the next frame draws, or closes when it has nothing to show. The answer
/// reads what the frame did.
struct Shown {
    bool was_open = false;
    std::string description;
    std::function<bool()> is_open;
    /// Whether the window has decided yet whether it stays open; most know it in the frame that draws them.
    std::function<bool()> decided = [] { return true; };
    /// Why it closed, in its own words where it has them.
    std::string why_closed = {};
};

using ShowReply = Result<Shown>;

Shown opened(bool was_open, std::string description, std::function<bool()> is_open) {
    return {.was_open = was_open, .description = std::move(description), .is_open = std::move(is_open)};
}

/// A window whose flag is a plain member that outlives the call.
Shown opened(bool& flag, std::string description) {
    return opened(std::exchange(flag, true), std::move(description), [&flag] { return flag; });
}

Reply answer(const Shown& shown) {
    if (!shown.is_open())
        return fail(shown.why_closed.empty() ? sformat("{} closed as soon as it was shown.", shown.description)
                                             : shown.why_closed);
    return shown.was_open
               ? sformat("{} was already open (the user may need to bring it to the front).", shown.description)
               : sformat("Opened: {}.", shown.description);
}

Shown open_filter(const WindowCall& call, FilterWindowKind kind, std::string description) {
    const app::FilterWindow window{kind, call.index.value_or(0)};
    app::WindowState& windows = call.view.windows;
    return opened(std::exchange(app::filter_window_flag(windows, window), true), std::move(description),
                  [&windows, window] { return app::filter_window_flag(windows, window); });
}

/// What a target's window waits for, as the target windows close one whose filter is off.
std::string what_the_target_needs(const WindowCall& call, app::TargetRole role) {
    const std::string whose = call.index ? call.label() + "'s" : "The global";
    if (role == app::TargetRole::AutoEq)
        return sformat("{} IIR filters are off, and the Auto EQ target window shows only while they are on. Turning "
                       "them on changes the project (set_iir).",
                       whose);
    return sformat("{} FIR correction is off: its {} window shows only while it is on.", whose,
                   role == app::TargetRole::CorrectionPhase ? "phase target" : "target");
}

ShowReply open_target(const WindowCall& call, TargetCurveKind kind, std::string description) {
    const std::size_t driver = call.index.value_or(0);
    if (!app::target_is_in_use(call.view.project, {kind, driver}))
        return fail(what_the_target_needs(call, app::target_role(kind)));
    app::TargetCurveWindows& windows = call.view.windows.target_curve_windows;
    return opened(!app::open_target_curve_window(windows, kind, driver), std::move(description),
                  [&windows, kind, driver] { return app::target_curve_window_flag(windows, kind, driver); });
}

ShowReply open_driver_filter(const WindowCall& call, FilterWindowKind kind, bool on, std::string_view name,
                             std::string_view tool, std::string_view remark = {}) {
    if (!on)
        return fail("{}'s {} is off, and its window shows only while it is on. Turning it on changes the project ({}).",
                    call.label(), name, tool);
    return open_filter(call, kind, sformat("{}'s {} window{}", call.label(), name, remark));
}

ShowReply ir_management(const WindowCall& call) {
    const std::size_t index = call.index.value();
    auto& windows = call.view.windows.speaker_ir_windows;
    const bool was_open = windows.at(index).is_open;
    call.view.open_driver_ir_window(index);
    return opened(was_open, call.label() + "'s Impulse Response Management window",
                  [&windows, index] { return index < windows.size() && windows[index].is_open; });
}

ShowReply low_pass(const WindowCall& call) {
    return open_driver_filter(call, FilterWindowKind::LowPass, call.driver().has_lp_filter, "FIR low-pass",
                              "set_crossover");
}

ShowReply high_pass(const WindowCall& call) {
    return open_driver_filter(call, FilterWindowKind::HighPass, call.driver().has_hp_filter, "FIR high-pass",
                              "set_crossover");
}

ShowReply correction(const WindowCall& call) {
    return open_driver_filter(call, FilterWindowKind::Correction, call.driver().has_corr_filter, "FIR correction",
                              "set_correction");
}

ShowReply iir(const WindowCall& call) {
    return open_driver_filter(call, FilterWindowKind::Iir, call.driver().iir_filters.enabled, "IIR filters", "set_iir",
                              call.driver().uses_auto_eq() ? " (the Auto EQ tab is the one applied)"
                                                           : " (the manual filters are the ones applied)");
}

ShowReply global_correction(const WindowCall& call) {
    if (!call.view.project.has_global_corr_filter)
        return fail("The global FIR correction is off, and its window shows only while it is on. Turning it on changes "
                    "the project (set_correction).");
    return open_filter(call, FilterWindowKind::GlobalCorrection, "The global FIR correction window");
}

ShowReply global_iir(const WindowCall& call) {
    if (!call.view.project.global_iir.enabled)
        return fail("The global IIR filters are off, and their window shows only while they are on. Turning them on "
                    "changes the project (set_iir).");
    return open_filter(call, FilterWindowKind::GlobalIir, "The global IIR filters window");
}

ShowReply correction_target(const WindowCall& call) {
    if (!call.index)
        return open_target(call, TargetCurveKind::GlobalFirCorrection, "The global FIR correction target curve window");
    return open_target(call, TargetCurveKind::DriverFirCorrection,
                       call.label() + "'s FIR correction target curve window");
}

ShowReply auto_eq_target(const WindowCall& call) {
    if (!call.index)
        return open_target(call, TargetCurveKind::GlobalAutoEq, "The global Auto EQ target curve window");
    return open_target(call, TargetCurveKind::DriverAutoEq, call.label() + "'s Auto EQ target curve window");
}

ShowReply phase_target(const WindowCall& call) {
    if (!call.index)
        return open_target(call, TargetCurveKind::SystemPhase, "The system's phase target window");
    return open_target(call, TargetCurveKind::DriverPhase, call.label() + "'s own phase target window");
}

ShowReply global_phase_target(const WindowCall& call) {
    // A driver given is checked, but the window is the project's: it neither opens nor refuses as a driver's.
    return open_target({call.view, call.params, std::nullopt}, TargetCurveKind::GlobalPhase,
                       "The global correction's own phase target window");
}

ShowReply directivity(const WindowCall& call) {
    if (call.view.project.is_room_calibration())
        return fail("The Directivity Analysis is for Loudspeaker Design and Hypex FusionAmp projects.");
    const app::DirectivityWindow& window = call.view.analysis_windows.directivity;
    Shown shown =
        opened(call.view.open_directivity_window(), "The Directivity Analysis window (sonogram and polar plots)",
               [&window] { return window.open; });
    // It looks for what to show once the curves are computed, and closes with its warning when it finds nothing.
    const auto content = [&window, &engine = call.view.engine, &clock = call.view.clock] {
        return app::directivity_content(window, engine, clock.now());
    };
    shown.decided = [content, &window] { return !window.open || content() != app::DirectivityContent::NotKnownYet; };
    shown.is_open = [content, &window] { return window.open && content() == app::DirectivityContent::Sonograms; };
    shown.why_closed = sformat("{}: the Directivity Analysis shows the drivers in use at every angle they are measured "
                               "at, found no measurement and closed (import_measurements or measure_turntable add "
                               "them).",
                               app::no_sonogram_measurements.en);
    return shown;
}

ShowReply spectrogram(const WindowCall& call) {
    return opened(call.view.analysis_windows.spectrogram.open, "The CQT spectrogram window (on-axis sum)");
}

ShowReply distortion_ir(const WindowCall& call) {
    if (call.view.project.is_room_calibration())
        return fail("The Distortion IR window is for Loudspeaker Design and Hypex FusionAmp projects.");
    return opened(call.view.analysis_windows.distortion_ir.open, "The Distortion IR window");
}

ShowReply sweep_spectrogram(const WindowCall& call) {
    return opened(call.view.analysis_windows.sweep_spectrogram.open, "The Sweep Spectrogram window");
}

ShowReply room_analysis(const WindowCall& call) {
    if (!call.view.project.is_room_calibration())
        return fail("The Room Analysis window reads a Room Calibration project's measurements; this project designs a "
                    "loudspeaker.");
    return opened(call.view.windows.room_analysis_open, "The Room Analysis window");
}

ShowReply hfd_export(const WindowCall& call) {
    if (call.view.project.is_room_calibration())
        return fail("The HFD export (Hypex FusionAmp configuration) is not available in Room Calibration.");
    bool& open = call.view.exports.hfd.open;
    const bool was_open = open;
    if (!was_open)
        app::open_hfd_export(call.view.exports.hfd, call.view.project);
    return opened(was_open, "The HFD Config export window", [&open] { return open; });
}

ShowReply dsp_manager(const WindowCall& call) {
    return opened(call.view.dsp3.open, "The Hypex DSP Manager");
}

ShowReply settings(const WindowCall& call) {
    ParamReader read(call.params, wording::curves);
    const std::optional<std::size_t> tab = read_keyword(
        read, "tab", tab_keys, "tab {}: general, graphs, audio, calibration, rotation_table, ai_assistant.");
    if (read.failed())
        return read.refusal();
    app::WindowState& windows = call.view.windows;
    if (tab)
        windows.settings_tab = tab_numbers[*tab];
    const auto* shown = std::ranges::find(tab_numbers, windows.settings_tab);
    return opened(windows.settings_open, sformat("The Settings window, on its {} tab",
                                                 tab_keys[shown == std::end(tab_numbers) ? 0 : shown - tab_numbers]));
}

enum class DriverKey : std::uint8_t { Ignored, Optional, Required };

struct NamedWindow {
    std::string_view name;
    DriverKey driver;
    ShowReply (*open)(const WindowCall&);
};

constexpr NamedWindow named_windows[] = {
    {"ir_management", DriverKey::Required, ir_management},
    {"low_pass", DriverKey::Required, low_pass},
    {"high_pass", DriverKey::Required, high_pass},
    {"correction", DriverKey::Required, correction},
    {"iir", DriverKey::Required, iir},
    {"global_correction", DriverKey::Ignored, global_correction},
    {"global_iir", DriverKey::Ignored, global_iir},
    {"correction_target", DriverKey::Optional, correction_target},
    {"auto_eq_target", DriverKey::Optional, auto_eq_target},
    {"phase_target", DriverKey::Optional, phase_target},
    {"global_phase_target", DriverKey::Optional, global_phase_target},
    {"directivity", DriverKey::Ignored, directivity},
    {"spectrogram", DriverKey::Ignored, spectrogram},
    {"distortion_ir", DriverKey::Ignored, distortion_ir},
    {"sweep_spectrogram", DriverKey::Ignored, sweep_spectrogram},
    {"room_analysis", DriverKey::Ignored, room_analysis},
    {"hfd_export", DriverKey::Ignored, hfd_export},
    {"dsp_manager", DriverKey::Ignored, dsp_manager},
    {"settings", DriverKey::Ignored, settings},
};

} // namespace

ToolOutcome show_window(const ViewToolCall& call) {
    ParamReader read(call.params, wording::curves);
    const std::optional<std::string> name = read.text("window");
    if (!name)
        return fail("Say which window: {}.", window_list);
    const auto* window = std::ranges::find(named_windows, *name, &NamedWindow::name);
    if (window == std::end(named_windows))
        return fail("window {}: {}.", *name, window_list);

    if (window->driver == DriverKey::Ignored)
        read.refuse_unused({"driver"}, sformat("the window {} is no driver's.", window->name));
    if (window->open != settings)
        read.refuse_unused({"tab"}, "only the window settings has tabs.");
    std::optional<std::size_t> index;
    if (window->driver == DriverKey::Required || (window->driver == DriverKey::Optional && read.given("driver")))
        index = read.take(resolve_driver_param(call.slice.project, call.params));
    if (read.failed())
        return read.refusal();
    ShowReply shown = window->open({call.slice, call.params, index});
    if (!shown)
        return fail(shown.error());
    // The window is drawn, or closes, in the next frame, which the pump's next look follows: the answer says what it
    // did.
    return Follow{[shown = std::move(*shown)](Duration) -> std::optional<ToolOutcome> {
        if (!shown.decided())
            return std::nullopt;
        return answer(shown);
    }};
}

} // namespace korvel::agent
