#include "ui/sweep_spectrogram/sweep_spectrogram_window.h"

#include "app/frame_requests.h"
#include "base/format.h"
#include "base/numeric.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/hosting/window_hosting.h"
#include "ui/spectrogram/centered_notice.h"
#include "ui/spectrogram/driver_choice.h"
#include "ui/sweep_spectrogram/sweep_spectrogram_plot.h"

#include <chrono>

namespace korvel::ui {
namespace {

using app::SweepSpectrogramShown;
using app::SweepSpectrogramWindow;
using capture::SweepSpectrogramResult;

constexpr auto repaint_while_computing = std::chrono::milliseconds(50);
constexpr float colour_bar_room = 85;
constexpr float least_plot_side = 150;
constexpr std::string_view controls_anchor = "sweep-spectrogram#controls";

std::string angle_suffix(std::int32_t horizontal_deg, std::int32_t vertical_deg) {
    if (horizontal_deg == 0 && vertical_deg == 0)
        return {};
    return sformat(" — {}°H {}°V", horizontal_deg, vertical_deg);
}

void toolbar(gui::Ui& ui, SweepSpectrogramWindow& window, const project::Project& project) {
    gui::themed_card(ui, [&] {
        ui.with_id("sweep_spectrogram_toolbar", [&] {
            gui::toolbar_flow_layout(ui, [&](gui::Toolbar& bar) {
                bar.item([&] { analysis_driver_choice(ui, "sweep_spectrogram_driver", project, window.driver_index); });
                bar.item([&] {
                    const std::string_view hover = tr("Bottom of the colour scale, relative to the loudest point.",
                                                      "Bas de l'échelle de couleurs, relatif au point le plus fort.");
                    ui.label(tr("Min dB", "dB min"));
                    gui::numeric_field(ui, window.min_db,
                                       {.min = -140, .max = -20, .speed = 1, .unit = gui::FieldUnit::Db})
                        .on_hover_help(hover, controls_anchor);
                });
                bar.item([&] {
                    gui::checkbox(ui, window.show_harmonic_guides, tr("Harmonic guides", "Guides harmoniques"))
                        .on_hover_help(tr("Draw the theoretical tracks of the fundamental (H1) and of the harmonics H2 "
                                          "to H5.",
                                          "Tracer les trajectoires théoriques du fondamental (H1) et des harmoniques "
                                          "H2 à H5."),
                                       controls_anchor);
                    if (window.job_running())
                        gui::spinner(ui);
                });
            });
        });
    });
}

std::string result_line(const SweepSpectrogramResult& result) {
    return trf("Sweep {:.1} Hz - {} Hz, {:.1} s, {} Hz. Without what the capture cut away: harmonics above H5, the "
               "noise away from the sweep and the reverberation beyond the kept impulse response.",
               "Balayage {:.1} Hz - {} Hz, {:.1} s, {} Hz. Sans ce que la capture a écarté\u00a0: les harmoniques "
               "au-delà de H5, le bruit éloigné du balayage et la réverbération au-delà de la réponse impulsionnelle "
               "conservée.",
               result.sweep_start_hz, result.sweep_end_hz, result.sweep_duration_s,
               saturate_cast<std::uint32_t>(result.sample_rate));
}

void show_map(gui::Ui& ui, SweepSpectrogramWindow& window, const SweepSpectrogramResult& result) {
    gui::ui_hint_label(ui, result_line(result));
    ui.gap();
    gui::themed_card(ui, [&] {
        const float width = std::max(ui.available_width() - colour_bar_room, least_plot_side);
        const float height = std::max(ui.available_height(), least_plot_side);
        show_sweep_spectrogram_map(ui, result, window.texture, window.texture_min_db,
                                   {.min_db = window.min_db,
                                    .show_harmonic_guides = window.show_harmonic_guides,
                                    .results_received = window.results_received,
                                    .width = width,
                                    .height = height});
    });
}

void sweep_spectrogram_body(gui::Ui& ui, const SweepSpectrogramWindowContext& context) {
    SweepSpectrogramWindow& window = context.window;
    const std::span<const project::Driver> drivers = context.project.drivers();
    const bool room = context.project.is_room_calibration();
    const std::int32_t horizontal_deg = context.settings.display_horizontal_angle;
    const std::int32_t vertical_deg = context.settings.display_vertical_angle;
    const SweepSpectrogramShown shown =
        app::update_sweep_spectrogram(window, drivers, horizontal_deg, vertical_deg, context.wake_up);

    const project::OffAxisMeasurement* measurement =
        drivers.empty()
            ? nullptr
            : app::sweep_spectrogram_measurement(drivers[window.driver_index], horizontal_deg, vertical_deg);
    gui::ui_section_heading(ui,
                            measurement
                                ? sweep_spectrogram_title(measurement->horizontal_angle, measurement->vertical_angle)
                                : sweep_spectrogram_title(0, 0),
                            tr("The recorded sweep, rebuilt from the raw impulse response with its harmonics and the "
                               "sweep it was measured with.",
                               "Le balayage enregistré, reconstruit à partir de la réponse impulsionnelle brute avec "
                               "ses harmoniques et du balayage qui a servi à la mesure."));
    if (shown == SweepSpectrogramShown::NoDrivers) {
        show_centered_notice(ui, room ? tr("No measurements available.", "Aucune mesure disponible.")
                                      : tr("No drivers configured.", "Aucun haut-parleur configuré."));
        return;
    }
    toolbar(ui, window, context.project);
    ui.gap();
    switch (shown) {
    case SweepSpectrogramShown::NoSweep:
        show_centered_notice(
            ui, tr("This measurement has no sweep with its harmonics.\nMeasure it with Korvel's sweep, or import a WAV "
                   "or TXT exported by Korvel with its distortion data.",
                   "Cette mesure n'a pas de balayage avec ses harmoniques.\nMesurez-la avec le balayage de Korvel, ou "
                   "importez un WAV ou un TXT exporté par Korvel avec ses données de distorsion."));
        break;
    case SweepSpectrogramShown::Map:
        show_map(ui, window, *std::get<std::shared_ptr<const SweepSpectrogramResult>>(window.outcome->value));
        break;
    case SweepSpectrogramShown::Error: show_centered_notice(ui, tr(std::get<Phrase>(window.outcome->value))); break;
    case SweepSpectrogramShown::Computing:
    case SweepSpectrogramShown::NoDrivers: show_centered_notice(ui, tr("Computing...", "Calcul...")); break;
    }
}

} // namespace

std::string sweep_spectrogram_title(std::int32_t horizontal_deg, std::int32_t vertical_deg) {
    return tr(windows::sweep_spectrogram.title) + angle_suffix(horizontal_deg, vertical_deg);
}

void show_sweep_spectrogram_window(gui::Ui& ui, const WindowHost& host, const SweepSpectrogramWindowContext& context) {
    SweepSpectrogramWindow& window = context.window;
    if (!window.open) {
        if (window.job_running() || window.outcome)
            app::reset_sweep_spectrogram(window);
        return;
    }
    const Window shown{
        windows::sweep_spectrogram, 0,
        angle_suffix(context.settings.display_horizontal_angle, context.settings.display_vertical_angle)};
    show_window(ui, host, shown, window.open,
                [&] { gui::themed_central_panel(ui, [&] { sweep_spectrogram_body(ui, context); }); });
    if (!window.open)
        app::reset_sweep_spectrogram(window);
    else if (window.job_running())
        context.frames.request(repaint_while_computing);
}

} // namespace korvel::ui
