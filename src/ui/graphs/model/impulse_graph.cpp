#include "base/language.h"
#include "dsp/signal/pre_ring.h"
#include "ui/graphs/model/time_spans.h"
#include "ui/graphs/model/window_envelope.h"

#include <numeric>

namespace korvel::ui {
namespace {

std::string time_hover_label(const gui::PlotHover& hover) {
    return trf("{}\n{:.3} ms\nAmplitude={:.3}", "{}\n{:.3} ms\nAmplitude = {:.3}", hover.name, hover.point.x,
               hover.point.y);
}

/// How likely pre-ringing of this level is to be heard, in words.
const char* pre_ring_risk(double level_db) {
    if (level_db > -12)
        return tr("High risk", "Risque élevé");
    if (level_db > -24)
        return tr("Moderate risk", "Risque modéré");
    if (level_db > -36)
        return tr("Low risk", "Risque faible");
    return tr("Likely masked", "Probablement masqué");
}

std::string impulse_hover_label(const GraphSources& sources, const gui::PlotHover& hover) {
    std::string label = time_hover_label(hover);
    if (!hover.tag)
        return label;
    const Samples& ir = sources.curves.slots[*hover.tag].ir;
    const auto analyse = [&] { return dsp::pre_ring_level(ir, sources.fs()); };
    if (const std::optional<double> level_db = sources.cache.get("pre-ring", analyse, ir, sources.fs()))
        label += trf("\nPre-ring: {:.1} dB ({})", "\nPré-oscillation\u00a0: {:.1} dB ({})", *level_db,
                     pre_ring_risk(*level_db));
    return label;
}

Samples step_response(const GraphSources& sources, const Samples& ir) {
    const auto integrate = [&] {
        dsp::Signal step(ir.size());
        std::partial_sum(ir.begin(), ir.end(), step.begin());
        return Samples(std::move(step));
    };
    return sources.cache.get("step", integrate, ir);
}

/// The impulse responses, or their running sums.
Graph amplitude_graph(const GraphSources& sources, bool steps) {
    Graph graph{.y_axis = gui::value_axis("Amplitude")};
    const std::vector<ShownSpan> spans = shown_spans(sources);
    for (std::size_t index = 0; index < spans.size(); ++index) {
        if (spans[index].empty())
            continue;
        const Samples& ir = sources.curves.slots[index].ir;
        const Samples values = steps ? step_response(sources, ir) : ir;
        const double peak = sources.project.norm_irs ? peak_magnitude(sources, values) : 0;
        graph.add(time_curve(sources, values, spans[index], peak > 0 ? 1 / peak : 1), sources.look(index));
    }
    const gui::PlotBounds bounds = graph.bounds();
    graph.time_extent = bounds.x;
    graph.automatic_y = bounds.y.valid() ? bounds.y.padded(automatic_margin) : gui::PlotRange{-1, 1};
    window_envelope_overlay(graph, sources, !steps);
    return graph;
}

} // namespace

Graph impulse_graph(const GraphSources& sources) {
    Graph graph = amplitude_graph(sources, false);
    graph.title = trf("Impulse Responses ({})", "Réponses impulsionnelles ({})", sources.curves.title);
    graph.readout = std::bind_front(impulse_hover_label, std::cref(sources));
    return graph;
}

Graph step_graph(const GraphSources& sources) {
    Graph graph = amplitude_graph(sources, true);
    graph.title = trf("Step Responses ({})", "Réponses indicielles ({})", sources.curves.title);
    graph.readout = time_hover_label;
    return graph;
}

} // namespace korvel::ui
