#include "ui/filters/target_preview.h"

#include "dsp/design/target_curve.h"
#include "gui/plot/axis.h"
#include "gui/plot/plot.h"
#include "ui/filters/fields.h"
#include "ui/hosting/frequency_plot_axis.h"

#include <cmath>

namespace korvel::ui {
namespace {

using app::TargetRole;

/// How near the pointer has to be to a point or to the curve, in points.
constexpr float hit_radius = 10;
constexpr gui::Color point_colour = gui::Color::rgb(255, 100, 100);

gui::Color target_colour(TargetRole role) {
    if (app::is_phase(role))
        return gui::Color::rgb(255, 152, 0);
    return role == TargetRole::AutoEq ? gui::Color::rgb(100, 150, 255) : gui::Color::rgb(76, 175, 80);
}

gui::PlotPoint plotted(dsp::CurvePoint point) {
    return {gui::frequency_axis_x(max_of(point.freq_hz, 0.001)), point.value};
}

dsp::CurvePoint point_at(const gui::PlotTransform& transform, gui::Vec2 position) {
    const gui::PlotPoint point = transform.to_plot(position);
    return {gui::frequency_at_axis_x(point.x), point.y};
}

/// A point that is being dragged. The view stands still meanwhile, and afterwards follows the data if it did before.
struct PreviewPointDrag {
    std::size_t point_index = 0;
    bool auto_x = true;
    bool auto_y = true;
};

/// The curves as last computed, and what from.
struct CurveCache {
    std::optional<dsp::TargetCurveConfig> config;
    double nyquist_hz = 0.0;
    TargetCurves curves;
};

const TargetCurves& cached_curves(gui::Ui& ui, const dsp::TargetCurveConfig& config, const TargetView& view) {
    auto& cache = ui.memory<CurveCache>(target_plot_id);
    if (cache.config != config || cache.nyquist_hz != view.nyquist_hz)
        cache = {config, view.nyquist_hz, target_curves(config, view.role, view.nyquist_hz)};
    return cache.curves;
}

/// The pointer's work on the points. The plot reads the pointer only as it is drawn, and must know by then whether to
/// leave a drag to a point, so the hit tests use the view of the frame before.
class PointEditor {
public:
    PointEditor(gui::Ui& ui, dsp::TargetCurveConfig& config, TargetRole role)
        : ui_(ui), config_(config), role_(role), plot_(gui::plot_memory(ui, target_plot_id)),
          drag_(ui.memory<std::optional<PreviewPointDrag>>(target_plot_id)) {}

    PreviewEdit edit;

    void before_plot() {
        if (!plot_)
            return;
        const gui::Input& input = ui_.input();
        if (drag_ && !(input.button().down && drag_->point_index < config_.points.size()))
            end_drag();
        if (drag_)
            follow_pointer();
        else if (input.pointer && !ui_.popup_open() && plot_->transform.frame().contains(*input.pointer))
            hover(*input.pointer);
    }

    void after_plot(const gui::Response& plot) {
        if (plot.clicked && add_candidate_) {
            dsp::insert_target_point(config_, add_candidate_->freq_hz, add_candidate_->value);
            edit.changed = true;
        }
        const bool remove =
            plot.secondary_clicked || (drag_ && ui_.input().button(gui::MouseButton::Secondary).released);
        if (remove && edit.hovered_point && app::remove_target_point(config_, *edit.hovered_point)) {
            edit = {.changed = true};
            if (drag_)
                end_drag();
        }
        if (edit.hovered_point)
            ui_.set_cursor(drag_ ? gui::Cursor::Grabbing : gui::Cursor::Grab);
        else if (add_candidate_)
            ui_.set_cursor(gui::Cursor::Copy);
    }

private:
    void hover(gui::Vec2 pointer) {
        const auto distance = [&](dsp::CurvePoint point) {
            return (plot_->transform.to_screen(plotted(point)) - pointer).length();
        };
        if (const auto nearest = first_argmin(config_.points, distance);
            nearest && distance(config_.points[*nearest]) <= hit_radius) {
            edit.hovered_point = nearest;
            if (ui_.input().button().pressed)
                drag_ = {*nearest, std::exchange(plot_->auto_x, false), std::exchange(plot_->auto_y, false)};
            return;
        }
        dsp::CurvePoint on_curve = point_at(plot_->transform, pointer);
        on_curve.value = dsp::target_points_value_at(config_, on_curve.freq_hz);
        if (distance(on_curve) <= hit_radius)
            add_candidate_ = app::snapped_target_point(on_curve, role_);
    }

    void follow_pointer() {
        // A point that is only clicked stays where it is, although the pointer is seldom exactly on it.
        if (ui_.input().dragging) {
            const dsp::CurvePoint to =
                app::snapped_target_point(point_at(plot_->transform, ui_.input().last_pointer), role_);
            edit.changed = config_.points[drag_->point_index] != to;
            if (edit.changed)
                drag_->point_index = dsp::move_target_point(config_, drag_->point_index, to.freq_hz, to.value);
        }
        edit.hovered_point = drag_->point_index;
    }

