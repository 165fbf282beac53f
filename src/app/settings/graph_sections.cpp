#include "app/settings/graph_sections.h"

#include "app/korvel_app.h"
#include "app/settings/effects.h"

namespace korvel::app {

void reset_graph_section(KorvelApp& app, GraphSection section) {
    project::Settings& settings = app.settings;
    switch (section) {
    case GraphSection::Display:
        settings.reset<project::SpectrumResolution>();
        app.project.adaptive_crossover_smoothing = true;
        return invalidate_driver_responses(app);
    case GraphSection::Truncation: settings.reset<project::CurveTruncation>(); return request_recompute(app);
    case GraphSection::FrequencyAxis: settings.reset<project::FrequencyAxis>(); return request_recompute(app);
    case GraphSection::MagnitudeBounds: settings.reset<project::MagnitudeBounds>(); return request_recompute(app);
    case GraphSection::ImpulseDisplay: settings.reset<project::ImpulseDisplay>(); return request_recompute(app);
    case GraphSection::ResponseOverlays: return settings.reset<project::ResponseOverlays>();
    case GraphSection::Order: return settings.reset<project::GraphOrder>();
    case GraphSection::DefaultVisibility: return settings.reset<project::DefaultVisibility>();
    case GraphSection::DefaultOverlays: return settings.reset<project::DefaultOverlays>();
    }
}

} // namespace korvel::app
