#include "app/settings/graph_sections.h"

#include "app/settings/effects.h"
#include "project/project.h"
#include "project/settings/settings.h"

namespace korvel::app {

void reset_graph_section(project::Settings& settings, project::Project& project, GraphSection section) {
    switch (section) {
    case GraphSection::Display:
        settings.reset<project::SpectrumResolution>();
        project.adaptive_crossover_smoothing = true;
        return invalidate_driver_responses(project);
    case GraphSection::Truncation: settings.reset<project::CurveTruncation>(); return request_recompute(project);
    case GraphSection::FrequencyAxis: settings.reset<project::FrequencyAxis>(); return request_recompute(project);
    case GraphSection::MagnitudeBounds: settings.reset<project::MagnitudeBounds>(); return request_recompute(project);
    case GraphSection::ImpulseDisplay: settings.reset<project::ImpulseDisplay>(); return request_recompute(project);
    case GraphSection::ResponseOverlays: return settings.reset<project::ResponseOverlays>();
    case GraphSection::Order: return settings.reset<project::GraphOrder>();
    case GraphSection::DefaultVisibility: return settings.reset<project::DefaultVisibility>();
    case GraphSection::DefaultOverlays: return settings.reset<project::DefaultOverlays>();
    }
}

} // namespace korvel::app
