#include "ui/calibration/previews.h"

#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"
#include "gui/gui.h"
#include "gui/plot/axis.h"
#include "gui/plot/plot.h"
#include "project/settings/settings.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/hosting/window_hosting.h"

#include <algorithm>

namespace korvel::ui {
namespace {

constexpr float response_line_width = 2.0f;

/// What tells the two windows apart.
struct PreviewKind {
    WindowRow window;
    gui::Id plot;
    GraphLine (*response_line)(gui::PlotCurveRef points);
    Text no_data;
};

constexpr PreviewKind microphone{windows::mic_calibration_preview,
                                 "mic_cal_preview_plot",
                                 frequency_response_line,
                                 {"No data points.", "Aucun point de donnée."}};

constexpr PreviewKind soundcard{windows::soundcard_calibration_preview,
                                "soundcard_cal_preview_plot",
                                measured_response_line,
                                {"No data.", "Aucune donnée."}};

std::string summary(const project::MicCalibration& mic) {
    return trf("{} — Sensitivity: {:.2} dB — {} points", "{} — Sensibilité\u00a0: {:.2} dB — {} points", mic.name,
               mic.sens_factor_db, mic.frequency_error_pairs.size());
}

std::string summary(const project::SoundcardCalibration& card) {
    return trf("{} — {:.0} Hz — {} samples", "{} — {:.0} Hz — {} échantillons", card.name, card.sample_rate,
               card.raw_ir.size());
}

std::vector<gui::PlotPoint> response(const project::MicCalibration& mic) {
    std::vector<gui::PlotPoint> points;
    for (const dsp::CurvePoint& pair : mic.frequency_error_pairs)
        points.push_back({gui::frequency_axis_x(pair.freq_hz), pair.value});
    return points;
}

std::vector<gui::PlotPoint> response(const project::SoundcardCalibration& card) {
    constexpr std::size_t least_fft_length = 8192;
    constexpr double lowest_hz = 5.0;
    std::vector<gui::PlotPoint> points;
    if (card.raw_ir.empty() || !(card.sample_rate > 0.0))
        return points;
    for (const dsp::CurvePoint& bin : dsp::magnitude_spectrum(card.raw_ir, card.sample_rate, least_fft_length))
        if (bin.freq_hz >= lowest_hz)
            points.push_back({gui::frequency_axis_x(bin.freq_hz), dsp::amplitude_to_db(bin.value, 1e-12)});
    return points;
}

std::string readout(const gui::PlotHover& hover) {
    return user_format("{:.0} Hz\n{:.2} dB", gui::frequency_at_axis_x(hover.point.x), hover.point.y);
}

void response_plot(gui::Ui& ui, const PreviewKind& kind, const gui::PlotCurveRef& curve) {
    const gui::PlotRange levels = curve->bounds().y;
    const double margin_db = max_of(0.1 * (levels.max - levels.min), 1.0);
    gui::Axis level_axis = gui::value_axis("dB");
    level_axis.include = {levels.min - margin_db, levels.max + margin_db};
    level_axis.margin = 0;
    gui::Plot plot(
        ui, kind.plot,
        {.x = frequency_plot_axis(), .y = level_axis, .legend = gui::legend_while_hovered(), .readout = readout});
    const GraphLine line = kind.response_line(curve);
    plot.line(line.points, line.look);
    plot.show();
}

template <class Calibration>
void show_preview(gui::Ui& ui, const WindowHost& host, const PreviewKind& kind, const std::vector<Calibration>& library,
                  CalibrationPreview& preview) {
    const auto found =
        std::ranges::find_if(library, [&](const Calibration& each) { return each.name == preview.name; });
    bool open = found != library.end();
    if (open) {
        if (!preview.curve)
            preview.curve = std::make_shared<const gui::PlotCurve>(response(*found));
        const Window window{kind.window, std::hash<std::string>{}(found->name), found->name};
        show_window(ui, host, window, open, [&] {
            gui::themed_central_panel(ui, [&] {
                gui::themed_card(ui, [&] { ui.label(summary(*found)); });
                if (preview.curve->size() == 0)
                    ui.label(kind.no_data);
                else
                    gui::section_card(ui, {}, [&] { response_plot(ui, kind, preview.curve); });
            });
        });
    }
    if (!open)
        preview = {};
}

} // namespace

GraphLine frequency_response_line(gui::PlotCurveRef points) {
    return {std::move(points),
            {.name = tr("Frequency response", "Réponse en fréquence"), .width = response_line_width}};
}

GraphLine measured_response_line(gui::PlotCurveRef points) {
    return {std::move(points), {.name = tr("Measured response", "Réponse mesurée"), .width = response_line_width}};
}

void show_mic_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                  CalibrationPreview& preview) {
    show_preview(ui, host, microphone, settings.mic_calibrations, preview);
}

void show_soundcard_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                        CalibrationPreview& preview) {
    show_preview(ui, host, soundcard, settings.soundcard_calibrations, preview);
}

} // namespace korvel::ui
