#include "ui/splice/capture_window_panel.h"

#include "app/splice/splice_edits.h"
#include "base/format.h"
#include "base/language.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/time_window.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/fields/ordered_ends.h"
#include "ui/graphs/model/window_envelope.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/splice_widgets.h"

#include <cmath>

namespace korvel::ui {
namespace {

using project::NearFieldElement;

constexpr std::size_t least_transform = 4096;

double peak_amplitude(const Samples& samples) {
    double peak = 1e-9;
    for (const double sample : samples.span())
        if (std::abs(sample) > peak)
            peak = std::abs(sample);
    return peak;
}

/// The windowed capture's magnitude in dB, kept while the windowed capture stays the same buffer.
struct SpectrumMemory {
    std::uint64_t serial = 0;
    std::vector<gui::PlotPoint> points;
};

const std::vector<gui::PlotPoint>& windowed_spectrum(gui::Ui& ui, const NearFieldElement& element) {
    SpectrumMemory& memory = ui.memory<SpectrumMemory>(gui::Id("nf_el_fr_points").at(element.id));
    if (memory.serial != element.working_capture.serial() || element.working_capture.empty()) {
        memory.serial = element.working_capture.serial();
        memory.points.clear();
        if (!element.working_capture.empty() && element.sample_rate != 0)
            for (const dsp::CurvePoint& point : dsp::magnitude_spectrum(
                     element.working_capture.span(), static_cast<double>(element.sample_rate), least_transform))
                if (point.freq_hz >= 1.0)
                    memory.points.push_back(
                        {std::log10(point.freq_hz), 20.0 * std::log10(std::max(point.value, 1e-12))});
    }
    return memory.points;
}

std::string time_readout(const gui::PlotHover& hover) {
    return user_format("{}\n{:.3} ms\n{:.4}", hover.name, hover.point.x, hover.point.y);
}

bool window_rows(gui::Ui& ui, NearFieldElement& element, double length_ms) {
    bool changed = false;
    ui.form_grid("nf_window_grid", [&](gui::Form& form) {
        form.row("", [&] {
            if (ui.button(tr("Reset window", "Réinitialiser la fenêtre"))) {
                element.window_start_ms = 0.0;
                element.window_stop_ms = length_ms;
                changed = true;
            }
        });
        const gui::FieldOptions field{
            .decimals = 3, .min = 0.0, .max = length_ms, .speed = 0.01, .unit = gui::FieldUnit::Ms};
        const app::OrderedEnds ends = app::element_window_ends(element);
        for (const auto& [label, end] :
             {std::pair{tr("Start:", "Début\u00a0:"), End::Low}, std::pair{tr("Stop:", "Fin\u00a0:"), End::High}}) {
            form.label(label);
            changed |= ordered_end_field(ui, end, ends, element.window_start_ms, element.window_stop_ms, field).changed;
        }
    });
    return changed;
}

/// A capture as a curve of the time plot, kept while its buffer stays the same so that a frame costs the same however
/// long the capture is.
gui::PlotCurveRef time_curve(gui::Ui& ui, gui::Id id, const Samples& samples, double ms_per_sample) {
    struct Kept {
        std::uint64_t serial = 0;
        double ms_per_sample = 0.0;
        gui::PlotCurveRef curve;
    };
    Kept& kept = ui.memory<Kept>(id);
    if (!kept.curve || kept.serial != samples.serial() || kept.ms_per_sample != ms_per_sample)
        kept = {
            samples.serial(), ms_per_sample,
            std::make_shared<const gui::PlotCurve>(samples, gui::SampledValues{samples.span(), 0.0, ms_per_sample})};
    return kept.curve;
}

void time_plot(gui::Ui& ui, const NearFieldElement& element, double length_ms, std::optional<float> envelope) {
    const double ms_per_sample = 1000.0 / static_cast<double>(std::max<std::size_t>(element.sample_rate, 1));
    const gui::Id id = gui::Id("nf_el_ir_plot_").at(element.id);
    gui::Plot plot(ui, id,
                   {.height = 220,
                    .x = gui::time_axis(),
                    .y = gui::value_axis("Amplitude"),
                    .legend = gui::Legend{},
                    .readout = time_readout});
    plot.line(time_curve(ui, id.with("raw"), element.raw_ir, ms_per_sample),
              {.name = tr("Measured IR", "RI mesurée"), .color = gui::Color::rgb(140, 140, 140), .width = 1.0f});
    plot.line(time_curve(ui, id.with("windowed"), element.working_capture, ms_per_sample),
              {.name = tr("Windowed", "Fenêtrée")});
    if (envelope && element.window_start_ms < element.window_stop_ms) {
        const PlacedWindow window{.open_ms = {element.window_start_ms, element.window_stop_ms},
                                  .fades_in = element.window_start_ms > 0,
                                  .fs = static_cast<double>(element.sample_rate)};
        for (GraphLine& line :
             window_envelope_curves(window, {0.0, length_ms}, peak_amplitude(element.raw_ir), *envelope))
            plot.line(line.points, {.color = line.look.color, .width = 1.5f});
    }
    plot.show();
}

void frequency_plot(gui::Ui& ui, const NearFieldElement& element) {
    gui::Plot plot(ui, gui::Id("nf_el_fr_plot_").at(element.id),
                   {.height = 260,
                    .x = frequency_plot_axis(),
                    .y = gui::value_axis("Magnitude [dB]"),
                    .legend = gui::Legend{},
                    .readout = format_frequency_readout});
    plot.line(windowed_spectrum(ui, element), {.name = tr("Windowed FR", "RF fenêtrée")});
    plot.show();
}

} // namespace

bool show_capture_window_plots(app::SpliceWindowState& state, gui::Ui& ui, NearFieldElement& element, Instant now) {
    const double length_ms = app::element_capture_length_ms(element);
    ui.row([&] {
        ui.label(trf("Windowing — {}", "Fenêtrage — {}", project::shown_element_label(element)), {.bold = true});
        if (gui::button(ui, tr("Hide", "Masquer"), {.text = {.size = gui::metrics::small_text}}))
            state.capture_window_element.reset();
    });
    const bool changed = window_rows(ui, element, length_ms);
    if (changed) {
        app::set_element_window(element, element.window_start_ms, element.window_stop_ms);
        state.capture_window_edited = now;
    } else if (element.working_capture.empty() && !element.raw_ir.empty() && element.sample_rate != 0) {
        app::set_element_window(element, element.window_start_ms, element.window_stop_ms);
    }

    std::optional<float> envelope;
    if (state.capture_window_edited)
        envelope = window_edit_highlight(now - *state.capture_window_edited);
    if (envelope)
        ui.request_repaint(0.05);
    time_plot(ui, element, length_ms, envelope);
    frequency_plot(ui, element);
    return changed;
}

} // namespace korvel::ui
