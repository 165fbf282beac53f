#include "ui/driver_ir/frd_plots.h"

#include "dsp/signal/phase.h"
#include "gui/gui.h"
#include "gui/plot/axis.h"
#include "gui/plot/plot.h"
#include "ui/driver_ir/ir_plot_content.h"
#include "ui/hosting/frequency_plot_axis.h"

namespace korvel::ui {
namespace {

using app::FrdDisplay;

constexpr float min_plot_height = 80;
constexpr float card_overhead = 39; // The heading, the margins and the gap of a card.

gui::PlotCurveRef over_log_frequency(dsp::CurveView curve, const FrdDisplay& display) {
    std::vector<gui::PlotPoint> points;
    for (const auto& [freq_hz, value] : curve)
        if (freq_hz > 0.0 && freq_hz >= display.freq_min_hz && freq_hz <= display.freq_max_hz)
            points.push_back({gui::frequency_axis_x(freq_hz), value});
    return std::make_shared<gui::PlotCurve>(std::move(points));
}

gui::PlotCurveRef phase_curve(dsp::Curve phase_deg, const FrdDisplay& display, double removed_delay_ms = 0.0) {
    for (auto& [freq_hz, degrees] : phase_deg) {
        degrees += 360.0 * freq_hz * removed_delay_ms / 1000.0;
        if (display.wrap_phase)
            degrees = dsp::wrap_degrees(degrees);
    }
    return over_log_frequency(phase_deg, display);
}

dsp::Curve file_magnitude(std::span<const dsp::FrdPoint> rows) {
    dsp::Curve curve;
    for (const dsp::FrdPoint& row : rows)
        curve.push_back({row.freq_hz, row.magnitude_db});
    return curve;
}

/// A line of the magnitude plot and its twin in the phase plot.
struct Trace {
    const gui::PlotCurveRef& magnitude;
    const char* magnitude_name;
    const gui::PlotCurveRef& phase;
    const char* phase_name;
};

/// The ids of a card's magnitude and phase plots.
struct CardIds {
    gui::Id magnitude;
    gui::Id phase;
};

void response_card(gui::Ui& ui, CardIds ids, const char* title, float height, std::initializer_list<Trace> traces) {
    const auto plot_column = [&](std::size_t column) {
        const bool phase = column == 1;
        gui::Plot plot(ui, phase ? ids.phase : ids.magnitude,
                       {.height = height,
                        .x = frequency_plot_axis(),
                        .y = gui::value_axis(phase ? "Phase [°]" : "Magnitude [dB]"),
                        .legend = gui::legend_while_hovered(),
                        .readout = phase ? ir_window_phase_hover : ir_window_magnitude_hover});
        for (const Trace& trace : traces)
            plot.line(phase ? trace.phase : trace.magnitude, {.name = phase ? trace.phase_name : trace.magnitude_name});
        plot.show();
    };
    gui::flow_section_card(ui, title, [&] { ui.columns(2, plot_column); });
}

} // namespace

void FrdPlots::refresh(const app::FrdConverter& converter) {
    if (ir_serial_ == converter.ir.serial() && display_ == converter.display)
        return;
    ir_serial_ = converter.ir.serial();
    display_ = converter.display;
    file_mag_ = over_log_frequency(file_magnitude(converter.points), display_);
    file_phase_ = phase_curve(dsp::unwrapped_phase_deg(converter.points), display_);
    interp_mag_ = over_log_frequency(converter.interp_mag, display_);
    interp_phase_ = phase_curve(converter.interp_phase, display_);
    ir_ =
        ir_window_impulse_line(converter.ir, converter.options.sample_rate, display_.ir_start_ms, display_.ir_stop_ms);
    recon_mag_ = over_log_frequency(converter.recon_mag, display_);
    recon_phase_ =
        phase_curve(converter.recon_phase, display_, display_.remove_delay_phase ? converter.options.delay_ms : 0.0);
}

void FrdPlots::show(gui::Ui& ui, const app::FrdConverter& converter) {
    refresh(converter);
    const float height = std::max(std::floor(ui.available_height() / 3 - card_overhead), min_plot_height);

    const char* interpolated = tr("Interpolated", "Interpolées");
    response_card(ui, {"frd_mag", "frd_phase"},
                  tr("FRD Data (Original + Interpolated)", "Données FRD (originales + interpolées)"), height,
                  {{file_mag_, tr("Original", "Originales"), file_phase_, tr("Raw", "Brute")},
                   {interp_mag_, interpolated, interp_phase_, interpolated}});

    const char* impulse_response = tr("Impulse Response", "Réponse impulsionnelle");
    gui::flow_section_card(ui, impulse_response, [&] {
        const auto readout = [](const gui::PlotHover& at) {
            return user_format("{:.3} ms\n{:.6}", at.point.x, at.point.y);
        };
        gui::Plot plot(
            ui, "ir_plot",
            {.height = height, .x = gui::time_axis(), .y = gui::value_axis("Amplitude"), .readout = readout});
        if (ir_)
            plot.line(ir_->points, ir_->look);
        plot.show();
    });

    const char* reconstructed = tr("Reconstructed", "Reconstruite");
    response_card(
        ui, {"recon_mag", "recon_phase"},
        tr("Reconstructed Frequency Response (from IR)", "Réponse en fréquence reconstruite (à partir de la RI)"),
        height, {{recon_mag_, reconstructed, recon_phase_, reconstructed}});
}

} // namespace korvel::ui
