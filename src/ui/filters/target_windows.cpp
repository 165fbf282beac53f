#include "ui/filters/target_windows.h"

#include "app/filters/target_files.h"
#include "app/korvel_app.h"
#include "dsp/design/target_curve.h"
#include "ui/filters/target_editor.h"
#include "ui/hosting/window_hosting.h"

#include <algorithm>

namespace korvel::ui {
namespace {

using Kind = app::TargetCurveKind;

struct TargetWindowKind {
    Kind kind;
    Text title; ///< That of a driver's window is followed by its name.
};

constexpr TargetWindowKind target_window_kinds[] = {
    {Kind::GlobalAutoEq, {"Target Curve - Global Auto EQ", "Courbe cible - Auto EQ global"}},
    {Kind::DriverFirCorrection, {"Target Curve - FIR Correction - ", "Courbe cible - Correction FIR - "}},
    {Kind::DriverAutoEq, {"Target Curve - Auto EQ - ", "Courbe cible - Auto EQ - "}},
    {Kind::GlobalFirCorrection, {"Target Curve - Global FIR Correction", "Courbe cible - Correction FIR globale"}},
    {Kind::SystemPhase, {"Phase Target - System", "Cible de phase - Système"}},
    {Kind::DriverPhase, {"Phase Target - ", "Cible de phase - "}},
    {Kind::GlobalPhase, {"Phase Target - Global Correction", "Cible de phase - Correction globale"}},
};

constexpr gui::Color global_colour = gui::Color::rgb(150, 150, 150);
constexpr double import_failure_seconds = 5;
constexpr double export_failure_seconds = 8;

/// What a target window keeps from frame to frame.
struct TargetWindowState {
    gui::EditSettle settle;
    std::vector<PreviewOverlay> overlays;
};

Window window_of(const project::Project& project, app::TargetCurveWindowKind target) {
    Window window{windows::target_curve, target.driver};
    window.row.id = window.row.id.at(static_cast<std::size_t>(target.kind));
    window.row.title = std::ranges::find(target_window_kinds, target.kind, &TargetWindowKind::kind)->title;
    if (app::target_subject(target).driver)
        window.subject = driver_display_name(project, target.driver);
    return window;
}

bool& open_flag(app::KorvelApp& app, app::TargetCurveWindowKind target) {
    return app::target_curve_window_flag(app.windows.target_curve_windows, target.kind, target.driver);
}

/// The corrections that follow a target. A design that is among the `previous` ones keeps its plotted curve.
std::vector<PreviewOverlay> phase_overlays(const app::KorvelApp& app, app::TargetCurveWindowKind target,
                                           std::span<const PreviewOverlay> previous) {
    std::vector<PreviewOverlay> overlays;
    for (const app::FilterSubject subject : app::phase_target_followers(app.project, target)) {
        const auto design = app::phase_correction_design(app.project, app.engine, subject);
        if (!design || design->phase.excess_phase_points.empty())
            continue;
        const DriverTag tag = driver_tag(app.project, subject).value_or(DriverTag{"Global", global_colour});
        const auto known = std::ranges::find(previous, design, &PreviewOverlay::design);
        overlays.push_back({tag.name, tag.colour, design,
                            known != previous.end()
                                ? known->curve
                                : std::make_shared<gui::PlotCurve>(on_log_axis(design->phase.excess_phase_points))});
    }
    return overlays;
}

void import_target(app::KorvelApp& app, app::TargetCurveWindowKind target) {
    app::pick_target_to_import(app.file_dialogs, [&app, target](const std::filesystem::path& path) {
        if (const Status imported = app::import_target_curve(app::target_config_mut(app.project, target), path);
            !imported)
            app.toasts.warning(imported.error(), import_failure_seconds);
        else
            app.project.need_update = true;
    });
}

void export_target(app::KorvelApp& app, app::TargetCurveWindowKind target, app::TargetRole role) {
    app::pick_target_export_path(app.file_dialogs, [&app, target, role](const std::filesystem::path& path) {
        if (const Status exported = app::export_target_curve(app::target_config_mut(app.project, target), role, path);
            !exported)
            app.toasts.error(exported.error(), export_failure_seconds);
    });
}

void target_window_body(gui::Ui& ui, app::KorvelApp& app, app::TargetCurveWindowKind target, TargetWindowState& state) {
    state.overlays = phase_overlays(app, target, state.overlays);
    const TargetView view{app::target_role(target.kind), app.project.sample_rate() / 2.0, state.overlays};
    dsp::TargetCurveConfig& config = app::target_config_mut(app.project, target);
    TargetEditorResult result =
        show_target_curve_editor(ui, config, view, driver_tag(app.project, app::target_subject(target)));
    if (result.import_requested)
        import_target(app, target);
    if (result.export_requested)
        export_target(app, target, view.role);
    state.settle.note_edit(ui, result.changed);
    app.project.need_update |= state.settle.settled(ui);
}

void show_target_curve_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app,
                              app::TargetCurveWindowKind target, bool& open) {
    const Window window = window_of(app.project, target);
    auto& state = ui.memory<TargetWindowState>(window.id());
    const bool in_use = app::target_is_in_use(app.project, target);
    // A driver's own phase target is only hidden while its correction is off.
    open = in_use || target.kind == Kind::DriverPhase;
    gui::WindowActivity activity;
    if (in_use)
        activity = show_window(ui, host, window, open, [&] {
            gui::themed_central_panel(ui, [&] { target_window_body(ui, app, target, state); });
        });
    app::record_focus(app.graphs.focused_target_window, target, activity.focused);
    if (in_use && open)
        return;
    // An edit that had not settled yet is not lost, and a point that was being typed takes its place.
    if (state.settle.pending()) {
        dsp::sort_target_points(app::target_config_mut(app.project, target));
        app.project.need_update = true;
    }
    state = {};
}

} // namespace

void show_target_curve_windows(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app) {
    for (const TargetWindowKind& row : target_window_kinds) {
        const std::size_t count = app::target_subject({row.kind}).driver ? app.project.drivers().size() : 1;
        for (app::TargetCurveWindowKind target{row.kind}; target.driver < count; ++target.driver)
            if (bool& open = open_flag(app, target))
                show_target_curve_window(ui, host, app, target, open);
    }
}

void open_target_window(gui::Ui& ui, app::KorvelApp& app, app::TargetCurveWindowKind target) {
    open_or_focus_window(ui, window_of(app.project, target), open_flag(app, target));
}

} // namespace korvel::ui
