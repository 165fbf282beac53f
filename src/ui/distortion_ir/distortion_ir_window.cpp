#include "ui/distortion_ir/distortion_ir_window.h"

#include "app/editing.h"
#include "app/frame_requests.h"
#include "base/format.h"
#include "engine/driver/distortion.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/distortion_ir/distortion_ir_plot.h"
#include "ui/fields/ordered_ends.h"
#include "ui/hosting/window_hosting.h"
#include "ui/spectrogram/centered_notice.h"
#include "ui/spectrogram/driver_choice.h"

#include <chrono>

namespace korvel::ui {
namespace {

using app::DistortionIrWindow;
using app::HarmonicsRequest;
using project::Driver;
using project::OffAxisMeasurement;

constexpr auto repaint_while_highlighted = std::chrono::milliseconds(50);
constexpr std::string_view manual_window_anchor = "distortion-ir#manual-window";
constexpr dsp::HarmonicWindow initial_window{};

std::string angle_suffix(std::int32_t horizontal_deg, std::int32_t vertical_deg) {
    if (horizontal_deg == 0 && vertical_deg == 0)
        return {};
    return sformat(" — {}°H {}°V", horizontal_deg, vertical_deg);
}

/// What the body of a frame asks of the application.
struct BodyOutcome {
    bool settings_changed = false;
    std::optional<HarmonicsRequest> request;
};

/// The driver's harmonic window; true when it changed.
bool harmonic_window_items(gui::Ui& ui, gui::Toolbar& bar, const DistortionIrWindowContext& context,
                           DistortionIrWindow& window, Driver& driver) {
    dsp::HarmonicWindow& gate = driver.harmonic_window;
    bool changed = false;
    bar.item([&] {
        const bool was_manual = gate.manual;
        if (gui::checkbox(ui, gate.manual, tr("Manual window", "Fenêtre manuelle"))
                .on_hover_help(tr("Window the harmonic IRs by hand, the same for every harmonic\nOff: an automatic "
                                  "gate on each one's noise floor",
                                  "Fenêtrer les RI des harmoniques à la main, la même fenêtre pour toutes\nDésactivé "
                                  ": une porte automatique sur le bruit de fond de chacune"),
                               manual_window_anchor)) {
            changed = true;
            if (!was_manual && gate == dsp::HarmonicWindow{.manual = true}) {
                if (const std::optional<dsp::HarmonicWindow> initial = app::initial_manual_window(
                        driver, context.settings.display_horizontal_angle, context.settings.display_vertical_angle))
                    gate = *initial;
            }
        }
        if (gate.manual)
            changed |= gui::checkbox(ui, gate.smart, tr("Adaptive Window", "Fenêtre adaptative"))
                           .on_hover_help(tr("Adaptive windowing to\npreserve low frequencies",
                                             "Fenêtrage adaptatif pour\npréserver les basses fréquences"),
                                          "ir-management#adaptive-window")
                           .changed;
    });
    if (!gate.manual)
        return changed;
    bar.item([&] {
        const std::string_view hover = tr("From each harmonic's peak", "Depuis le pic de chaque harmonique");
        constexpr app::ValueRange range = app::harmonic_window_range_ms;
        const gui::FieldOptions offset{.min = range.min, .max = range.max, .speed = 0.01, .unit = gui::FieldUnit::Ms};
        for (const auto& [label, end] :
             {std::pair{tr("Start:", "Début\u00a0:"), End::Low}, std::pair{tr("Stop:", "Fin\u00a0:"), End::High}}) {
            ui.label(label);
            changed |= ordered_end_field(ui, end, app::harmonic_window_ends, gate.start_ms, gate.stop_ms, offset)
                           .on_hover_help(hover, manual_window_anchor)
                           .changed;
        }
        if (gui::button(ui, tr("Show window", "Afficher la fenêtre"))
                .on_hover_help(tr("Briefly overlay the window envelope and the IRs before it (dotted)",
                                  "Superposer brièvement l'enveloppe de la fenêtre et les RI avant fenêtrage (en "
                                  "pointillés)"),
                               manual_window_anchor))
            window.highlight_started = context.frames.clock.now();
    });
    return changed;
}

bool toolbar(gui::Ui& ui, const DistortionIrWindowContext& context, DistortionIrWindow& window,
             std::span<Driver> drivers) {
    bool changed = false;
    gui::themed_card(ui, [&] {
        ui.with_id("distortion_ir_toolbar", [&] {
            gui::toolbar_flow_layout(ui, [&](gui::Toolbar& bar) {
                bar.item([&] {
                    if (analysis_driver_choice(ui, "distortion_ir_driver_combo", context.project,
                                               window.driver_index)) {
                        window.x_bounds.reset();
                        window.y_bounds.reset();
                        window.fit_view = true;
                    }
                });
                bar.item([&] {
                    if (gui::checkbox(ui, window.normalise, tr("Normalise", "Normaliser"))
                            .on_hover_help(tr("Normalise so the tallest visible peak = 1",
                                              "Normaliser pour que le plus haut pic visible = 1"),
                                           "distortion-ir#normalise"))
                        window.fit_view = true;
                });
                if (!drivers.empty())
                    changed = harmonic_window_items(ui, bar, context, window, drivers[window.driver_index]);
            });
        });
    });
    return changed;
}

/// The rate of the harmonic slices: that of their analysis, else the driver's, else the project's.
double slice_rate(const OffAxisMeasurement& measurement, const Driver& driver, const project::Project& project) {
    if (measurement.thd_computed_fs != 0)
        return static_cast<double>(measurement.thd_computed_fs);
    return static_cast<double>(driver.init_fs != 0 ? driver.init_fs : project.sample_rate());
}

BodyOutcome distortion_ir_body(gui::Ui& ui, const DistortionIrWindowContext& context, const std::string& title) {
    DistortionIrWindow& window = context.window;
    const std::span<Driver> drivers = context.project.drivers();
    if (!drivers.empty())
        window.driver_index = std::min(window.driver_index, drivers.size() - 1);
    BodyOutcome outcome;
    gui::ui_section_heading(ui, title);
    outcome.settings_changed = toolbar(ui, context, window, drivers);
    if (outcome.settings_changed)
        window.highlight_started = context.frames.clock.now();
    ui.gap();
    if (drivers.empty()) {
        show_centered_notice(ui, tr("No drivers configured.", "Aucun haut-parleur configuré."));
        return outcome;
    }
    const Driver& driver = drivers[window.driver_index];
    const std::int32_t horizontal_deg = context.settings.display_horizontal_angle;
    const std::int32_t vertical_deg = context.settings.display_vertical_angle;
    const OffAxisMeasurement* measurement = app::distortion_measurement(driver, horizontal_deg, vertical_deg);
    if (!measurement) {
        show_centered_notice(ui, tr("No measurement data available.", "Aucune donnée de mesure disponible."));
        return outcome;
    }

    std::optional<double> highlight;
    if (driver.harmonic_window.manual && window.highlight_started)
        highlight = app::highlight_strength(to_seconds(context.frames.clock.now() - *window.highlight_started));
    const std::size_t spectrum_points = context.settings.fft_len();
    if (app::has_harmonic_capture(*measurement) &&
        !app::harmonics_match(driver, *measurement, spectrum_points, highlight.has_value())) {
        const std::optional<dsp::HarmonicWindow>& stored = measurement->thd_harmonic_window;
        const bool stored_manual = stored && stored->manual;
        outcome.request = HarmonicsRequest{.driver_index = window.driver_index,
                                           .horizontal_deg = measurement->horizontal_angle,
                                           .vertical_deg = measurement->vertical_angle,
                                           .window = project::effective_harmonic_window(driver),
                                           .spectrum_points = spectrum_points,
                                           .mode_differs = stored_manual != driver.harmonic_window.manual};
    }
    if (measurement->harmonic_slices.empty()) {
        show_centered_notice(ui, tr("No distortion impulse data.\nCapture an IR with the built-in ESS sweep to enable "
                                    "this view.",
                                    "Aucune donnée d'impulsion de distorsion.\nCapturez une RI avec le balayage ESS "
                                    "intégré pour activer cette vue."));
        return outcome;
    }
    gui::themed_card(ui, [&] {
        distortion_ir_plot(ui, window,
                           {.measurement = *measurement,
                            .harmonic_window = driver.harmonic_window,
                            .fs = slice_rate(*measurement, driver, context.project),
                            .highlight = highlight});
    });
    if (highlight)
        context.frames.request(repaint_while_highlighted);
    return outcome;
}

/// The identity of the measurement's harmonic analysis: its first slice's buffer.
std::uint64_t analysis_serial(const Driver& driver, const HarmonicsRequest& request) {
    const OffAxisMeasurement* measurement = driver.find_measurement(request.horizontal_deg, request.vertical_deg);
    return measurement && !measurement->harmonic_slices.empty() ? measurement->harmonic_slices.front().serial() : 0;
}

/// Serves a request once: the displayed measurement is analysed again with the driver's window, and handed to the
/// commit of the frame, which lands it. A request already served comes again when the analysis that it left has been
/// replaced since, as a recompute that began before the edit lands its own.
void serve(const DistortionIrWindowContext& context, app::Editing& editing, DistortionIrWindow& window,
           const HarmonicsRequest& request) {
    const std::span<const Driver> drivers = std::as_const(context.project).drivers();
    if (request.driver_index >= drivers.size())
        return;
    const Driver& driver = drivers[request.driver_index];
    if (window.last_request_served && window.last_request_served->same_target(request) &&
        window.served_analysis == analysis_serial(driver, request))
        return;
    window.last_request_served = request;
    window.served_analysis = analysis_serial(driver, request);
    if (std::optional<OffAxisMeasurement> analysed =
            app::reanalysed_harmonics(driver, request.horizontal_deg, request.vertical_deg, request.spectrum_points)) {
        if (!analysed->harmonic_slices.empty())
            window.served_analysis = analysed->harmonic_slices.front().serial();
        editing.analysed_harmonics.push_back({.driver_uid = driver.uid, .measurement = std::move(*analysed)});
    }
    if (request.mode_differs)
        window.fit_view = true;
}

} // namespace

void show_distortion_ir_window(gui::Ui& ui, const WindowHost& host, const DistortionIrWindowContext& context) {
    DistortionIrWindow& window = context.window;
    if (context.project.is_room_calibration())
        host.editing.changed |= app::close_distortion_ir_window(context.project, window, context.settings.fft_len());
    if (!window.open)
        return;
    const Window shown{
        windows::distortion_ir, 0,
        angle_suffix(context.settings.display_horizontal_angle, context.settings.display_vertical_angle)};
    BodyOutcome outcome;
    show_window(ui, host, shown, window.open, [&] {
        gui::themed_central_panel(ui, [&] {
            outcome = distortion_ir_body(ui, context, shown.title());
            gui::EditSettle& settle = ui.memory<gui::EditSettle>("distortion_ir_settle");
            // An edit that was acted on when the window closed leaves nothing to settle once it opens again.
            if (!window.edit_settling)
                settle = {};
            settle.note_edit(ui, outcome.settings_changed);
            if (settle.settled(ui))
                host.editing.changed |= app::mark_stale_harmonics(context.project, context.settings.fft_len());
            window.edit_settling = settle.pending();
        });
    });
    if (!window.open) {
        host.editing.changed |= app::close_distortion_ir_window(context.project, window, context.settings.fft_len());
        return;
    }
    if (outcome.request && !window.edit_settling)
        serve(context, host.editing, window, *outcome.request);
}

} // namespace korvel::ui
