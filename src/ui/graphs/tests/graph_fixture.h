#pragma once

#include "app/state/app_state.h"
#include "dsp/signal/units.h"
#include "ui/graphs/model/graph.h"

#include <gmock/gmock.h>

namespace korvel::ui {

MATCHER_P2(Spans, min, max, "") {
    *result_listener << "spans " << arg.min << " to " << arg.max;
    return std::abs(arg.min - min) < 1e-6 && std::abs(arg.max - max) < 1e-6;
}

/// Graphs of curves that a test writes into `sources.curves` itself, in the Speakers mode at 48 kHz.
struct GraphFixture : testing::Test {
    project::Project project;
    app::AppState state;
    app::GraphView view;
    engine::Totals totals;
    engine::AutoEqTargets targets;
    DisplayCache cache;
    GraphSources sources{project,
                         state.settings,
                         state.settings,
                         state.windows,
                         view,
                         totals,
                         targets,
                         project::DisplayMode::Speakers,
                         {.title = "Drivers"},
                         cache,
                         {}};

    /// Adds a slot; drivers come first.
    engine::CurveSlot& add(engine::CurveKind kind, std::string label, engine::DisplayResponse response = {}) {
        sources.curves.slots.push_back({std::move(response), kind, std::move(label)});
        if (kind == engine::CurveKind::Driver)
            project.speakers.resize(project.n_speakers = std::uint32_t(sources.curves.slots.size()));
        return sources.curves.slots.back();
    }

    /// A value at 100 Hz, 1 kHz and 10 kHz.
    static project::SharedCurve at_decades(double low, double middle, double high) {
        return {{100, low}, {1000, middle}, {10'000, high}};
    }
    static project::SharedCurve levels(double low_db, double middle_db, double high_db) {
        return at_decades(dsp::db_to_amplitude(low_db), dsp::db_to_amplitude(middle_db), dsp::db_to_amplitude(high_db));
    }

    static Samples impulse(std::size_t length, std::size_t position, double height = 1) {
        std::vector<double> samples(length);
        samples[position] = height;
        return samples;
    }

    static std::vector<std::string> names(const Graph& graph) {
        std::vector<std::string> all;
        for (const GraphLine& line : graph.lines)
            all.push_back(line.look.name);
        return all;
    }

    static std::vector<double> values(const GraphLine& line) {
        std::vector<double> all;
        for (std::size_t index = 0; index < line.points->size(); ++index)
            all.push_back((*line.points)[index].y);
        return all;
    }

    static auto Near(std::vector<double> expected) { return testing::Pointwise(testing::DoubleNear(1e-6), expected); }

    /// What the cross-hair reads on a point of a line.
    static std::string read(const Graph& graph, std::size_t line, std::size_t point) {
        const GraphLine& hovered = graph.lines.at(line);
        return graph.readout({(*hovered.points)[point], hovered.look.name, hovered.look.tag});
    }
};

} // namespace korvel::ui
