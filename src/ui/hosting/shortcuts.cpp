#include "ui/hosting/shortcuts.h"

#include "app/analysis_windows.h"
#include "app/assistant_status.h"
#include "app/bug_report/bug_report_form.h"
#include "app/distortion_ir.h"
#include "app/exports/export_dialogs.h"
#include "app/frame_requests.h"
#include "app/graph_view.h"
#include "app/project_files/saving.h"
#include "app/project_files/unsaved_guard.h"
#include "app/state/window_state.h"
#include "app/view_switches.h"
#include "platform/documentation.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using gui::Chord;
using gui::Key;
using project::DisplayMode;
using project::ProjectView;

/// What a shortcut needs besides its key.
enum class Kind {
    Command,    ///< Waits while a modal dialog is up.
    AnyTime,    ///< A command that does not.
    Letter,     ///< Also waits while the user types.
    GraphLetter ///< A letter that works only where the graphs' keys do.
};

struct Invocation {
    gui::Ui& ui;
    const ShortcutTargets& targets;
    bool in_main_window;
};

/// What a letter pressed in a secondary window asks beside its switch.
enum class Elsewhere {
    AsTheToolbar, ///< The same as the toolbar's switch.
    Redraw, ///< Only a new frame: the plot is shown, hidden or framed anew, and no curve is computed from the switch.
};

/// Flips a switch of the view as the toolbar and the assistant do.
template <bool ProjectView::*field, Elsewhere elsewhere = Elsewhere::AsTheToolbar>
void toggle(const Invocation& call) {
    const CommandTargets& acting = call.targets.acting;
    const project::Change change =
        app::set_view_switch(acting.project, acting.graph_state, field, !(acting.project.*field));
    if (call.in_main_window || elsewhere == Elsewhere::AsTheToolbar)
        acting.changed |= change;
}

void toggle_distortion(const Invocation& call) {
    if (!call.targets.acting.project.is_room_calibration())
        toggle<&ProjectView::show_thd>(call);
}

void toggle_energy_time(const Invocation& call) {
    if (call.targets.acting.project.is_room_calibration())
        toggle<&ProjectView::show_etc>(call);
}

void show_drivers(const Invocation& call) {
    call.targets.acting.project.display_mode = DisplayMode::Speakers;
}

void cycle_filter_modes(const Invocation& call) {
    DisplayMode& mode = call.targets.acting.project.display_mode;
    mode = mode == DisplayMode::FirFilters   ? DisplayMode::IirFilters
           : mode == DisplayMode::IirFilters ? DisplayMode::FirIirFilters
                                             : DisplayMode::FirFilters;
}

struct Shortcut {
    Key key;
    Kind kind;
    void (*act)(const Invocation&);
    bool shift_allowed = false; ///< For a letter in a secondary window.
};

constexpr Shortcut shortcut_table[] = {
    {Key::S, Kind::Command, [](const Invocation& call) { call.targets.acting.commands.save(); }},
    {Key::E, Kind::Command, [](const Invocation& call) { call.targets.acting.commands.save_as({}); }},
    {Key::Comma, Kind::AnyTime, [](const Invocation& call) { open_settings(call.ui, call.targets.acting.windows); }},
    {Key::H, Kind::Letter, [](const Invocation& call) { call.targets.acting.documentation.open(""); }},
    {Key::W, Kind::Letter,
     [](const Invocation& call) { app::toggle_spectrogram_window(call.targets.acting.analysis_windows.spectrogram); }},
    {Key::R, Kind::Letter,
     [](const Invocation& call) {
         app::toggle_directivity_window(call.targets.acting.analysis_windows.directivity, call.targets.acting.project,
                                        call.targets.acting.clock);
     }},
    {Key::J, Kind::Letter,
     [](const Invocation& call) {
         const CommandTargets& acting = call.targets.acting;
         acting.changed |= app::toggle_distortion_ir_window(acting.project, acting.analysis_windows.distortion_ir,
                                                            acting.resolution.fft_len());
     },
     true},
    {Key::D, Kind::GraphLetter, show_drivers},
    {Key::F, Kind::GraphLetter, cycle_filter_modes},
    {Key::N, Kind::GraphLetter, toggle<&ProjectView::norm_irs>},
    {Key::M, Kind::GraphLetter, toggle<&ProjectView::show_freq, Elsewhere::Redraw>},
    {Key::K, Kind::GraphLetter, toggle_distortion},
    {Key::G, Kind::GraphLetter, toggle<&ProjectView::show_gd>},
    {Key::I, Kind::GraphLetter, toggle<&ProjectView::show_impulse, Elsewhere::Redraw>},
    {Key::T, Kind::GraphLetter, toggle<&ProjectView::show_step, Elsewhere::Redraw>},
    {Key::E, Kind::GraphLetter, toggle_energy_time},
    {Key::P, Kind::GraphLetter, toggle<&ProjectView::show_phase>},
    {Key::U, Kind::GraphLetter, toggle<&ProjectView::unwrap_phase>},
    {Key::X, Kind::GraphLetter, toggle<&ProjectView::sync_x_axis>},
    {Key::S, Kind::GraphLetter, toggle<&ProjectView::focus_on_sum_ir, Elsewhere::Redraw>, true},
    {Key::C, Kind::GraphLetter, toggle<&ProjectView::time_centered_phase>, true},
};

