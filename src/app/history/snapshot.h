#pragma once

#include "app/analysis_settings.h"
#include "project/project.h"

#include <vector>

namespace korvel::app {

/// What undo brings back: the settings and the measurements, without what was computed or is only a matter of view.
/// It shares every sample with the project.
struct SnapshotData {
    project::ProjectSettings settings;
    std::vector<project::Driver> speakers;
    project::SpectrogramSettings spectrogram;

    bool operator==(const SnapshotData& other) const;
};

/// Whether two spectrogram settings agree on what undo holds of them: the analysis, not the view's display settings.
bool same_undoable_spectrogram(const project::SpectrogramSettings& a, const project::SpectrogramSettings& b);

/// The present state of a project.
SnapshotData extract_snapshot_data(const project::Project& project, const AnalysisSettings& analysis);

/// Writes a snapshot back. A driver that is still there keeps its curves until the recompute replaces them.
void apply_snapshot_data(project::Project& project, AnalysisSettings& analysis, const SnapshotData& snapshot);

/// Whether two records are states of one driver.
bool is_same_driver(const project::Driver& a, const project::Driver& b);

} // namespace korvel::app
