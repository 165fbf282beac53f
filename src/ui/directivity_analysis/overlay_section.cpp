#include "ui/directivity_analysis/overlay_section.h"

#include "app/analysis_ranges.h"
#include "base/format.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/directivity_analysis/plot_ranges.h"
#include "ui/fields/ordered_ends.h"
#include "ui/hosting/frequency_plot_axis.h"

#include <algorithm>
#include <cmath>

namespace korvel::ui {
namespace {

constexpr float least_height = 200;
constexpr double headroom_db = 3.0;

/// The fields of one orbit's overlay plot, and where the user left it.
struct OverlayFields {
    std::int32_t& min_angle;
    std::int32_t& max_angle;
    double& freq_min_hz;
    double& freq_max_hz;
    bool& normalize;
    bool& auto_y;
    app::OverlayView& view;

    /// The level range follows the curves again.
    void fit_levels() const {
        view.level_range_db.reset();
        auto_y = true;
    }
};

OverlayFields fields_of(const OverlayContext& context, bool horizontal) {
    project::DirectivitySonogramSettings& settings = context.settings;
    if (horizontal)
        return {settings.overlay_h_min_angle,   settings.overlay_h_max_angle, settings.overlay_h_freq_min_hz,
                settings.overlay_h_freq_max_hz, settings.overlay_normalize_h, settings.overlay_auto_y_h,
                context.horizontal_view};
    return {settings.overlay_v_min_angle,   settings.overlay_v_max_angle, settings.overlay_v_freq_min_hz,
            settings.overlay_v_freq_max_hz, settings.overlay_normalize_v, settings.overlay_auto_y_v,
            context.vertical_view};
}

/// A curve in plot units: log10 of Hz and dB, within 10 Hz to 24 kHz.
std::vector<gui::PlotPoint> plotted(const engine::SonogramCurve& curve) {
    std::vector<gui::PlotPoint> points;
    for (const dsp::CurvePoint& point : curve.points)
        if (point.freq_hz >= 10.0 && point.freq_hz <= 24000.0 && point.value > 0.0)
            points.push_back({std::log10(point.freq_hz), 20.0 * std::log10(point.value)});
    return points;
}

/// The on-axis curve's level at x, linear between its points and held beyond them.
double level_at(std::span<const gui::PlotPoint> reference, double x) {
    if (reference.empty())
        return 0.0;
    const auto above = std::ranges::upper_bound(reference, x, {}, &gui::PlotPoint::x);
    if (above == reference.begin())
        return reference.front().y;
    if (above == reference.end())
        return reference.back().y;
    const gui::PlotPoint& low = *(above - 1);
    const gui::PlotPoint& high = *above;
    if (high.x - low.x < 1e-12)
        return low.y;
    return low.y + (high.y - low.y) * (x - low.x) / (high.x - low.x);
}

void angle_controls(gui::Ui& ui, const OverlayFields& fields, std::int32_t lowest, std::int32_t highest) {
    ui.label(tr("Angle range:", "Plage angulaire\u00a0:"));
    bool changed = false;
    gui::segmented_choice(ui, {}, false, [&] {
        const auto preset = [&](bool selected, std::string_view label, std::int32_t low, std::int32_t high,
                                std::string_view hover) {
            gui::Response response = gui::selectable(ui, selected, label);
            if (!hover.empty())
                response.on_hover_help(hover, "directivity-analysis#angle-range-filter");
            if (response.clicked) {
                fields.min_angle = low;
                fields.max_angle = high;
                changed = true;
            }
        };
        preset(fields.min_angle == lowest && fields.max_angle == highest, tr("All", "Tous"), lowest, highest, {});
        preset(fields.min_angle == 0 && fields.min_angle != lowest && fields.max_angle == highest, "≥ 0°", 0, highest,
               tr("Show positive angles only (0° to max).", "Afficher uniquement les angles positifs (0° au max.)."));
        preset(fields.min_angle == lowest && fields.max_angle == 0 && fields.max_angle != highest, "≤ 0°", lowest, 0,
               tr("Show negative angles only (min to 0°).", "Afficher uniquement les angles négatifs (min. à 0°)."));
    });
    // The measured angles bound the range, which may be one angle alone.
    const app::OrderedEnds ends{{double(lowest), double(highest)}, app::overlay_angle_ends.gap};
    double low = fields.min_angle, high = fields.max_angle;
    changed |= ordered_end_fields(ui, ends, low, high, {.decimals = 0, .suffix = "°"}, 1).changed();
    fields.min_angle = static_cast<std::int32_t>(std::lround(low));
    fields.max_angle = static_cast<std::int32_t>(std::lround(high));
    if (changed)
        fields.fit_levels();
}

} // namespace

std::string overlay_hover_label(const gui::PlotHover& hover) {
    const double freq_hz = std::pow(10.0, hover.point.x);
    // Between the curves there is no angle to name.
    if (hover.name.empty())
        return trf("Freq: {:.0} Hz\nMag: {:.1} dB", "Fréq\u00a0: {:.0} Hz\nAmpl\u00a0: {:.1} dB", freq_hz,
                   hover.point.y);
    return trf("Angle: {}°\nFreq: {:.0} Hz\nMag: {:.1} dB",
               "Angle\u00a0: {}°\nFréq\u00a0: {:.0} Hz\nAmpl\u00a0: {:.1} dB", hover.name, freq_hz, hover.point.y);
}

gui::Color overlay_curve_colour(std::int32_t angle, std::int32_t lowest, std::int32_t highest) {
    if (highest == lowest)
        return gui::Color::rgb(100, 100, 255);
    const double hue = 0.85 * (angle - lowest) / static_cast<double>(highest - lowest);
    return gui::Color::from_linear_hsv(static_cast<float>(hue), 0.9f, 0.85f);
}

void overlay_section(gui::Ui& ui, bool horizontal, std::span<const engine::SonogramCurve> curves,
                     const OverlayContext& context) {
    const OverlayFields fields = fields_of(context, horizontal);
    std::int32_t lowest = -90;
    std::int32_t highest = 90;
    if (!curves.empty()) {
        lowest = curves.front().angle_deg;
        highest = curves.back().angle_deg;
    }
    fields.min_angle = std::clamp(fields.min_angle, lowest, highest);
    fields.max_angle = std::clamp(fields.max_angle, lowest, highest);
    if (fields.max_angle < fields.min_angle)
        fields.min_angle = fields.max_angle;

    gui::themed_card(ui, [&] {
        gui::section_heading(ui, horizontal
                                     ? tr("Horizontal Directivity — Overlay", "Directivité horizontale — Superposition")
                                     : tr("Vertical Directivity — Overlay", "Directivité verticale — Superposition"));
        const gui::Id id = horizontal ? "overlay_horizontal" : "overlay_vertical";
        bool refit_x = false;
        ui.with_id(id, [&] {
            gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) {
                toolbar.item([&] { angle_controls(ui, fields, lowest, highest); });
                toolbar.item([&] {
                    if (gui::labelled_toggle(ui, fields.normalize, tr("Normalize to 0°", "Normaliser à 0°"))
                            .on_hover_help(tr("Normalize each curve relative to the on-axis (0°) response.",
                                              "Normaliser chaque courbe par rapport à la réponse dans l'axe (0°)."),
                                           "directivity-analysis#normalize-to-0deg"))
                        fields.fit_levels();
                });
                toolbar.item([&] {
                    ui.label(tr("Frequency:", "Fréquence\u00a0:"));
                    refit_x |= ordered_end_fields(ui, app::analysis_frequency_ends, fields.freq_min_hz,
                                                  fields.freq_max_hz, {.unit = gui::FieldUnit::Hz}, 50)
                                   .changed();
                    if (gui::button(ui, tr("Reset", "Réinit."))
                            .tooltip(
                                trf("Reset to the Settings > Graphs > Frequency Axis values ({:.0} Hz / {:.0} Hz).",
                                    "Réinitialiser aux valeurs de Réglages > Graphes > Axe des fréquences ({:.0} Hz / "
                                    "{:.0} Hz).",
                                    context.freq_axis_min_hz, context.freq_axis_max_hz))) {
                        fields.freq_min_hz = context.freq_axis_min_hz;
                        fields.freq_max_hz = context.freq_axis_max_hz;
                        refit_x = true;
                    }
                });
            });
        });
        if (curves.empty()) {
            gui::ui_hint_label(ui, tr("No measurements available.", "Aucune mesure disponible."));
            return;
        }
        std::vector<const engine::SonogramCurve*> selected;
        for (const engine::SonogramCurve& curve : curves)
            if (curve.angle_deg >= fields.min_angle && curve.angle_deg <= fields.max_angle)
                selected.push_back(&curve);
        if (selected.empty()) {
            gui::ui_hint_label(
                ui, tr("No measurements in selected angle range.", "Aucune mesure dans la plage angulaire choisie."));
            return;
        }
        const auto on_axis = std::ranges::find(curves, 0, &engine::SonogramCurve::angle_deg);
        const bool normalized = fields.normalize && on_axis != curves.end();
        const std::vector<gui::PlotPoint> reference = normalized ? plotted(*on_axis) : std::vector<gui::PlotPoint>{};

        std::vector<std::vector<gui::PlotPoint>> lines;
        double peak = -std::numeric_limits<double>::infinity();
        for (const engine::SonogramCurve* curve : selected) {
            lines.push_back(plotted(*curve));
            for (const gui::PlotPoint& point : lines.back())
                peak = std::max(peak, point.y);
            if (normalized)
                for (gui::PlotPoint& point : lines.back())
                    point.y -= level_at(reference, point.x);
        }
        if (!std::isfinite(peak))
            peak = 10.0;
        const gui::PlotRange levels = normalized ? gui::PlotRange{context.level_span_db, headroom_db}
                                                 : gui::PlotRange{peak + context.level_span_db, peak + headroom_db};
        const gui::PlotRange configured{std::log10(fields.freq_min_hz), std::log10(fields.freq_max_hz)};
        gui::Axis freq_axis = frequency_plot_axis();
        freq_axis.margin = 0;
        freq_axis.whole = configured;
        gui::Axis level_axis = gui::value_axis(normalized ? tr("Relative Magnitude [dB]", "Magnitude relative [dB]")
                                                          : tr("Magnitude [dB]", "Magnitude [dB]"));
        level_axis.whole = levels;
        gui::Plot plot(ui, id,
                       {.height = std::max(ui.available_height(), least_height),
                        .x = std::move(freq_axis),
                        .y = std::move(level_axis),
                        .readout = overlay_hover_label});
        // The frequency range is the one that the user left: the synchronised graphs' while they are, else this
        // plot's own; without one, that of the fields.
        app::OverlayView& view = fields.view;
        std::optional<app::AxisRange>* const shared = context.shared_x;
        if (refit_x) {
            view.freq_range.reset();
            if (shared)
                shared->reset();
        }
        const std::optional<app::AxisRange>& remembered = shared ? *shared : view.freq_range;
        plot.set_x_range(remembered ? plot_range(*remembered) : configured);
        // The level range follows the curves until the user moves it, and then stays where they left it.
        if (fields.auto_y)
            view.level_range_db = axis_range(levels);
        if (view.level_range_db)
            plot.set_y_range(plot_range(*view.level_range_db));
        const std::int32_t colour_low = selected.front()->angle_deg;
        const std::int32_t colour_high = selected.back()->angle_deg;
        for (std::size_t i = 0; i < selected.size(); ++i)
            if (!lines[i].empty())
                plot.line(std::move(lines[i]),
                          {.name = sformat("{}", selected[i]->angle_deg),
                           .color = overlay_curve_colour(selected[i]->angle_deg, colour_low, colour_high),
                           .width = 1.5f});
        const gui::PlotResponse shown = plot.show();
        if (shown.reset) {
            if (shared)
                *shared = axis_range(configured);
            else
                view.freq_range.reset();
            fields.fit_levels();
            return;
        }
        const gui::PlotBounds bounds = shown.transform.bounds();
        const auto moved = [](const gui::PlotRange& a, const gui::PlotRange& b) {
            return std::abs(a.min - b.min) > 1e-6 || std::abs(a.max - b.max) > 1e-6;
        };
        const bool x_moved = moved(bounds.x, remembered ? plot_range(*remembered) : bounds.x);
        const bool y_moved = moved(bounds.y, view.level_range_db ? plot_range(*view.level_range_db) : levels);
        if (shown.moved_x || shown.moved_y || x_moved || y_moved) {
            (shared ? *shared : view.freq_range) = axis_range(bounds.x);
            view.level_range_db = axis_range(bounds.y);
        }
        if (shown.moved_y || y_moved)
            fields.auto_y = false;
    });
}

} // namespace korvel::ui
