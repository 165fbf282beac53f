#include "ui/capture/capture_status.h"

#include "gui/gui.h"

namespace korvel::ui {
namespace {

using gui::StatusKind;

constexpr double silent_db = -99.0;
constexpr double good_db = -40.0;
constexpr double hot_db = -6.0;

void capture_level_row(gui::Ui& ui, double level_db, bool clipping) {
    ui.row([&] {
        gui::spinner(ui);
        if (clipping)
            gui::kind_label(ui, StatusKind::Danger, tr("Clipping! Stopping...", "Écrêtage\u00a0! Arrêt..."));
        else
            ui.label(tr("Playing sweep...", "Lecture du balayage..."));
        gui::kind_label(ui, input_level_kind(level_db, clipping), input_level_text(level_db), {.tabular = true});
    });
}

} // namespace

std::string input_level_text(double level_db) {
    return level_db <= silent_db ? "--- dBFS" : user_format("{:+.1} dBFS", level_db);
}

StatusKind input_level_kind(double level_db, bool clipping) {
    if (clipping || level_db >= 0.0)
        return StatusKind::Danger;
    if (level_db >= hot_db)
        return StatusKind::Warning;
    return level_db >= good_db ? StatusKind::Success : StatusKind::Neutral;
}

void waiting_line(gui::Ui& ui, std::string_view text) {
    ui.row([&] {
        gui::spinner(ui);
        ui.label(text);
    });
}

void sweep_status_line(gui::Ui& ui, const capture::CaptureEngine& engine) {
    if (!engine.measuring())
        return;
    const capture::CaptureState state = engine.capture_status();
    if (state == capture::CaptureState::Running)
        capture_level_row(ui, engine.displayed_input_level_db(), engine.clipping_detected());
    else if (state == capture::CaptureState::Processing)
        waiting_line(ui, tr("Processing impulse response...", "Calcul de la réponse impulsionnelle..."));
    else
        waiting_line(ui, tr("Preparing capture...", "Préparation de la capture..."));
}

gui::Response stop_capture_button(gui::Ui& ui) {
    gui::Response response;
    ui.row([&] {
        ui.style().button_padding = {18, 5};
        response = gui::kind_button(ui, StatusKind::Danger, tr("Stop Capture", "Arrêter la capture"));
    });
    return response;
}

} // namespace korvel::ui
