#include "project/driver_tuning.h"

namespace korvel::project {

bool apply_driver_tuning(Project& project, const DriverTuning& tuning) {
    for (const DriverTuning::Value& found : tuning.values) {
        Driver& driver = project.speakers.at(found.driver);
        driver.*tuning.setting = found.value;
        driver.mark_changed();
    }
    project.need_update |= !tuning.values.empty();
    return !tuning.values.empty();
}

} // namespace korvel::project
