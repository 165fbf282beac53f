#include "ui/room_analysis/room_plots.h"

#include "acoustics/room/modal_filters.h"
#include "acoustics/room/room_texts.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/hosting/frequency_plot_axis.h"

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ranges>
#include <span>

namespace korvel::ui {
namespace {

constexpr double modes_top_hz = 300.0;
constexpr float plot_height = 330;
/// The spread plot shows at least this much, so that positions that agree look it.
constexpr double least_spread_span_db = 1.0;
/// The share of a plot's span of curves left free over them for each entry of its legend, which stands there, and at
/// most.
constexpr double legend_room_per_entry = 0.2;
constexpr double most_legend_room = 1.0;
/// What the decay plot spans with no time on it: a decay time is never negative.
constexpr gui::PlotRange empty_decay_range_s{0.0, 1.0};
/// The least span of times the decay plot shows, so that a lone time is not centred in a second that runs below 0.
constexpr double least_decay_span_s = 0.2;

constexpr const char* decay_plot_id = "decay_plot";
constexpr const char* clarity_plot_id = "clarity_plot";
constexpr const char* cepstrum_plot_id = "room_analysis_cepstrum";
constexpr const char* spread_plot_id = "spread_plot";
constexpr const char* modes_plot_id = "modes_plot";
constexpr const char* lf_detail_plot_id = "lf_detail_plot";
constexpr std::array room_plot_ids{decay_plot_id,  clarity_plot_id, cepstrum_plot_id,
                                   spread_plot_id, modes_plot_id,   lf_detail_plot_id};

const gui::Color mode_colour = gui::Color::rgb(230, 150, 30);
const gui::Color schroeder_colour = gui::Color::rgb(50, 175, 165);

std::vector<gui::PlotPoint> on_frequency_axis(const dsp::Curve& curve, double top_hz = 1e9, double bottom_hz = 0.0) {
    std::vector<gui::PlotPoint> points;
    for (const dsp::CurvePoint& point : curve)
        if (point.freq_hz >= bottom_hz && point.freq_hz <= top_hz)
            points.push_back({gui::frequency_axis_x(point.freq_hz), point.value});
    return points;
}

/// "Mean: 500 Hz, 0.42 s", or without a curve under the pointer only the point.
std::string band_readout(const gui::PlotHover& hover, std::string_view unit) {
    const std::string point =
        user_format("{:.0} Hz, {:.2}{}", gui::frequency_at_axis_x(hover.point.x), hover.point.y, unit);
    return hover.name.empty() ? point : trf("{}: {}", "{}\u00a0: {}", hover.name, point);
}

/// A value axis that keeps room over the curves for a legend of `entries`, in the plot's top right corner. Gaps in the
/// curves (not a number) hold no value.
gui::Axis with_room_for_legend(gui::Axis axis, std::initializer_list<std::span<const gui::PlotPoint>> curves,
                               std::size_t entries) {
    std::optional<std::pair<double, double>> range;
    for (const std::span<const gui::PlotPoint> points : curves)
        for (const gui::PlotPoint& point :
             points | std::views::filter([](const gui::PlotPoint& point) { return std::isfinite(point.y); }))
            range = range ? std::pair(std::min(range->first, point.y), std::max(range->second, point.y))
                          : std::pair(point.y, point.y);
    if (range) {
        const double room = std::min(most_legend_room, legend_room_per_entry * static_cast<double>(entries));
        axis.include = {range->first, range->second + room * std::max(range->second - range->first, 1.0)};
    }
    return axis;
}

/// The frequency axis of a plot of bands: it spans every band, those without a figure too, so that a lone figure
/// stands among the bands rather than in the middle of an axis zoomed onto it.
gui::Axis band_axis(std::span<const gui::PlotPoint> bands) {
    gui::Axis axis = frequency_plot_axis();
    for (const gui::PlotPoint& band : bands)
        axis.include.include(band.x);
    return axis;
}

/// The tag of the Schroeder frequency's line; a mode's line has the mode's index.
constexpr std::size_t schroeder_tag = std::numeric_limits<std::size_t>::max();

/// What the plots of levels under the modes read at the pointer: "62.5 Hz: -3.1 dB"; over a line, which has no level,
/// the mode or the Schroeder frequency as the main window's graphs word it.
std::function<std::string(const gui::PlotHover&)>
level_readout(std::shared_ptr<const acoustics::RoomAnalysis> analysis) {
    return [analysis = std::move(analysis)](const gui::PlotHover& hover) {
        const double freq_hz = gui::frequency_at_axis_x(hover.point.x);
        if (hover.on_vertical && hover.tag == schroeder_tag)
            return tr(acoustics::schroeder_line_text(freq_hz));
        if (hover.on_vertical)
            return tr(
                acoustics::mode_line_text(analysis->modes.at(hover.tag.value()), acoustics::room_mid_t20(*analysis)));
        return trf("{:.1} Hz: {:.1} dB", "{:.1} Hz\u00a0: {:.1} dB", freq_hz, hover.point.y);
    };
}

/// The modes fitted on all positions, as vertical lines tagged with their index; those that ring longer than the room,
/// dashed.
void mode_marks(gui::Plot& plot, const acoustics::RoomAnalysis& analysis) {
    const std::optional<double> room_t20 = acoustics::room_mid_t20(analysis);
    const std::string modes_name = tr("Room modes", "Modes de la pièce");
    for (std::size_t k = 0; k < analysis.modes.size(); ++k) {
        const acoustics::RoomMode& mode = analysis.modes[k];
        const bool long_ringing = room_t20 && acoustics::rings_longer_than_room(mode, *room_t20);
        plot.vertical_line(gui::frequency_axis_x(mode.freq_hz),
                           {.name = modes_name,
                            .color = mode_colour,
                            .width = long_ringing ? 1.5f : 1.0f,
                            .style = long_ringing ? gui::dashed(6) : gui::dotted(4),
                            .tag = k});
    }
}

} // namespace

void forget_room_plot_views(gui::Ui& ui) {
    for (const char* id : room_plot_ids)
        if (gui::PlotMemory* memory = gui::plot_memory(ui, id))
            *memory = {};
}

RoomDisplay room_display(std::shared_ptr<const acoustics::RoomAnalysis> analysis) {
    RoomDisplay display{.analysis = analysis};
    if (analysis->cepstrum) {
        const acoustics::Cepstrum& cepstrum = *analysis->cepstrum;
        for (std::size_t i = 0; i < cepstrum.values.size(); ++i) {
            const double delay = static_cast<double>(i) * cepstrum.interval_s;
            if (delay >= acoustics::first_reflection_delay_s && delay <= acoustics::last_reflection_delay_s)
                display.cepstrum.push_back({delay * 1000.0, cepstrum.values[i]});
        }
        display.peaks = acoustics::reflection_table(*analysis);
    }
    if (analysis->spread_db)
        display.spread = on_frequency_axis(*analysis->spread_db);
    display.average = on_frequency_axis(analysis->average_level_db, modes_top_hz);
    // The detail plot lies under the levels' and spans their frequencies, so that a peak's mark lines up in both.
    const double levels_bottom_hz =
        analysis->average_level_db.empty() ? 0.0 : analysis->average_level_db.front().freq_hz;
    for (const acoustics::PositionAnalysis& position : analysis->positions) {
        display.positions.push_back(on_frequency_axis(position.level_db, modes_top_hz));
        display.details.push_back(position.lf_detail_db
                                      ? on_frequency_axis(*position.lf_detail_db, modes_top_hz, levels_bottom_hz)
                                      : std::vector<gui::PlotPoint>{});
    }
    return display;
}

DecaySeries decay_series(const acoustics::RoomAnalysis& analysis, acoustics::DecayMetric metric) {
    constexpr double no_time = std::numeric_limits<double>::quiet_NaN();
    DecaySeries series;
    for (const acoustics::PositionAnalysis& position : analysis.positions) {
        std::vector<gui::PlotPoint>& points = series.positions.emplace_back();
        for (const acoustics::BandResult& band : position.bands) {
            const acoustics::DecayTime& time = band.metric(metric);
            points.push_back({gui::frequency_axis_x(band.centre_hz), time.has_time() ? time.time_s : no_time});
        }
    }
    for (const acoustics::BandSummary& band : analysis.bands) {
        const std::optional<acoustics::MeanDecay>& mean = band.metric(metric);
        series.mean.push_back({gui::frequency_axis_x(band.centre_hz), mean ? mean->time_s : no_time});
    }
    return series;
}

void decay_plot(gui::Ui& ui, const acoustics::RoomAnalysis& analysis, acoustics::DecayMetric metric) {
    // The plot borrows the points until it is shown: they live here until then.
    const DecaySeries series = decay_series(analysis, metric);
    gui::Axis time_axis = gui::value_axis(tr("Time [s]", "Temps [s]"));
    time_axis.empty = empty_decay_range_s;
    gui::PlotRange times;
    for (const std::vector<gui::PlotPoint>& points : series.positions)
        for (const gui::PlotPoint& point : points)
            times.include(point.y);
    if (times.min <= times.max && times.span() < least_decay_span_s) {
        const double low = std::max(0.0, times.center() - least_decay_span_s / 2);
        time_axis.include = {low, low + least_decay_span_s};
    }
    gui::Plot plot(ui, decay_plot_id,
                   {.height = plot_height,
                    .x = band_axis(series.mean),
                    .y = std::move(time_axis),
                    .legend = gui::Legend{},
                    .readout = [](const gui::PlotHover& hover) { return band_readout(hover, " s"); }});
    // A curve's line and its dots share one colour, so that its legend entry shows it.
    for (std::size_t i = 0; i < series.positions.size(); ++i) {
        const std::string& name = analysis.positions[i].name;
        const gui::Color colour = gui::curve_colour(i);
        plot.line(series.positions[i], {.name = name, .color = colour, .width = 1.0f});
        plot.markers(series.positions[i], {.name = name, .color = colour, .radius = 2.5f});
    }
    const gui::Color mean_colour = ui.themed_text_style().text;
    plot.line(series.mean, {.name = tr("Mean", "Moyenne"), .color = mean_colour, .width = 3.0f});
    plot.markers(series.mean, {.name = tr("Mean", "Moyenne"), .color = mean_colour, .radius = 4});
    plot.show();
}

ClaritySeries clarity_series(const acoustics::RoomAnalysis& analysis) {
    constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();
    ClaritySeries series;
    for (const acoustics::ClarityRow& row : analysis.clarity) {
        const double x = gui::frequency_axis_x(row.centre_hz);
        series.c50.push_back({x, row.mean ? row.mean->c50_db : no_figure});
        series.c80.push_back({x, row.mean ? row.mean->c80_db.value_or(no_figure) : no_figure});
    }
    return series;
}

void clarity_plot(gui::Ui& ui, const acoustics::RoomAnalysis& analysis) {
    const auto [c50, c80] = clarity_series(analysis);
    // Clarity rises with frequency, into the legend's corner: the range keeps room over the curves for it.
    gui::Plot plot(ui, clarity_plot_id,
                   {.height = plot_height,
                    .x = band_axis(c50),
                    .y = with_room_for_legend(gui::value_axis(tr("Clarity [dB]", "Clarté [dB]")), {c50, c80}, 2),
                    .legend = gui::Legend{},
                    .readout = [](const gui::PlotHover& hover) { return band_readout(hover, " dB"); }});
    std::size_t curve = 0;
    for (const auto& [points, name] : {std::pair(&c50, "C50"), std::pair(&c80, "C80")}) {
        const gui::Color colour = gui::curve_colour(curve++);
        plot.line(*points, {.name = name, .color = colour, .width = 2.0f});
        plot.markers(*points, {.name = name, .color = colour, .radius = 3.5f});
    }
    plot.show();
}

std::string cepstrum_hover_label(const gui::PlotHover& hover) {
    const double delay_ms = hover.point.x;
    return trf("{}\n{:.2} ms: {:.2} m farther\nLevel {:+.2}", "{}\n{:.2} ms\u00a0: {:.2} m de plus\nNiveau {:+.2}",
               hover.name, delay_ms, acoustics::farther_m(delay_ms / 1000.0), hover.point.y);
}

void cepstrum_plot(gui::Ui& ui, const RoomDisplay& display) {
    gui::Axis level_axis = gui::value_axis(tr("Level relative to the direct sound", "Niveau relatif au son direct"));
    // The least level a copy is listed at stays in view, so that a response without copies shows its cepstrum's
    // rounding noise flat, not spread over the whole height like copies.
    level_axis.include = {-acoustics::listed_reflection_level, acoustics::listed_reflection_level};
    gui::Plot plot(ui, cepstrum_plot_id,
                   {.height = plot_height,
                    .x = gui::time_axis(),
                    .y = std::move(level_axis),
                    .legend = gui::Legend{},
                    .readout = cepstrum_hover_label});
    plot.line(display.cepstrum, {.name = display.analysis->positions.size() > 1 ? tr("Mean cepstrum", "Cepstre moyen")
                                                                                : tr("Cepstrum", "Cepstre"),
                                 .width = 1.2f});
    std::vector<gui::PlotPoint> peaks;
    for (const acoustics::ReflectedCopy& peak : display.peaks)
        peaks.push_back({peak.delay_s * 1000.0, peak.level});
    plot.markers(peaks, {.name = tr("Reflections", "Réflexions"), .color = mode_colour, .radius = 4.5f});
    plot.show();
}

void spread_plot(gui::Ui& ui, const RoomDisplay& display) {
    gui::Axis spread_axis = gui::value_axis(tr("Standard deviation [dB]", "Écart type [dB]"));
    // Positions that agree would otherwise have their rounding noise spread over the whole height.
    spread_axis.include = {0.0, least_spread_span_db};
    gui::Plot plot(ui, spread_plot_id,
                   {.height = plot_height,
                    .x = frequency_plot_axis(),
                    .y = std::move(spread_axis),
                    .readout = [](const gui::PlotHover& hover) {
                        return user_format("{:.0} Hz: {:.1} dB", gui::frequency_at_axis_x(hover.point.x),
                                           hover.point.y);
                    }});
    plot.line(display.spread, {.name = tr("Spread of the positions", "Dispersion des positions"), .width = 2.0f});
    plot.show();
}

void modes_plot(gui::Ui& ui, const RoomDisplay& display, std::optional<acoustics::SchroederFrequency> schroeder) {
    const bool each_position = display.positions.size() > 1;
    const bool schroeder_shown = schroeder && schroeder->freq_hz <= modes_top_hz;
    // The modes, the Schroeder frequency, the positions and their average.
    const std::size_t entries = (display.analysis->modes.empty() ? 0 : 1) + (schroeder_shown ? 1 : 0) +
                                (each_position ? display.positions.size() : 0) + 1;
    std::vector<gui::PlotPoint> levels(display.average);
    for (std::size_t i = 0; i < display.positions.size() && each_position; ++i)
        levels.insert(levels.end(), display.positions[i].begin(), display.positions[i].end());
    gui::Plot plot(ui, modes_plot_id,
                   {.height = plot_height,
                    .x = frequency_plot_axis(),
                    .y = with_room_for_legend(gui::value_axis(tr("Level [dB]", "Niveau [dB]")), {levels}, entries),
                    // Each position's colour is named there, over the curves.
                    .legend = gui::Legend{},
                    .readout = level_readout(display.analysis)});
    mode_marks(plot, *display.analysis);
    if (schroeder_shown)
        plot.vertical_line(gui::frequency_axis_x(schroeder->freq_hz),
                           {.name = tr("Schroeder frequency", "Fréquence de Schroeder"),
                            .color = schroeder_colour,
                            .width = 2.0f,
                            .style = gui::dashed(8),
                            .tag = schroeder_tag});
    for (std::size_t i = 0; i < display.positions.size() && each_position; ++i)
        plot.line(display.positions[i], {.name = display.analysis->positions[i].name, .width = 1.0f});
    plot.line(
        display.average,
        {.name = tr("Power average", "Moyenne en puissance"), .color = ui.themed_text_style().text, .width = 2.5f});
    plot.show();
}

void lf_detail_plot(gui::Ui& ui, const RoomDisplay& display) {
    std::vector<gui::PlotPoint> details;
    for (const std::vector<gui::PlotPoint>& points : display.details)
        details.insert(details.end(), points.begin(), points.end());
    const std::size_t entries = (display.analysis->modes.empty() ? 0 : 1) + display.details.size();
    gui::Plot plot(ui, lf_detail_plot_id,
                   {.height = plot_height,
                    .x = frequency_plot_axis(),
                    .y = with_room_for_legend(gui::value_axis(tr("Detail [dB]", "Détail [dB]")), {details}, entries),
                    .legend = gui::Legend{},
                    .readout = level_readout(display.analysis)});
    mode_marks(plot, *display.analysis);
    for (std::size_t i = 0; i < display.details.size(); ++i)
        plot.line(display.details[i], {.name = display.analysis->positions[i].name, .width = 1.5f});
    plot.show();
}

} // namespace korvel::ui