bool is_pressed(const Shortcut& shortcut, const Invocation& call) {
    const gui::Input& input = call.ui.input();
    if (shortcut.kind == Kind::Command || shortcut.kind == Kind::AnyTime)
        return input.key_pressed(shortcut.key, Chord::Ctrl);
    const Chord chord = shortcut.shift_allowed && !call.in_main_window ? Chord::NoCtrl : Chord::Plain;
    return !call.ui.editing_text() && input.key_pressed(shortcut.key, chord);
}

bool modal_dialog_is_up(const ShortcutTargets& targets) {
    return targets.exports.export_fir_format_open || targets.guard.pending_action.has_value() ||
           targets.assistant.asking || targets.bug_report.open || targets.saving.replace_question.has_value();
}

void handle_undo_and_redo(gui::Ui& ui, const ShortcutTargets& targets) {
    std::optional<gui::HistoryRequest> request = gui::take_history_request(ui);
    if (!modal_dialog_is_up(targets) && !ui.editing_text())
        if (const std::optional<gui::Modifiers> held = ui.input().take_key(Key::Z, Chord::Ctrl))
            request = held->shift ? gui::HistoryRequest::Redo : gui::HistoryRequest::Undo;
    if (request == gui::HistoryRequest::Undo)
        targets.acting.commands.undo();
    else if (request == gui::HistoryRequest::Redo)
        targets.acting.commands.redo();
}

} // namespace

void handle_main_shortcuts(gui::Ui& ui, const ShortcutTargets& targets) {
    if (targets.waiting_for_files())
        return;
    handle_undo_and_redo(ui, targets);
    // Undo acts on the project that the keys were pressed in, the letters on one dropped in the same frame.
    for (const std::string& file : ui.input().dropped_files)
        targets.acting.commands.open_handed(file);
    const Invocation call{ui, targets, true};
    for (const Shortcut& shortcut : shortcut_table)
        if ((shortcut.kind == Kind::AnyTime || !modal_dialog_is_up(targets)) && is_pressed(shortcut, call))
            shortcut.act(call);
}

bool handle_viewport_shortcuts(gui::Ui& ui, const ShortcutTargets& targets, Shortcuts which) {
    if (which == Shortcuts::None || targets.waiting_for_files())
        return false;
    const Invocation call{ui, targets, false};
    // A modal dialog holds the same shortcuts back in every window as in the main one.
    const bool held_back = modal_dialog_is_up(targets);
    for (const Shortcut& shortcut : shortcut_table) {
        if ((shortcut.kind != Kind::GraphLetter || which == Shortcuts::All) &&
            (shortcut.kind == Kind::AnyTime || !held_back) && is_pressed(shortcut, call)) {
            shortcut.act(call);
            targets.acting.frames.request();
            return true;
        }
    }
    return false;
}

WindowHost window_host(const ShortcutTargets& targets) {
    return {
        .editing = targets.editing,
        .focused_filter_window = targets.graphs.focused_filter_window,
        .waiting_for_files = targets.waiting_for_files,
        .shortcuts = [targets](gui::Ui& ui, Shortcuts which) { return handle_viewport_shortcuts(ui, targets, which); }};
}

void open_settings(gui::Ui& ui, app::WindowState& window_state) {
    open_or_focus_window(ui, {windows::settings}, window_state.settings_open);
}

} // namespace korvel::ui
