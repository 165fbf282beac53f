#pragma once

#include "project/settings/audio_settings.h"
#include "project/settings/calibration_libraries.h"
#include "project/settings/general_settings.h"
#include "project/settings/graph_settings.h"
#include "project/settings/new_project_defaults.h"
#include "project/settings/rotation_table_settings.h"
#include "project/settings/service_settings.h"

#include <concepts>

namespace korvel::project {

/// Everything the user sets for the application rather than for one project.
/// Each setting is a plain member (`settings.cache_limit_gb`); a function takes just the section it needs.
struct Settings : GeneralSettings,
                  ExportSettings,
                  GraphSettings,
                  DisplayAngle,
                  NewProjectDefaults,
                  CalibrationLibraries,
                  RotationTableSettings,
                  ServiceSettings {
    AudioSettings audio_settings;

    /// Puts one section back to its defaults: `settings.reset<FrequencyAxis>()`.
    template <class Section>
    requires std::derived_from<Settings, Section>
    void reset() { static_cast<Section&>(*this) = Section{}; }

    bool operator==(const Settings&) const = default;
};

} // namespace korvel::project