    void end_drag() {
        plot_->auto_x = drag_->auto_x;
        plot_->auto_y = drag_->auto_y;
        drag_.reset();
    }

    gui::Ui& ui_;
    dsp::TargetCurveConfig& config_;
    TargetRole role_;
    gui::PlotMemory* plot_;
    std::optional<PreviewPointDrag>& drag_;
    std::optional<dsp::CurvePoint> add_candidate_;
};

void header(gui::Ui& ui, TargetRole role) {
    std::string help = tr(
        "Drag a point to move it, click on the curve of the points to add one, right-click a point to remove it. With filters, the curve of the points is the lighter one. ",
        "Faites glisser un point pour le déplacer, cliquez sur la courbe des points pour en ajouter un, faites un clic droit sur un point pour le supprimer. Avec des filtres, la courbe des points est la plus pâle. ");
    if (app::is_phase(role))
        help += tr(
            "A band in a driver's colour: where its correction cannot follow the target, hover it for why. ",
            "Une bande de la couleur d'un haut-parleur\u00a0: là où sa correction ne peut pas suivre la cible, survolez-la pour savoir pourquoi. ");
    help += tr("Scroll to zoom, double-click to show the whole curve.",
               "Faites défiler pour zoomer, double-cliquez pour voir toute la courbe.");
    ui.row([&] {
        gui::section_heading(ui, app::is_phase(role) ? tr("Phase Target Preview", "Aperçu de la cible de phase")
                                                     : tr("Target Curve Preview", "Aperçu de la courbe cible"));
        gui::help_marker(ui, help, help_anchor_for_topic(HelpTopic::EditingPointsOnTheGraph));
    });
}

gui::PlotOptions plot_options(gui::Ui& ui, const TargetView& view, const PreviewRange& range, bool may_pan) {
    // The last point of most magnitude targets lies in the top right corner, where a legend would cover it.
    const gui::Anchor legend_corner = app::is_phase(view.role) ? gui::anchor::top_right : gui::anchor::bottom_right;
    gui::PlotOptions options{.height = std::max(ui.available_height(), 100.0f),
                             .x = frequency_plot_axis(),
                             .y = gui::value_axis(app::is_phase(view.role) ? "Phase [°]" : "Magnitude [dB]"),
                             .legend = gui::legend_while_hovered(legend_corner),
                             .readout = [&view](const gui::PlotHover& hover) {
                                 return preview_hover_label(hover.point, view.role, view.overlays);
                             }};
    options.y.include = range.included;
    options.x.allow_pan = options.y.allow_pan = may_pan;
    return options;
}

void add_overlay(gui::Plot& plot, const PreviewOverlay& overlay) {
    plot.line(overlay.curve, {.name = overlay.name, .color = overlay.colour, .width = 1.2f});
    for (const dsp::PhaseErrorRange& band : overlay.design->phase.error_ranges)
        plot.band({gui::frequency_axis_x(band.f_start), gui::frequency_axis_x(band.f_end)},
                  {overlay.name, overlay.colour.faded(0.15f), overlay.colour.faded(0.6f)});
}

void add_curves(gui::Plot& plot, const TargetCurves& curves, double floor, TargetRole role) {
    for (PlotPoints& run : split_curve_above_floor(curves.without_filters, floor))
        plot.line(std::move(run),
                  {.name = tr("Without the filters", "Sans les filtres"), .color = target_colour(role).faded(0.55f)});
    const char* name = app::is_phase(role) ? tr("Phase Target", "Cible de phase") : tr("Target Curve", "Courbe cible");
    for (PlotPoints& run : split_curve_above_floor(curves.target, floor))
        plot.line(std::move(run), {.name = name, .color = target_colour(role), .width = 2});
}

} // namespace

PreviewEdit target_curve_preview_plot(gui::Ui& ui, dsp::TargetCurveConfig& config, const TargetView& view,
                                      std::optional<std::size_t> highlighted) {
    header(ui, view.role);
    PointEditor editor(ui, config, view.role);
    editor.before_plot();
    if (editor.edit.hovered_point)
        highlighted = editor.edit.hovered_point;

    const TargetCurves& curves = cached_curves(ui, config, view);
    const PreviewRange range = preview_range(curves, view.overlays, view.role);
    gui::Plot plot(ui, target_plot_id, plot_options(ui, view, range, !editor.edit.hovered_point));
    for (const PreviewOverlay& overlay : view.overlays)
        add_overlay(plot, overlay);
    add_curves(plot, curves, range.floor, view.role);
    plot.markers(on_log_axis(config.points),
                 {.name = tr("Control Points", "Points de contrôle"), .color = point_colour, .radius = 5});
    if (highlighted && *highlighted < config.points.size())
        plot.markers(PlotPoints{plotted(config.points[*highlighted])},
                     {.color = point_colour, .radius = 9, .filled = false});

    editor.after_plot(plot.show().response);
    return editor.edit;
}

} // namespace korvel::ui
