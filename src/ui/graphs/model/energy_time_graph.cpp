#include "base/language.h"
#include "base/numeric.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/statistics.h"
#include "dsp/signal/units.h"
#include "ui/graphs/model/time_spans.h"

namespace korvel::ui {
namespace {

constexpr double floor_db = -150;

/// Reflections should stay this far under the direct sound, for this long.
constexpr double reflection_free_depth_db = 20;
constexpr double reflection_free_ms = 20;

struct Envelope {
    Samples values;
    std::size_t peak_index = 0;
    double peak = 0;
};

Envelope envelope_of(const GraphSources& sources, const Samples& ir) {
    const auto compute = [&] {
        const Samples values = dsp::finite_envelope_shared(ir);
        const std::optional<std::size_t> peak = first_argmax(values);
        return Envelope{values, peak.value_or(0), peak ? values[*peak] : 0};
    };
    return sources.cache.get("envelope", compute, ir);
}

/// The shown part of an envelope in dB.
struct LevelCurve {
    gui::PlotCurveRef points;
    std::optional<double> tail_db; ///< The median level of its last tenth.
};

std::optional<double> tail_level_db(dsp::SignalView levels_db) {
    std::vector<double> tail;
    std::ranges::copy_if(levels_db.last(levels_db.size() / 10), std::back_inserter(tail),
                         [](double level_db) { return level_db > floor_db; });
    if (tail.empty())
        return std::nullopt;
    return dsp::element_of_rank(tail, tail.size() / 2);
}

LevelCurve etc_curve_levels(const GraphSources& sources, const Samples& envelope, const ShownSpan& span,
                            double reference) {
    const auto [begin, end] = span.samples;
    const auto compute = [&] {
        dsp::Signal converted(end - begin);
        for (std::size_t index = begin; index < end; ++index) {
            const double level_db = dsp::amplitude_to_db(envelope[index] / reference);
            converted[index - begin] = std::isfinite(level_db) ? std::max(level_db, floor_db) : floor_db;
        }
        const Samples levels_db(std::move(converted));
        const gui::SampledValues values{levels_db, span.time_ms(begin), 1000 / span.fs};
        return LevelCurve{std::make_shared<const gui::PlotCurve>(levels_db, values), tail_level_db(levels_db)};
    };
    return sources.cache.get("levels", compute, envelope, begin, end, span.shift, span.fs, reference);
}

/// From a little under the quietest tail, on a round level, to a little over the top.
gui::PlotRange etc_y_range(double highest_db, const gui::PlotRange& tails_db) {
    const double top = highest_db > floor_db ? highest_db : 0;
    const double bottom =
        std::isfinite(tails_db.min) ? std::clamp(10 * std::floor((tails_db.min - 10) / 10), -120.0, -30.0) : -120;
    return {std::min(bottom, top - 10), top + 5};
}

/// What the read-out knows of each curve, by its slot.
struct EtcMarks {
    std::vector<double> peak_times_ms;
    std::vector<std::optional<double>> end_levels_db; ///< At the end of the response as kept, where it has one.
};

/// Over a curve, its point and how long after its peak; over the line of a response's end as kept, its time and the
/// curve's level there, not the pointer's height; off both, the pointer's place.
std::string etc_hover_label(const EtcMarks& marks, const gui::PlotHover& hover) {
    if (hover.on_vertical) {
        const std::optional<double> level_db = hover.tag ? marks.end_levels_db[*hover.tag] : std::nullopt;
        return level_db ? user_format("{}\n{:.2} ms\n{:.1} dB", hover.name, hover.point.x, *level_db)
                        : user_format("{}\n{:.2} ms", hover.name, hover.point.x);
    }
    std::string label = user_format("{}\n{:.2} ms\n{:.1} dB", hover.name, hover.point.x, hover.point.y);
    if (const double late_ms = hover.tag ? hover.point.x - marks.peak_times_ms[*hover.tag] : 0; late_ms > 1e-9)
        label += trf("\n{:.2} ms after the peak: {:.2} m farther", "\n{:.2} ms après le pic\u00a0: {:.2} m de plus",
                     late_ms, late_ms / 1000 * dsp::speed_of_sound_m_per_s);
    return label;
}

GraphLine reflection_free_zone(std::size_t slot, gui::PlotPoint peak) {
    const double level_db = peak.y - reflection_free_depth_db;
    return {std::make_shared<const gui::PlotCurve>(
                std::vector<gui::PlotPoint>{{peak.x, level_db}, {peak.x + reflection_free_ms, level_db}}),
            {.name = tr("Reflection-free zone", "Zone sans réflexion"),
             .color = gui::curve_colour(slot),
             .style = gui::dashed(6)}};
}

/// The last sample that a room position keeps of its measurement, where the file holds more, as a sample of the curve
/// shown at `shown_fs`: a measurement is kept up to its last sample within 60 dB of its peak, and 2 s after the peak at
/// most, while its decay may run on in the file, which the room's analysis reads whole. The kept samples are at the
/// file's own rate, which may not be the project's. None for a response kept whole, or anything but a room's
/// position.
std::optional<std::size_t> kept_end(const GraphSources& sources, std::size_t slot, double shown_fs) {
    const project::Driver* driver = sources.project.is_room_calibration() ? sources.driver(slot) : nullptr;
    const project::OffAxisMeasurement* measurement = driver ? sources.displayed_measurement(*driver) : nullptr;
    if (!measurement || measurement->windowed_ir.empty() ||
        measurement->windowed_ir.size() >= measurement->source_ir().size())
        return std::nullopt;
    const double file_fs = driver->init_fs > 0 ? static_cast<double>(driver->init_fs) : shown_fs;
    return round_to<std::size_t>(static_cast<double>(measurement->windowed_ir.size() - 1) * shown_fs / file_fs);
}

/// One colour for every position, so that the legend shows what the line looks like: each stands at its curve's end.
VerticalLine kept_end_line(const GraphSources& sources, std::size_t slot, double time_ms) {
    return {time_ms,
            {.name = tr("End of the response as kept", "Fin de la réponse telle que gardée"),
             .color = sources.foreground().faded(0.7f),
             .width = 1.5f,
             .style = gui::dashed(4),
             .tag = slot}};
}

} // namespace

Graph energy_time_graph(const GraphSources& sources) {
    Graph graph{
        .title = trf("Energy-Time Curves ({})", "Courbes énergie-temps ({})", sources.curves.title),
        .y_axis = gui::value_axis(tr("Level [dB]", "Niveau [dB]")),
    };
    std::vector<Envelope> envelopes;
    double highest_peak = 0;
    for (const engine::CurveSlot& slot : sources.curves.slots) {
        envelopes.push_back(envelope_of(sources, slot.ir));
        highest_peak = std::max(highest_peak, envelopes.back().peak);
    }

    const std::vector<ShownSpan> spans = shown_spans(sources);
    EtcMarks marks{std::vector<double>(spans.size()), std::vector<std::optional<double>>(spans.size())};
    std::vector<GraphLine> zones;
    gui::PlotRange tails_db;
    for (std::size_t index = 0; index < spans.size(); ++index) {
        if (spans[index].empty())
            continue;
        const Envelope& envelope = envelopes[index];
        const double reference = sources.project.norm_irs ? envelope.peak : highest_peak;
        const LevelCurve curve = etc_curve_levels(sources, envelope.values, spans[index], reference);
        graph.add(curve.points, sources.look(index));
        if (curve.tail_db)
            tails_db.include(*curve.tail_db);
        marks.peak_times_ms[index] = spans[index].time_ms(envelope.peak_index);
        if (const std::optional<std::size_t> end = kept_end(sources, index, spans[index].fs)) {
            graph.verticals.push_back(kept_end_line(sources, index, spans[index].time_ms(*end)));
            if (*end < envelope.values.size())
                marks.end_levels_db[index] =
                    std::max(dsp::amplitude_to_db(envelope.values[*end] / reference), floor_db);
        }
        if (sources.project.show_rfz && sources.driver(index))
            zones.push_back(reflection_free_zone(
                index, {marks.peak_times_ms[index], dsp::amplitude_to_db(envelope.peak / reference)}));
    }

    const gui::PlotBounds bounds = graph.bounds();
    graph.time_extent = bounds.x;
    // The margin that the time plots leave after a response's last sample shows that nothing was kept past its end.
    for (const VerticalLine& end : graph.verticals)
        graph.time_extent.include(end.x + sources.settings.ir_margin_after_ms);
    graph.automatic_y = etc_y_range(bounds.y.max, tails_db);
    graph.readout = std::bind_front(etc_hover_label, std::move(marks));
    graph.lines.insert(graph.lines.end(), zones.begin(), zones.end());
    return graph;
}

} // namespace korvel::ui
