#include "ui/spectrogram/spectrogram_window.h"

#include "app/frame_requests.h"
#include "app/history/snapshot.h"
#include "base/format.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"
#include "ui/spectrogram/centered_notice.h"
#include "ui/spectrogram/spectrogram_plot.h"
#include "ui/spectrogram/spectrogram_texture.h"
#include "ui/spectrogram/spectrogram_toolbar.h"

namespace korvel::ui {
namespace {

std::string_view status_text(const engine::SpectrogramJobs& jobs) {
    if (jobs.job_running())
        return tr("Computing spectrogram…", "Calcul du spectrogramme…");
    if (jobs.compute_failed())
        return tr("Cannot compute the spectrogram with these settings: the impulse response is too short for this "
                  "window, or invalid.",
                  "Impossible de calculer le spectrogramme avec ces réglages\u00a0: la réponse impulsionnelle est trop "
                  "courte pour cette fenêtre, ou invalide.");
    return tr("No impulse response available.", "Aucune réponse impulsionnelle disponible.");
}

void spectrogram_body(gui::Ui& ui, const SpectrogramWindowContext& context, const std::string& title, bool refit) {
    app::SpectrogramWindow& window = context.window;
    project::SpectrogramSettings& live = context.live;
    const project::Settings& settings = context.settings;
    gui::section_heading(ui, title);
    engine::SpectrogramAsk asked;
    const project::SpectrogramSettings before = live;
    gui::themed_card(ui, [&] {
        spectrogram_toolbar(ui, {.live = live,
                                 .jobs = window.jobs,
                                 .asked = asked,
                                 .default_min_db = settings.spectrogram_default_min_db,
                                 .freq_axis_min_hz = settings.freq_axis_min_hz,
                                 .freq_axis_max_hz = settings.freq_axis_max_hz});
    });
    // The analysis is part of the project's undo steps, as every edit of the main window is; the display is not.
    context.editing.edit_reported |= !app::same_undoable_spectrogram(before, live);
    window.jobs.ask(asked);
    ui.gap();
    if (const std::optional<engine::SpectrogramResult>& result = window.jobs.result()) {
        // The graphs' truncation of the group delay where the magnitude is low, at the drivers' threshold.
        const std::optional<double> floor_db =
            settings.enable_gd_phase_truncation ? std::optional(settings.threshold_gd_speakers_db) : std::nullopt;
        const std::optional<engine::MapPoints> points = spectrogram_image_card(ui, *result, live, refit, floor_db);
        // Another scale of the view may pool the cells otherwise than the picture on show: the next frame sees.
        if (points && *points != window.view_points) {
            window.view_points = *points;
            ui.request_repaint();
        }
    } else {
        show_centered_notice(ui, status_text(window.jobs));
    }
}

} // namespace

std::string spectrogram_title_subject(const project::Project& project, const project::Settings& settings,
                                      const engine::Totals& totals) {
    std::string subject =
        project.is_room_calibration() ? tr(" — Average", " — Moyenne") : tr(" — Predicted Sum", " — Somme prédite");
    if (const std::optional<app::OffAxisAngle> angle = app::spectrogram_angle(project, settings, totals))
        subject += sformat(" — {}°H {}°V", angle->horizontal_deg, angle->vertical_deg);
    return subject;
}

void show_spectrogram_window(gui::Ui& ui, const WindowHost& host, const SpectrogramWindowContext& context) {
    app::SpectrogramWindow& window = context.window;
    if (!window.open)
        return;
    // What the result found for the automatic settings lands with the frame's commit, and shows from the next frame.
    app::hand_over_spectrogram_work(window, context.editing);
    // A new order of the axes is shown whole.
    const bool refit =
        window.jobs.update(app::spectrogram_source(context.project, context.settings, context.totals), context.live,
                           spectrogram_texture_maker(), context.wake_up, window.view_points);
    const Window shown{windows::spectrogram, 0,
                       spectrogram_title_subject(context.project, context.settings, context.totals)};
    show_window(ui, host, shown, window.open,
                [&] { gui::themed_central_panel(ui, [&] { spectrogram_body(ui, context, shown.title(), refit); }); });
    // A control that asked for a job this frame cancelled the one in flight, whose end wakes nobody: the next frame
    // starts it.
    if (window.open && !window.jobs.job_running() && window.jobs.job_asked_for())
        context.frames.request();
}

} // namespace korvel::ui
