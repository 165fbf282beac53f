#include "ui/splice/far_field_window.h"

#include "base/format.h"
#include "base/language.h"
#include "dsp/signal/time_window.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/fields/ordered_ends.h"
#include "ui/graphs/model/window_envelope.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/splice_widgets.h"

#include <algorithm>
#include <cmath>

namespace korvel::ui {
namespace {

using app::FirstReflectionFinding;

constexpr std::string_view reflection_anchor = "nearfield-splicing#first-reflection";
constexpr double least_kept_ms = 0.05;
constexpr std::size_t most_points = 4000;

std::string first_reflection_hover_text(const FirstReflectionFinding& finding) {
    using Source = FirstReflectionFinding::Source;
    std::string text;
    switch (finding.source) {
    case Source::NearestSurface:
        text = tr("From the distance to the nearest reflective surface (step 3).",
                  "D'après la distance à la surface réfléchissante la plus proche (étape 3).");
        break;
    case Source::OtherDriver:
        text = finding.confident
                   ? trf("Found in the captures of {}, measured from the same place, and carried to this driver by the "
                         "enclosure's geometry.",
                         "Trouvée dans les mesures de {}, prises du même endroit, et reportée sur ce haut-parleur par "
                         "la géométrie de l'enceinte.",
                         finding.other_driver)
                   : trf("Found in the captures of {}, unsure.", "Trouvée dans les mesures de {}, incertaine.",
                         finding.other_driver);
        break;
    case Source::ThisDriver:
        text = finding.confident
                   ? tr("Found in this driver's captures, above 1 kHz: the probability that it is the first "
                        "reflection, to 0.25 ms.",
                        "Trouvée dans les mesures de ce haut-parleur, au-dessus de 1 kHz\u00a0: la probabilité que ce "
                        "soit la première réflexion, à 0,25 ms près.")
                   : tr("Found in this driver's captures, unsure: a woofer's own ringing above 1 kHz can hide an "
                        "earlier reflection. A tweeter or a midrange of the enclosure measured from the same place, or "
                        "the distance to the nearest reflective surface (step 3), tells it better.",
                        "Trouvée dans les mesures de ce haut-parleur, incertaine\u00a0: les résonances d'un woofer "
                        "au-dessus de 1 kHz peuvent cacher une réflexion plus tôt. Un tweeter ou un médium de "
                        "l'enceinte mesuré du même endroit, ou la distance à la surface réfléchissante la plus proche "
                        "(étape 3), la donne mieux.");
        break;
    }
    if (const auto& corroboration = finding.corroboration)
        text += " " + (corroboration->driver ? trf("Found in the captures of {} too.",
                                                   "Trouvée aussi dans les mesures de {}.", *corroboration->driver)
                                             : std::string(tr("Found in this driver's captures too.",
                                                              "Trouvée aussi dans les mesures de ce haut-parleur.")));
    return text;
}

/// The third row: the reflection's delay and, for a sure one, the button that stops the window before it.
bool first_reflection_readout(gui::Ui& ui, project::SpliceProject& splice, const FarFieldWindowInputs& inputs,
                              const FirstReflectionFinding& finding) {
    if (!finding.found) {
        ui.label("—").on_hover_help(tr("None found in the captures. The distance to the nearest reflective surface "
                                       "(step 3) gives one.",
                                       "Aucune trouvée dans les mesures. La distance à la surface réfléchissante la "
                                       "plus proche (étape 3) en donne une."),
                                    reflection_anchor);
        return false;
    }
    const std::optional<double> p = finding.shown_probability();
    const std::string text =
        !finding.confident ? trf("{:.2} ms?, {:.0} %", "{:.2} ms ?, {:.0} %", finding.delay_ms, p.value_or(0.0) * 100.0)
        : p ? trf("{:.2} ms after the direct sound, {:.0} %", "{:.2} ms après le son direct, {:.0} %", finding.delay_ms,
                  *p * 100.0)
            : trf("{:.2} ms after the direct sound", "{:.2} ms après le son direct", finding.delay_ms);
    ui.label(text).on_hover_help(first_reflection_hover_text(finding), reflection_anchor);
    if (!finding.confident)
        return false;
    const double stop =
        app::stop_before_reflection(finding, splice.far_field_window_start_ms, inputs.capture.length_ms);
    const bool clicked =
        gui::button(ui, tr("Stop before it", "Couper avant la réflexion"))
            .on_hover_help(trf("Stop at {:.2} ms: the window's fade-out ends as the reflection arrives.",
                               "Fin à {:.2} ms\u00a0: le fondu de la fenêtre s'achève quand la réflexion arrive.",
                               finding.reflection_ms() - 0.5),
                           reflection_anchor)
            .clicked;
    if (clicked)
        splice.far_field_window_stop_ms = stop;
    return clicked;
}

bool far_field_window_rows(gui::Ui& ui, project::SpliceProject& splice, const FarFieldWindowInputs& inputs) {
    bool changed = false;
    ui.form_grid("nf_ff_window_grid", [&](gui::Form& form) {
        const gui::FieldOptions field{
            .decimals = 2, .min = 0.0, .max = inputs.capture.length_ms, .speed = 0.01, .unit = gui::FieldUnit::Ms};
        const app::OrderedEnds ends = app::time_window_ends({0.0, inputs.capture.length_ms});
        for (const auto& [label, end] :
             {std::pair{tr("Start:", "Début\u00a0:"), End::Low}, std::pair{tr("Stop:", "Fin\u00a0:"), End::High}}) {
            form.label(label);
            changed |= ordered_end_field(ui, end, ends, splice.far_field_window_start_ms,
                                         splice.far_field_window_stop_ms, field)
                           .changed;
        }
        if (inputs.finding && *inputs.finding)
            form.row(tr("First reflection:", "Première réflexion\u00a0:"),
                     [&] { changed |= first_reflection_readout(ui, splice, inputs, **inputs.finding); });
    });
    return changed;
}

/// The plotted capture and windowed capture, decimated, kept while the capture and the window stay the same.
struct FarFieldPlotMemory {
    const double* data = nullptr;
    std::size_t count = 0;
    double start_ms = -1;
    double stop_ms = -1;
    gui::PlotCurveRef raw;
    gui::PlotCurveRef windowed;
    double shown_ms = 0;
    double peak = 1e-9;
};

void refresh(FarFieldPlotMemory& memory, const app::OnAxisCapture& capture, double start_ms, double stop_ms) {
    if (memory.data == capture.samples.data() && memory.count == capture.samples.size() &&
        memory.start_ms == start_ms && memory.stop_ms == stop_ms)
        return;
    const dsp::SignalView samples = capture.samples;
    const dsp::Signal windowed = dsp::apply_time_window(samples, false, start_ms, stop_ms, capture.fs);
    memory = {.data = samples.data(), .count = samples.size(), .start_ms = start_ms, .stop_ms = stop_ms};
    memory.shown_ms = std::min(std::max(stop_ms + 15.0, capture.peak_ms + 50.0), capture.length_ms);
    const auto n = std::min(static_cast<std::size_t>(std::ceil(memory.shown_ms * capture.fs / 1000.0)), samples.size());
    const std::size_t step = std::max<std::size_t>(1, n / most_points);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(samples[i]))
            memory.peak = std::max(memory.peak, std::abs(samples[i]));
    std::vector<gui::PlotPoint> raw;
    std::vector<gui::PlotPoint> kept;
    for (std::size_t i = 0; i < n; i += step) {
        const double t = static_cast<double>(i) * 1000.0 / capture.fs;
        raw.push_back({t, samples[i]});
        kept.push_back({t, windowed[i]});
    }
    memory.raw = plot_curve(std::move(raw));
    memory.windowed = plot_curve(std::move(kept));
}

std::string time_readout(const gui::PlotHover& hover) {
    // The first reflection's line has a time and no amplitude.
    if (hover.on_vertical)
        return user_format("{}\n{:.3} ms", hover.name, hover.point.x);
    return user_format("{}\n{:.3} ms\n{:.4}", hover.name, hover.point.x, hover.point.y);
}

void draw_far_field_ir_plot(gui::Ui& ui, const project::SpliceProject& splice, const FarFieldWindowInputs& inputs) {
    const double start = splice.far_field_window_start_ms;
    const double stop = splice.far_field_window_stop_ms;
    FarFieldPlotMemory& memory = ui.memory<FarFieldPlotMemory>("nf_ff_ir_points");
    refresh(memory, inputs.capture, start, stop);

    gui::Plot plot(ui, "nf_ff_ir_plot",
                   {.height = 220,
                    .x = gui::time_axis(),
                    .y = gui::value_axis("Amplitude"),
                    .legend = gui::Legend{},
                    .readout = time_readout});
    plot.line(memory.raw,
              {.name = tr("Measured IR", "RI mesurée"), .color = gui::Color::rgb(140, 140, 140), .width = 1.0f});
    plot.line(memory.windowed, {.name = tr("Windowed", "Fenêtrée")});
    if (inputs.finding && *inputs.finding && (*inputs.finding)->found) {
        const FirstReflectionFinding& finding = **inputs.finding;
        plot.vertical_line(finding.reflection_ms(),
                           finding.confident ? gui::Line{.name = tr("First reflection", "Première réflexion"),
                                                         .color = gui::Color::rgb(220, 140, 0),
                                                         .width = 1.0f,
                                                         .style = gui::dashed(6)}
                                             : gui::Line{.name = tr("First reflection?", "Première réflexion ?"),
                                                         .color = gui::Color::rgb(150, 150, 150),
                                                         .width = 1.0f,
                                                         .style = gui::dashed(6)});
    }
    const std::optional<float> envelope =
        inputs.edited ? window_edit_highlight(inputs.now - *inputs.edited) : std::nullopt;
    if (envelope && start < stop) {
        const PlacedWindow window{.open_ms = {start, stop}, .fades_in = start > 0, .fs = inputs.capture.fs};
        for (GraphLine& line : window_envelope_curves(window, {0.0, memory.shown_ms}, memory.peak, *envelope))
            plot.line(line.points, {.color = line.look.color, .width = 1.5f});
    }
    if (envelope)
        ui.request_repaint(0.05);
    plot.show();
}

} // namespace

bool show_far_field_window_grid(gui::Ui& ui, project::SpliceProject& splice, const FarFieldWindowInputs& inputs) {
    const bool changed = far_field_window_rows(ui, splice, inputs);
    if (changed)
        inputs.edited = inputs.now;
    if (inputs.finding && *inputs.finding && (*inputs.finding)->found && (*inputs.finding)->confident) {
        const FirstReflectionFinding& finding = **inputs.finding;
        const double kept = app::reflection_kept_ms(finding, splice.far_field_window_stop_ms);
        if (kept > least_kept_ms)
            status_label(ui, gui::StatusKind::Danger,
                         trf("⚠ The window keeps {:.2} ms of the first reflection: Stop at {:.2} ms or less leaves it "
                             "out.",
                             "⚠ La fenêtre garde {:.2} ms de la première réflexion\u00a0: une fin à {:.2} ms ou moins "
                             "la laisse dehors.",
                             kept, finding.reflection_ms() - 0.5));
    }
    ui.space(6);
    draw_far_field_ir_plot(ui, splice, inputs);
    return changed;
}

} // namespace korvel::ui
