#include "app/settings/graph_sections.h"

#include "app/analysis_windows.h"
#include "app/history/snapshot.h"
#include "app/settings/effects.h"
#include "app/settings/setting.h"
#include "project/project.h"
#include "project/settings/settings.h"

namespace korvel::app {

void reset_graph_section(const SettingTargets& targets, GraphSection section) {
    project::Settings& settings = targets.settings;
    project::Project& project = targets.project;
    switch (section) {
    case GraphSection::Display:
        settings.reset<project::SpectrumResolution>();
        project.adaptive_crossover_smoothing = true;
        return invalidate_driver_responses(targets);
    case GraphSection::Truncation: settings.reset<project::CurveTruncation>(); return report_filters_changed(targets);
    case GraphSection::FrequencyAxis:
        settings.reset<project::FrequencyAxis>();
        // The sonograms are sampled over the frequency axis.
        return recompute_and_resample_sonogram(targets);
    case GraphSection::MagnitudeBounds:
        settings.reset<project::MagnitudeBounds>();
        return report_filters_changed(targets);
    case GraphSection::Sonogram: {
        settings.reset<project::SonogramDefaults>();
        project::SonogramNormalization& shown = targets.analysis.directivity_sonogram.sonogram_normalization;
        if (shown != settings.sonogram_default_normalization) {
            shown = settings.sonogram_default_normalization;
            mark_sonogram_stale(targets.directivity, targets.clock, false);
        }
        report_filters_changed(targets);
        // Even at the defaults already, the picture is made again, after the pause a dragged bound waits for too.
        return mark_sonogram_stale(targets.directivity, targets.clock, true);
    }
    case GraphSection::Spectrogram:
        settings.reset<project::SpectrogramDefaults>();
        targets.analysis.spectrogram.display_min_db = settings.spectrogram_default_min_db;
        targets.analysis.spectrogram.swap_axes = settings.spectrogram_default_swap_axes;
        return;
    case GraphSection::ImpulseDisplay:
        settings.reset<project::ImpulseDisplay>();
        return report_filters_changed(targets);
    case GraphSection::ResponseOverlays: return settings.reset<project::ResponseOverlays>();
    case GraphSection::Order: return settings.reset<project::GraphOrder>();
    case GraphSection::DefaultVisibility: return settings.reset<project::DefaultVisibility>();
    case GraphSection::DefaultOverlays: return settings.reset<project::DefaultOverlays>();
    }
}

} // namespace korvel::app
