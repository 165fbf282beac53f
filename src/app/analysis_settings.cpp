#include "app/analysis_settings.h"

#include "project/tables.h"
#include "records/compare.h"

namespace korvel::app {

bool same_analysis_views(const AnalysisSettings& a, const AnalysisSettings& b) {
    return records::equal(a.spectrogram, b.spectrogram, {.roles = records::Role::View}) &&
           records::equal(a.directivity_sonogram, b.directivity_sonogram);
}

} // namespace korvel::app
