#include "project/driver_tuning.h"

namespace korvel::project {

Change apply_driver_tuning(Project& project, const DriverTuning& tuning) {
    for (const DriverTuning::Value& found : tuning.values) {
        Driver& driver = project.speakers.at(found.driver);
        driver.*tuning.setting = found.value;
        driver.mark_changed();
    }
    return filters_if(!tuning.values.empty());
}

} // namespace korvel::project
