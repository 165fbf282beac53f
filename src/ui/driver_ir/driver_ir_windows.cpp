#include "ui/driver_ir/driver_ir_windows.h"

#include "app/editing.h"
#include "app/frame_requests.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/driver_capture.h"
#include "capture/audio_manager.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/driver_ir/dialogs.h"
#include "ui/driver_ir/frd_window.h"
#include "ui/driver_ir/sections.h"
#include "ui/hosting/window_hosting.h"
#include "ui/splice/near_field_card.h"
#include "view/toasts.h"

namespace korvel::ui {
namespace {

using app::IrWindow;

void header(gui::Ui& ui, const IrWindow& window) {
    gui::section_title_row(ui, tr("Impulse Response Management", "Gestion des RI"), [&] {
        if (window.room_calibration_mode())
            return;
        ui.row_from_right([&] {
            gui::labelled_toggle(ui, window.session.polar_mode, tr("Polar", "Polaire"))
                .on_hover_help(
                    tr("Polar mode: the off-axis measurements.", "Mode polaire\u00a0: les mesures hors axe."),
                    "ir-management#window-layout");
        });
    });
}

/// The cards of the window. Tells whether the window, level or calibration of the measurements was edited.
bool show_body(gui::Ui& ui, const IrWindow& window, const DriverIrContext& context) {
    const bool loudspeaker = !window.room_calibration_mode();
    const auto section = [&](Text title, bool initially_open, gui::Body body) {
        gui::collapsible_card(ui, title.en, title, initially_open, body);
    };
    bool edited = false;

    ui.titled_card([&] { name_field_rows(ui, window); });
    ui.titled_card(tr("Measurement Controls", "Commandes de mesure"), [&] { measurement_controls(ui, window); });
    section({"Measurement Settings", "Réglages de mesure"}, true, [&] { measurement_settings(ui, window); });
    if (window.shows_polar())
        section({"Measurements", "Mesures"}, true, [&] { measurements_section(ui, window); });
    else if (loudspeaker && app::has_off_axis(window.driver))
        ui.titled_card([&] { polar_mode_row(ui, window); });
    if (loudspeaker)
        section({"Near-field measurements (splicing)", "Mesures en champ proche (raccordement)"}, false, [&] {
            near_field_section(ui, window, context.splice_windows, window.context.project, window.context.frames);
        });
    section({"Measurement Calibration", "Calibration de la mesure"}, false,
            [&] { edited |= measurement_calibration_section(ui, window); });
    if (loudspeaker && app::has_ir(window.driver))
        section({"IR Windowing", "Fenêtrage de la RI"}, true, [&] { edited |= ir_windowing_grid(ui, window); });
    section({"Measurement Notes", "Notes de mesure"}, false, [&] { measurement_notes_section(ui, window); });
    if (app::has_ir(window.driver))
        section({"IR Information", "Informations sur la RI"}, true, [&] { ir_info_rows(ui, window.driver); });
    return edited;
}

constexpr float polar_cards_width = 356;
constexpr float polar_column_gap = 12;

/// The header over the cards, which scroll, and in polar mode the enclosure beside them; an edit counts once it has
/// settled.
void ir_window_contents(gui::Ui& ui, const IrWindow& window, const DriverIrContext& context,
                        DriverIrWindows::View& view) {
    header(ui, window);
    bool edited = false;
    if (!window.shows_polar()) {
        gui::themed_scroll_body(ui, [&] { edited = show_body(ui, window, context); });
    } else {
        const gui::Rect rest = ui.available_rect();
        const gui::Rect cards{rest.min, {rest.min.x + polar_cards_width, rest.max.y}};
        const gui::Rect polar{{cards.max.x + polar_column_gap, rest.min.y}, rest.max};
        ui.place(cards, {}, [&] { gui::themed_scroll_body(ui, [&] { edited = show_body(ui, window, context); }); });
        ui.place(polar, {.width = polar.width(), .height = polar.height()},
                 [&] { polar_column(ui, window, view.polar); });
        ui.allocate(rest.size());
    }
    view.edit_settle.note_edit(ui, edited);
}

/// The window's size follows polar mode at once.
WindowRow ir_window_row(const IrWindow& window) {
    WindowRow row = windows::driver_ir;
    if (window.shows_polar()) {
        row.size = {1380, 960};
        row.min_size = {1280, 640};
        row.max_size = {10000, 10000};
    }
    return row;
}

void show_ir_window(gui::Ui& ui, const WindowHost& host, const IrWindow& window, const DriverIrContext& context,
                    DriverIrWindows::View& view) {
    app::settle_open_session(window);
    // During a sweep the window stays in front and keeps the keyboard, so that Space always reaches it.
    const bool measuring = window.session.capture.measuring() || window.session.scan.active;
    Window shown{ir_window_row(window), window.index, window.title()};
    shown.row.always_on_top = measuring;

    app::settle_chosen_angles(window);
    bool open = true;
    const gui::WindowActivity activity = show_window(ui, host, shown, open, [&] {
        if (measuring && !ui.editing_text() && ui.input().take_key(gui::Key::Space))
            app::stop_measurement(window, app::stopped_by_space);
        gui::themed_central_panel(ui, [&] { ir_window_contents(ui, window, context, view); });
    });
    if (!open)
        return app::close_driver_ir_window(window);
    if (measuring && !activity.focused)
        ui.focus_window(shown.id());

    show_measurement_dialogs(ui, host, window);
    window.context.editing.changed |= app::drop_unfit_soundcard_calibration(
        {window.context.project, window.context.settings}, window.context.toasts, window.driver);
}

} // namespace

void open_ir_window(gui::Ui& ui, const app::IrWindowContext& context, std::size_t driver_index) {
    if (context.windows.speaker_ir_windows.at(driver_index).is_open)
        ui.focus_window(Window{windows::driver_ir, driver_index}.id());
    else
        app::open_driver_ir_window(context, driver_index);
    context.frames.request();
}

DriverIrWindows::DriverIrWindows(app::DriverCompanions& companions) : views_(companions) {}

void DriverIrWindows::show(gui::Ui& ui, const WindowHost& host, const DriverIrContext& context) {
    const app::IrWindowContext& parts = context.measurements;
    const std::size_t count = std::min(parts.project.drivers().size(), project::max_drivers);
    for (std::size_t index = 0; index < count; ++index) {
        const IrWindow window(parts, index);
        View& view = views_[index];
        if (window.record.is_open)
            check_audio_system(window);
        if (window.record.is_open)
            show_ir_window(ui, host, window, context, view);
        if (view.edit_settle.settled(ui))
            parts.editing.changed |= app::mark_measurements_changed({parts.project, parts.settings});
        frd_to_ir_converter_window(ui, host, window, view.frd_plots);
    }
}

// Said once only: whoever asks again wants the window for its imports.
void DriverIrWindows::check_audio_system(const IrWindow& window) {
    if (std::exchange(audio_checked_, true) || window.context.audio.audio_devices_available())
        return;
    app::close_driver_ir_window(window);
    window.context.toasts.error(
        Phrase("Cannot open IR Management: No audio system detected on this computer.",
               "Impossible d'ouvrir la gestion des RI\u00a0: aucun système audio détecté sur cet ordinateur."),
        view::until_closed);
}

} // namespace korvel::ui
