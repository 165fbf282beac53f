#pragma once

#include "project/view_settings.h"

namespace korvel::app {

/// What the analysis windows are set to. A project brings these settings when it is opened and gets them when saved.
struct AnalysisSettings {
    project::SpectrogramSettings spectrogram;
    project::DirectivitySonogramSettings directivity_sonogram;
};

/// Whether two settings agree on what the project file keeps of them but no undo step holds: the spectrogram's display
/// and the whole of the directivity window's settings. A change of these is no undo step, yet it is for the file.
bool same_analysis_views(const AnalysisSettings& a, const AnalysisSettings& b);

} // namespace korvel::app
