#include "ui/filters/target_windows.h"

#include "app/editing.h"
#include "app/filters/target_files.h"
#include "app/state/window_state.h"
#include "dsp/design/target_curve.h"
#include "engine/engine.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "ui/filters/target_editor.h"
#include "ui/hosting/window_hosting.h"
#include "view/toasts.h"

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

bool& open_flag(app::WindowState& windows, app::TargetCurveWindowKind target) {
    return app::target_curve_window_flag(windows.target_curve_windows, target.kind, target.driver);
}

/// The corrections that follow a target. A design that is among the `previous` ones keeps its plotted curve.
std::vector<PreviewOverlay> phase_overlays(const project::Project& project, const engine::Engine& engine,
                                           app::TargetCurveWindowKind target,
                                           std::span<const PreviewOverlay> previous) {
    std::vector<PreviewOverlay> overlays;
    for (const app::FilterSubject subject : app::phase_target_followers(project, target)) {
        const auto design = app::phase_correction_design(project, engine, subject);
        if (!design || design->phase.excess_phase_points.empty())
            continue;
        const DriverTag tag = driver_tag(project, subject).value_or(DriverTag{"Global", global_colour});
        const auto known = std::ranges::find(previous, design, &PreviewOverlay::design);
        overlays.push_back({tag.name, tag.colour, design,
                            known != previous.end()
                                ? known->curve
                                : std::make_shared<gui::PlotCurve>(on_log_axis(design->phase.excess_phase_points))});
    }
    return overlays;
}

void import_target(const FilterWindowsContext& context, app::TargetCurveWindowKind target) {
    app::pick_target_to_import(context.file_dialogs, [&project = context.project, &toasts = context.toasts,
                                                      &editing = context.editing,
                                                      target](const std::filesystem::path& path) {
        if (const PhraseStatus imported = app::import_target_curve(app::target_config_mut(project, target), path);
            !imported)
            toasts.warning(imported.error(), import_failure_seconds);
        else
            editing.changed |= project::Change::Filters;
    });
}

void export_target(const FilterWindowsContext& context, app::TargetCurveWindowKind target, app::TargetRole role) {
    app::pick_target_export_path(context.file_dialogs, [&project = context.project, &toasts = context.toasts, target,
                                                        role](const std::filesystem::path& path) {
        if (const PhraseStatus exported = app::export_target_curve(app::target_config_mut(project, target), role, path);
            !exported)
            toasts.error(exported.error(), export_failure_seconds);
    });
}

void target_window_body(gui::Ui& ui, const FilterWindowsContext& context, app::TargetCurveWindowKind target,
                        TargetWindowState& state) {
    project::Project& project = context.project;
    state.overlays = phase_overlays(project, context.engine, target, state.overlays);
    const TargetView view{app::target_role(target.kind), project.sample_rate() / 2.0, state.overlays};
    dsp::TargetCurveConfig& config = app::target_config_mut(project, target);
    TargetEditorResult result =
        show_target_curve_editor(ui, config, view, driver_tag(project, app::target_subject(target)));
    if (result.import_requested)
        import_target(context, target);
    if (result.export_requested)
        export_target(context, target, view.role);
    state.settle.note_edit(ui, result.changed);
    context.editing.changed |= project::filters_if(state.settle.settled(ui));
}

void show_target_curve_window(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context,
                              app::TargetCurveWindowKind target, bool& open) {
    project::Project& project = context.project;
    const Window window = window_of(project, target);
    auto& state = ui.memory<TargetWindowState>(window.id());
    const bool in_use = app::target_is_in_use(project, target);
    // A driver's own phase target is only hidden while its correction is off.
    open = in_use || target.kind == Kind::DriverPhase;
    gui::WindowActivity activity;
    if (in_use)
        activity = show_window(ui, host, window, open, [&] {
            gui::themed_central_panel(ui, [&] { target_window_body(ui, context, target, state); });
        });
    app::record_focus(context.graphs.focused_target_window, target, activity.focused);
    if (in_use && open)
        return;
    // An edit that had not settled yet is not lost, and a point that was being typed takes its place.
    if (state.settle.pending()) {
        dsp::sort_target_points(app::target_config_mut(project, target));
        context.editing.changed |= project::Change::Filters;
    }
    state = {};
}

} // namespace

void show_target_curve_windows(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context) {
    for (const TargetWindowKind& row : target_window_kinds) {
        const std::size_t count = app::target_subject({row.kind}).driver ? context.project.drivers().size() : 1;
        for (app::TargetCurveWindowKind target{row.kind}; target.driver < count; ++target.driver)
            if (bool& open = open_flag(context.windows, target))
                show_target_curve_window(ui, host, context, target, open);
    }
}

void open_target_window(gui::Ui& ui, const project::Project& project, app::WindowState& windows,
                        app::TargetCurveWindowKind target) {
    open_or_focus_window(ui, window_of(project, target), open_flag(windows, target));
}

} // namespace korvel::ui
