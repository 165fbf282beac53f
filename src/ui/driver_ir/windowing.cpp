#include "ui/driver_ir/sections.h"

#include "app/drivers/delay_sync.h"
#include "app/editing.h"
#include "app/measurements/ir_window_reading.h"
#include "app/measurements/measurement_list.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/fields/ordered_ends.h"
#include "ui/graphs/model/window_envelope.h"

#include <tuple>

namespace korvel::ui {
namespace {

using app::IrWindow;
using project::Driver;

constexpr std::string_view time_reference_anchor = "ir-management#time-reference";

/// Whether a time would show in three decimals.
bool noticeable(double ms) {
    return std::abs(ms) >= 0.0005;
}

gui::FieldOptions time_field(double max_ms, double speed) {
    return {.decimals = 3, .min = 0, .max = max_ms, .speed = speed, .unit = gui::FieldUnit::Ms, .width = 100};
}

/// Such as "+4.79 ms: +5.79 ms FIR delay, -1.00 ms Delay Compensation".
std::string graph_offset_breakdown(const Driver& driver) {
    const double offset_ms = plot_offset_ms(driver);
    std::vector<std::string> parts;
    if (const double fir_ms = offset_ms - driver.time_delay_ms + driver.delay_compensation_ms; noticeable(fir_ms))
        parts.push_back(trf("{:+.2} ms FIR delay", "{:+.2} ms de retard FIR", fir_ms));
    if (noticeable(driver.time_delay_ms))
        parts.push_back(trf("{:+.2} ms Time Delay", "{:+.2} ms de retard", driver.time_delay_ms));
    if (noticeable(driver.delay_compensation_ms))
        parts.push_back(
            trf("{:.2} ms Delay Compensation", "{:.2} ms de compensation de retard", -driver.delay_compensation_ms));
    return trf("{:+.2} ms: {}", "{:+.2} ms\u00a0: {}", offset_ms, join(parts, ", "));
}

std::string window_edge_hint(std::string_view edge, const Driver& driver, double edge_ms) {
    const double offset_ms = plot_offset_ms(driver);
    const std::string place =
        noticeable(offset_ms)
            ? trf("Shown at {:.2} ms on the graph ({}).", "Affiché à {:.2} ms sur le graphe ({}).", edge_ms + offset_ms,
                  graph_offset_breakdown(driver))
            : tr("Same position on the graph (no FIR delay, Time Delay, or Delay Compensation).",
                 "Même position sur le graphe (ni retard FIR, ni retard, ni compensation de retard).");
    return trf("Window {} time, on the raw measurement. {}",
               "Instant «\u00a0{}\u00a0» de la fenêtre, sur la mesure brute. {}", edge, place);
}

bool ir_window_toggle_row(gui::Ui& ui, Driver& driver) {
    bool changed = gui::labelled_toggle(ui, driver.ir_window_enabled, tr("IR Windowing", "Fenêtrage"))
                       .on_hover_help(tr("Enable/disable IR time window", "Activer/désactiver la fenêtre temporelle"),
                                      "ir-management#time-windowing");
    if (!driver.ir_window_enabled)
        return changed;
    ui.space(8);
    changed |= gui::labelled_toggle(ui, driver.smart_window, tr("Adaptive Window", "Fenêtre adaptative"))
                   .on_hover_help(tr("Adaptive windowing to\npreserve low frequencies",
                                     "Fenêtrage adaptatif pour\npréserver les basses fréquences"),
                                  "ir-management#adaptive-window");
    return changed;
}

void show_window_on_graphs(const IrWindow& window) {
    window.context.graphs.ir_window_highlight = {window.index, window.context.clock.now()};
}

/// What moving the window made stale. Auto Set Window shows the window on the graphs even when it leaves it where it
/// was.
project::Change window_buttons_row(gui::Ui& ui, const IrWindow& window) {
    project::Change moved = project::Change::None;
    if (ui.button(tr("Auto Set Window", "Fenêtre auto"))
            .on_hover_help(tr("Auto-detect optimal window", "Détecter la fenêtre optimale"),
                           "ir-management#auto-set-window")) {
        moved = app::set_auto_ir_window(window.driver);
        show_window_on_graphs(window);
    }
    if (ui.button(tr("Reset Window", "Réinitialiser"))
            .tooltip(tr("Reset to full IR length", "Revenir à toute la longueur de la RI")))
        moved |= app::reset_ir_window(window.driver);
    if (ui.button(tr("Show window", "Afficher"))
            .on_hover_help(tr("Briefly overlay the window envelope and the raw IR\n(dotted) on the Impulse and Step "
                              "Response graphs",
                              "Superposer un instant l'enveloppe de la fenêtre et la RI brute\n(en pointillés) aux "
                              "graphes des réponses impulsionnelle et indicielle"),
                           "ir-management#preview"))
        show_window_on_graphs(window);
    return moved;
}

bool window_edge_rows(gui::Form& form, Driver& driver) {
    const app::OrderedEnds ends = app::ir_window_ends(driver);
    const auto edge_row = [&](const char* label, std::string_view edge, End end) -> bool {
        form.label(label);
        const gui::Response field = ordered_end_field(form.ui(), end, ends, driver.window_start_ms,
                                                      driver.window_stop_ms, time_field(ends.high_bounds.max, 0.01));
        const double edge_ms = end == End::Low ? driver.window_start_ms : driver.window_stop_ms;
        return field.on_hover_help(window_edge_hint(edge, driver, edge_ms), time_reference_anchor);
    };
    bool changed = edge_row(tr("Start:", "Début\u00a0:"), "start", End::Low);
    changed |= edge_row(tr("Stop:", "Fin\u00a0:"), "stop", End::High);
    form.value(tr("Window Duration:", "Durée de la fenêtre\u00a0:"),
               user_format("{:.3} ms", app::windowed_duration_ms(driver)));

    if (const double offset_ms = plot_offset_ms(driver); noticeable(offset_ms))
        form.value(
                tr("On Graph:", "Sur le graphe\u00a0:"),
                user_format("{:.2} ➡ {:.2} ms", driver.window_start_ms + offset_ms, driver.window_stop_ms + offset_ms))
            .on_hover_help(trf("Where Start/Stop actually appear on the Impulse/Step Response graphs, after this "
                               "driver's own processing ({}).",
                               "Où le début et la fin apparaissent sur les graphes des réponses impulsionnelle et "
                               "indicielle, après le traitement propre à ce haut-parleur ({}).",
                               graph_offset_breakdown(driver)),
                           time_reference_anchor);
    return changed;
}

bool delay_compensation_rows(gui::Ui& ui, gui::Form& form, const IrWindow& window) {
    bool& sync = window.record.sync_delay_compensation;
    const bool changed =
        form.number(tr("Delay Compensation:", "Compensation de retard\u00a0:"), window.driver.delay_compensation_ms,
                    time_field(app::delay_compensation_range_ms.max, 0.1))
            .on_hover_help(tr("Time delay to remove\n(shifts IR backward)", "Retard à retirer\n(avance la RI)"),
                           "ir-management#delay-compensation-1");
    if (changed && sync)
        window.context.editing.changed |=
            app::sync_delay_compensation_to_all(window.context.project, window.driver.delay_compensation_ms);

    ui.end_row();
    const bool switched = gui::labelled_toggle(ui, sync, tr("Sync", "Synchro"))
                              .on_hover_help(tr("When enabled, manual delay adjustments apply to all drivers",
                                                "Les réglages manuels du retard s'appliquent alors à tous les HP"),
                                             "ir-management#manual-adjustment");
    const bool detect = ui.button(tr("Auto Detect Delay", "Détecter le retard"))
                            .on_hover_help(tr("Auto-detect and apply minimum delay across all drivers",
                                              "Détecter le plus petit retard et l'appliquer à tous les HP"),
                                           "ir-management#auto-detect-delay");
    if (detect || (switched && sync))
        window.context.editing.changed |= app::apply_minimum_delay_to_all(window.context.project);
    return changed;
}

} // namespace

/// Whether the window reads anything of the response, judged again only when the window or the response moved.
bool window_reads_response(gui::Ui& ui, const Driver& driver) {
    struct Judged {
        std::tuple<bool, bool, double, double, std::size_t, std::uint64_t> window;
        bool reads = true;
    };
    Judged& judged = ui.memory<Judged>("ir_window_reads_response");
    const std::uint64_t response = driver.measurements.empty() ? 0 : driver.measurements.front().source_ir().serial();
    const auto now = std::tuple{driver.ir_window_enabled, driver.smart_window, driver.window_start_ms,
                                driver.window_stop_ms,    driver.init_fs,      response};
    if (judged.window != now || response == 0) {
        judged.window = now;
        judged.reads = app::ir_window_reads_response(driver);
    }
    return judged.reads;
}

bool ir_windowing_grid(gui::Ui& ui, const IrWindow& window) {
    Driver& driver = window.driver;
    bool edited = false;
    project::Change changed;
    ui.row([&] { edited |= ir_window_toggle_row(ui, driver); });
    if (driver.ir_window_enabled)
        ui.wrapping_row([&] { changed |= window_buttons_row(ui, window); });
    ui.space(2);
    ui.form_grid("windowing_grid", [&](gui::Form& form) {
        if (driver.ir_window_enabled)
            edited |= window_edge_rows(form, driver);
        ui.with_id("delay", [&] { edited |= delay_compensation_rows(ui, form, window); });
    });
    if (!window_reads_response(ui, driver))
        gui::kind_label(ui, gui::StatusKind::Warning, app::ir_window_over_noise_text());
    if (edited)
        changed |= project::stale_results(driver);
    if (!project::needs_recompute(changed))
        return false;
    window.context.editing.changed |= changed;
    show_window_on_graphs(window);
    return true;
}

} // namespace korvel::ui
