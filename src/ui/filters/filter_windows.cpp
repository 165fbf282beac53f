#include "ui/filters/filter_windows.h"

#include "app/editing.h"
#include "app/filters/target_rules.h"
#include "app/graph_view.h"
#include "app/state/window_state.h"
#include "ui/filters/correction_window.h"
#include "ui/filters/crossover_panel.h"
#include "ui/filters/iir_window.h"
#include "ui/filters/target_windows.h"
#include "ui/hosting/window_hosting.h"

#include <algorithm>

namespace korvel::ui {
namespace {

using Kind = app::FilterWindowKind;

constexpr const WindowRow* filter_window_rows[] = {&windows::low_pass,          &windows::high_pass,
                                                   &windows::driver_correction, &windows::global_correction,
                                                   &windows::global_iir,        &windows::speaker_iir};

Window window_of(const project::Project& project, app::FilterWindow filter) {
    Window window{**std::ranges::find(filter_window_rows, filter.kind, &WindowRow::filter), filter.driver};
    if (!filter.is_global())
        window.subject = driver_display_name(project, filter.driver);
    return window;
}

void fir_pass_window_body(gui::Ui& ui, const FilterWindowsContext& context, project::CrossoverSlot slot) {
    gui::themed_central_panel(ui, [&] { context.editing.changed |= crossover_panel(ui, context.project, slot); });
}

void correction_window(gui::Ui& ui, const FilterWindowsContext& context, app::FilterSubject subject) {
    project::Project& project = context.project;
    CorrectionEdit edit;
    gui::themed_central_panel(
        ui, [&] { edit = fir_correction_window_body(ui, project, context.settings, context.engine, subject); });
    context.editing.changed |= edit.changed;
    if (edit.configure_phase_target)
        open_target_window(ui, project, context.windows,
                           app::phase_target(subject, app::filter_chain(project, subject).cor));
    if (edit.configure_magnitude_target)
        open_target_window(ui, project, context.windows, app::magnitude_target(subject));
}

void iir_window(gui::Ui& ui, const FilterWindowsContext& context, app::FilterSubject subject) {
    const IirWindowParts parts{context.project, context.engine, context.wake_up, context.editing, context.toasts};
    gui::themed_footer_panel(ui, [&] { iir_window_footer(ui, parts, subject); });
    gui::themed_central_panel(ui, [&] {
        if (iir_window_body(ui, parts, subject))
            open_target_window(ui, context.project, context.windows, app::auto_eq_target(subject));
    });
}

void window_contents(gui::Ui& ui, const FilterWindowsContext& context, app::FilterWindow filter) {
    switch (filter.kind) {
    case Kind::LowPass: return fir_pass_window_body(ui, context, {filter.driver, project::CrossoverSide::Lp});
    case Kind::HighPass: return fir_pass_window_body(ui, context, {filter.driver, project::CrossoverSide::Hp});
    case Kind::Correction: return correction_window(ui, context, {filter.driver});
    case Kind::GlobalCorrection: return correction_window(ui, context, app::FilterSubject::global());
    case Kind::Iir: return iir_window(ui, context, {filter.driver});
    case Kind::GlobalIir: return iir_window(ui, context, app::FilterSubject::global());
    }
}

void show_filter_window(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context,
                        app::FilterWindow filter) {
    // The window of a filter that is switched off stays open unseen, and comes back with the filter.
    if (app::filter_window_active(context.project, context.windows, filter))
        show_window(ui, host, window_of(context.project, filter), app::filter_window_flag(context.windows, filter),
                    [&] { window_contents(ui, context, filter); });
    else
        app::record_focus(context.graphs.focused_filter_window, filter, false);
}

} // namespace

void show_filter_windows(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context) {
    for (const WindowRow* row : filter_window_rows) {
        app::FilterWindow filter{*row->filter};
        for (const std::size_t count = filter.is_global() ? 1 : context.project.drivers().size(); filter.driver < count;
             ++filter.driver)
            show_filter_window(ui, host, context, filter);
    }
    show_target_curve_windows(ui, host, context);
}

void open_filter_window(gui::Ui& ui, const project::Project& project, app::WindowState& windows,
                        app::FilterWindow window) {
    open_or_focus_window(ui, window_of(project, window), app::filter_window_flag(windows, window));
}

} // namespace korvel::ui
