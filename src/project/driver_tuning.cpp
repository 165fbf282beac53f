#include "project/driver_tuning.h"

namespace korvel::project {

Change apply_driver_tuning(Project& project, const DriverTuning& tuning) {
    Change changed = filters_if(!tuning.values.empty());
    for (const DriverTuning::Value& found : tuning.values) {
        Driver& driver = project.speakers.at(found.driver);
        driver.*tuning.setting = found.value;
        changed |= stale_results(driver);
    }
    return changed;
}

} // namespace korvel::project
